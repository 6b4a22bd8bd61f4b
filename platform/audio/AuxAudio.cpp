/*
 * Answers volume calls for device 0 by passing a volume word to one of several backends.
 * openAuxAudio picks the backend from a text, or from a default when the text is empty, and falls
 * back to an in-memory word if that choice cannot be used. The wrapper built around the backend
 * checks the arguments, turns refusals into MMSYSERR codes and traces each call. The two scaling
 * functions at the end of the chain serve backends whose steps differ from the 0 to 65535 of the
 * word.
 */
#include "platform/audio/AuxAudio.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/audio/StreamGain.h"
#include "platform/audio/VolumeControl.h"
#include "platform/common/Trace.h"

namespace platform::audio {

namespace {

class VirtualVolume : public VolumeControl {
  public:
    explicit VirtualVolume(uint32_t initial) : word_(initial) {}
    bool readWord(uint32_t* word) override {
        *word = word_;
        return true;
    }
    bool writeWord(uint32_t word) override {
        word_ = word;
        return true;
    }

  private:
    uint32_t word_;
};

class TracedAuxAudio : public AuxAudio {
  public:
    TracedAuxAudio(std::unique_ptr<VolumeControl> control, const Trace* trace)
        : control_(std::move(control)), trace_(trace) {}

    // The device number is checked before the pointer, so device 1 with a null pointer gives
    // MMSYSERR_BADDEVICEID. *volume is written only on success.
    uint32_t auxGetVolume(uint16_t deviceId, uint32_t* volume) override {
        uint32_t word = 0;
        uint32_t rc;
        if (deviceId != 0) {
            rc = MMSYSERR_BADDEVICEID;
        } else if (!volume) {
            rc = MMSYSERR_INVALPARAM;
        } else if (!control_->readWord(&word)) {
            rc = MMSYSERR_ERROR;
            // A backend may have stored something before it refused; clearing it makes the trace
            // show 0 for a failed read.
            word = 0;
        } else {
            *volume = word;
            rc = MMSYSERR_NOERROR;
        }
        traceCall("get", deviceId, word, rc);
        return rc;
    }

    uint32_t auxSetVolume(uint16_t deviceId, uint32_t volume) override {
        uint32_t rc = MMSYSERR_NOERROR;
        if (deviceId != 0)
            rc = MMSYSERR_BADDEVICEID;
        else if (!control_->writeWord(volume))
            rc = MMSYSERR_ERROR;
        // The trace shows the word asked for, even when the call was refused; rc tells the two
        // apart.
        traceCall("set", deviceId, volume, rc);
        return rc;
    }

  private:
    void traceCall(const char* what, uint16_t deviceId, uint32_t word, uint32_t rc) const {
        if (trace_)
            trace_->write("aux",
                          {what, std::to_string(deviceId), hexWord(word), std::to_string(rc)});
    }

    std::unique_ptr<VolumeControl> control_;
    const Trace* trace_;
};

}  // namespace

std::unique_ptr<VolumeControl> makeVirtualVolume(uint32_t initial) {
    return std::make_unique<VirtualVolume>(initial);
}

std::unique_ptr<AuxAudio> makeAuxAudio(std::unique_ptr<VolumeControl> control, const Trace* trace) {
    return std::make_unique<TracedAuxAudio>(std::move(control), trace);
}

long levelToElement(uint16_t level, long min, long max) {
    if (max <= min)
        return min;
    // Subtracting in long double keeps a very wide range from overflowing long. On a range of 0 to
    // 64, level 32768 gives 32.0005, which rounds to step 32.
    const long double span = static_cast<long double>(max) - min;
    return min + std::lround(span * level / 65535.0L);
}

uint16_t elementToLevel(long value, long min, long max) {
    if (max <= min)
        return 0;
    // Values at or beyond the ends are settled here, so the ends map exactly to 0 and 65535 and
    // the cast below cannot wrap.
    if (value <= min)
        return 0;
    if (value >= max)
        return 65535;
    const long double span = static_cast<long double>(max) - min;
    return static_cast<uint16_t>(std::lround((value - min) * 65535.0L / span));
}

std::unique_ptr<AuxAudio> openAuxAudio(const std::string& device, const Trace* trace,
                                       std::shared_ptr<StreamGain> streamGain) {
    const std::string_view s = !device.empty() ? std::string_view(device)
                               : streamGain    ? std::string_view("stream")
                                               : std::string_view("alsa:default:CD");
    if (s == "virtual")
        return makeAuxAudio(makeVirtualVolume(), trace);
    // Asking for "stream" without a gain falls through to the message and the virtual volume
    // below.
    if (s == "stream" && streamGain)
        return makeAuxAudio(makeStreamVolume(std::move(streamGain)), trace);

    std::string why;
    constexpr std::string_view prefix = "alsa:";
    // Splitting at the last colon lets the card name contain colons: "alsa:hw:0:Master" gives card
    // "hw:0" and element "Master". An element name therefore cannot contain one. "alsa:default"
    // and "alsa::CD" are turned down for want of an element or a card.
    const size_t lastColon = s.rfind(':');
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
    // A string_view need not end in a zero byte, so its length is passed along.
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
