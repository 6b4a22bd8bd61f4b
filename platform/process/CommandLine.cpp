/*
 * Splits Windows command lines into arguments and builds them back, keeping no state between
 * calls. splitCommandLine cuts the text at its first NUL, lets programName take argv[0] and hands
 * the remaining text to splitArguments, because the two follow different rules for quotes and
 * backslashes. joinCommandLine goes the other way and uses quoteArgument for what follows the
 * program name, so a change to the splitting rules needs the matching change there.
 */
#include "platform/process/CommandLine.h"

namespace platform::process {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// The line up to its first NUL, as a C string would end it.
std::string_view untilNul(std::string_view s) {
    size_t nul = s.find('\0');
    return nul == std::string_view::npos ? s : s.substr(0, nul);
}

size_t skipBlanks(std::string_view s, size_t pos) {
    while (pos < s.size() && isBlank(s[pos]))
        ++pos;
    return pos;
}

}  // namespace

// *rest is a view into the caller's text and is valid only as long as that text. For "a b"c d the
// name is a b and the rest is c d: no blank is needed after the closing quote.
std::string programName(std::string_view commandLine, std::string_view* rest) {
    std::string_view s = untilNul(commandLine);
    size_t pos = skipBlanks(s, 0);
    std::string name;
    if (pos < s.size() && s[pos] == '"') {
        size_t close = s.find('"', pos + 1);
        size_t end = close == std::string_view::npos ? s.size() : close;
        name.assign(s.substr(pos + 1, end - pos - 1));
        pos = close == std::string_view::npos ? s.size() : close + 1;
    } else {
        size_t end = pos;
        while (end < s.size() && !isBlank(s[end]))
            ++end;
        name.assign(s.substr(pos, end - pos));
        pos = end;
    }
    if (rest)
        *rest = s.substr(pos);
    return name;
}

std::vector<std::string> splitArguments(std::string_view arguments) {
    std::string_view s = untilNul(arguments);
    std::vector<std::string> out;
    size_t pos = skipBlanks(s, 0);
    while (pos < s.size()) {
        std::string arg;
        bool quoted = false;
        while (pos < s.size()) {
            char c = s[pos];
            if (!quoted && isBlank(c))
                break;
            if (c == '\\') {
                // Three backslashes and a quote give count 3: one backslash is kept, the odd one
                // makes the quote literal, and pos moves past both.
                size_t count = 0;
                while (pos + count < s.size() && s[pos + count] == '\\')
                    ++count;
                if (pos + count < s.size() && s[pos + count] == '"') {
                    arg.append(count / 2, '\\');
                    pos += count;
                    if (count % 2 == 1) {
                        arg += '"';
                        ++pos;
                    }
                    // An even count leaves the quote to the rules below.
                } else {
                    arg.append(count, '\\');
                    pos += count;
                }
                continue;
            }
            if (c == '"') {
                if (quoted && pos + 1 < s.size() && s[pos + 1] == '"') {
                    arg += '"';
                    pos += 2;
                } else {
                    quoted = !quoted;
                    ++pos;
                }
                continue;
            }
            arg += c;
            ++pos;
        }
        // Pushed even when empty, so a pair of quotes gives an empty argument; the outer loop is
        // entered only at a non-blank, so blanks alone add nothing.
        out.push_back(std::move(arg));
        pos = skipBlanks(s, pos);
    }
    return out;
}

std::vector<std::string> splitCommandLine(std::string_view commandLine) {
    std::string_view s = untilNul(commandLine);
    // Without this check a blank line would give one empty program name instead of an empty
    // vector.
    if (skipBlanks(s, 0) == s.size())
        return {};
    std::string_view rest;
    std::vector<std::string> argv{programName(s, &rest)};
    for (auto& a : splitArguments(rest))
        argv.push_back(std::move(a));
    return argv;
}

std::string quoteArgument(std::string_view argument) {
    // An empty argument needs its quotes, or it would vanish between two blanks.
    if (!argument.empty() && argument.find_first_of(" \t\"") == std::string_view::npos) {
        return std::string(argument);
    }
    std::string out = "\"";
    size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            // Each backslash before a literal quote is doubled, plus one for the quote.
            out.append(backslashes * 2 + 1, '\\');
        } else {
            out.append(backslashes, '\\');
        }
        backslashes = 0;
        out += c;
    }
    // Backslashes before the closing quote are doubled so it stays a closing quote.
    out.append(backslashes * 2, '\\');
    out += '"';
    return out;
}

std::string joinCommandLine(const std::vector<std::string>& argv) {
    if (argv.empty())
        return {};
    std::string out;
    const std::string& name = argv[0];
    if (name.empty() || name.find_first_of(" \t") != std::string::npos) {
        // quoteArgument is not used here: programName takes backslashes literally, so doubled ones
        // would stay doubled.
        out = "\"" + name + "\"";
    } else {
        out = name;
    }
    for (size_t i = 1; i < argv.size(); ++i) {
        out += ' ';
        out += quoteArgument(argv[i]);
    }
    return out;
}

}  // namespace platform::process
