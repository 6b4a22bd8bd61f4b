// The player's media controls: the state built from the status poll, and the
// desktop's commands sent as the menu items send them.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QScrollBar>
#include <cmath>
#include <sstream>

#include "Fakes.h"
#include "TestApp.h"
#include "player/MediaControls.h"
#include "player/Volume.h"
#include "player/frmRightClick.h"

namespace {

using Commands = std::vector<std::string>;

// Puts the media controls on top of a real host window, with the drive, settings and mixer faked.
// The controls read the host's state and act through it, so a test moves both along together with
// poll().
struct Controls : ::testing::Test {
    Controls() {
        testApp();
        // Three tracks and the length 01:30:00 answered below, written as one number.
        w.ctx.discId = "3013000";
        w.settings.set("3013000", "Title", "Road Songs");
        w.settings.set("3013000", " 2", "Song Two");
        host = std::make_unique<player::frmRightClick>(w.ctx);
        host->setEndProgram([this] { ++ended; });
        // An EXPECT, because gtest's ASSERT macros return from the function and cannot be used in
        // a constructor.
        EXPECT_TRUE(host->load("3"));
        w.mci.answer("status cdaudio length track 2", "00:40:00");
        // The disc begins at 00:02:00 and not at zero. With 01:30:00 of length it ends at
        // 01:32:00, the figure the Play tests depend on.
        w.mci.answer("status cdaudio start position", "00:02:00");
        w.mci.answer("status cdaudio length", "01:30:00");
        controls = std::make_unique<player::MediaControls>(w.ctx, *host);
    }
    // One status poll in the given mode and current track.
    void poll(const std::string& mode, const std::string& track = "2") {
        // The tests pass just the first two letters, "pl", "st" or "op", and the state comes out
        // as for the full words.
        w.mci.setMode(mode);
        w.mci.answer("status cdaudio current track", track);
        // The order matters: the host polls first, then the controls build their state from what
        // it found. The commands both sent are dropped, so a test's next take() starts empty.
        host->Timer1Tick();
        controls->update();
        w.mci.take();
    }
    fakes::World w;
    std::unique_ptr<player::frmRightClick> host;
    // Declared after host and therefore destroyed before it, as it was built with a reference to
    // the window.
    std::unique_ptr<player::MediaControls> controls;
    int ended = 0;
};

TEST_F(Controls, StateFollowsThePoll) {
    poll("pl");
    auto s = controls->state();
    EXPECT_EQ(s.playbackStatus, "Playing");
    EXPECT_EQ(s.track, 2);
    EXPECT_EQ(s.title, "Song Two");
    EXPECT_EQ(s.album, "Road Songs");
    // 00:40:00 is 40 seconds, given in microseconds.
    EXPECT_EQ(s.lengthUs, 40'000'000);
    EXPECT_TRUE(s.canGoNext && s.canGoPrevious && s.canPlay && s.canPause);

    host->TogglePause();  // the tray's left click
    // The drive reports a stop after a pause as well, since pausing sends "stop cdaudio". "Paused"
    // can therefore only come from what the host remembers.
    poll("st");
    EXPECT_EQ(controls->state().playbackStatus, "Paused");
    EXPECT_EQ(controls->state().track, 2) << "a pause keeps the track";

    // Stop makes the host forget the pause, so the same answer from the drive now reads "Stopped".
    host->mnuStopClick();
    poll("st");
    EXPECT_EQ(controls->state().playbackStatus, "Stopped");

    poll("op");
    s = controls->state();
    EXPECT_EQ(s.playbackStatus, "Stopped");
    // The drive still answers track 2 here, but with the door open the state has no track.
    EXPECT_EQ(s.track, 0);
    EXPECT_FALSE(s.canPlay || s.canPause || s.canGoNext || s.canGoPrevious);
}

TEST_F(Controls, NextAndPreviousAtTheEnds) {
    // The host was loaded with 3 tracks, so 3 is the last one and has no next.
    poll("pl", "3");
    EXPECT_FALSE(controls->state().canGoNext);
    EXPECT_TRUE(controls->state().canGoPrevious);
    poll("pl", "1");
    EXPECT_TRUE(controls->state().canGoNext);
    EXPECT_FALSE(controls->state().canGoPrevious);
    // In random play both pick another track.
    host->mnuRandomClick();
    // Track 1 again, where normal order has no previous track.
    poll("pl", "1");
    EXPECT_TRUE(controls->state().canGoNext);
    EXPECT_TRUE(controls->state().canGoPrevious);
}

// When not paused, Play compares the position with the disc's start and end. At 00:02:00 or
// 01:32:00 it plays from the start; 00:40:10 lies between them, so a plain play goes on from
// there. When paused it resumes without asking, even at the start position.
TEST_F(Controls, PlayResumesMidDiscElsePlaysFromTheStart) {
    struct Case {
        const char* position;
        bool paused;
        Commands sent;
    } cases[] = {
        {"00:02:00",
         false,
         {"status cdaudio position", "status cdaudio start position", "status cdaudio length",
          "stop cdaudio", "seek cdaudio to start", "play cdaudio"}},
        {"00:40:10",
         false,
         {"status cdaudio position", "status cdaudio start position", "status cdaudio length",
          "play cdaudio"}},
        // At the end of the disc there is nothing to resume.
        {"01:32:00",
         false,
         {"status cdaudio position", "status cdaudio start position", "status cdaudio length",
          "stop cdaudio", "seek cdaudio to start", "play cdaudio"}},
        {"00:02:00", true, {"play cdaudio"}},
    };
    for (const auto& c : cases) {
        // Playing first, so that the toggle below pauses instead of resuming.
        poll("pl");
        if (c.paused)
            host->TogglePause();
        poll("st");
        // Set after the polls, just before the one call that reads it.
        w.mci.answer("status cdaudio position", c.position);
        controls->play();
        EXPECT_EQ(w.mci.take(), c.sent) << c.position << (c.paused ? " paused" : "");
    }
    poll("pl");
    controls->play();
    EXPECT_EQ(w.mci.take(), Commands{}) << "Play while playing does nothing";
}

TEST_F(Controls, PlayRightAfterAPauseResumesBeforeThePollHasSeenIt) {
    poll("pl");
    // No poll follows, so the last one still says "playing", a state in which Play does nothing.
    // The pause has to be known at once for the next call to resume.
    controls->pause();
    EXPECT_EQ(w.mci.take(), Commands{"stop cdaudio"});
    controls->play();
    EXPECT_EQ(w.mci.take(), Commands{"play cdaudio"});
}

TEST_F(Controls, PlayRightAfterAStopPlaysBeforeThePollHasSeenIt) {
    poll("pl");
    controls->stop();
    EXPECT_EQ(w.mci.take(), Commands{"stop cdaudio"});
    // In the middle of the disc, so the expected result is a plain play after the three position
    // requests. Those requests also show that this was taken as a stop and not as a pause.
    w.mci.answer("status cdaudio position", "00:40:10");
    controls->play();
    EXPECT_EQ(w.mci.take(), (Commands{"status cdaudio position", "status cdaudio start position",
                                      "status cdaudio length", "play cdaudio"}));
}

// Pause and Stop from the desktop act on the state and are not toggles, while playPause changes
// direction each time.
TEST_F(Controls, CommandsAsTheMenuItems) {
    poll("pl");
    controls->pause();
    EXPECT_EQ(w.mci.take(), Commands{"stop cdaudio"});
    poll("st");
    // Sending this to the host's toggle would resume play, which a desktop's Pause must not do.
    controls->pause();
    EXPECT_EQ(w.mci.take(), Commands{}) << "Pause while paused does nothing";
    controls->playPause();
    EXPECT_EQ(w.mci.take(), Commands{"play cdaudio"});
    poll("pl");
    controls->playPause();
    EXPECT_EQ(w.mci.take(), Commands{"stop cdaudio"});

    // Stop only while playing, as its item.
    poll("st");
    // The drive is paused here, and the Stop item is greyed whenever the drive is not playing.
    controls->stop();
    EXPECT_EQ(w.mci.take(), Commands{});
    poll("pl");
    controls->stop();
    EXPECT_EQ(w.mci.take(), Commands{"stop cdaudio"});

    // With the door open nothing but Quit does anything.
    poll("op");
    w.mci.take();
    // Each of the six is called in turn through a pointer to member, and the single check
    // afterwards covers them all.
    for (auto f : {&player::MediaControls::play, &player::MediaControls::playPause,
                   &player::MediaControls::pause, &player::MediaControls::next,
                   &player::MediaControls::previous, &player::MediaControls::stop})
        (controls.get()->*f)();
    EXPECT_EQ(w.mci.take(), Commands{});

    // Goes through the host's own close sequence, hence the same two commands and one call of the
    // end callback.
    controls->quit();
    EXPECT_TRUE(host->isClosed());
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(w.mci.take(), (Commands{"stop cdaudio", "close cdaudio"}));
}

TEST_F(Controls, PositionWithinTheTrack) {
    poll("pl");
    w.mci.answer("status cdaudio position", "00:33:15");
    w.mci.answer("status cdaudio position track 2", "00:32:00");
    // Position minus the track's start: 00:33:15 less 00:32:00 is 1 second and 15 frames. At 75
    // frames to the second that is 1.2 s.
    EXPECT_EQ(controls->positionUs(), 1'200'000);
    w.mci.answer("status cdaudio position", "garbage");
    // A time that cannot be parsed gives 0 and not an error.
    EXPECT_EQ(controls->positionUs(), 0);
}

// A time is minutes, seconds and frames, 75 frames to the second: 01:30:74 is 90 x 75 + 74 = 6824.
// Minutes may pass 59 and have three digits, but seconds stop at 59 and frames at 74. A missing,
// empty, extra or non-digit field gives -1.
TEST(MsfFrames, ParsesDeviceTimes) {
    struct Case {
        const char* text;
        long long frames;
    } cases[] = {{"00:02:00", 150}, {"01:30:74", 6824}, {"120:00:00", 540000}, {"", -1},
                 {"00:60:00", -1},  {"00:00:75", -1},   {"00:02", -1},         {"0a:02:00", -1},
                 {"00::00", -1},    {"00:02:00:00", -1}};
    for (const auto& c : cases)
        EXPECT_EQ(player::MsfFrames(c.text), c.frames) << c.text;
}

TEST(StartMediaControls, WithoutABusSaysSoOnce) {
    testApp();
    fakes::World w;
    player::frmRightClick host(w.ctx);
    ASSERT_TRUE(host.load("3"));
    const char* oldBus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // Copied, because the pointer from getenv may no longer be valid once the environment is
    // changed.
    std::string saved = oldBus ? oldBus : "";
    const char* oldRuntime = std::getenv("XDG_RUNTIME_DIR");
    std::string savedRuntime = oldRuntime ? oldRuntime : "";
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    // With no address set, a session bus can still be found through the runtime directory, so this
    // is pointed at a path that does not exist.
    setenv("XDG_RUNTIME_DIR", "/nonexistent-runtime-dir", 1);
    std::ostringstream err;
    auto controls = player::StartMediaControls(w.ctx, host, err);
    // A missing bus is not fatal: the caller gets null and one line of text, and the player goes
    // on without the controls.
    EXPECT_EQ(controls, nullptr);
    EXPECT_EQ(err.str(), "Plinkwell: no session bus; the desktop's media controls are off\n");
    // The environment belongs to the whole process, so later tests need it as it was. If the
    // address was not set before, it is already unset and needs nothing more.
    if (oldBus)
        setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);
    if (oldRuntime)
        setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace

namespace {

// Volume is the Volume window's level, both channels, 0x7FFF for 1.0 and
// mute for 0.0: written through the open window, or to the device and the
// stored position when the window is closed. Shuffle is Random Play.
TEST_F(Controls, VolumeIsTheVolumeWindowsLevel) {
    poll("pl");
    EXPECT_EQ(controls->state().volume, 1.0) << "0xFFFF is past the window's top";
    // The level is rounded to a step of 32767 and put in both halves of the word: 0.5 gives 16384,
    // or 0x4000 twice. The stored position runs the other way, 32767 less the level, so 16383 here
    // and 0 at full volume. Requests outside 0 to 1 are clamped.
    struct Case {
        double asked;
        uint32_t word;
        const char* stored;
        double shown;
    } closed[] = {
        {0.5, 0x40004000u, "16383", 16384.0 / 32767},
        {0.0, 0x00000000u, "32767", 0.0},
        {1.0, 0x7FFF7FFFu, "0", 1.0},
        {-3.0, 0x00000000u, "32767", 0.0},
        {7.0, 0x7FFF7FFFu, "0", 1.0},
    };
    for (const Case& c : closed) {
        controls->setVolume(c.asked);
        EXPECT_EQ(w.aux.word, c.word) << c.asked;
        EXPECT_EQ(w.settings.get("Settings", "Volume"), c.stored) << c.asked;
        // No update() comes in between, so setVolume renews the state itself. The value shown is
        // the rounded one, slightly above 0.5 in the first row.
        EXPECT_DOUBLE_EQ(controls->state().volume, c.shown) << c.asked;
    }
    const uint32_t before = w.aux.word;
    controls->setVolume(std::nan(""));
    EXPECT_EQ(w.aux.word, before) << "not a number changes nothing";

    // With the window open, its scroll bar and label follow, and its own
    // changes reach the state.
    host->mnuVolumeClick();
    player::Volume* window = host->volumeWindow();
    ASSERT_NE(window, nullptr);
    controls->setVolume(0.0);
    // The scroll bar is upside down: its largest value is silence.
    EXPECT_EQ(window->scrollBar()->value(), 32767);
    EXPECT_EQ(window->levelLabel()->text(), "0");
    EXPECT_EQ(w.aux.word, 0u);
    controls->setVolume(0.75);
    // 0.75 of 32767 rounds to 24575 (0x5FFF), which leaves the bar at 8192.
    EXPECT_EQ(window->scrollBar()->value(), 32767 - 24575);
    EXPECT_EQ(w.aux.word, 0x5FFF5FFFu);
    window->mute();
    // The window changed the level without going through the controls, which learn of it at their
    // next update.
    controls->update();
    EXPECT_EQ(controls->state().volume, 0.0);
    // One channel louder than the other: the louder counts.
    w.aux.word = 0x7FFF0000u;
    controls->update();
    EXPECT_EQ(controls->state().volume, 1.0);
    window->close();
}

// Shuffle is asked for as a state, on or off, while the menu item switches over. Setting what is
// already set must therefore send nothing.
TEST_F(Controls, ShuffleIsRandomPlay) {
    poll("pl");
    EXPECT_FALSE(controls->state().shuffle);
    controls->setShuffle(true);
    EXPECT_TRUE(host->randomPlay());
    EXPECT_TRUE(host->items().random->isChecked());
    EXPECT_TRUE(controls->state().shuffle);
    // Turning it on stops the drive; turning it off stops it and plays on.
    EXPECT_EQ(w.mci.take(), Commands{"stop cdaudio"});
    controls->setShuffle(true);
    EXPECT_TRUE(w.mci.take().empty()) << "already on";
    controls->setShuffle(false);
    EXPECT_FALSE(host->randomPlay());
    EXPECT_FALSE(controls->state().shuffle);
    EXPECT_EQ(w.mci.take(), (Commands{"stop cdaudio", "play cdaudio"}));
    // Not while the menu item cannot be chosen (the door is open).
    poll("op");
    // The item is greyed with the door open, and the request is dropped instead of being kept for
    // later.
    controls->setShuffle(true);
    EXPECT_FALSE(host->randomPlay());
}

}  // namespace
