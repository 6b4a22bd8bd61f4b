#pragma once
// The auxiliary volume device a program opens: the backend its spec names.
#include <memory>
#include <string>

#include "platform/audio/AuxAudio.h"

namespace platform {
class Trace;
}

namespace platform::audio {

class StreamGain;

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
