#pragma once
// Multimedia command strings for the "cdaudio" device, in place of
// mciSendStringA and mciGetErrorStringA.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {
class Trace;
}

namespace platform::mci {

// A monotonic clock the drives play against; tests pass one they advance.
class Clock {
  public:
    virtual ~Clock() = default;
    virtual std::chrono::nanoseconds now() const = 0;
};

// The process's steady clock.
class SteadyClock final : public Clock {
  public:
    std::chrono::nanoseconds now() const override;
};

// A clock that moves only when advance() is called.
class ManualClock final : public Clock {
  public:
    std::chrono::nanoseconds now() const override { return std::chrono::nanoseconds(now_.load()); }
    // May be called while other threads read the clock.
    void advance(std::chrono::nanoseconds d) { now_ += d.count(); }

  private:
    std::atomic<int64_t> now_{0};
};

// The command-string interface. Result 0 is success; every failure has its own
// non-zero code (see MciError.h) with a sentence from mciGetErrorStringA.
class MciService {
  public:
    virtual ~MciService() = default;
    // Runs one command; writes the reply (NUL-terminated, cut to returnLength)
    // into returnString when it is not null. Returns 0 or an error code.
    virtual uint32_t mciSendStringA(const char* command, char* returnString, uint32_t returnLength,
                                    uint32_t hwndCallback) = 0;
    // Writes the error text of code into text (NUL-terminated, cut to length).
    // Returns false only when text is null or length is 0.
    virtual bool mciGetErrorStringA(uint32_t error, char* text, uint32_t length) = 0;
};

}  // namespace platform::mci
