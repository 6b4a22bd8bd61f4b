/*
 * Converts text between a single-byte code page and UTF-8, and compares single-byte text without
 * regard to case. The kHigh table serves both directions: indexed by byte on the way to UTF-8,
 * searched by code point on the way back. fromUtf8 and isUtf8 share one strict decoder, but the
 * first replaces what it cannot convert while the second stops there.
 */
#include "platform/common/AnsiText.h"

#include <array>
#include <cstdint>

namespace platform::ansi {

namespace {

// The code points of bytes 0x80-0x9F; 0xA0-0xFF are U+00A0-U+00FF.
constexpr std::array<char32_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

char32_t codePoint(unsigned char b) {
    return (b >= 0x80 && b < 0xA0) ? kHigh[b - 0x80] : char32_t(b);
}

// The byte of a code point, or -1 when the code page lacks it.
int byteOf(char32_t cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF))
        return int(cp);
    // Code points 0x80 to 0x9F must go through the table as well: 0x81 is found at its own place,
    // while 0x80 is absent and gives -1.
    for (size_t i = 0; i < kHigh.size(); ++i)
        if (kHigh[i] == cp)
            return int(0x80 + i);
    return -1;
}

void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(char(cp));
    } else if (cp < 0x800) {
        out.push_back(char(0xC0 | (cp >> 6)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else {
        // Three bytes are the longest form written, enough for the table's values, which stay
        // below 0x10000: 0x20AC becomes E2 82 AC.
        out.push_back(char(0xE0 | (cp >> 12)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    }
}

// Decodes the well-formed sequence at text[at], setting its length; false
// when the byte there does not start one (len is then 1).
bool decode(std::string_view text, size_t at, char32_t& cp, size_t& len) {
    const auto b = [&](size_t i) { return static_cast<unsigned char>(text[at + i]); };
    len = 1;
    const unsigned char lead = b(0);
    if (lead < 0x80) {
        cp = lead;
        return true;
    }
    size_t n;
    char32_t min;
    // C0, C1 and F5 upwards are refused as leads, since they could only begin overlong forms or
    // values past 0x10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        n = 2;
        min = 0x80;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        n = 3;
        min = 0x800;
        cp = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        n = 4;
        min = 0x10000;
        cp = lead & 0x07;
    } else {
        return false;
    }
    if (at + n > text.size())
        return false;
    for (size_t i = 1; i < n; ++i) {
        if ((b(i) & 0xC0) != 0x80)
            return false;
        cp = (cp << 6) | (b(i) & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return false;
    // Set only on success, so after a malformed sequence the caller moves on by one byte and tries
    // again from there.
    len = n;
    return true;
}

}  // namespace

std::string toUtf8(std::string_view ansi) {
    std::string out;
    out.reserve(ansi.size());
    for (char c : ansi)
        appendUtf8(out, codePoint(static_cast<unsigned char>(c)));
    return out;
}

std::string fromUtf8(std::string_view utf8, bool* exact) {
    std::string out;
    out.reserve(utf8.size());
    bool whole = true;
    for (size_t at = 0; at < utf8.size();) {
        char32_t cp = 0;
        size_t len = 1;
        // A well-formed character without a byte gives one '?' for its whole length, whereas a
        // cut-off E2 82 gives two, one per byte.
        const int byte = decode(utf8, at, cp, len) ? byteOf(cp) : -1;
        whole = whole && byte >= 0;
        out.push_back(byte >= 0 ? char(byte) : '?');
        at += len;
    }
    if (exact)
        *exact = whole;
    return out;
}

bool isUtf8(std::string_view text) {
    for (size_t at = 0; at < text.size();) {
        char32_t cp = 0;
        size_t len = 1;
        if (!decode(text, at, cp, len))
            return false;
        at += len;
    }
    return true;
}

std::string foldCase(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = lowerCase(c);
    return out;
}

// Gives the same answer as comparing the foldCase results, without building copies; folding maps
// byte to byte, so unequal lengths can be refused at once.
bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lowerCase(a[i]) != lowerCase(b[i]))
            return false;
    return true;
}

}  // namespace platform::ansi
