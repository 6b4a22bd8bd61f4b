#pragma once
// Case-free comparison and search of Windows text, as names, macros and
// markers of the engine are compared: the machine's one case rule.
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/common/AnsiText.h"

namespace installer {

using platform::ansi::equalsNoCase;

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
