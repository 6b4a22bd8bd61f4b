// One status poll of the player: the mode, then the current track, on the
// virtual drive's demo disc while it plays.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "platform/mci/Mci.h"
#include "platform/mci/OpenCdAudio.h"

namespace {

void BM_StatusPoll(benchmark::State& state) {
    auto clock = std::make_shared<platform::mci::ManualClock>();
    auto mci = platform::mci::openCdAudio("virtual", 1.0, nullptr, clock);
    char reply[256];
    mci->mciSendStringA("open cdaudio", reply, sizeof reply, 0);
    mci->mciSendStringA("play cdaudio", reply, sizeof reply, 0);
    for (auto _ : state) {
        clock->advance(std::chrono::microseconds(50));
        uint32_t a = mci->mciSendStringA("status cdaudio mode", reply, sizeof reply, 0);
        uint32_t b = mci->mciSendStringA("status cdaudio current track", reply, sizeof reply, 0);
        benchmark::DoNotOptimize(a + b);
        benchmark::DoNotOptimize(reply);
    }
}
BENCHMARK(BM_StatusPoll);

}  // namespace
