// digital_soak SECONDS [START]: plays a disc image of that many seconds at
// speed 1 into a WAV file, polling the drive once a second as the player
// does, and prints the underruns the output counted and whether every frame
// arrived. The image is made first; play starts at the Unix time START
// (default: at once), so that the load and the timing begin together.
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>

#include "bench/digital/Image.h"
#include "bench/digital/Usage.h"
#include "platform/common/Trace.h"
#include "platform/mci/Mci.h"

int main(int argc, char** argv) {
    const long seconds = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 600;
    const long long start = argc > 2 ? std::strtoll(argv[2], nullptr, 10) : 0;
    if (seconds <= 0 || seconds > 4000) {
        std::fprintf(stderr, "usage: %s SECONDS (1 to 4000) [START]\n", argv[0]);
        return 2;
    }
    // Tracks of a minute at most.
    std::vector<uint32_t> tracks;
    for (long left = seconds * 75; left > 0; left -= 4500)
        tracks.push_back(static_cast<uint32_t>(std::min<long>(left, 4500)));
    benchdigital::TempImage image(tracks);
    const std::string wav = image.file("out.wav");
    platform::Trace trace(image.file("trace.txt"));
    platform::mci::PlaybackOptions o;
    o.playback = "digital";
    o.output = "file:" + wav;
    auto mci = platform::mci::openCdAudio("image:" + image.cue(), 1.0, &trace, nullptr, o);
    char reply[256];
    auto send = [&](const char* c) {
        uint32_t rc = mci->mciSendStringA(c, reply, sizeof reply, 0);
        return rc == 0 ? std::string(reply) : "error " + std::to_string(rc);
    };
    send("open cdaudio");
    if (start > 0) {
        if (std::time(nullptr) > start)
            std::printf("the image was made %lld s after the start\n",
                        static_cast<long long>(std::time(nullptr) - start));
        benchdigital::sleepUntilUnixTime(start);
    }
    const auto began = std::chrono::steady_clock::now();
    send("play cdaudio");
    while (send("status cdaudio mode") == "playing") {
        send("status cdaudio current track");
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    send("close cdaudio");

    long underruns = 0;
    std::ifstream in(image.file("trace.txt"));
    for (std::string line; std::getline(in, line);)
        underruns += line.rfind("audio\tunderrun\t", 0) == 0;
    struct stat wst {
    }, bst{};
    ::stat(wav.c_str(), &wst);
    ::stat(image.file("disc.bin").c_str(), &bst);
    std::printf("played %ld s of sound in %.1f s\n", seconds, took);
    std::printf("underruns %ld\n", underruns);
    std::printf("frames written %s\n", wst.st_size - 44 == bst.st_size ? "all" : "NOT ALL");
    return 0;
}
