/*
 * Picks a volume backend from a text spec and wraps it with makeAuxAudio, so callers get a device
 * even when the spec is malformed or its ALSA element cannot be opened. The environment variant
 * only supplies the spec, and an unset variable counts as empty.
 */
#include "platform/audio/OpenAuxAudio.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/audio/StreamGain.h"
#include "platform/audio/VolumeControl.h"

namespace platform::audio {

std::unique_ptr<AuxAudio> openAuxAudio(const std::string& device, const Trace* trace,
                                       std::shared_ptr<StreamGain> streamGain) {
    // The view points into device or at a literal, so it stays valid for the whole call.
    const std::string_view s = !device.empty() ? std::string_view(device)
                               : streamGain    ? std::string_view("stream")
                                               : std::string_view("alsa:default:CD");
    if (s == "virtual")
        return makeAuxAudio(makeVirtualVolume(), trace);
    if (s == "stream" && streamGain)
        return makeAuxAudio(makeStreamVolume(std::move(streamGain)), trace);

    std::string why;
    constexpr std::string_view prefix = "alsa:";
    const size_t lastColon = s.rfind(':');
    // The last colon splits card from element, so a card may hold colons itself: "alsa:hw:0:CD"
    // gives "hw:0" and "CD". "alsa:CD" and "alsa::CD" have no card and fail here.
    if (s.substr(0, prefix.size()) == prefix && lastColon > prefix.size() &&
        lastColon + 1 < s.size()) {
        const std::string card(s.substr(prefix.size(), lastColon - prefix.size()));
        const std::string element(s.substr(lastColon + 1));
        if (auto alsa = openAlsaVolume(card, element, &why))
            return makeAuxAudio(std::move(alsa), trace);
    } else if (s == "stream") {
        why = "the CD drive does not play digitally";
    } else {
        why = "not \"virtual\", \"stream\" or \"alsa:<card>:<element>\"";
    }
    // A failed openAlsaVolume also lands here, with its reason in why.
    std::fprintf(stderr, "volume device \"%.*s\" cannot be used (%s); using the virtual volume\n",
                 static_cast<int>(s.size()), s.data(), why.c_str());
    return makeAuxAudio(makeVirtualVolume(), trace);
}

std::unique_ptr<AuxAudio> openAuxAudioFromEnvironment(const Trace* trace,
                                                      std::shared_ptr<StreamGain> streamGain) {
    const char* v = std::getenv("AUX_VOLUME_DEVICE");
    return openAuxAudio(v ? v : "", trace, std::move(streamGain));
}

}  // namespace platform::audio
