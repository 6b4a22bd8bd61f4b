#pragma once
// Writing one channel of the auxiliary device's volume word.
#include <cstdint>

#include "platform/audio/AuxAudio.h"

namespace player {

// Each reads the current word, replaces its own channel (left: low 16 bits,
// right: high 16 bits) with level clamped to 0..65535, and writes the word
// back. Returns false when the device refused the read or the write; a
// refused read writes nothing.
bool SetLeftVolume(platform::audio::AuxAudio& aux, uint16_t device, int32_t level);
bool SetRightVolume(platform::audio::AuxAudio& aux, uint16_t device, int32_t level);

}  // namespace player
