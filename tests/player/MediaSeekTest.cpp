// Seeking within a track from the desktop's media controls: the command
// strings Seek and SetPosition send in each mode, and when they send none.
#include <gtest/gtest.h>

#include <QAction>
#include <limits>

#include "Fakes.h"
#include "TestApp.h"
#include "player/MediaControls.h"
#include "player/frmRightClick.h"

namespace {

using Commands = std::vector<std::string>;

// Three tracks; track 2 starts at 00:32:00 and is 40 s long, track 3 starts
// at 01:12:00 and is 20 s long.
struct Seeking : ::testing::Test {
    // Answers place the tracks end to end: track 2 starts at 00:32:00 and its 40 seconds lead to
    // 01:12:00, where track 3 starts. A change to one of these times has to keep that sum.
    Seeking() {
        testApp();
        w.ctx.discId = "3013000";
        host = std::make_unique<player::frmRightClick>(w.ctx);
        EXPECT_TRUE(host->load("3"));
        w.mci.answer("status cdaudio length track 2", "00:40:00");
        w.mci.answer("status cdaudio length track 3", "00:20:00");
        w.mci.answer("status cdaudio position track 2", "00:32:00");
        w.mci.answer("status cdaudio position track 3", "01:12:00");
        // The same answer under a second spelling. The Next command asks with two spaces before
        // the number, and the seek code with one.
        w.mci.answer("status cdaudio position track  3", "01:12:00");
        w.mci.answer("status cdaudio position", "00:33:15");  // 1.2 s into track 2
        controls = std::make_unique<player::MediaControls>(w.ctx, *host);
    }
    // Host first, then controls, whose state comes from that poll. The position answer is not
    // touched, so a seek in track 2 starts from 1.2 s unless a test sets another.
    void poll(const std::string& mode, const std::string& track = "2") {
        w.mci.setMode(mode);
        w.mci.answer("status cdaudio current track", track);
        host->Timer1Tick();
        controls->update();
        w.mci.take();
    }
    fakes::World w;
    std::unique_ptr<player::frmRightClick> host;
    std::unique_ptr<player::MediaControls> controls;
};

// What seek() asks first to learn where the drive is now. setPosition() sends none of this, since
// its target does not depend on the present position.
const Commands kWhereAmI = {"status cdaudio current track", "status cdaudio position",
                            "status cdaudio position track 2"};

// Lets the tables write a sequence as this prefix plus what follows. The first argument is taken
// by value, so the shared constant is not changed.
Commands operator+(Commands a, const Commands& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A target before the track's start is held at the start, while one at or past its end goes to the
// next track. Inside the track the drive is sent to the track's start plus the target: 1.2 s + 10
// s is 11.2 s, so 00:32:00 becomes 00:43:15.
TEST_F(Seeking, SeekMovesWithinTheTrackAndPastItsEndGoesToTheNext) {
    struct Case {
        const char* name;
        int64_t offsetUs;
        // The place reached within the track, in microseconds, or nullopt when the move left it.
        // Targets are cut to whole frames: 39,986,667 falls in frame 2999, which is reported as
        // 39,986,666 and sent as 01:11:74. At 38,800,000 the sum is exactly 40 s, which already
        // counts as past the end.
        std::optional<int64_t> at;
        Commands sent;
    } cases[] = {
        {"ten seconds on", 10'000'000, 11'200'000,
         kWhereAmI + Commands{"status cdaudio position track 2", "seek cdaudio to 00:43:15",
                              "play cdaudio"}},
        {"back before the start: the start", -30'000'000, 0,
         kWhereAmI + Commands{"status cdaudio position track 2", "seek cdaudio to 00:32:00",
                              "play cdaudio"}},
        {"a frame short of the end", 38'800'000 - 13'333, 39'986'666,
         kWhereAmI + Commands{"status cdaudio position track 2", "seek cdaudio to 01:11:74",
                              "play cdaudio"}},
        {"past the end: Next", 38'800'000, std::nullopt,
         kWhereAmI + Commands{"status cdaudio current track", "stop cdaudio ",
                              "status cdaudio position track  3", "seek cdaudio to 01:12:00",
                              "play cdaudio"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        poll("pl");
        ASSERT_TRUE(controls->state().canSeek);
        EXPECT_EQ(controls->seek(c.offsetUs), c.at);
        // Compared exactly, so the trailing space in "stop cdaudio " and the double space before 3
        // count. They show that the Next command itself ran.
        EXPECT_EQ(w.mci.take(), c.sent);
    }
}

TEST_F(Seeking, InRandomPlayTheMovePlaysOnlyToTheTracksEnd) {
    host->mnuRandomClick();
    poll("pl");
    // In random play the drive must stop where the track does, so the start of track 3, 01:12:00,
    // is fetched as the end of the range.
    EXPECT_EQ(controls->seek(10'000'000), 11'200'000);
    EXPECT_EQ(w.mci.take(),
              (kWhereAmI + Commands{"status cdaudio position track 2", "seek cdaudio to 00:43:15",
                                    "status cdaudio position track 3",
                                    "play cdaudio from 00:43:15 to 01:12:00"}));
    // The last track plays to the end of the disc, as a random pick does.
    poll("pl", "3");
    // Exactly the start of track 3, so the offset of 5 s is also the place reached.
    w.mci.answer("status cdaudio position", "01:12:00");
    EXPECT_EQ(controls->seek(5'000'000), 5'000'000);
    // Track 3 is the last, so there is no following start to ask for and the play command has no
    // "to". The common prefix cannot be used here, as it names track 2.
    EXPECT_EQ(w.mci.take(),
              (Commands{"status cdaudio current track", "status cdaudio position",
                        "status cdaudio position track 3", "status cdaudio position track 3",
                        "seek cdaudio to 01:17:00", "play cdaudio from 01:17:00"}));
    EXPECT_TRUE(host->randomPlay());
}

// The track is named by a path ending in its number and has to be the current one. Unlike seek(),
// a position outside the track is refused and not adjusted: -1 does not become 0, and 40 s does
// not move on to track 3.
TEST_F(Seeking, SetPositionMovesInTheCurrentTrackOnly) {
    poll("pl");
    struct Case {
        const char* track;
        int64_t us;
        std::optional<int64_t> at;
        Commands sent;
    } cases[] = {
        {"/plinkwell/track/2",
         5'000'000,
         5'000'000,
         {"status cdaudio position track 2", "seek cdaudio to 00:37:00", "play cdaudio"}},
        {"/plinkwell/track/2",
         0,
         0,
         {"status cdaudio position track 2", "seek cdaudio to 00:32:00", "play cdaudio"}},
        {"/plinkwell/track/3", 5'000'000, std::nullopt, {}},   // not the current track
        {"/plinkwell/track/2", 40'000'000, std::nullopt, {}},  // the track's end: outside it
        {"/plinkwell/track/2", -1, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.track) + " " + std::to_string(c.us));
        EXPECT_EQ(controls->setPosition(c.track, c.us), c.at);
        // A refused request sends nothing, not even a status question: track and length are known
        // from the last poll.
        EXPECT_EQ(w.mci.take(), c.sent);
    }
}

TEST_F(Seeking, OnlyWhileADiscPlaysOrIsPaused) {
    poll("st");  // stopped, not paused
    // Stopped without a pause, there is no place to move from, so both calls return nullopt and
    // send nothing.
    EXPECT_FALSE(controls->state().canSeek);
    EXPECT_EQ(controls->seek(1'000'000), std::nullopt);
    EXPECT_EQ(controls->setPosition("/plinkwell/track/2", 1'000'000), std::nullopt);
    EXPECT_EQ(w.mci.take(), Commands{});
    poll("op");
    EXPECT_FALSE(controls->state().canSeek);

    // Paused: the move resumes play there, as Resume does.
    poll("pl");
    // Pausing through the host is what makes the next "st" count as paused.
    host->TogglePause();
    poll("st");
    ASSERT_TRUE(controls->state().canSeek);
    EXPECT_EQ(controls->setPosition("/plinkwell/track/2", 2'000'000), 2'000'000);
    EXPECT_EQ(w.mci.take(), (Commands{"status cdaudio position track 2", "seek cdaudio to 00:34:00",
                                      "play cdaudio"}));
    // The move has to clear the host's pause as well, or the caption and the next click would
    // still offer to resume.
    EXPECT_FALSE(host->paused());
    EXPECT_EQ(host->items().pause->text(), player::kPause);
}

// A desktop peer may send any 64-bit offset or position: one far past the
// disc, either way, moves as far as the track allows, never wraps round.
TEST_F(Seeking, OffsetsAndPositionsFarOutsideTheTrackDoNotWrapRound) {
    // Multiplied by 75 to get frames, a number this size no longer fits 64 bits, so the limits
    // have to be applied first.
    const int64_t huge = int64_t(1) << 62;
    for (int64_t back : {-huge, std::numeric_limits<int64_t>::min()}) {
        SCOPED_TRACE(back);
        poll("pl");
        // The same result as a modest step back past the start.
        EXPECT_EQ(controls->seek(back), 0);
        EXPECT_EQ(w.mci.take(), (kWhereAmI + Commands{"status cdaudio position track 2",
                                                      "seek cdaudio to 00:32:00", "play cdaudio"}));
    }
    poll("pl");
    // Adding the 1.2 s already played to the largest value would overflow; the answer must still
    // be the next track.
    EXPECT_EQ(controls->seek(std::numeric_limits<int64_t>::max()), std::nullopt);
    EXPECT_EQ(w.mci.take(), (kWhereAmI + Commands{"status cdaudio current track", "stop cdaudio ",
                                                  "status cdaudio position track  3",
                                                  "seek cdaudio to 01:12:00", "play cdaudio"}));
    for (int64_t at : {huge, std::numeric_limits<int64_t>::max()}) {
        SCOPED_TRACE(at);
        poll("pl");
        // Out of range for setPosition(), so it is refused like any position past the end, and the
        // drive gets no command.
        EXPECT_EQ(controls->setPosition("/plinkwell/track/2", at), std::nullopt);
        EXPECT_EQ(w.mci.take(), Commands{});
    }
}

}  // namespace
