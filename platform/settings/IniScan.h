#pragma once
// Line check of a settings file before the INI reader sees it. The reader
// drops lines it cannot parse and lets an unclosed quote swallow every line
// after it; finding such lines first lets the store keep the good ones and
// copy the file aside before it is rewritten.
#include <string>
#include <string_view>
#include <vector>

namespace platform::settings {

struct IniScan {
    // The file's lines without the damaged ones, each ended by a line feed.
    std::string cleaned;
    // 1-based numbers of the damaged lines.
    std::vector<int> damagedLines;
};

// True when s is well-formed UTF-8 (no overlong forms, no surrogates).
bool validUtf8(std::string_view s);

// A line is damaged when it is not valid UTF-8, holds a control character
// other than a tab, is neither blank, a ";" comment, a "[section]" header nor
// a "key=value" line with a non-empty key, leaves a quote open or ends in a
// backslash. A broken section header takes the lines under it along.
IniScan scanIni(std::string_view text);

}  // namespace platform::settings
