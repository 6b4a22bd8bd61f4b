// digital_play MODE SECONDS [START]: the digital drive playing a tone image at
// speed 1, as the player drives it (through the command strings, its status
// asked once a second).
//   cpu       into a WAV file through the WAV output: the CPU, wake-ups and
//             context switches from the Unix time START (default: at once)
//             for SECONDS; the image is made before.
//   first     the time from "play" to the first frame at the output's clock
//             (the WAV output's clock starts with its first write), 20 plays.
//   position  the position the drive reports, sampled every 50 ms, against
//             the sound at the output's clock, for SECONDS, on the WAV output
//             paced by its clock and on a PCM device simulated in-process
//             that plays by the clock from a 200 ms buffer and answers its
//             delay as ALSA does (this kernel has no ALSA): median and largest
//             error, and on the device what the position would be without
//             the delay (the sound handed over).
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/digital/Image.h"
#include "bench/digital/MeasuringSink.h"
#include "bench/digital/Usage.h"
#include "platform/audio/AudioSink.h"
#include "platform/mci/CdAudioService.h"
#include "platform/mci/DigitalCdDrive.h"
#include "platform/mci/ImageSectorSource.h"
#include "platform/mci/Mci.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double secondsSince(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// A PCM device that plays by the steady clock from the first frame written,
// out of a buffer of 200 ms, and answers its delay as ALSA does.
class ClockedPcm final : public platform::audio::PcmDevice {
  public:
    int open(const std::string&) override { return 0; }
    long writei(const int16_t*, size_t frames) override {
        std::lock_guard<std::mutex> lk(m_);
        if (written_ == 0)
            start_ = Clock::now();
        const uint64_t queued = written_ - playedLocked();
        if (queued >= kBuffer)
            return -EAGAIN;
        const uint64_t n = std::min<uint64_t>(frames, kBuffer - queued);
        written_ += n;
        return long(n);
    }
    int wait(int timeoutMs) override {
        // Room for a period (50 ms) or the timeout, whichever is first.
        std::unique_lock<std::mutex> lk(m_);
        const uint64_t queued = written_ - playedLocked();
        if (queued + kPeriod <= kBuffer)
            return 1;
        const auto need = std::chrono::duration<double>(double(queued + kPeriod - kBuffer) / 44100);
        lk.unlock();
        const auto timeout = std::chrono::milliseconds(timeoutMs);
        if (need > timeout) {
            std::this_thread::sleep_for(timeout);
            return 0;
        }
        std::this_thread::sleep_for(need);
        return 1;
    }
    int prepare() override { return 0; }
    int resume() override { return 0; }
    long delay() override {
        std::lock_guard<std::mutex> lk(m_);
        return long(written_ - playedLocked());
    }
    int drop() override {
        std::lock_guard<std::mutex> lk(m_);
        written_ = 0;
        return 0;
    }
    void close() override {}

  private:
    static constexpr uint64_t kBuffer = 8820;
    static constexpr uint64_t kPeriod = 2205;
    uint64_t playedLocked() const {
        if (written_ == 0)
            return 0;
        const double s = std::chrono::duration<double>(Clock::now() - start_).count();
        return std::min<uint64_t>(written_, uint64_t(s * 44100));
    }
    std::mutex m_;
    Clock::time_point start_{};
    uint64_t written_ = 0;
};

std::vector<uint32_t> tracksOf(long seconds) {
    std::vector<uint32_t> tracks;
    for (long left = (seconds + 5) * 75; left > 0; left -= 4500)
        tracks.push_back(static_cast<uint32_t>(std::min<long>(left, 4500)));
    return tracks;
}

struct Player {
    std::shared_ptr<benchdigital::MeasuringSink> sink;
    std::unique_ptr<platform::mci::MciService> mci;
    std::string send(const char* command) {
        char reply[256] = "";
        uint32_t rc = mci->mciSendStringA(command, reply, sizeof reply, 0);
        return rc == 0 ? std::string(reply) : "error " + std::to_string(rc);
    }
    // The position in frames from the start of the disc.
    long position() {
        const std::string p = send("status cdaudio position");
        if (p.size() < 8)
            return -1;
        return std::stol(p.substr(0, 2)) * 4500 + std::stol(p.substr(3, 2)) * 75 +
               std::stol(p.substr(6, 2));
    }
};

