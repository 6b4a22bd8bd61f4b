// The player's logic over the real virtual drive, with a clock the test
// advances: start, play, the tooltip following the tracks, navigation, a
// random pick that stops at the next track's start, and a disc change.
#include <gtest/gtest.h>

#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <chrono>
#include <fstream>

#include "Fakes.h"
#include "TestApp.h"
#include "platform/common/Trace.h"
#include "platform/mci/Mci.h"
#include "platform/mci/OpenCdAudio.h"
#include "player/CDIndex.h"
#include "player/CdCommands.h"
#include "player/Startup.h"

namespace {

using namespace std::chrono_literals;

// Puts a player on a file-backed disc of 30, 40 and 20 seconds and steps it by hand. The disc file
// feeds the drive, the drive feeds the context, and start() adds the window host; tests then call
// menu and timer handlers directly and read back the device mode, the current track or the last
// tray notice. Members stand in order of dependence: host is destroyed before ctx, and ctx before
// the services it refers to.
struct OnVirtualDrive : ::testing::Test {
    OnVirtualDrive() {
        testApp();
        disc = dir.filePath("disc").toStdString();
        // The lengths add up to 01:30:00, which after the track count gives the id 3013000 used
        // below.
        writeDisc({"00:30", "00:40", "00:20"});
        clock = std::make_shared<platform::mci::ManualClock>();
        mci = platform::mci::openCdAudio("virtual:" + disc, 1, &trace, clock);
        ctx = std::make_unique<player::PlayerContext>(
            player::PlayerContext{*mci, aux, settings, shell, boxes,
                                  [this] {
                                      // With nothing queued the draw is 0.0, which picks track 1.
                                      double d = draws.empty() ? 0.0 : draws.front();
                                      if (!draws.empty())
                                          draws.erase(draws.begin());
                                      return d;
                                  },
                                  "0", ""});
        // Stored before start(), so that the disc counts as known there; track keys carry a
        // leading space.
        settings.set("3013000", "Title", "Three");
        settings.set("3013000", " 1", "One");
        settings.set("3013000", " 2", "Two");
        settings.set("3013000", " 3", "Three End");
    }
    void writeDisc(std::initializer_list<const char*> tracks) {
        // Opening for output truncates the file, so a call replaces the whole disc; an empty list
        // leaves an empty file, read as no disc.
        std::ofstream out(disc);
        for (const char* t : tracks)
            out << t << "\n";
    }
    void start() {
        ASSERT_EQ(player::StartPlayer(*ctx, host, [] {}), player::StartResult::Running);
    }
    std::string tip() const { return std::string(shell.notifies.back().data.szTip); }
    std::string mode() { return player::ReadDeviceMode(*mci); }
    int current() {
        return player::ReplyNumber(
            player::SendCdCommand(*mci, "status cdaudio current track").text);
    }

    QTemporaryDir dir;
    std::string disc;
    platform::Trace trace{QDir(dir.path()).filePath("trace").toStdString()};
    std::shared_ptr<platform::mci::ManualClock> clock;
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

TEST_F(OnVirtualDrive, PlayTooltipAndNavigation) {
    start();
    EXPECT_EQ(ctx->trackCount, "3");
    EXPECT_EQ(ctx->discId, "3013000");
    EXPECT_EQ(host->discIndexWindow(), nullptr);  // a known disc

    host->Timer1Tick();
    EXPECT_EQ(tip(), "Plinkwell(Stopped)");
    host->mnuPlayClick();
    host->Timer1Tick();
    EXPECT_EQ(tip(), "One");
    EXPECT_EQ(host->items().pause->text(), "Pa&use");
    // 31 seconds lead one second into track 2, but the tip changes only at the tick that follows.
    clock->advance(31s);
    host->Timer1Tick();
    EXPECT_EQ(tip(), "Two");

    host->mnuNextClick();
    EXPECT_EQ(current(), 3);
    EXPECT_EQ(mode(), "pl");
    host->mnuNextClick();  // the last track: stays
    EXPECT_EQ(current(), 3);
    host->mnuPreviousClick();
    host->mnuPreviousClick();
    EXPECT_EQ(current(), 1);
    host->mnuPreviousClick();  // the first track: stays
    EXPECT_EQ(current(), 1);

    // A paused device reports the same mode as a stopped one, hence the Stopped tip below.
    host->TogglePause();
    EXPECT_EQ(mode(), "st");
    host->Timer1Tick();
    EXPECT_EQ(tip(), "Plinkwell(Stopped)");
    host->TogglePause();
    EXPECT_EQ(mode(), "pl");
}

TEST_F(OnVirtualDrive, RandomPickPlaysExactlyOneTrack) {
    start();
    host->mnuRandomClick();
    draws = {0.5};  // track 2 of 3
    host->Timer3Tick();
    EXPECT_EQ(mode(), "pl");
    EXPECT_EQ(current(), 2);
    // Track 2 lasts 40 seconds: 39 leave it playing, 2 more make 41 and pass its end.
    clock->advance(39s);
    EXPECT_EQ(mode(), "pl");
    clock->advance(2s);
    EXPECT_EQ(mode(), "st");  // stopped where track 3 begins
    draws = {0.9};            // the last track, to the end of the disc
    host->Timer3Tick();
    EXPECT_EQ(current(), 3);
    clock->advance(21s);
    EXPECT_EQ(mode(), "st");
    host->Timer3Tick();  // picks again
    EXPECT_EQ(mode(), "pl");
    EXPECT_EQ(current(), 1);
}

TEST_F(OnVirtualDrive, DiscChangeIsPickedUpWhenTheDriveStops) {
    start();
    host->mnuOpenClick();
    host->Timer1Tick();
    EXPECT_EQ(tip(), "Plinkwell(Insert CD)");
    ASSERT_TRUE(host->timer2().isActive());
    writeDisc({"01:00", "02:00:37"});
    host->Timer2Tick();  // the door is still open
    // Still the old id: the new disc is taken up by a Timer2Tick after the door has closed.
    EXPECT_EQ(ctx->discId, "3013000");
    host->mnuCloseDoorClick();
    host->Timer2Tick();
    EXPECT_EQ(ctx->trackCount, "2");
    // 01:00:00 and 02:00:37 make 03:00:37, so the id is 2 followed by 030037.
    EXPECT_EQ(ctx->discId, "2030037");
    EXPECT_TRUE(host->timer1().isActive());
    ASSERT_NE(host->discIndexWindow(), nullptr);
    EXPECT_EQ(host->discIndexWindow()->List1->count(), 2);
}

TEST_F(OnVirtualDrive, NoDiscStartsWithTrackCountZero) {
    writeDisc({});
    // A second drive reads the emptied file, apart from the fixture's own. h is declared after the
    // context it uses, so it is destroyed first.
    auto drive = platform::mci::openCdAudio("virtual:" + disc, 1, &trace, clock);
    player::PlayerContext empty{*drive, aux, settings, shell, boxes, [] { return 0.0; }, "0", ""};
    std::unique_ptr<player::frmRightClick> h;
    ASSERT_EQ(player::StartPlayer(empty, h, [] {}), player::StartResult::Running);
    EXPECT_EQ(empty.trackCount, "0");
    EXPECT_EQ(empty.discId, "0");
    ASSERT_NE(h->discIndexWindow(), nullptr);
}

}  // namespace
