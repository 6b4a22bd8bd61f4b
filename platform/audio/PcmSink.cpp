// The ALSA PCM output and the real PCM calls behind it.
#include <alsa/asoundlib.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/audio/AlsaQuiet.h"
#include "platform/audio/AudioSink.h"
#include "platform/common/Trace.h"

namespace platform::audio {

namespace {

// About 200 ms of buffer: enough to ride over a busy machine, short enough
// that a stop is heard at once.
constexpr unsigned kLatencyMicros = 200'000;
constexpr int kWaitMs = 10;

// A null pcm_ means closed. Calls then answer -EBADFD, which PcmSink::write takes as a cue to
// reopen.
class AlsaPcmDevice final : public PcmDevice {
  public:
    ~AlsaPcmDevice() override { close(); }

    int open(const std::string& device) override {
        close();
        silenceAlsaErrors();
        // Non-blocking mode makes a full buffer return -EAGAIN instead of holding the caller
        // inside writei.
        int rc = snd_pcm_open(&pcm_, device.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
        if (rc < 0) {
            pcm_ = nullptr;
            return rc;
        }
        // The 1 allows ALSA to resample, so a device without a native 44.1 kHz rate can still be
        // accepted.
        rc = snd_pcm_set_params(pcm_, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, kChannels,
                                kSampleRate, 1, kLatencyMicros);
        // A device that refuses the format is closed again, so a failed open never leaves a
        // half-configured handle behind.
        if (rc < 0)
            close();
        return rc;
    }
    long writei(const int16_t* samples, size_t frames) override {
        if (!pcm_)
            return -EBADFD;
        return snd_pcm_writei(pcm_, samples, frames);
    }
    int wait(int timeoutMs) override { return pcm_ ? snd_pcm_wait(pcm_, timeoutMs) : -EBADFD; }
    int prepare() override { return pcm_ ? snd_pcm_prepare(pcm_) : -EBADFD; }
    int resume() override { return pcm_ ? snd_pcm_resume(pcm_) : -EBADFD; }
    long delay() override {
        if (!pcm_)
            return -EBADFD;
        snd_pcm_sframes_t d = 0;
        int rc = snd_pcm_delay(pcm_, &d);
        return rc < 0 ? rc : d;
    }
    int drop() override { return pcm_ ? snd_pcm_drop(pcm_) : -EBADFD; }
    void close() override {
        if (pcm_)
            snd_pcm_close(pcm_);
        pcm_ = nullptr;
    }

  private:
    snd_pcm_t* pcm_ = nullptr;
};

// Drives an already opened PcmDevice and hides its recoverable errors from the caller. lost_ is
// set while the last reopen has failed; finished_ tells an expected run-dry from an underrun.
class PcmSink final : public AudioSink {
  public:
    PcmSink(std::unique_ptr<PcmDevice> pcm, std::string device, const Trace* trace)
        : pcm_(std::move(pcm)), device_(std::move(device)), trace_(trace) {}
    ~PcmSink() override { pcm_->close(); }

    long write(const int16_t* samples, size_t frames) override {
        if (frames == 0)
            return 0;
        // After a failed reopen, each further write tries the device once more before giving up.
        if (lost_ && !reopen())
            return -1;
        // A few recoveries per call at most; anything else is a failure.
        for (int attempt = 0; attempt < 4; ++attempt) {
            long r = pcm_->writei(samples, frames);
            if (r >= 0) {
                // New sound is flowing, so the next time the device runs dry counts as an underrun
                // again.
                finished_ = false;
                return r;
            }
            if (r == -EAGAIN) {
                int w = pcm_->wait(kWaitMs);
                if (w == 0)
                    return 0;
                if (w > 0)
                    continue;
                // The error falls through to the checks below, so an underrun or suspend seen
                // while waiting is recovered just like one seen by writei.
                r = w;  // the wait itself reports the device's trouble
            }
            if (r == -EPIPE) {
                // After a finished play the device runs dry by design.
                if (!finished_)
                    traceEvent("underrun", "");
                // ALSA refuses writes after an underrun until the stream is prepared; if that
                // fails, the device is opened afresh.
                if (pcm_->prepare() < 0 && !reopen())
                    return -1;
                continue;
            }
            if (r == -ESTRPIPE) {
                traceEvent("underrun", "suspended");
                if (!wake())
                    return -1;
                continue;
            }
            // -EBADFD means the PCM is in a state that cannot take writes, or is closed. Like a
            // vanished device or an I/O error, it is answered with a new handle.
            if (r == -ENODEV || r == -EBADFD || r == -EIO) {
                if (!reopen())
                    return -1;
                continue;
            }
            fail("write", static_cast<int>(r));
            return -1;
        }
        // Four attempts went by without a frame taken. That counts as no room yet, so the caller
        // may offer the same samples again.
        return 0;
    }

