// The WAV file output and the choice of output by AUDIO_OUTPUT.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/audio/AudioSink.h"
#include "platform/common/Trace.h"

namespace platform::audio {

namespace {

constexpr uint32_t kHeaderBytes = 44;
constexpr uint64_t kPeriodFrames = 588;                 // one CD sector
constexpr uint64_t kBufferFrames = 16 * kPeriodFrames;  // what may be written ahead of the clock
// One write waits this long at most for room: long enough for the clock to
// make room for a block of sectors, so that a write of one block is one
// sleep; interrupt() ends the wait at once.
constexpr auto kMaxWait = std::chrono::milliseconds(200);
constexpr auto kLookAgain = std::chrono::milliseconds(5);
// The data chunk's size field is 32 bits.
constexpr uint64_t kMaxDataBytes = 0xFFFFFFFFull - kHeaderBytes;

void put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

std::vector<uint8_t> wavHeader(uint32_t dataBytes) {
    std::vector<uint8_t> h(kHeaderBytes);
    std::memcpy(&h[0], "RIFF", 4);
    // The RIFF size leaves out its own first eight bytes, so 44 - 8 = 36 plus the samples.
    // kMaxDataBytes keeps this sum within 32 bits.
    put32(&h[4], 36 + dataBytes);
    std::memcpy(&h[8], "WAVEfmt ", 8);
    put32(&h[16], 16);
    put16(&h[20], 1);  // PCM
    put16(&h[22], kChannels);
    put32(&h[24], kSampleRate);
    put32(&h[28], kSampleRate * kBytesPerFrame);
    put16(&h[32], kBytesPerFrame);
    put16(&h[34], 16);
    std::memcpy(&h[36], "data", 4);
    put32(&h[40], dataBytes);
    return h;
}

// Writes at a given offset without moving a file position, so write() can add samples at the end
// and then go back to the header at 0. After a partial write, pointer, count and offset move on
// together.
bool writeAll(int fd, const uint8_t* p, size_t n, off_t at) {
    while (n > 0) {
        ssize_t w = ::pwrite(fd, p, n, at);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= static_cast<size_t>(w);
        at += w;
    }
    return true;
}

class WavFileSink final : public AudioSink {
  public:
    WavFileSink(int fd, std::string path, double speed, NowFunction now, const Trace* trace)
        : fd_(fd), path_(std::move(path)), speed_(speed), now_(std::move(now)), trace_(trace) {}
    ~WavFileSink() override {
        updateHeader();
        ::close(fd_);
    }

    long write(const int16_t* samples, size_t frames) override {
        if (!error_.empty())
            return -1;
        if (frames == 0 || interrupted())
            return 0;
        const auto deadline = std::chrono::steady_clock::now() + kMaxWait;
        auto t = now_();
        if (!running_) {
            running_ = true;
            startTime_ = t;
            startFrames_ = written_;
        }
        uint64_t played = playedBy(t);
        if (played >= written_ + kPeriodFrames) {
            // The clock ran past a whole period that nobody wrote.
            ++underruns_;
            if (trace_)
                trace_->write("audio", {"underrun", name(), std::to_string(played - written_)});
            startTime_ = t;
            startFrames_ = written_;
            played = written_;
        }
        // Wait for room ahead of the clock, briefly: the caller asks again.
        while (written_ + frames > played + kBufferFrames) {
            const auto left = deadline - std::chrono::steady_clock::now();
            if (left <= std::chrono::nanoseconds(0))
                return 0;
            // Sleep until the clock should have made room. A clock that has
            // not kept to real time over the last sleep (a test's, moved by
            // hand) is looked at again every few milliseconds instead.
            const uint64_t short_ = written_ + frames - played - kBufferFrames;
            auto sleep = std::min<std::chrono::nanoseconds>(
                std::chrono::nanoseconds(
                    static_cast<int64_t>(double(short_) * 1e9 / (speed_ * kSampleRate)) + 1),
                left);
            if (!realTimeClock_)
                sleep = std::min<std::chrono::nanoseconds>(sleep, kLookAgain);
            const auto real0 = std::chrono::steady_clock::now();
            const auto clock0 = now_();
            {
                std::unique_lock<std::mutex> lk(wakeM_);
                if (wakeCv_.wait_for(lk, sleep, [&] { return interrupted_; }))
                    return 0;
            }
            const auto clock1 = now_();
            const double slept = double((std::chrono::steady_clock::now() - real0).count());
            const double moved = double((clock1 - clock0).count());
            realTimeClock_ = slept > 0 && moved > 0.5 * slept && moved < 2 * slept;
            played = playedBy(clock1);
        }
        const uint64_t bytes = frames * kBytesPerFrame;
        if (dataBytes_ + bytes > kMaxDataBytes)
            return fail("the WAV file is full (4 GB)");
        const uint8_t* data = reinterpret_cast<const uint8_t*>(samples);
        if constexpr (std::endian::native != std::endian::little) {
            out_.resize(bytes);
            for (size_t i = 0; i < frames * kChannels; ++i)
                put16(&out_[2 * i], static_cast<uint16_t>(samples[i]));
            data = out_.data();
        }
        if (!writeAll(fd_, data, bytes, static_cast<off_t>(kHeaderBytes + dataBytes_)))
            return fail(std::string("cannot write: ") + std::strerror(errno));
        dataBytes_ += bytes;
        written_ += frames;
        // The header counts what was written at least once a second of the
        // clock (and at every pause, stop, end and close), so a file read
        // while it plays, or after a kill, is a whole WAV file that lacks at
        // most its last second; one write per block otherwise.
        if ((headerBytes_ == 0 || t - headerTime_ >= std::chrono::seconds(1)) && !updateHeader())
            return -1;
        return static_cast<long>(frames);
    }

