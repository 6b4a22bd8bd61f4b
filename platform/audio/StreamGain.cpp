/*
 * Scales the player's own samples by a volume word, and offers that same shared word as a
 * VolumeControl, so that setting the volume changes what apply does on its next call.
 */
#include "platform/audio/StreamGain.h"

#include <algorithm>

#include "platform/audio/VolumeControl.h"

namespace platform::audio {

int16_t scaleSample(int16_t sample, uint16_t level) {
    // The largest product, -32768 * 65535, still fits in 32 bits. A sample of 20000 at level 65535
    // gives 40000 and is clipped to 32767.
    const int32_t v = static_cast<int32_t>(sample) * level / 32767;
    return static_cast<int16_t>(std::clamp<int32_t>(v, -32768, 32767));
}

void StreamGain::apply(int16_t* samples, size_t frames) const {
    // The word is read once, so a change from another thread cannot mix old and new levels within
    // one call.
    const uint32_t w = word();
    const uint16_t left = static_cast<uint16_t>(w & 0xFFFF);
    const uint16_t right = static_cast<uint16_t>(w >> 16);
    if (left == 0x7FFF && right == 0x7FFF)
        return;
    for (size_t i = 0; i < frames; ++i) {
        samples[2 * i] = scaleSample(samples[2 * i], left);
        samples[2 * i + 1] = scaleSample(samples[2 * i + 1], right);
    }
}

namespace {

class StreamVolume final : public VolumeControl {
  public:
    explicit StreamVolume(std::shared_ptr<StreamGain> gain) : gain_(std::move(gain)) {}
    bool readWord(uint32_t* word) override {
        *word = gain_->word();
        return true;
    }
    bool writeWord(uint32_t word) override {
        gain_->setWord(word);
        return true;
    }

  private:
    std::shared_ptr<StreamGain> gain_;
};

}  // namespace

std::unique_ptr<VolumeControl> makeStreamVolume(std::shared_ptr<StreamGain> gain) {
    return std::make_unique<StreamVolume>(std::move(gain));
}

}  // namespace platform::audio
