#pragma once
// Case-free comparison and search of ASCII text, as names, macros and markers
// of the engine are compared.
#include <cstddef>
#include <string>
#include <string_view>

namespace installer {

inline char foldChar(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c + ('a' - 'A')) : c;
}

inline bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (foldChar(a[i]) != foldChar(b[i]))
            return false;
    return true;
}

// Position of the first occurrence of needle in text at or after from, or npos.
inline size_t findNoCase(std::string_view text, std::string_view needle, size_t from = 0) {
    if (needle.size() > text.size())
        return std::string_view::npos;
    for (size_t i = from; i + needle.size() <= text.size(); ++i)
        if (equalsNoCase(text.substr(i, needle.size()), needle))
            return i;
    return std::string_view::npos;
}

inline bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equalsNoCase(text.substr(0, prefix.size()), prefix);
}

}  // namespace installer
