#pragma once
// Auxiliary audio volume, in place of auxGetVolume and auxSetVolume. The
// volume word holds the left channel in its low 16 bits, the right in its high.
#include <cstdint>
#include <memory>
#include <string>

namespace platform::audio {

constexpr uint32_t MMSYSERR_NOERROR = 0;
constexpr uint32_t MMSYSERR_ERROR = 1;
constexpr uint32_t MMSYSERR_BADDEVICEID = 2;
constexpr uint32_t MMSYSERR_INVALPARAM = 11;  // a null pointer for the volume

class AuxAudio {
  public:
    virtual ~AuxAudio() = default;
    // Reads the volume word of device into *volume. Non-zero when refused.
    virtual uint32_t auxGetVolume(uint16_t deviceId, uint32_t* volume) = 0;
    // Writes the volume word of device. Non-zero when refused.
    virtual uint32_t auxSetVolume(uint16_t deviceId, uint32_t volume) = 0;
};

}  // namespace platform::audio
