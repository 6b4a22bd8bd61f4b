// Next and previous track, random play on and off, and the random pick.
#include <gtest/gtest.h>

#include <QAction>
#include <random>

#include "Fakes.h"
#include "TestApp.h"
#include "player/frmRightClick.h"

namespace {

using Commands = std::vector<std::string>;

// Calls the player's menu handlers and its random-play tick directly against a scripted CD device
// and compares the exact command strings they send. A test calls load() first, which builds the
// host window, scripts the device's replies and discards the commands sent so far; randomOn() then
// switches random play on where a test wants it. Because w.mci.take() hands over the commands
// recorded since the last take, an expectation covers one step at a time. Draws come from the
// shared world w, either from a preset list read through drawIndex or from a generator.
struct Nav : ::testing::Test {
    Nav() { testApp(); }
    void load(const std::string& tracks) {
        host = std::make_unique<player::frmRightClick>(w.ctx);
        host->setEndProgram([] {});
        ASSERT_TRUE(host->load(tracks));
        // Track starts as the drive reports them.
        w.mci.answer("status cdaudio position track  1", "00:02:00");
        w.mci.answer("status cdaudio position track  2", "03:10:20");
        w.mci.answer("status cdaudio position track  3", "07:00:00");
        for (int t = 1; t <= 6; ++t) {
            // These keys have one space before the number and serve the random pick; the two-space
            // keys above serve next and previous. The tail must not reach the play command: track
            // 2 answers "02:00:00 extra" and the pick sends 02:00:00.
            w.mci.answer("status cdaudio position track " + std::to_string(t),
                         "0" + std::to_string(t) + ":00:00 extra");
        }
        w.mci.take();
    }
    void randomOn() {
        // The click toggles, so a second call would switch random play off again. The host must
        // already be loaded.
        host->mnuRandomClick();
        w.mci.take();
    }
    fakes::World w;
    // Declared after w, so the window is destroyed before the context it was built on.
    std::unique_ptr<player::frmRightClick> host;
};

TEST_F(Nav, NextAndPreviousWithoutRandomPlay) {
    load("3");
    struct Case {
        bool next;
        const char* current;
        Commands sent;
    } cases[] = {
        {true,
         "1",
         {"status cdaudio current track", "stop cdaudio ", "status cdaudio position track  2",
          "seek cdaudio to 03:10:20", "play cdaudio"}},
        {true,
         "2",
         {"status cdaudio current track", "stop cdaudio ", "status cdaudio position track  3",
          "seek cdaudio to 07:00:00", "play cdaudio"}},
        {true, "3", {"status cdaudio current track"}},   // last track: no wrap-around
        {false, "1", {"status cdaudio current track"}},  // first track: no wrap-around
        {false,
         "2",
         {"status cdaudio current track", "stop cdaudio ", "status cdaudio position track  1",
          "seek cdaudio to 00:02:00", "play cdaudio"}},
        {false,
         "3",
         {"status cdaudio current track", "stop cdaudio ", "status cdaudio position track  2",
          "seek cdaudio to 03:10:20", "play cdaudio"}},
    };
    for (const auto& c : cases) {
        w.mci.answer("status cdaudio current track", c.current);
        // The preset label shows whether the handler touched it: a move resets it to "Pa&use", a
        // refused move leaves it alone.
        host->items().pause->setText("&Resume");
        c.next ? host->mnuNextClick() : host->mnuPreviousClick();
        const std::string label = std::string(c.next ? "next from " : "previous from ") + c.current;
        EXPECT_EQ(w.mci.take(), c.sent) << label;
        // A refused move sends just the current-track query, so a longer list means the player
        // moved.
        const bool moved = c.sent.size() > 1;
        EXPECT_EQ(host->items().pause->text(), moved ? "Pa&use" : "&Resume") << label;
    }
}

// With random play on, both handlers send a bare stop and do not even ask for the current track.
// The stopped drive is what lets the next Timer3Tick pick a track.
TEST_F(Nav, NextAndPreviousWithRandomPlayOnlyStop) {
    load("3");
    randomOn();
    for (const char* current : {"1", "2", "3"}) {
        w.mci.answer("status cdaudio current track", current);
        host->mnuNextClick();
        EXPECT_EQ(w.mci.take(), Commands{"stop cdaudio"}) << current;
        host->mnuPreviousClick();
        EXPECT_EQ(w.mci.take(), Commands{"stop cdaudio"}) << current;
        EXPECT_TRUE(host->randomPlay());
    }
}

TEST_F(Nav, RandomPlayOnAndOff) {
    load("3");
    // The first click stops the disc and starts the timer; the second stops whatever was picked
    // and resumes ordinary play.
    host->mnuRandomClick();
    EXPECT_EQ(w.mci.take(), Commands{"stop cdaudio"});
    EXPECT_TRUE(host->items().random->isChecked());
    EXPECT_TRUE(host->timer3().isActive());
    host->mnuRandomClick();
    EXPECT_EQ(w.mci.take(), (Commands{"stop cdaudio", "play cdaudio"}));
    EXPECT_FALSE(host->items().random->isChecked());
    EXPECT_FALSE(host->timer3().isActive());
    // Triggering the menu item itself (which toggles a checkable action on
    // its own) keeps the check mark and the timer together.
    host->items().random->trigger();
    EXPECT_TRUE(host->items().random->isChecked() && host->timer3().isActive());
    host->items().random->trigger();
    // Negating the "or" requires both to be off, as the "and" above requires both to be on.
    EXPECT_FALSE(host->items().random->isChecked() || host->timer3().isActive());
}

// A tick asks for the mode first and goes on only when it is "stopped". The pick is floor(count *
// draw) + 1, so with three tracks 0.99 gives floor(2.97) + 1 = 3.
TEST_F(Nav, PickPlaysOneTrackOnlyWhenStopped) {
    load("3");
    randomOn();
    struct Case {
        double draw;
        Commands sent;
    } cases[] = {
        // t = floor(3 * 0.5) + 1 = 2: play to where track 3 begins.
        {0.5,
         {"status cdaudio mode", "status cdaudio position track 2",
          "status cdaudio position track 3", "play cdaudio from 02:00:00 to 03:00:00"}},
        // t = 3, the last track: Q is asked for but not used.
        {0.99,
         {"status cdaudio mode", "status cdaudio position track 3",
          "status cdaudio position track 4", "play cdaudio from 03:00:00"}},
        {0.0,
         {"status cdaudio mode", "status cdaudio position track 1",
          "status cdaudio position track 2", "play cdaudio from 01:00:00 to 02:00:00"}},
    };
    w.mci.setMode("stopped");
    for (const auto& c : cases) {
        w.draws = {c.draw};
        // Rewinds the list so that the tick reads the draw just set.
        w.drawIndex = 0;
        host->Timer3Tick();
        EXPECT_EQ(w.mci.take(), c.sent) << c.draw;
    }
    for (const char* mode : {"playing", "paused", "open", "not ready", ""}) {
        w.mci.setMode(mode);
        w.draws = {0.5};
        w.drawIndex = 0;
        host->Timer3Tick();
        EXPECT_EQ(w.mci.take(), Commands{"status cdaudio mode"}) << mode;
        // An index still at zero proves that the random source was not asked at all.
        EXPECT_EQ(w.drawIndex, 0u) << "no draw when " << mode;
    }
}

TEST_F(Nav, OneTrackDiscAlwaysPicksTrackOne) {
    load("1");
    randomOn();
    w.mci.setMode("stopped");
    // The values run up to the largest double below 1 and then 1.0 itself, where floor(1 * 1.0) +
    // 1 would give track 2; the pick must stay at 1.
    for (double d : {0.0, 0.3, 0.999999, std::nextafter(1.0, 0.0), 1.0}) {
        w.draws = {d};
        w.drawIndex = 0;
        host->Timer3Tick();
        EXPECT_EQ(w.mci.take(),
                  (Commands{"status cdaudio mode", "status cdaudio position track 1",
                            "status cdaudio position track 2", "play cdaudio from 01:00:00"}))
            << d;
    }
}

TEST_F(Nav, PickReadsTheTrackCountAtEveryTick) {
    load("3");
    randomOn();
    w.mci.setMode("stopped");
    // Changed behind the loaded window: 0.99 now gives floor(5.94) + 1 = 6, while a count kept
    // from load() would give 3.
    w.ctx.trackCount = "6";  // a new disc was detected
    w.draws = {0.99};
    w.drawIndex = 0;
    host->Timer3Tick();
    EXPECT_EQ(w.mci.take().back(), "play cdaudio from 06:00:00");
}

// A seeded generator over many ticks: every track is picked, each about
// equally often, and repeats occur as a memoryless pick gives them.
TEST_F(Nav, PicksCoverEveryTrackEvenly) {
    load("6");
    randomOn();
    w.mci.setMode("stopped");
    // The fixed seed repeats the same sequence on each run, so the statistical limits below cannot
    // fail by chance from run to run.
    std::mt19937_64 gen(20240611);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    w.random = [&] { return uniform(gen); };
    const int ticks = 6000;
    // Counted by the play command's text, which differs for each track because the scripted start
    // times differ.
    std::map<std::string, int> counts;
    int repeats = 0;
    std::string previous;
    for (int i = 0; i < ticks; ++i) {
        host->Timer3Tick();
        const std::string play = w.mci.take().back();
        ++counts[play];
        if (play == previous)
            ++repeats;
        previous = play;
    }
    ASSERT_EQ(counts.size(), 6u);
    double chi2 = 0;
    for (const auto& [play, n] : counts) {
        EXPECT_EQ(play.rfind("play cdaudio from 0", 0), 0u);
        // 6000 ticks over six tracks make 1000 the expected count for each.
        chi2 += (n - 1000.0) * (n - 1000.0) / 1000.0;
    }
    EXPECT_LT(chi2, 20.5);  // 5 degrees of freedom, p = 0.001
    // An independent pick repeats the previous track about 5999 / 6, or 1000 times. A pick that
    // avoided repeats would fall far below the lower limit.
    EXPECT_GT(repeats, 800);
    EXPECT_LT(repeats, 1200);
}

}  // namespace
