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

namespace platform::audio {
class StreamGain;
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

// How a drive plays: the drive's own audio output ("analog", CDROMPLAYMSF),
// reading the sectors and playing them through an audio output ("digital"),
// or digital when the output opens and analogue otherwise ("auto"). The
// virtual drives have no sectors and ignore the choice; disc images always
// play digitally and fail to open without an output.
struct PlaybackOptions {
    std::string playback = "analog";
    std::string output;  // as AUDIO_OUTPUT gives it; empty: "alsa:default"
    // The stream volume shared with AUX_VOLUME_DEVICE=stream; a fresh one when null.
    std::shared_ptr<audio::StreamGain> gain;
    // Set to whether the drive plays digitally, when not null.
    bool* digital = nullptr;
    // How a digital drive reads its sectors: "paranoia" (error-corrected, the
    // default for a real drive), "fast" or "plain" (the default for an image,
    // which is read bit for bit). Empty: the default.
    std::string read;
};

// Opens the service for a device spec as MCI_CDAUDIO_DEVICE gives it: a device
// node path, "virtual" (the built-in twelve-track demo disc), "virtual:<file>"
// or "image:<file.cue>" (a disc image). speed is the virtual clock's speed and
// paces a WAV output; clock may be null for the steady clock.
// Every command is written to trace (kind "mci") when trace is not null.
std::unique_ptr<MciService> openCdAudio(const std::string& deviceSpec, double speed,
                                        const Trace* trace, std::shared_ptr<const Clock> clock,
                                        const PlaybackOptions& options = {});

// The same, with the spec, speed, choice of playback and output read from
// MCI_CDAUDIO_DEVICE (default /dev/cdrom), MCI_CDAUDIO_SPEED (default 1),
// MCI_CDAUDIO_PLAYBACK (default auto), AUDIO_OUTPUT (default alsa:default) and
// MCI_CDAUDIO_READ (paranoia, fast or plain).
// gain and digital are as in PlaybackOptions.
std::unique_ptr<MciService> openCdAudioFromEnvironment(
    const Trace* trace, std::shared_ptr<audio::StreamGain> gain = nullptr, bool* digital = nullptr);

}  // namespace platform::mci