Player open(const benchdigital::TempImage& image, std::unique_ptr<platform::audio::AudioSink> out) {
    Player p;
    p.sink = std::make_shared<benchdigital::MeasuringSink>(std::move(out));
    p.mci = platform::mci::makeCdAudioService(
        std::make_unique<platform::mci::DigitalCdDrive>(
            std::make_shared<platform::mci::ImageSectorSource>(image.cue()), p.sink, nullptr,
            nullptr),
        nullptr);
    p.send("open cdaudio");
    return p;
}

std::unique_ptr<platform::audio::AudioSink> wavOutput(const benchdigital::TempImage& image) {
    std::string why;
    auto s = platform::audio::openWavFileSink(image.file("out.wav"), 1.0, nullptr, nullptr, &why);
    if (!s) {
        std::fprintf(stderr, "digital_play: %s\n", why.c_str());
        std::exit(1);
    }
    return s;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Samples the position against the sound at the output's clock: the errors
// in ms of the position and of the sound handed over.
void positionErrors(Player& p, long seconds, const char* what) {
    std::vector<double> err, handedErr;
    p.send("play cdaudio");
    const auto t0 = Clock::now();
    while (secondsSince(t0) < double(seconds)) {
        std::this_thread::sleep_for(50ms);
        const long pos = p.position();
        const auto [first, taken] = p.sink->taken();
        if (taken == 0 || pos < 0)
            continue;
        const double heard =
            std::min<double>(double(taken), secondsSince(first) * 44100) / 588.0;  // sectors
        if (heard < 20)
            continue;  // the start, while the first buffer fills
        err.push_back((double(pos - 150) - heard) * 1000 / 75);
        handedErr.push_back((double(taken) / 588 - heard) * 1000 / 75);
    }
    p.send("close cdaudio");
    double worst = 0;
    for (double e : err)
        worst = std::max(worst, std::abs(e));
    std::printf(
        "%s position_error_ms_median %.1f largest %.1f handed_ahead_ms_median %.1f samples %zu\n",
        what, median(err), worst, median(handedErr), err.size());
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    const long seconds = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 0;
    const long long start = argc > 3 ? std::strtoll(argv[3], nullptr, 10) : 0;
    if ((mode != "cpu" && mode != "first" && mode != "position") || seconds <= 0 ||
        seconds > 3600) {
        std::fprintf(stderr, "usage: %s cpu|first|position SECONDS [START]\n", argv[0]);
        return 2;
    }
    benchdigital::TempImage image(tracksOf(seconds));
    if (mode == "cpu") {
        Player p = open(image, wavOutput(image));
        if (start > 0)
            benchdigital::sleepUntilUnixTime(start);
        const auto u0 = benchdigital::Usage::now();
        p.send("play cdaudio");
        for (long i = 0; i < seconds; ++i) {
            std::this_thread::sleep_for(1s);
            p.send("status cdaudio mode");
            p.send("status cdaudio current track");
        }
        const auto u1 = benchdigital::Usage::now();
        const auto taken = p.sink->taken().second;
        p.send("close cdaudio");
        benchdigital::Usage::print("player", u0, u1);
        std::printf("player sound_handed_s %.1f\n", double(taken) / 44100);
    } else if (mode == "first") {
        std::vector<double> ms;
        for (int i = 0; i < 20; ++i) {
            Player p = open(image, wavOutput(image));
            const auto t0 = Clock::now();
            p.send("play cdaudio from 00:05:00");
            for (int w = 0; w < 100000 && p.sink->taken().second == 0; ++w)
                std::this_thread::sleep_for(20us);
            const auto [first, taken] = p.sink->taken();
            if (taken > 0)
                ms.push_back(std::chrono::duration<double, std::milli>(first - t0).count());
            p.send("close cdaudio");
        }
        std::printf("first_frame_ms_median %.2f min %.2f max %.2f\n", median(ms),
                    *std::min_element(ms.begin(), ms.end()),
                    *std::max_element(ms.begin(), ms.end()));
    } else {
        {
            Player p = open(image, wavOutput(image));
            positionErrors(p, seconds, "file");
        }
        std::string why;
        Player p = open(image, platform::audio::openPcmSink(std::make_unique<ClockedPcm>(),
                                                            "clocked", nullptr, &why));
        positionErrors(p, seconds, "pcm");
    }
    return 0;
}
