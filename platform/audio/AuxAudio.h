#pragma once
// Auxiliary audio volume, in place of auxGetVolume and auxSetVolume. The
// volume word holds the left channel in its low 16 bits, the right in its high.
#include <cstdint>
#include <memory>
#include <string>

namespace platform {
class Trace;
}

namespace platform::audio {

class StreamGain;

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

// Opens the backend AUX_VOLUME_DEVICE names ("virtual", "stream" or
// "alsa:<card>:<element>"), falling back to "virtual" when it cannot be
// opened, with a note on standard error. "stream" is the gain of the player's
// own sample stream, shared with the digital CD drive; it needs that gain
// (streamGain not null), which is also the default then. Without a stream
// the default is "alsa:default:CD". Calls are traced (kind "aux") when trace
// is not null; the trace must outlive the result. A fresh virtual device reads
// 0xFFFFFFFF, a fresh stream 0x7FFF7FFF (the samples unchanged).
std::unique_ptr<AuxAudio> openAuxAudio(const std::string& spec, const Trace* trace,
                                       std::shared_ptr<StreamGain> streamGain = nullptr);
std::unique_ptr<AuxAudio> openAuxAudioFromEnvironment(
    const Trace* trace, std::shared_ptr<StreamGain> streamGain = nullptr);

}  // namespace platform::audio
