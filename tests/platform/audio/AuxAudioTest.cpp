/*
 * Exercises the aux volume calls from the caller's side down to the backend that holds the 32-bit
 * word. Most tests open an AuxAudio, set and get the word for device 0, and compare result codes,
 * the word and the trace lines. A backend that refuses on demand is handed to makeAuxAudio to
 * reach the failure paths, while openAuxAudio picks a backend from a device string and falls back
 * to the virtual one. The level scaling functions are tested as plain arithmetic, without a
 * backend.
 */
#include "platform/audio/AuxAudio.h"
#include "platform/audio/OpenAuxAudio.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "platform/audio/VolumeControl.h"
#include "platform/common/Trace.h"

#include "tests/support/TestSupport.h"

namespace {

using namespace platform::audio;
namespace fs = std::filesystem;

// The path must be declared before the trace, whose initialiser uses it. The name varies only by
// process id, so tests in one process share it, and removing the file at both ends keeps one
// test's lines out of the next.
struct TempTrace {
    fs::path path = fs::temp_directory_path() / ("pw-aux-" + std::to_string(getpid()));
    platform::Trace trace{path.string()};
    TempTrace() { fs::remove(path); }
    ~TempTrace() { fs::remove(path); }
    // Opens the file afresh on each call while the trace is still alive, so a line counts only
    // once it has reached the file. A file that can't be opened gives an empty list.
    std::vector<std::string> lines() const {
        std::ifstream in(path);
        std::vector<std::string> out;
        for (std::string l; std::getline(in, l);)
            out.push_back(l);
        return out;
    }
};

// A backend whose reads or writes the test can refuse.
struct RefusingVolume : VolumeControl {
    bool refuseRead = false, refuseWrite = false;
    uint32_t word = 0x12345678;
    bool readWord(uint32_t* w) override {
        if (refuseRead)
            return false;
        *w = word;
        return true;
    }
    bool writeWord(uint32_t w) override {
        if (refuseWrite)
            return false;
        word = w;
        return true;
    }
};

TEST(AuxAudio, VirtualWordKeepsBothChannelsAndRejectsOtherDevices) {
    auto aux = openAuxAudio("virtual", nullptr);
    uint32_t v = 0;
    ASSERT_EQ(aux->auxGetVolume(0, &v), MMSYSERR_NOERROR);
    EXPECT_EQ(v, VIRTUAL_INITIAL_VOLUME);

    // Each word written reads back whole: the channels are independent halves.
    for (uint32_t word : {0x00000000u, 0x7fff7fffu, 0xffff0000u, 0x0000ffffu, 0x12345678u}) {
        ASSERT_EQ(aux->auxSetVolume(0, word), MMSYSERR_NOERROR);
        ASSERT_EQ(aux->auxGetVolume(0, &v), MMSYSERR_NOERROR);
        EXPECT_EQ(v, word);
    }

    // A marker value that no earlier step wrote, so a stray store by the refused read would show.
    v = 0xdeadbeef;
    EXPECT_EQ(aux->auxGetVolume(1, &v), MMSYSERR_BADDEVICEID);
    EXPECT_EQ(v, 0xdeadbeefu) << "a refused read leaves the caller's word alone";
    EXPECT_EQ(aux->auxSetVolume(7, 0), MMSYSERR_BADDEVICEID);
    EXPECT_EQ(aux->auxGetVolume(0, nullptr), MMSYSERR_INVALPARAM);
    ASSERT_EQ(aux->auxGetVolume(0, &v), MMSYSERR_NOERROR);
    EXPECT_EQ(v, 0x12345678u) << "calls for other devices change nothing";
}

TEST(AuxAudio, RefusingBackendGivesNonZeroAndKeepsTheWord) {
    auto backend = std::make_unique<RefusingVolume>();
    // Taken before the move empties the unique_ptr; it is usable only while aux keeps the backend
    // alive.
    RefusingVolume* raw = backend.get();
    TempTrace t;
    auto aux = makeAuxAudio(std::move(backend), &t.trace);

    raw->refuseWrite = true;
    EXPECT_NE(aux->auxSetVolume(0, 0x11112222), MMSYSERR_NOERROR);
    EXPECT_EQ(raw->word, 0x12345678u);
    raw->refuseRead = true;
    uint32_t v = 5;
    EXPECT_NE(aux->auxGetVolume(0, &v), MMSYSERR_NOERROR);
    EXPECT_EQ(v, 5u);

    // Refused calls are traced too, with result 1. The failed get logs a zero word, not the 5
    // still in the caller's variable.
    EXPECT_EQ(t.lines(), (std::vector<std::string>{"aux\tset\t0\t0x11112222\t1",
                                                   "aux\tget\t0\t0x00000000\t1"}));
}

TEST(AuxAudio, TraceLinesNameCallDeviceWordAndResult) {
    TempTrace t;
    auto aux = openAuxAudio("virtual", &t.trace);
    uint32_t v = 0;
    aux->auxSetVolume(0, 0x7fff0000);
    aux->auxGetVolume(0, &v);
    // Device 3 is refused with MMSYSERR_BADDEVICEID, the 2 in its trace line, and 0xabc is padded
    // there to eight digits.
    aux->auxSetVolume(3, 0xabc);
    EXPECT_EQ(t.lines(),
              (std::vector<std::string>{"aux\tset\t0\t0x7fff0000\t0", "aux\tget\t0\t0x7fff0000\t0",
                                        "aux\tset\t3\t0x00000abc\t2"}));
}

TEST(AuxAudio, LevelScalingCoversTheElementRangeAndRoundTrips) {
    struct Case {
        long min, max;
    };
    // The ranges include a negative minimum and a two-value one. The round trip below samples wide
    // ranges: -10239..400 advances by 10639 / 97 = 109, while 0..31 would give 0 and is raised to
    // 1 so the loop ends.
    for (Case c : {Case{0, 31}, Case{0, 255}, Case{-10239, 400}, Case{0, 65536}, Case{0, 1}}) {
        SCOPED_TRACE(std::to_string(c.min) + ".." + std::to_string(c.max));
        EXPECT_EQ(levelToElement(0, c.min, c.max), c.min);
        EXPECT_EQ(levelToElement(65535, c.min, c.max), c.max);
        EXPECT_EQ(elementToLevel(c.min, c.min, c.max), 0);
        EXPECT_EQ(elementToLevel(c.max, c.min, c.max), 65535);
        // Readings outside the range are clamped to the nearest end.
        EXPECT_EQ(elementToLevel(c.max + 5, c.min, c.max), 65535);
        EXPECT_EQ(elementToLevel(c.min - 5, c.min, c.max), 0);
        // Every element step is reached by some level and maps back onto itself,
        // so reading a word and writing it back never drifts.
        for (long e = c.min; e <= c.max; e += std::max(1L, (c.max - c.min) / 97))
            EXPECT_EQ(levelToElement(elementToLevel(e, c.min, c.max), c.min, c.max), e);
        long prev = c.min;
        // 65535 is 255 * 257, so the last pass tests full level exactly. The counter is wider than
        // 16 bits because 65535 + 257 would otherwise wrap and the loop would never end.
        for (uint32_t l = 0; l <= 65535; l += 257) {
            long e = levelToElement(static_cast<uint16_t>(l), c.min, c.max);
            EXPECT_GE(e, prev);
            prev = e;
        }
    }
    // 32767 * 100 / 65535 is just under 50, so this pins rounding to nearest; truncation would
    // give 49.
    EXPECT_EQ(levelToElement(32767, 0, 100), 50);
    // With min equal to max there is no span to divide by: the element stays at its one value and
    // the level reads 0.
    EXPECT_EQ(levelToElement(1234, 5, 5), 5);
    EXPECT_EQ(elementToLevel(5, 5, 5), 0);
}

using testsupport::stderrOf;

TEST(AuxAudio, UnusableDeviceFallsBackToVirtualWithOneQuietNote) {
    for (std::string device : {"alsa:pw-no-such-card:CD", "alsa:97:Master",
                               "alsa:default:", "alsa::CD", "speakers", "alsa"}) {
        SCOPED_TRACE(device);
        std::unique_ptr<AuxAudio> aux;
        // aux is declared outside the lambda so that the backend opened during the capture can
        // still be used after it.
        std::string err = stderrOf([&] { aux = openAuxAudio(device, nullptr); });
        ASSERT_NE(aux, nullptr);
        EXPECT_NE(err.find("virtual"), std::string::npos) << err;
        EXPECT_EQ(err.find("ALSA lib"), std::string::npos) << "ALSA's own printing is silenced";
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        uint32_t v = 0;
        ASSERT_EQ(aux->auxSetVolume(0, 0x00010002), MMSYSERR_NOERROR);
        ASSERT_EQ(aux->auxGetVolume(0, &v), MMSYSERR_NOERROR);
        EXPECT_EQ(v, 0x00010002u);
    }
}

TEST(AuxAudio, EnvironmentSelectsTheBackend) {
    setenv("AUX_VOLUME_DEVICE", "virtual", 1);
    std::string err = stderrOf([] {
        auto aux = openAuxAudioFromEnvironment(nullptr);
        uint32_t v = 0;
        EXPECT_EQ(aux->auxGetVolume(0, &v), MMSYSERR_NOERROR);
        EXPECT_EQ(v, VIRTUAL_INITIAL_VOLUME);
    });
    EXPECT_EQ(err, "");
    // The variable is process-wide, so it is cleared here for the default to apply below.
    unsetenv("AUX_VOLUME_DEVICE");
    // The default names the CD element of the default card; on a machine that
    // has one the real backend answers, elsewhere the fallback note appears.
    std::string missing;
    // Probes the same element the default names, since the expected stderr depends on whether this
    // machine has it.
    auto alsa = openAlsaVolume("default", "CD", &missing);
    err = stderrOf([] { EXPECT_NE(openAuxAudioFromEnvironment(nullptr), nullptr); });
    if (alsa) {
        EXPECT_EQ(err, "");
    } else {
        EXPECT_NE(err.find("alsa:default:CD"), std::string::npos) << err;
        EXPECT_NE(missing, "");
    }
}

}  // namespace
