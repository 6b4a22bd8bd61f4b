// digital_paced_copy SECONDS [START]: the baseline of digital playback. The
// same tone image the player benchmarks play, copied to the same output (a
// WAV file through the WAV output) at 176,400 bytes a second: one sector
// read and written every 1/75 s by one thread. The image is made first; the
// measuring starts at the Unix time START (default: at once) and lasts
// SECONDS. Prints the CPU, wake-ups and context switches of that stretch.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "bench/digital/Image.h"
#include "bench/digital/Usage.h"
#include "platform/audio/AudioSink.h"

int main(int argc, char** argv) {
    const long seconds = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 0;
    const long long start = argc > 2 ? std::strtoll(argv[2], nullptr, 10) : 0;
    if (seconds <= 0 || seconds > 3600) {
        std::fprintf(stderr, "usage: %s SECONDS [START]\n", argv[0]);
        return 2;
    }
    std::vector<uint32_t> tracks;
    for (long left = (seconds + 5) * 75; left > 0; left -= 4500)
        tracks.push_back(static_cast<uint32_t>(std::min<long>(left, 4500)));
    benchdigital::TempImage image(tracks);
    std::string why;
    auto sink =
        platform::audio::openWavFileSink(image.file("out.wav"), 1.0, nullptr, nullptr, &why);
    const int fd = ::open(image.file("disc.bin").c_str(), O_RDONLY | O_CLOEXEC);
    if (!sink || fd < 0) {
        std::fprintf(stderr, "digital_paced_copy: %s\n",
                     sink ? "the image cannot be read" : why.c_str());
        return 1;
    }
    if (start > 0)
        benchdigital::sleepUntilUnixTime(start);

    constexpr size_t kSector = 2352;
    std::vector<int16_t> sector(kSector / 2);
    const auto u0 = benchdigital::Usage::now();
    timespec due{};
    clock_gettime(CLOCK_MONOTONIC, &due);
    off_t at = 0;
    for (long s = 0; s < seconds * 75; ++s) {
        if (::pread(fd, sector.data(), kSector, at) != ssize_t(kSector))
            break;
        at += kSector;
        // The output takes it at once: a sector is due only every 1/75 s.
        if (sink->write(sector.data(), kSector / 4) != long(kSector / 4)) {
            std::fprintf(stderr, "digital_paced_copy: the output did not take a sector\n");
            return 1;
        }
        due.tv_nsec += 1'000'000'000 / 75;
        if (s % 3 == 2)
            due.tv_nsec += 1;  // 1e9 / 75 is 13,333,333 and a third
        if (due.tv_nsec >= 1'000'000'000) {
            due.tv_nsec -= 1'000'000'000;
            ++due.tv_sec;
        }
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) != 0) {
        }
    }
    const auto u1 = benchdigital::Usage::now();
    ::close(fd);
    benchdigital::Usage::print("copy", u0, u1);
    return 0;
}
