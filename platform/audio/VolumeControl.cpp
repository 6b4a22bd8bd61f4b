/*
 * Carries aux volume calls to a backend that stores one volume word. makeAuxAudio wraps such a
 * backend with argument checks and tracing, and makeVirtualVolume supplies one that lives in
 * memory. The two level functions stand apart from these and hold no state: they map a 16-bit
 * level linearly onto an element's range and back.
 */
#include "platform/audio/VolumeControl.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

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

// Owns its backend and answers for device 0 only. Refused calls are traced too, with their result
// code.
class TracedAuxAudio : public AuxAudio {
  public:
    TracedAuxAudio(std::unique_ptr<VolumeControl> control, const Trace* trace)
        : control_(std::move(control)), trace_(trace) {}

    uint32_t auxGetVolume(uint16_t deviceId, uint32_t* volume) override {
        uint32_t word = 0;
        uint32_t rc;
        // The device number is checked first, so a wrong device with a null pointer reports the
        // bad device.
        if (deviceId != 0) {
            rc = MMSYSERR_BADDEVICEID;
        } else if (!volume) {
            rc = MMSYSERR_INVALPARAM;
        } else if (!control_->readWord(&word)) {
            rc = MMSYSERR_ERROR;
            // Whatever a failed read left in word is dropped, so the trace shows 0; the caller's
            // *volume stays untouched.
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

// Rounds to the nearest step: level 32768 on a range of 0 to 31 gives 15.5002, so 16. An empty or
// reversed range yields min.
long levelToElement(uint16_t level, long min, long max) {
    if (max <= min)
        return min;
    // Widened before subtracting, so a very wide range cannot overflow long.
    const long double span = static_cast<long double>(max) - min;
    return min + std::lround(span * level / 65535.0L);
}

// The inverse, with values outside the range clamped to 0 or 65535. On 0 to 31, step 16 gives
// 33825, which levelToElement turns back into 16.
uint16_t elementToLevel(long value, long min, long max) {
    if (max <= min)
        return 0;
    if (value <= min)
        return 0;
    if (value >= max)
        return 65535;
    const long double span = static_cast<long double>(max) - min;
    return static_cast<uint16_t>(std::lround((value - min) * 65535.0L / span));
}

}  // namespace platform::audio
