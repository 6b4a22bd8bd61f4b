/*
 * Converts a shell link to and from a text made of one magic line and Key=value lines, and checks
 * Start Menu folder names. Values are escaped on writing and unescaped only after the text has
 * been cut into lines, so the two escape helpers must change together. splitShellFolder passes
 * each non-empty part to shellComponent and gives up at the first one refused. Nothing here
 * touches the disk, and bad input comes back as an empty optional.
 */
#include "platform/setupkit/ShellLink.h"

#include "platform/common/LineFile.h"

namespace platform::setupkit {

namespace {

// The line file escapes, and "\r" for a carriage return, so that a value
// survives a reader that drops the CR of CR LF line ends.
std::string escapeValue(std::string_view v) {
    std::string out;
    for (char c : escapeField(v)) {
        // Replaced after escapeField has run, so the backslash added here is not itself escaped
        // again.
        if (c == '\r') {
            out += "\\r";
        } else {
            out += c;
        }
    }
    return out;
}

std::string unescapeValue(std::string_view v) {
    std::string out;
    for (size_t i = 0; i < v.size(); ++i) {
        // A backslash counts as an escape only before \, t, n or r; otherwise it stays as it is.
        // So C:\\temp gives C:\temp, C:\dir is unchanged, but an unescaped C:\temp would gain a
        // tab.
        if (v[i] == '\\' && i + 1 < v.size()) {
            char n = v[i + 1];
            if (n == '\\' || n == 't' || n == 'n' || n == 'r') {
                out += n == '\\' ? '\\' : n == 't' ? '\t' : n == 'n' ? '\n' : '\r';
                ++i;
                continue;
            }
        }
        out += v[i];
    }
    return out;
}

}  // namespace

std::string encodeShellLink(const ShellLink& link) {
    std::string out(kShellLinkMagic);
    out += "\nTitle=" + escapeValue(link.title);
    out += "\nTarget=" + escapeValue(link.target);
    out += "\nArguments=" + escapeValue(link.arguments);
    out += '\n';
    return out;
}

std::optional<ShellLink> parseShellLink(std::string_view text) {
    size_t lfPos = text.find('\n');
    std::string_view first = text.substr(0, lfPos);
    if (!first.empty() && first.back() == '\r')
        first.remove_suffix(1);
    if (first != kShellLinkMagic)
        return std::nullopt;
    ShellLink link;
    bool haveTarget = false;
    // lfPos is the line feed that ended the previous line. It moves on before any continue, and a
    // last line without a line feed is still read.
    while (lfPos != std::string_view::npos) {
        size_t start = lfPos + 1;
        lfPos = text.find('\n', start);
        std::string_view line = text.substr(
            start, lfPos == std::string_view::npos ? std::string_view::npos : lfPos - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // Only the first equals sign divides the line: Arguments=/x=1 gives the value /x=1.
        size_t eq = line.find('=');
        if (eq == std::string_view::npos)
            continue;
        std::string_view key = line.substr(0, eq);
        std::string value = unescapeValue(line.substr(eq + 1));
        if (key == "Title") {
            link.title = std::move(value);
        } else if (key == "Target") {
            link.target = std::move(value);
            haveTarget = true;
        } else if (key == "Arguments") {
            link.arguments = std::move(value);
        }
    }
    // The Target line must be present, but its value may be empty.
    if (!haveTarget)
        return std::nullopt;
    return link;
}

std::optional<std::string> shellComponent(std::string_view name) {
    // Trimming comes before the empty test, which is how "." and ".." are refused.
    while (!name.empty() && (name.back() == ' ' || name.back() == '.'))
        name.remove_suffix(1);
    if (name.empty())
        return std::nullopt;
    // Unsigned, because UTF-8 bytes from 0x80 up could otherwise be negative and pass for control
    // characters.
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7f)
            return std::nullopt;
        switch (c) {
            case '<':
            case '>':
            case ':':
            case '"':
            case '/':
            case '\\':
            case '|':
            case '?':
            case '*':
                return std::nullopt;
            default:
                break;
        }
    }
    return std::string(name);
}

std::optional<std::vector<std::string>> splitShellFolder(std::string_view folder) {
    std::vector<std::string> parts;
    size_t start = 0;
    // With <=, an empty name or a trailing separator gets one more pass with an empty part; an
    // empty name thus yields an empty list, not a refusal.
    while (start <= folder.size()) {
        size_t sep = folder.find_first_of("\\/", start);
        std::string_view part = folder.substr(
            start, sep == std::string_view::npos ? std::string_view::npos : sep - start);
        if (!part.empty()) {
            auto c = shellComponent(part);
            if (!c)
                return std::nullopt;
            parts.push_back(*c);
        }
        if (sep == std::string_view::npos)
            break;
        start = sep + 1;
    }
    return parts;
}

}  // namespace platform::setupkit
