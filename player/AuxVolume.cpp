/*
 * Changes one half of the packed volume word by reading it, replacing 16 bits and writing it back.
 */
#include "player/AuxVolume.h"

namespace player {

static uint32_t clampLevel(int32_t level) {
    if (level > 65535)
        return 65535;
    if (level < 0)
        return 0;
    return static_cast<uint32_t>(level);
}

bool SetLeftVolume(platform::audio::AuxAudio& aux, uint16_t device, int32_t level) {
    uint32_t word = 0;
    if (aux.auxGetVolume(device, &word) != 0)
        return false;
    // With 0x80001234 and level 70000, the level clamps to 0xFFFF and the word becomes 0x8000FFFF;
    // the right half is kept.
    word = (word & 0xFFFF0000u) | clampLevel(level);
    return aux.auxSetVolume(device, word) == 0;
}

bool SetRightVolume(platform::audio::AuxAudio& aux, uint16_t device, int32_t level) {
    uint32_t word = 0;
    if (aux.auxGetVolume(device, &word) != 0)
        return false;
    word = (word & 0x0000FFFFu) | (clampLevel(level) << 16);
    return aux.auxSetVolume(device, word) == 0;
}

}  // namespace player
