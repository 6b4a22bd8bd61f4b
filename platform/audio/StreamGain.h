#pragma once
// The volume of our own sample stream under digital playback. It holds a
// volume word as auxSetVolume takes it (left level in the low 16 bits, right
// in the high); each channel is scaled by level / 32767, so 0x7FFF plays the
// samples unchanged, 0 is silence, and levels above 0x7FFF amplify (clipped).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform::audio {

class VolumeControl;

// Both channels at unity gain.
inline constexpr uint32_t kUnityStreamWord = 0x7FFF7FFFu;

class StreamGain {
  public:
    explicit StreamGain(uint32_t word = kUnityStreamWord) : word_(word) {}
    uint32_t word() const { return word_.load(std::memory_order_relaxed); }
    void setWord(uint32_t word) { word_.store(word, std::memory_order_relaxed); }

    // Scales interleaved stereo samples in place by the current word.
    void apply(int16_t* samples, size_t frames) const;

  private:
    std::atomic<uint32_t> word_;
};

// One sample scaled by level: sample * level / 32767, rounded toward zero and
// clipped to 16 bits.
int16_t scaleSample(int16_t sample, uint16_t level);

// The VolumeControl behind AUX_VOLUME_DEVICE=stream: reads and writes gain's word.
std::unique_ptr<VolumeControl> makeStreamVolume(std::shared_ptr<StreamGain> gain);

}  // namespace platform::audio