    void interrupt() override {
        std::lock_guard<std::mutex> lk(wakeM_);
        interrupted_ = true;
        wakeCv_.notify_all();
    }

    uint64_t discard() override {
        // Written frames are in the file already; the clock starts afresh on
        // the next write, so a pause is no underrun.
        clearInterrupt();
        running_ = false;
        updateHeader();
        return 0;
    }

    void finish() override {
        clearInterrupt();
        running_ = false;
        updateHeader();
    }

    std::string name() const override { return "file:" + path_; }
    std::string error() const override { return error_; }

  private:
    bool interrupted() {
        std::lock_guard<std::mutex> lk(wakeM_);
        return interrupted_;
    }
    void clearInterrupt() {
        std::lock_guard<std::mutex> lk(wakeM_);
        interrupted_ = false;
    }

    // Writes the header for the data written so far, when it has changed.
    // After a failed write (a full disk) it is still tried: the samples that
    // did reach the file stay counted. The first failure's reason is kept.
    bool updateHeader() {
        headerTime_ = now_();
        if (headerBytes_ == dataBytes_)
            return error_.empty();
        auto h = wavHeader(static_cast<uint32_t>(dataBytes_));
        if (!writeAll(fd_, h.data(), h.size(), 0)) {
            if (error_.empty())
                fail(std::string("cannot write the header: ") + std::strerror(errno));
            return false;
        }
        headerBytes_ = dataBytes_;
        return error_.empty();
    }

    // How many frames the clock has used up by t, counted from the last anchor. For example, half
    // a second at speed 2 adds kSampleRate frames. A clock that stands still or runs backwards
    // adds none, which also keeps a negative number out of the unsigned cast.
    uint64_t playedBy(std::chrono::nanoseconds t) const {
        const double secs = std::chrono::duration<double>(t - startTime_).count();
        if (!(secs > 0))
            return startFrames_;
        return startFrames_ + static_cast<uint64_t>(secs * speed_ * kSampleRate);
    }

    // Returns -1 so that write() can pass the result straight on.
    long fail(std::string why) {
        error_ = std::move(why);
        if (trace_)
            trace_->write("audio", {"error", name(), error_});
        return -1;
    }

    int fd_;
    std::string path_;
    double speed_;
    NowFunction now_;
    const Trace* trace_;
    std::string error_;
    bool running_ = false;
    std::chrono::nanoseconds startTime_{0};
    uint64_t startFrames_ = 0;
    uint64_t written_ = 0;
    uint64_t dataBytes_ = 0;
    uint64_t headerBytes_ = 0;  // the data size the header on disc counts
    std::chrono::nanoseconds headerTime_{0};
    std::vector<uint8_t> out_;  // the samples in little-endian order, on other hosts
    uint64_t underruns_ = 0;
    std::mutex wakeM_;  // guards interrupted_, set from another thread
    std::condition_variable wakeCv_;
    bool interrupted_ = false;
    bool realTimeClock_ = false;  // the clock kept to real time over the last sleep
};

}  // namespace

// Empties the file and writes a header for zero samples before the sink exists, so an unwritable
// file is reported here and not at the first write. The descriptor passes to the sink on success
// and is closed here on failure.
std::unique_ptr<AudioSink> openWavFileSink(const std::string& path, double speed, NowFunction now,
                                           const Trace* trace, std::string* error) {
    auto failed = [&](const std::string& why) -> std::unique_ptr<AudioSink> {
        if (trace)
            trace->write("audio", {"error", "file:" + path, why});
        if (error)
            *error = why;
        return nullptr;
    };
    if (path.empty())
        return failed("no file named");
    // NaN, infinity, zero and negative speeds become 1, because playedBy() multiplies by the speed
    // and the wait in write() divides by it.
    if (!(std::isfinite(speed) && speed > 0))
        speed = 1;
    if (!now) {
        now = [] {
            return std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::chrono::steady_clock::now().time_since_epoch());
        };
    }
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return failed("the file " + path + " cannot be made: " + std::strerror(errno));
    auto h = wavHeader(0);
    if (!writeAll(fd, h.data(), h.size(), 0)) {
        // Built before the close, which could change errno.
        std::string why =
            std::string("the file ") + path + " cannot be written: " + std::strerror(errno);
        ::close(fd);
        return failed(why);
    }
    if (trace)
        trace->write("audio", {"open", "file:" + path, ""});
    return std::make_unique<WavFileSink>(fd, path, speed, std::move(now), trace);
}

// An empty spec means alsa:default. A bare "alsa:" or "file:" has nothing after its five
// characters and ends in the error message. Speed and clock matter to the file output alone.
std::unique_ptr<AudioSink> openAudioOutput(const std::string& spec, double speed, NowFunction now,
                                           const Trace* trace, std::string* error) {
    std::string_view s = spec.empty() ? std::string_view("alsa:default") : std::string_view(spec);
    if (s.starts_with("alsa:") && s.size() > 5)
        return openPcmSink(alsaPcmDevice(), std::string(s.substr(5)), trace, error);
    if (s.starts_with("file:") && s.size() > 5)
        return openWavFileSink(std::string(s.substr(5)), speed, std::move(now), trace, error);
    if (error)
        *error =
            "AUDIO_OUTPUT=\"" + std::string(s) + "\" is not \"alsa:<device>\" or \"file:<path>\"";
    return nullptr;
}

}  // namespace platform::audio
