// Digital playback of a disc image into a WAV output at speed 1: the time
// from "play" to the first frame at the output's clock, and the CPU time and
// memory the playing costs.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <time.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "bench/digital/Image.h"
#include "bench/digital/MeasuringSink.h"
#include "platform/mci/CdAudioService.h"
#include "platform/mci/DigitalCdDrive.h"
#include "platform/mci/ImageSectorSource.h"
#include "platform/mci/Mci.h"

namespace {

using namespace std::chrono_literals;

off_t fileSize(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

double processCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

long residentKb() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return -1;
}

std::unique_ptr<platform::mci::MciService> openImage(const benchdigital::TempImage& image,
                                                     const std::string& wav) {
    platform::mci::PlaybackOptions o;
    o.playback = "digital";
    o.output = "file:" + wav;
    return platform::mci::openCdAudio("image:" + image.cue(), 1.0, nullptr, nullptr, o);
}

void send(platform::mci::MciService& mci, const char* command) {
    char reply[256];
    mci.mciSendStringA(command, reply, sizeof reply, 0);
}

// From the "play" command to the first frame at the output's clock: the
// moment the WAV output takes it, as its clock starts with its first write
// (not the file's size, polled, which grows when the write is done).
void BM_PlayToFirstFrame(benchmark::State& state) {
    benchdigital::TempImage image({750, 750});
    const std::string wav = image.file("out.wav");
    for (auto _ : state) {
        auto sink = std::make_shared<benchdigital::MeasuringSink>(
            platform::audio::openWavFileSink(wav, 1.0, nullptr, nullptr, nullptr));
        auto mci = platform::mci::makeCdAudioService(
            std::make_unique<platform::mci::DigitalCdDrive>(
                std::make_shared<platform::mci::ImageSectorSource>(image.cue()), sink, nullptr,
                nullptr),
            nullptr);
        send(*mci, "open cdaudio");
        const auto start = std::chrono::steady_clock::now();
        send(*mci, "play cdaudio from 00:05:00");
        for (int i = 0; i < 100000 && sink->taken().second == 0; ++i)
            std::this_thread::sleep_for(20us);
        state.SetIterationTime(std::chrono::duration<double>(sink->taken().first - start).count());
        send(*mci, "close cdaudio");
    }
}
BENCHMARK(BM_PlayToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// Ten seconds of play at speed 1, polled once a second as the player does:
// the share of one core it took and the resident memory above the open, idle drive.
void BM_PlayingCpuAndMemory(benchmark::State& state) {
    benchdigital::TempImage image({1500, 1500});
    const std::string wav = image.file("out.wav");
    for (auto _ : state) {
        auto mci = openImage(image, wav);
        send(*mci, "open cdaudio");
        std::this_thread::sleep_for(200ms);
        const long idleKb = residentKb();
        long peakKb = idleKb;
        const double cpu0 = processCpuSeconds();
        const auto wall0 = std::chrono::steady_clock::now();
        send(*mci, "play cdaudio");
        for (int i = 0; i < 100; ++i) {
            std::this_thread::sleep_for(100ms);
            if (i % 10 == 9) {
                send(*mci, "status cdaudio mode");
                send(*mci, "status cdaudio current track");
            }
            peakKb = std::max(peakKb, residentKb());
        }
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        const double cpu = processCpuSeconds() - cpu0;
        send(*mci, "close cdaudio");
        state.counters["cpu_percent_of_one_core"] = 100.0 * cpu / wall;
        state.counters["rss_idle_kB"] = double(idleKb);
        state.counters["rss_above_idle_kB"] = double(peakKb - idleKb);
        state.counters["wav_seconds"] = double(fileSize(wav) - 44) / 176400.0;
    }
}
BENCHMARK(BM_PlayingCpuAndMemory)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
