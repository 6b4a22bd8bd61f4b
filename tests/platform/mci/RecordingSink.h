#pragma once
// An audio output for the drive tests: it takes everything at once and keeps
// it, or, while held, takes nothing (so that play stands where it is and goes
// on playing).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/audio/AudioSink.h"

namespace mcitest {

class RecordingSink : public platform::audio::AudioSink {
  public:
    long write(const int16_t* samples, size_t frames) override {
        if (held) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return 0;
        }
        std::lock_guard<std::mutex> lk(m_);
        const auto* b = reinterpret_cast<const uint8_t*>(samples);
        got_.insert(got_.end(), b, b + frames * platform::audio::kBytesPerFrame);
        return static_cast<long>(frames);
    }
    uint64_t discard() override { return 0; }
    void finish() override {}
    std::string name() const override { return "fake:"; }
    std::string error() const override { return {}; }

    // The bytes taken so far, as the disc holds them (host byte order).
    std::vector<uint8_t> got() {
        std::lock_guard<std::mutex> lk(m_);
        return got_;
    }
    // The same as samples.
    std::vector<int16_t> samples() {
        std::lock_guard<std::mutex> lk(m_);
        std::vector<int16_t> out(got_.size() / 2);
        std::memcpy(out.data(), got_.data(), out.size() * 2);
        return out;
    }
    // The bytes taken since the last take.
    std::vector<uint8_t> take() {
        std::lock_guard<std::mutex> lk(m_);
        return std::exchange(got_, {});
    }

    std::atomic<bool> held{false};

  private:
    std::mutex m_;
    std::vector<uint8_t> got_;
};

}  // namespace mcitest
