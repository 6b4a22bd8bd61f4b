// CD-Text packs from a drive or a pack file, and CUE sheet text repair.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/cdtext/CdText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string why;
    auto text = platform::cdtext::parsePacks(data, size, &why);
    if (text) {
        for (const auto& [track, title] : text->tracks) {
            if (track < 1 || track > 99 || title.empty())
                __builtin_trap();
        }
    }
    const std::string s(reinterpret_cast<const char*>(data), size);
    (void)platform::cdtext::repairCueText(s);
    (void)platform::cdtext::latin1ToUtf8(s);
    return 0;
}
