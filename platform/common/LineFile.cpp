/*
 * Turns lists of fields into single text lines and back. appendFields() escapes each field and
 * joins them with tabs; splitFields() cuts at the tabs and unescapes each piece. Since escaped
 * fields hold no raw tab or line feed, those two bytes can only be separators.
 */
#include "platform/common/LineFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

std::string escapeField(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (char c : field) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string unescapeField(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        char c = field[i];
        if (c == '\\' && i + 1 < field.size()) {
            char n = field[i + 1];
            // Both characters are consumed together, so an escaped backslash followed by 't' comes
            // back as a backslash and a 't', not as a tab.
            if (n == '\\' || n == 't' || n == 'n') {
                out += n == '\\' ? '\\' : (n == 't' ? '\t' : '\n');
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

std::vector<std::string> splitFields(std::string_view line) {
    std::vector<std::string> fields;
    size_t start = 0;
    while (true) {
        size_t tab = line.find('\t', start);
        // Without a further tab the count is huge and substr() stops at the line's end. An empty
        // line thus gives one empty field, and a trailing tab an empty last one.
        fields.push_back(unescapeField(line.substr(start, tab - start)));
        if (tab == std::string_view::npos)
            break;
        start = tab + 1;
    }
    return fields;
}

bool appendFields(const std::string& path, const std::vector<std::string>& fields) {
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i)
            line += '\t';
        line += escapeField(fields[i]);
    }
    line += '\n';
    // O_NONBLOCK: a FIFO nobody reads fails at once (ENXIO) instead of
    // holding the caller until a reader comes.
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0)
        return false;
    ssize_t n;
    do {
        // An interrupted write that returns -1 has written nothing, so repeating the whole line
        // cannot duplicate part of it. A short write is not continued, as the rest could land
        // behind another process's line.
        n = ::write(fd, line.data(), line.size());
    } while (n < 0 && errno == EINTR);
    // errno tells the caller why a failed write failed; 0 for a short one.
    const int error = n < 0 ? errno : 0;
    const bool closed = ::close(fd) == 0;
    errno = error;
    return n == static_cast<ssize_t>(line.size()) && closed;
}

}  // namespace platform
