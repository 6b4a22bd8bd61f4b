// The player over a mixed-mode disc image (a data track first, or last):
// Play From Start, Next, Previous and random play pass over the data track,
// which still counts in the disc's identity; its bytes never reach the output.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <chrono>
#include <fstream>
#include <thread>

#include "Fakes.h"
#include "TestApp.h"
#include "platform/common/Trace.h"
#include "platform/mci/Mci.h"
#include "player/CdCommands.h"
#include "player/Startup.h"
#include "tests/platform/mci/DiscImage.h"

namespace {

using namespace std::chrono_literals;

struct OnMixedDisc : ::testing::Test {
    void start(const std::vector<uint32_t>& sectors, const std::vector<size_t>& data) {
        testApp();
        const std::string d = dir.path().toStdString();
        cue = mcitest::writeMixedDiscImage(d, "disc", sectors, data);
        wav = d + "/out.wav";
        platform::mci::PlaybackOptions o;
        o.playback = "digital";
        o.output = "file:" + wav;
        mci = platform::mci::openCdAudio("image:" + cue, 1, &trace, clock, o);
        ctx = std::make_unique<player::PlayerContext>(
            player::PlayerContext{*mci, aux, settings, shell, boxes,
                                  [this] {
                                      double r = draws.empty() ? 0.0 : draws.front();
                                      if (!draws.empty())
                                          draws.erase(draws.begin());
                                      return r;
                                  },
                                  "0", ""});
        ASSERT_EQ(player::StartPlayer(*ctx, host, [] {}), player::StartResult::Running);
    }
    std::string mode() { return player::ReadDeviceMode(*mci); }
    int current() {
        return player::ReplyNumber(
            player::SendCdCommand(*mci, "status cdaudio current track").text);
    }
    std::vector<uint8_t> heard() {
        std::ifstream in(wav, std::ios::binary);
        std::vector<uint8_t> b(std::istreambuf_iterator<char>(in), {});
        return b.size() > 44 ? std::vector<uint8_t>(b.begin() + 44, b.end())
                             : std::vector<uint8_t>();
    }
    // Lets the output take sound for a while (the clock the output keeps to).
    void playFor(std::chrono::milliseconds d) {
        for (auto t = 0ms; t < d; t += 20ms) {
            clock->advance(20ms);
            std::this_thread::sleep_for(1ms);
        }
    }

    QTemporaryDir dir;
    std::string cue, wav;
    platform::Trace trace{QDir(dir.path()).filePath("trace").toStdString()};
    std::shared_ptr<platform::mci::ManualClock> clock =
        std::make_shared<platform::mci::ManualClock>();
    std::unique_ptr<platform::mci::MciService> mci;
    fakes::Events events;
    fakes::Aux aux{events};
    fakes::Settings settings;
    fakes::Shell shell{events};
    fakes::Boxes boxes{events};
    std::vector<double> draws;
    std::unique_ptr<player::PlayerContext> ctx;
    std::unique_ptr<player::frmRightClick> host;
};

// Data 00:02:00-00:03:25, then audio tracks of 3 and 2 seconds: 00:08:25 in all.
TEST_F(OnMixedDisc, DataFirstIsPassedOverByPlayNextPreviousAndRandom) {
    start({100, 225, 150}, {0});
    EXPECT_EQ(ctx->trackCount, "3");
    EXPECT_EQ(ctx->discId, "3000625");  // the data track's length counts

    host->mnuPlayClick();
    EXPECT_EQ(mode(), "pl");
    EXPECT_EQ(current(), 2);
    host->mnuNextClick();
    EXPECT_EQ(current(), 3);
    host->mnuPreviousClick();
    EXPECT_EQ(current(), 2);
    host->mnuPreviousClick();  // nothing before it but data: track 2 again
    EXPECT_EQ(mode(), "pl");
    EXPECT_EQ(current(), 2);

    host->mnuRandomClick();
    EXPECT_EQ(mode(), "st");
    draws = {0.1};  // track 1, the data track: nothing plays
    host->Timer3Tick();
    EXPECT_EQ(mode(), "st");
    draws = {0.5};  // track 2
    host->Timer3Tick();
    EXPECT_EQ(mode(), "pl");
    EXPECT_EQ(current(), 2);
    playFor(500ms);
    const auto b = heard();
    EXPECT_FALSE(b.empty());
    EXPECT_FALSE(mcitest::holdsDataBytes(b));
}

// Audio tracks of 3 and 2 seconds, then data: play ends where the data begins.
TEST_F(OnMixedDisc, DataLastIsNeverReached) {
    start({225, 150, 100}, {2});
    EXPECT_EQ(ctx->discId, "3000625");
    host->mnuPlayClick();
    EXPECT_EQ(current(), 1);
    host->mnuNextClick();
    EXPECT_EQ(current(), 2);
    playFor(2500ms);  // the end of track 2, where the data track begins
    for (int i = 0; i < 200 && mode() == "pl"; ++i)
        playFor(20ms);
    EXPECT_EQ(mode(), "st");
    EXPECT_EQ(player::SendCdCommand(*mci, "status cdaudio position").text, "00:07:00");
    const auto b = heard();
    EXPECT_FALSE(mcitest::holdsDataBytes(b));

    host->mnuRandomClick();
    draws = {0.9};  // track 3, the data track, to the end of the disc
    host->Timer3Tick();
    EXPECT_EQ(mode(), "st");
    playFor(200ms);
    EXPECT_FALSE(mcitest::holdsDataBytes(heard()));
}

}  // namespace
