#pragma once
// Windows text on this machine: ANSI strings in the Windows-1252 code page,
// beside the host's UTF-8, and the one rule by which names, keys and words
// of Windows text are compared without regard to case.
#include <array>
#include <string>
#include <string_view>

namespace platform::ansi {

namespace detail {
constexpr std::array<unsigned char, 256> lowerTable() {
    std::array<unsigned char, 256> t{};
    for (unsigned b = 0; b < 256; ++b)
        t[b] = static_cast<unsigned char>(b);
    for (unsigned b = 'A'; b <= 'Z'; ++b)
        t[b] = static_cast<unsigned char>(b + 0x20);
    for (unsigned b = 0xC0; b <= 0xDE; ++b)
        if (b != 0xD7)
            t[b] = static_cast<unsigned char>(b + 0x20);
    t[0x8A] = 0x9A;  // Š š
    t[0x8C] = 0x9C;  // Œ œ
    t[0x8E] = 0x9E;  // Ž ž
    t[0x9F] = 0xFF;  // Ÿ ÿ
    return t;
}
inline constexpr std::array<unsigned char, 256> kLower = lowerTable();
}  // namespace detail

// Windows-1252 text as UTF-8: each byte is one character. The five bytes the
// code page leaves unassigned (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for the
// control characters of the same number, so every byte string round-trips.
std::string toUtf8(std::string_view ansi);

// UTF-8 text as Windows-1252: each character the code page lacks, and each
// byte that is not part of well-formed UTF-8, becomes one '?'. *exact (when
// given) tells whether nothing was replaced.
std::string fromUtf8(std::string_view utf8, bool* exact = nullptr);

// True when text is well-formed UTF-8 (no overlong forms, surrogates or
// code points above U+10FFFF).
bool isUtf8(std::string_view text);

// The lower-case form of one Windows-1252 character: A-Z, À-Þ except ×, Š,
// Œ, Ž and Ÿ give their small letters; every other byte is itself.
inline char lowerCase(char c) {
    return static_cast<char>(detail::kLower[static_cast<unsigned char>(c)]);
}
// The same for every character: the key under which names that differ only
// in case meet.
std::string foldCase(std::string_view text);

// True when a and b are the same Windows-1252 text without regard to case
// (lowerCase above); the one case-free comparison of the machine, the setup
// list, the installer and the removal utility.
bool equalsNoCase(std::string_view a, std::string_view b);

}  // namespace platform::ansi
