#include <cstring>

#include "platform/shell/DesktopShell.h"

namespace platform::shell {

namespace {

bool continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The length of the sequence a lead byte starts, 1 for anything else.
size_t sequenceLength(char c) {
    const auto b = static_cast<unsigned char>(c);
    if ((b & 0xE0) == 0xC0)
        return 2;
    if ((b & 0xF0) == 0xE0)
        return 3;
    if ((b & 0xF8) == 0xF0)
        return 4;
    return 1;
}

}  // namespace

std::string cutTip(std::string_view text, size_t maxBytes) {
    if (text.size() <= maxBytes)
        return std::string(text);
    size_t cut = maxBytes;
    // Back up over the continuation bytes of the character the cut falls in
    // (at most three: a longer run is not UTF-8 and is cut where it stands).
    size_t back = 0;
    while (cut > 0 && back < 3 && continuation(text[cut]))
        --cut, ++back;
    if (continuation(text[cut]))
        cut = maxBytes;
    return std::string(text.substr(0, cut));
}

std::string tipOf(const NOTIFYICONDATAA& data) {
    size_t len = strnlen(data.szTip, sizeof data.szTip);
    if (len == sizeof data.szTip)
        len = sizeof data.szTip - 1;
    std::string tip(data.szTip, len);
    // A sequence cut short at the end would show as a replacement mark.
    size_t lead = tip.size();
    for (size_t back = 0; lead > 0 && back < 4; ++back) {
        --lead;
        if (!continuation(tip[lead])) {
            if (lead + sequenceLength(tip[lead]) > tip.size())
                tip.resize(lead);
            break;
        }
    }
    return tip;
}

}  // namespace platform::shell
