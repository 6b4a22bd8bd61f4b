#pragma once
// An audio output passed through, noting when the first frame went over and
// how many went over in all. The WAV output's clock starts with its first
// write, and a PCM device starts playing with its first frame: the first
// frame is at the output's clock the moment it goes over.
#include <chrono>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/audio/AudioSink.h"

namespace benchdigital {

// An output passed through, noting when the first frame went over and how
// many frames went over in all.
class MeasuringSink final : public platform::audio::AudioSink {
  public:
    explicit MeasuringSink(std::unique_ptr<platform::audio::AudioSink> inner)
        : inner_(std::move(inner)) {}
    long write(const int16_t* samples, size_t frames) override {
        long r = inner_->write(samples, frames);
        if (r > 0) {
            std::lock_guard<std::mutex> lk(m_);
            if (taken_ == 0)
                first_ = std::chrono::steady_clock::now();
            taken_ += uint64_t(r);
        }
        return r;
    }
    void interrupt() override { inner_->interrupt(); }
    uint64_t unheard() override { return inner_->unheard(); }
    uint64_t discard() override { return inner_->discard(); }
    void finish() override { inner_->finish(); }
    std::string name() const override { return inner_->name(); }
    std::string error() const override { return inner_->error(); }
    // When the first frame went over (the epoch when none has), and how many.
    std::pair<std::chrono::steady_clock::time_point, uint64_t> taken() {
        std::lock_guard<std::mutex> lk(m_);
        return {first_, taken_};
    }

  private:
    std::unique_ptr<platform::audio::AudioSink> inner_;
    std::mutex m_;
    std::chrono::steady_clock::time_point first_{};
    uint64_t taken_ = 0;
};

}  // namespace benchdigital
