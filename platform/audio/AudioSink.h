#pragma once
// Where digital playback sends its samples: 44.1 kHz, 16-bit, two channels,
// interleaved (left first), in host byte order. Outputs are ALSA PCM devices
// and WAV files; AUDIO_OUTPUT names the one a run uses.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform {
class Trace;
}

namespace platform::audio {

inline constexpr unsigned kSampleRate = 44100;
inline constexpr unsigned kChannels = 2;
inline constexpr unsigned kBytesPerFrame = 4;  // one sample per channel, 16 bits each

class AudioSink {
  public:
    virtual ~AudioSink() = default;
    // Hands up to frames frames to the output, waiting a short while at most
    // for room (the ALSA output 10 ms, the WAV output until its clock makes
    // room, a fifth of a second at most). Returns the frames taken (0 when there is no room yet),
    // or -1 when the output has failed for good; error() then says why.
    virtual long write(const int16_t* samples, size_t frames) = 0;
    // Makes a write waiting for room on another thread return soon, and any
    // write until the next discard() or finish() return 0 at once. Called
    // before a stop, pause or seek brings the output to rest.
    virtual void interrupt() {}
    // Of the frames handed over, those not heard yet: asked of the device
    // now. Called only from the thread that writes, between writes. 0 for an
    // output without a lag of its own.
    virtual uint64_t unheard() { return 0; }
    // Throws away what was handed over but not yet played (stop, pause, seek)
    // and returns how many frames that was.
    virtual uint64_t discard() = 0;
    // Play has come to its end: what was handed over plays out, and the
    // silence after it is no underrun.
    virtual void finish() = 0;
    // The output as AUDIO_OUTPUT names it ("alsa:default", "file:/tmp/a.wav").
    virtual std::string name() const = 0;
    // Why the output failed; empty while it works.
    virtual std::string error() const = 0;
};

// The raw ALSA PCM calls the ALSA output makes, so that tests can answer them.
// Every call returns 0 (or a count) on success, -errno on failure.
class PcmDevice {
  public:
    virtual ~PcmDevice() = default;
    // Opens the named PCM for non-blocking playback of the format above.
    virtual int open(const std::string& device) = 0;
    // Writes frames; the frames written, or -errno (-EAGAIN: no room now).
    virtual long writei(const int16_t* samples, size_t frames) = 0;
    // Waits up to timeoutMs for room: >0 room, 0 timed out, or -errno.
    virtual int wait(int timeoutMs) = 0;
    virtual int prepare() = 0;
    // Wakes a suspended device: 0, -EAGAIN while it is still waking, or -errno.
    virtual int resume() = 0;
    // Frames written but not played yet, or -errno.
    virtual long delay() = 0;
    // Throws away the frames not played yet.
    virtual int drop() = 0;
    virtual void close() = 0;
};

// The real calls through libasound (its own error printing silenced).
std::unique_ptr<PcmDevice> alsaPcmDevice();

// The ALSA output on device (for example "default", which reaches the desktop's
// sound server). It recovers from underruns (-EPIPE), suspends (-ESTRPIPE) and a
// lost device (-ENODEV: closed and opened again), writing a trace line of kind
// "audio" for each. Null when the device cannot be opened; *error says why.
std::unique_ptr<AudioSink> openPcmSink(std::unique_ptr<PcmDevice> pcm, const std::string& device,
                                       const Trace* trace, std::string* error);

// The clock a WAV output is paced by, in nanoseconds of any fixed origin.
using NowFunction = std::function<std::chrono::nanoseconds()>;

// A WAV file at path (made afresh), taking samples no faster than speed times
// real time on now's clock. Its header counts what was written at least once
// a second of that clock and whenever play pauses, stops or ends and the file
// closes, so that the file is a whole WAV file whenever it is read. A period (one sector, 588
// frames) not written when due is an underrun, traced as such. Null when the
// file cannot be made; *error says why.
std::unique_ptr<AudioSink> openWavFileSink(const std::string& path, double speed, NowFunction now,
                                           const Trace* trace, std::string* error);

// The output AUDIO_OUTPUT names: "alsa:<device>" (default "alsa:default") or
// "file:<path.wav>". Null when it cannot be opened or the text is neither;
// *error says why.
std::unique_ptr<AudioSink> openAudioOutput(const std::string& spec, double speed, NowFunction now,
                                           const Trace* trace, std::string* error);

}  // namespace platform::audio
