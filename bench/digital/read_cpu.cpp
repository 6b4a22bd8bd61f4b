// The digital drive's CPU while it plays at speed 1 into a WAV file, reading
// either plainly from a clean disc image, or with error-corrected reads from
// the same image behind a misbehaving drive (reads that land 5 samples off,
// a sector every 2 s that fails twice, one every 5 s that never reads and one
// every 3 s that reads as noise once).
//   digital_read_cpu paranoia|fast|plain [seconds]   (default 10)
// Prints the share of one core the process took while playing.
#include <cdio/cdio.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "bench/digital/Image.h"
#include "platform/audio/AudioSink.h"
#include "platform/mci/CdAudioService.h"
#include "platform/mci/DigitalCdDrive.h"
#include "platform/mci/FaultySectorSource.h"
#include "platform/mci/ImageSectorSource.h"
#include "platform/mci/Mci.h"
#include "platform/mci/ParanoiaSectorSource.h"

namespace {

double processCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

void send(platform::mci::MciService& mci, const char* command) {
    char reply[256];
    mci.mciSendStringA(command, reply, sizeof reply, 0);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace std::chrono_literals;
    const auto mode = argc > 1 ? platform::mci::parseReadMode(argv[1]) : std::nullopt;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 10;
    if (!mode || seconds <= 0) {
        std::fprintf(stderr, "usage: digital_read_cpu paranoia|fast|plain [seconds]\n");
        return 2;
    }
    const uint32_t sectors = uint32_t(seconds + 5) * 75;
    benchdigital::TempImage image({sectors});
    std::shared_ptr<platform::mci::SectorSource> source =
        std::make_shared<platform::mci::ImageSectorSource>(image.cue());
    if (*mode != platform::mci::ReadMode::kPlain) {
        auto faulty = std::make_shared<platform::mci::FaultySectorSource>(source);
        faulty->jitter(5);
        for (uint32_t f = 150 + 150; f < 150 + sectors; f += 150)
            faulty->failSector(f, 2);
        for (uint32_t f = 150 + 375 + 7; f < 150 + sectors; f += 375)
            faulty->failSector(f, -1);
        for (uint32_t f = 150 + 225 + 3; f < 150 + sectors; f += 225)
            faulty->garbageOnce(f);
        platform::mci::ParanoiaSectorSource::Options o;
        o.mode = *mode;
        const std::string cue = image.cue();
        source = std::make_shared<platform::mci::ParanoiaSectorSource>(
            faulty, [cue] { return cdio_open_cue(cue.c_str()); }, o, nullptr);
    }
    std::string why;
    std::shared_ptr<platform::audio::AudioSink> sink =
        platform::audio::openWavFileSink(image.file("out.wav"), 1.0, nullptr, nullptr, &why);
    if (!sink) {
        std::fprintf(stderr, "digital_read_cpu: %s\n", why.c_str());
        return 1;
    }
    auto mci = platform::mci::makeCdAudioService(
        std::make_unique<platform::mci::DigitalCdDrive>(source, sink, nullptr, nullptr), nullptr);
    send(*mci, "open cdaudio");
    const double cpu0 = processCpuSeconds();
    const auto wall0 = std::chrono::steady_clock::now();
    send(*mci, "play cdaudio");
    for (int i = 0; i < seconds; ++i) {
        std::this_thread::sleep_for(1s);
        send(*mci, "status cdaudio mode");
        send(*mci, "status cdaudio current track");
    }
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    const double cpu = processCpuSeconds() - cpu0;
    send(*mci, "close cdaudio");
    std::printf("%s reads: %.3f %% of one core while playing\n", argv[1], 100.0 * cpu / wall);
    return 0;
}
