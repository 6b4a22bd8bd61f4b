/*
 * Cuts the text into lines, judges each by itself and rebuilds the text from those that are kept,
 * noting the numbers of the rest. The only verdict carried from line to line is whether a broken
 * section header is in force. The UTF-8 check runs first on each line, ahead of the syntax checks.
 */
#include "platform/settings/IniScan.h"

#include <cstdint>

namespace platform::settings {

// The lead byte gives the length and top bits, and each following byte adds six bits: C3 A9 starts
// as 3 and becomes (3 << 6) | 0x29 = 0xE9.
bool validUtf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        size_t len;
        uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2, cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3, cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4, cp = c & 0x07;
        } else {
            return false;
        }
        // Keeps the loop below from reading past the end when a sequence is cut short.
        if (i + len > s.size())
            return false;
        for (size_t k = 1; k < len; ++k) {
            const auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        static constexpr uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
        // The table is indexed by length: C0 AF decodes to 0x2F, below the 0x80 that two bytes
        // require.
        if (cp < minimum[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

enum class Kind { Good, Section, Damaged };

Kind classify(std::string_view line) {
    if (!validUtf8(line))
        return Kind::Damaged;
    // Without the cast, bytes from 0x80 up would be negative where char is signed and count as
    // control characters.
    for (char c : line)
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t')
            return Kind::Damaged;
    const std::string_view t = trim(line);
    if (t.empty() || t.front() == ';')
        return Kind::Good;
    if (t.front() == '[')
        return t.size() >= 2 && t.back() == ']' ? Kind::Section : Kind::Damaged;

    // As the reader does: a backslash escapes the next character, a quote
    // toggles quoting, and outside quotes a ";" starts a comment.
    bool quoted = false;
    size_t equals = std::string_view::npos;
    for (size_t i = 0; i < t.size(); ++i) {
        const char c = t[i];
        if (c == '\\') {
            // Stepping over the escaped character keeps \" from toggling the quote and \= from
            // ending the key.
            if (++i == t.size())
                return Kind::Damaged;  // would join the next line
        } else if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && c == ';') {
            // What follows is comment text, so "a ; b=1" has no equals sign and is damaged.
            break;
        } else if (!quoted && c == '=' && equals == std::string_view::npos) {
            equals = i;
        }
    }
    if (quoted || equals == std::string_view::npos)
        return Kind::Damaged;
    return trim(t.substr(0, equals)).empty() ? Kind::Damaged : Kind::Good;
}

}  // namespace

IniScan scanIni(std::string_view text) {
    IniScan scan;
    // Left in place, the mark would hide a "[" that opens the first line.
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    int number = 0;
    bool inBrokenSection = false;
    while (!text.empty()) {
        ++number;
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // Otherwise the carriage return would count as a control character and damage each line of
        // a CRLF file.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // The keys under a broken section header would land in the section
        // before it, so they go with the header.
        Kind kind = classify(line);
        // Cleared before the test below, so the sound header itself is kept. For "[a]", "x=1",
        // "[b", "y=2", "[c]" the damaged lines are 3 and 4.
        if (kind == Kind::Section)
            inBrokenSection = false;
        else if (kind == Kind::Damaged && trim(line).substr(0, 1) == "[")
            inBrokenSection = true;
        if (kind == Kind::Damaged || inBrokenSection) {
            scan.damagedLines.push_back(number);
        } else {
            scan.cleaned.append(line);
            scan.cleaned += '\n';
        }
    }
    return scan;
}

}  // namespace platform::settings