    uint64_t discard() override {
        finished_ = false;
        if (lost_)
            return 0;
        // The delay must be read before the drop, which empties the queue it measures. The prepare
        // afterwards is needed because a dropped stream accepts no writes until it is prepared.
        long d = pcm_->delay();
        pcm_->drop();
        pcm_->prepare();
        // An error or a negative delay counts as nothing queued, so the unsigned result cannot
        // wrap to a huge count.
        return d > 0 ? static_cast<uint64_t>(d) : 0;
    }

    // Does not wait or drain: the queued frames are left with the device, and the flag keeps a
    // later -EPIPE from being traced as an underrun.
    void finish() override { finished_ = true; }

    // What the device has queued and not played, the ALSA delay: the sound
    // handed over runs ahead of the sound heard by as much.
    uint64_t unheard() override {
        if (lost_)
            return 0;
        long d = pcm_->delay();
        return d > 0 ? static_cast<uint64_t>(d) : 0;
    }

    std::string name() const override { return "alsa:" + device_; }
    std::string error() const override { return error_; }

  private:
    // A suspended device: wait for it to wake (a second at most), else start it afresh.
    bool wake() {
        // 100 tries 10 ms apart make up the second. Any error other than -EAGAIN ends the wait
        // early, for example from a driver that cannot resume.
        for (int i = 0; i < 100; ++i) {
            int rc = pcm_->resume();
            if (rc == 0)
                return true;
            if (rc != -EAGAIN)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (pcm_->prepare() == 0)
            return true;
        return reopen();
    }

    // Closes the old handle first, and frames still queued there are gone. On failure lost_ makes
    // discard and unheard answer 0 without asking the device; on success the old error text is
    // cleared.
    bool reopen() {
        pcm_->close();
        int rc = pcm_->open(device_);
        if (rc < 0) {
            lost_ = true;
            fail("reopen", rc);
            return false;
        }
        lost_ = false;
        error_.clear();
        traceEvent("reopen", "");
        return true;
    }

    void fail(const char* what, int rc) {
        error_ = std::string(what) + ": " + snd_strerror(rc);
        traceEvent("error", error_);
    }

    void traceEvent(const char* event, const std::string& detail) const {
        if (trace_)
            trace_->write("audio", {event, name(), detail});
    }

    std::unique_ptr<PcmDevice> pcm_;
    std::string device_;
    // Not owned; may be null, and otherwise must outlive the sink.
    const Trace* trace_;
    bool lost_ = false;
    bool finished_ = false;
    std::string error_;
};

}  // namespace

std::unique_ptr<PcmDevice> alsaPcmDevice() {
    return std::make_unique<AlsaPcmDevice>();
}

// Takes over pcm, which is destroyed with its handle if the open fails. Both trace and error may
// be null.
std::unique_ptr<AudioSink> openPcmSink(std::unique_ptr<PcmDevice> pcm, const std::string& device,
                                       const Trace* trace, std::string* error) {
    int rc = pcm->open(device);
    if (rc < 0) {
        std::string why =
            "the ALSA device \"" + device + "\" cannot be opened: " + snd_strerror(rc);
        if (trace)
            trace->write("audio", {"error", "alsa:" + device, why});
        if (error)
            *error = why;
        return nullptr;
    }
    if (trace)
        trace->write("audio", {"open", "alsa:" + device, ""});
    return std::make_unique<PcmSink>(std::move(pcm), device, trace);
}

}  // namespace platform::audio
