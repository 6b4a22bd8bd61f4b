// The cdaudio command strings on the virtual drive, with a clock the tests move.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <set>
#include <vector>

#include "platform/common/LineFile.h"
#include "platform/common/Trace.h"
#include "platform/mci/Mci.h"
#include "platform/mci/MciError.h"
#include "platform/mci/OpenCdAudio.h"
#include "tests/platform/mci/CdSession.h"

namespace {

using namespace std::chrono_literals;
using mcitest::Reply;
using mcitest::TempFile;
namespace err = platform::mci::err;

// Three tracks: 1 at 00:02:00 (1 min), 2 at 01:02:00 (30 s 15 fr), 3 at
// 01:32:15 (2 min); lead-out at 03:32:15, disc length 03:30:15.
constexpr const char* kDisc = "# test disc\n01:00\n\n00:30:15\n02:00:00\n";

// Gives a test an opened cdaudio device on the three-track disc, with time standing still until
// the test moves the clock. Commands travel as text through send to the service, and the code and
// the reply come back together as one Reply. The table tests below run their rows in order on a
// single device, so a row may depend on the state left by earlier ones. CdAudioClock adds waiting
// to this, while the plain TEST cases build their own service when they need another speed, disc
// or trace.
class CdAudio : public ::testing::Test {
  protected:
    // The disc file has to be written before "open cdaudio", because that command reads it. The
    // null argument means that no trace is kept. If the open fails, the assertion ends the setup
    // and the test body does not run.
    void SetUp() override {
        disc.write(kDisc);
        mci = platform::mci::openCdAudio("virtual:" + disc.path(), 1.0, nullptr, clock);
        ASSERT_EQ(send("open cdaudio"), (Reply{0, ""}));
    }
    Reply send(const std::string& command) { return mcitest::send(*mci, command); }
    std::string reply(const std::string& command) {
        Reply r = send(command);
        EXPECT_EQ(r.code, 0u) << command;
        return r.text;
    }

    // Members are destroyed in reverse order, so the service goes first, before the clock and the
    // disc file it was opened on.
    TempFile disc;
    // The clock is shared: the service reads the time from the same object that the test advances,
    // so seconds and even years of play take no real time.
    std::shared_ptr<platform::mci::ManualClock> clock =
        std::make_shared<platform::mci::ManualClock>();
    std::unique_ptr<platform::mci::MciService> mci;
};

// One command with its expected code and its complete expected reply. Code 0 stands for success,
// and a refused command has an empty reply.
struct Exchange {
    const char* command;
    uint32_t code;
    const char* reply;
};

TEST_F(CdAudio, AnswersEveryRequestOfAStoppedDisc) {
    // The rows also fix how commands are parsed: case does not matter, runs of blanks and tabs
    // count as one separator, a track number may have leading zeros, and one "wait" may stand
    // before or after the item. Pause and resume are accepted on a stopped disc and leave it
    // stopped, as the last row confirms.
    const Exchange table[] = {
        {"status cdaudio number of tracks", 0, "3"},
        {"status cdaudio length", 0, "03:30:15"},
        {"status cdaudio length track  2", 0, "00:30:15"},
        {"status cdaudio length track 3", 0, "02:00:00"},
        {"status cdaudio length track 1", 0, "01:00:00"},
        {"status cdaudio current track", 0, "1"},
        {"status cdaudio mode", 0, "stopped"},
        {"status cdaudio position", 0, "00:02:00"},
        {"status cdaudio position track  2", 0, "01:02:00"},
        {"status cdaudio position track 3", 0, "01:32:15"},
        {"status cdaudio type track 2", 0, "audio"},
        {"status cdaudio position track   003", 0, "01:32:15"},
        {"status cdaudio media present", 0, "true"},
        {"status cdaudio ready", 0, "true"},
        {"status cdaudio time format", 0, "msf"},
        {"status cdaudio start position", 0, "00:02:00"},
        {"STATUS CdAudio Number Of Tracks", 0, "3"},
        {"  status\tcdaudio   mode  ", 0, "stopped"},
        {"status cdaudio mode wait", 0, "stopped"},
        {"status cdaudio wait mode", 0, "stopped"},
        {"stop cdaudio ", 0, ""},
        {"stop cdaudio", 0, ""},
        {"pause cdaudio", 0, ""},
        {"resume cdaudio", 0, ""},
        {"seek cdaudio to start", 0, ""},
        {"status cdaudio mode", 0, "stopped"},
    };
    for (const auto& e : table) {
        EXPECT_EQ(send(e.command), (Reply{e.code, e.reply})) << e.command;
    }
}

TEST_F(CdAudio, RefusesMalformedCommandsWithTheirOwnCodeAndAnEmptyReply) {
    // Limits are tested one step beyond the edge. Seconds end at 59 and frames at 74, so 01:60:00
    // and 01:00:75 fail. Track 1 starts at 00:02:00, so 00:01:74 is one frame too early, and
    // 03:32:16 is one frame past the lead-out. 18446744073709551616 is 2 to the power of 64, so a
    // number that overflows 64 bits has to be refused and must not wrap round to 0. The last row
    // holds far more words than any valid command.
    const Exchange table[] = {
        {"", err::kEmptyCommand, ""},
        {"   \t ", err::kEmptyCommand, ""},
        {"dance cdaudio", err::kUnknownCommand, ""},
        {"play", err::kUnknownDevice, ""},
        {"play dvd", err::kUnknownDevice, ""},
        {"open cdaudio", err::kAlreadyOpen, ""},
        {"status cdaudio", err::kMissingValue, ""},
        {"status cdaudio bogus", err::kUnknownKeyword, ""},
        {"status cdaudio mode extra", err::kUnknownKeyword, ""},
        {"status cdaudio number of", err::kUnknownKeyword, ""},
        {"status cdaudio length track", err::kMissingValue, ""},
        {"status cdaudio type", err::kMissingValue, ""},
        {"status cdaudio type track", err::kMissingValue, ""},
        {"status cdaudio type track 4", err::kBadTrack, ""},
        {"status cdaudio type tracks 1", err::kUnknownKeyword, ""},
        {"status cdaudio type track 1 2", err::kUnknownKeyword, ""},
        {"status cdaudio length track 0", err::kBadTrack, ""},
        {"status cdaudio length track 4", err::kBadTrack, ""},
        {"status cdaudio position track 0", err::kBadTrack, ""},
        {"status cdaudio position track 99", err::kBadTrack, ""},
        {"status cdaudio position track 99999999999999999999999999", err::kBadTrack, ""},
        {"status cdaudio position track -1", err::kBadTrack, ""},
        {"status cdaudio position track x", err::kBadTrack, ""},
        {"status cdaudio position track 1 2", err::kUnknownKeyword, ""},
        {"status cdaudio position tracks 1", err::kUnknownKeyword, ""},
        {"status cdaudio mode wait wait", err::kUnknownKeyword, ""},
        {"seek cdaudio", err::kMissingValue, ""},
        {"seek cdaudio to", err::kMissingValue, ""},
        {"seek cdaudio start", err::kUnknownKeyword, ""},
        {"seek cdaudio to start now", err::kUnknownKeyword, ""},
        {"seek cdaudio to 99:99:99", err::kBadPosition, ""},
        {"seek cdaudio to 01:60:00", err::kBadPosition, ""},
        {"seek cdaudio to 01:00:75", err::kBadPosition, ""},
        {"seek cdaudio to -1", err::kBadPosition, ""},
        {"seek cdaudio to 1:2:3:4:5", err::kBadPosition, ""},
        {"seek cdaudio to 18446744073709551616", err::kBadPosition, ""},
        {"seek cdaudio to 99999999999999999999:00:00", err::kBadPosition, ""},
        {"seek cdaudio to 00:01:74", err::kBadPosition, ""},  // before track 1
        {"seek cdaudio to 03:32:16", err::kBadPosition, ""},  // past the lead-out
        {"seek cdaudio to 1:", err::kBadPosition, ""},
        {"seek cdaudio to :", err::kBadPosition, ""},
        {"seek cdaudio to 1::0", err::kBadPosition, ""},
        {"play cdaudio from 5:00", err::kBadPosition, ""},
        {"play cdaudio from 01:00:00 to 00:30:00", err::kBadPosition, ""},
        {"play cdaudio from", err::kMissingValue, ""},
        {"play cdaudio from 1 from 2", err::kUnknownKeyword, ""},
        {"play cdaudio at 1", err::kUnknownKeyword, ""},
        {"stop cdaudio now", err::kUnknownKeyword, ""},
        {"close cdaudio now", err::kUnknownKeyword, ""},
        {"set cdaudio", err::kMissingValue, ""},
        {"set cdaudio door", err::kMissingValue, ""},
        {"set cdaudio door ajar", err::kUnknownKeyword, ""},
        {"set cdaudio door open now", err::kUnknownKeyword, ""},
        {"set cdaudio time format", err::kMissingValue, ""},
        {"set cdaudio time format hours", err::kBadTimeFormat, ""},
        {"set cdaudio volume 3", err::kUnknownKeyword, ""},
        {"status cdaudio a b c d e f g h i j k l m n o p q r", err::kUnknownKeyword, ""},
    };
    std::set<uint32_t> codes;
    for (const auto& e : table) {
        // The whole table runs on one open device. A row that was wrongly accepted could move the
        // disc or open the door, which the checks after the loop would then notice.
        EXPECT_EQ(send(e.command), (Reply{e.code, e.reply})) << e.command;
        codes.insert(e.code);
    }
    // A refused command changes nothing: the disc still stands where it stood.
    EXPECT_EQ(send("status cdaudio mode"), (Reply{0, "stopped"}));
    // 00:02:00 is the start of track 1, where the disc stood after opening. None of the refused
    // seek and play commands may have moved it.
    EXPECT_EQ(send("status cdaudio position"), (Reply{0, "00:02:00"}));
    // A null command is refused like an empty one, and a null buffer is not written.
    EXPECT_EQ(mci->mciSendStringA(nullptr, nullptr, 0, 0), err::kEmptyCommand);
    // The length claims 256 bytes, so it has to be the null pointer itself that stops the write.
    // The command still succeeds.
    EXPECT_EQ(mci->mciSendStringA("status cdaudio mode", nullptr, 256, 0), 0u);
}

TEST_F(CdAudio, CommandsNeedTheDeviceOpenAndKnowItsAlias) {
    // The order of the rows matters. A closed cdaudio is a known name that is not open, while "cd"
    // is an unknown device until an open gives it as alias. The open that lacks its alias name
    // must leave the device closed, or the next open would be refused as already open. Closing
    // through the alias closes the device itself and drops the alias, and a later open without one
    // does not bring it back.
    const Exchange table[] = {
        {"close cdaudio", 0, ""},
        {"status cdaudio mode", err::kDeviceNotOpen, ""},
        {"play cdaudio", err::kDeviceNotOpen, ""},
        {"close cdaudio", err::kDeviceNotOpen, ""},
        {"status cd mode", err::kUnknownDevice, ""},
        {"open dvd", err::kUnknownDevice, ""},
        {"open cdaudio alias", err::kMissingValue, ""},
        {"open cdaudio shareable alias cd", 0, ""},
        {"status CD mode", 0, "stopped"},
        {"status cdaudio mode", 0, "stopped"},
        {"close cd", 0, ""},
        {"status cd mode", err::kUnknownDevice, ""},
        {"open cdaudio wait", 0, ""},
        {"status cd mode", err::kUnknownDevice, ""},
    };
    for (const auto& e : table) {
        EXPECT_EQ(send(e.command), (Reply{e.code, e.reply})) << e.command;
    }
}

// Scripts against the clock: each step waits, then sends a command.
struct Step {
    // Time to let pass before the command is sent, not after it. With 0ms the command sees the
    // same moment as the step before it.
    std::chrono::milliseconds wait;
    const char* command;
    uint32_t code;
    // The full reply text; an empty string is expected for commands that answer nothing and for
    // refused ones.
    const char* reply;
};
// The name becomes part of the test's name in GoogleTest, so it must be unique in the table and
// made of letters and digits only.
struct Script {
    const char* name;
    std::vector<Step> steps;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Script. Failures then show the script's name and not a dump of its bytes.
void PrintTo(const Script& s, std::ostream* os) {
    *os << s.name;
}

// Adds the script parameter to the existing fixture. Each script runs as a test of its own with a
// new device, disc file and clock, so scripts cannot influence one another.
class CdAudioClock : public CdAudio, public ::testing::WithParamInterface<Script> {};

TEST_P(CdAudioClock, FollowsTheScript) {
    for (const Step& s : GetParam().steps) {
        // The service is not told that time has passed; it must work out its state from the clock
        // when the next command arrives. In the first script 2 seconds are played: after 1000 +
        // 999 ms the mode is still "playing", and 1 ms later it is "stopped".
        clock->advance(s.wait);
        EXPECT_EQ(send(s.command), (Reply{s.code, s.reply}))
            << s.command << " after " << s.wait.count() << " ms";
    }
}

// A second has 75 frames. Track 2 lasts 30 s and 15 frames, which is 30200 ms, so the random pick
// still plays after 30000 ms and has stopped 201 ms later. In the millisecond format 62500 ms is
// 4687.5 frames, cut to 4687; read back that gives 62493 ms, or 01:02:37. In the tmsf format times
// count from the start of the track, so playing from 1:0:30 to 2 covers the last 30 seconds of the
// one-minute track 1. There the lead-out reads 03:02:00:00, two minutes into track 3.
const Script kScripts[] = {
    {"PlayFromToStopsAtTo",
     {{0ms, "play cdaudio from 00:02:00 to 00:04:00", 0, ""},
      {0ms, "status cdaudio mode", 0, "playing"},
      {1000ms, "status cdaudio position", 0, "00:03:00"},
      {999ms, "status cdaudio mode", 0, "playing"},
      {1ms, "status cdaudio mode", 0, "stopped"},
      {5000ms, "status cdaudio position", 0, "00:04:00"},
      {0ms, "status cdaudio current track", 0, "1"}}},
    {"StopKeepsThePositionAndPlayGoesOnFromIt",
     {{0ms, "play cdaudio", 0, ""},
      {10000ms, "stop cdaudio ", 0, ""},
      {30000ms, "status cdaudio mode", 0, "stopped"},
      {0ms, "status cdaudio position", 0, "00:12:00"},
      {0ms, "play cdaudio", 0, ""},
      {1000ms, "status cdaudio position", 0, "00:13:00"},
      {0ms, "status cdaudio mode", 0, "playing"}}},
    {"PlayRunsToTheEndOfTheDiscAndStopsThere",
     {{0ms, "seek cdaudio to 03:30:00", 0, ""},
      {0ms, "play cdaudio", 0, ""},
      {2000ms, "status cdaudio current track", 0, "3"},
      {1000ms, "status cdaudio mode", 0, "stopped"},
      {0ms, "status cdaudio position", 0, "03:32:15"},
      {0ms, "status cdaudio current track", 0, "3"},
      {0ms, "play cdaudio", 0, ""},  // nothing left to play: stays stopped at the end
      {1000ms, "status cdaudio mode", 0, "stopped"},
      {0ms, "status cdaudio position", 0, "03:32:15"}}},
    {"CurrentTrackFollowsPlay",
     {{0ms, "play cdaudio", 0, ""},
      {59999ms, "status cdaudio current track", 0, "1"},
      {1ms, "status cdaudio current track", 0, "2"},
      {30200ms, "status cdaudio current track", 0, "3"},
      {0ms, "status cdaudio position", 0, "01:32:15"}}},
    {"JumpToTrackAsThePlayerSendsIt",
     {{0ms, "play cdaudio", 0, ""},
      {5000ms, "stop cdaudio ", 0, ""},
      {0ms, "status cdaudio position track  2", 0, "01:02:00"},
      {0ms, "seek cdaudio to 01:02:00", 0, ""},
      {0ms, "play cdaudio", 0, ""},
      {1000ms, "status cdaudio position", 0, "01:03:00"},
      {0ms, "status cdaudio current track", 0, "2"},
      {0ms, "status cdaudio mode", 0, "playing"}}},
    {"RandomPickPlaysExactlyOneTrack",
     {{0ms, "play cdaudio from 01:02:00 to 01:32:15", 0, ""},
      {30000ms, "status cdaudio mode", 0, "playing"},
      {0ms, "status cdaudio current track", 0, "2"},
      {201ms, "status cdaudio mode", 0, "stopped"},
      {0ms, "status cdaudio position", 0, "01:32:15"}}},
    {"PauseHoldsAndResumeKeepsTheEnd",
     {{0ms, "play cdaudio to 00:10:00", 0, ""},
      {2000ms, "pause cdaudio", 0, ""},
      {10000ms, "status cdaudio mode", 0, "paused"},
      {0ms, "status cdaudio position", 0, "00:04:00"},
      {0ms, "resume cdaudio", 0, ""},
      {3000ms, "status cdaudio position", 0, "00:07:00"},
      {3000ms, "status cdaudio mode", 0, "stopped"},
      {0ms, "status cdaudio position", 0, "00:10:00"}}},
    {"StopWhilePausedKeepsThePausedPosition",
     {{0ms, "play cdaudio", 0, ""},
      {4000ms, "pause cdaudio", 0, ""},
      {4000ms, "stop cdaudio", 0, ""},
      {0ms, "status cdaudio mode", 0, "stopped"},
      {0ms, "play cdaudio", 0, ""},
      {1000ms, "status cdaudio position", 0, "00:07:00"}}},
    {"SeekWhilePlayingStopsThere",
     {{0ms, "play cdaudio", 0, ""},
      {1000ms, "seek cdaudio to 01:00:00", 0, ""},
      {5000ms, "status cdaudio mode", 0, "stopped"},
      {0ms, "status cdaudio position", 0, "01:00:00"},
      {0ms, "seek cdaudio to end", 0, ""},
      {0ms, "status cdaudio position", 0, "03:32:15"},
      {0ms, "seek cdaudio to start", 0, ""},
      {0ms, "status cdaudio position", 0, "00:02:00"}}},
    {"PlayFromEqualToStandsThere",
     {{0ms, "play cdaudio from 01:00:00 to 01:00:00", 0, ""},
      {1000ms, "status cdaudio mode", 0, "stopped"},
      {0ms, "status cdaudio position", 0, "01:00:00"}}},
    {"OpenDoorStopsAndHidesTheDisc",
     {{0ms, "play cdaudio", 0, ""},
      {1000ms, "set cdaudio door open", 0, ""},
      {0ms, "status cdaudio mode", 0, "open"},
      {0ms, "status cdaudio number of tracks", err::kNoDisc, ""},
      {0ms, "status cdaudio length", err::kNoDisc, ""},
      {0ms, "status cdaudio position", err::kNoDisc, ""},
      {0ms, "status cdaudio current track", err::kNoDisc, ""},
      {0ms, "status cdaudio length track 1", err::kNoDisc, ""},
      {0ms, "status cdaudio media present", 0, "false"},
      {0ms, "status cdaudio ready", 0, "false"},
      {0ms, "play cdaudio", err::kNoDisc, ""},
      {0ms, "stop cdaudio", err::kNoDisc, ""},
      {0ms, "seek cdaudio to start", err::kNoDisc, ""},
      {0ms, "set cdaudio door open", 0, ""},
      {5000ms, "status cdaudio mode", 0, "open"},
      {0ms, "set cdaudio door closed", 0, ""},
      {0ms, "status cdaudio mode", 0, "stopped"},
      {0ms, "status cdaudio position", 0, "00:02:00"},
      {0ms, "status cdaudio number of tracks", 0, "3"}}},
    {"DoorStaysOpenAcrossCloseAndOpen",
     {{0ms, "set cdaudio door open", 0, ""},
      {0ms, "close cdaudio", 0, ""},
      {0ms, "open cdaudio", 0, ""},
      {0ms, "status cdaudio mode", 0, "open"},
      {0ms, "set cdaudio door closed", 0, ""},
      {0ms, "status cdaudio mode", 0, "stopped"}}},
    {"TrackTimeFormat",
     {{0ms, "set cdaudio time format tmsf", 0, ""},
      {0ms, "status cdaudio time format", 0, "tmsf"},
      {0ms, "status cdaudio position", 0, "01:00:00:00"},
      {0ms, "status cdaudio position track 2", 0, "02:00:00:00"},
      {0ms, "status cdaudio length", 0, "03:30:15"},
      {0ms, "status cdaudio length track 2", 0, "00:30:15"},
      {0ms, "seek cdaudio to 2:0:10", 0, ""},
      {0ms, "status cdaudio position", 0, "02:00:10:00"},
      {0ms, "seek cdaudio to 3", 0, ""},
      {0ms, "status cdaudio current track", 0, "3"},
      {0ms, "seek cdaudio to 4", err::kBadTrack, ""},
      {0ms, "seek cdaudio to 0:0:0:1", err::kBadTrack, ""},
      {0ms, "seek cdaudio to 2:0:60", err::kBadPosition, ""},
      {0ms, "seek cdaudio to 3:2:0:1", err::kBadPosition, ""},  // past the lead-out
      {0ms, "seek cdaudio to 3:2:0:0", 0, ""},
      {0ms, "status cdaudio position", 0, "03:02:00:00"},
      {0ms, "play cdaudio from 1:0:30 to 2", 0, ""},
      {30000ms, "status cdaudio mode", 0, "stopped"},
      {0ms, "status cdaudio position", 0, "02:00:00:00"},
      {0ms, "seek cdaudio to 1:2:3:4:5", err::kBadPosition, ""}}},
    {"MillisecondTimeFormat",
     {{0ms, "set cdaudio time format milliseconds", 0, ""},
      {0ms, "status cdaudio time format", 0, "milliseconds"},
      {0ms, "status cdaudio position", 0, "2000"},
      {0ms, "status cdaudio length", 0, "210200"},
      {0ms, "status cdaudio length track 2", 0, "30200"},
      {0ms, "status cdaudio position track 2", 0, "62000"},
      {0ms, "seek cdaudio to 62500", 0, ""},
      {0ms, "status cdaudio current track", 0, "2"},
      {0ms, "status cdaudio position", 0, "62493"},  // whole frames: 62500 ms is frame 4687
      {0ms, "seek cdaudio to 1999", err::kBadPosition, ""},
      {0ms, "seek cdaudio to 01:00:00", err::kBadPosition, ""},
      {0ms, "set cdaudio time format ms", 0, ""},
      {0ms, "set cdaudio time format msf", 0, ""},
      {0ms, "status cdaudio position", 0, "01:02:37"}}},
    {"CloseAndOpenStartsAgainWithDefaults",
     {{0ms, "set cdaudio time format tmsf", 0, ""},
      {0ms, "play cdaudio", 0, ""},
      {3000ms, "close cdaudio", 0, ""},
      {0ms, "status cdaudio mode", err::kDeviceNotOpen, ""},
      {0ms, "open cdaudio", 0, ""},
      {0ms, "status cdaudio time format", 0, "msf"},
      {0ms, "status cdaudio mode", 0, "stopped"},
      {0ms, "status cdaudio position", 0, "00:02:00"}}},
    {"AbsurdClockJumpsEndThePlayCleanly",
     {{0ms, "play cdaudio", 0, ""},
      {std::chrono::hours(24 * 365 * 100), "status cdaudio mode", 0, "stopped"},
      {0ms, "status cdaudio position", 0, "03:32:15"}}},
};

// The last argument names the tests after their scripts, so a single script can be picked with a
// test filter and is not known by its index.
INSTANTIATE_TEST_SUITE_P(Scripts, CdAudioClock, ::testing::ValuesIn(kScripts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CdAudioSpeed, PositionAdvancesAtTheGivenSpeed) {
    TempFile disc;
    disc.write(kDisc);
    auto clock = std::make_shared<platform::mci::ManualClock>();
    // At speed 2.5 the 2 seconds on the clock become 5 seconds of play. Added to the start of
    // track 1 at 00:02:00, this gives 00:07:00.
    auto mci = platform::mci::openCdAudio("virtual:" + disc.path(), 2.5, nullptr, clock);
    mcitest::send(*mci, "open cdaudio");
    mcitest::send(*mci, "play cdaudio");
    clock->advance(2s);
    EXPECT_EQ(mcitest::send(*mci, "status cdaudio position"), (Reply{0, "00:07:00"}));
}

// Disc changes: the file is read on open and when the door closes, never in between.
TEST_F(CdAudio, ReadsTheDiscFileOnOpenAndOnDoorClose) {
    // The file now has five tracks, but the open device keeps answering from the three it read
    // when it was opened.
    disc.write("10:00\n10:00\n10:00\n10:00\n10:00\n");
    EXPECT_EQ(send("status cdaudio number of tracks"), (Reply{0, "3"}));
    EXPECT_EQ(send("set cdaudio door closed"), (Reply{0, ""}));  // already closed: no change
    EXPECT_EQ(send("status cdaudio number of tracks"), (Reply{0, "3"}));

    EXPECT_EQ(send("set cdaudio door open"), (Reply{0, ""}));
    // Only the change from open to closed reads the file again, which is why the door has to be
    // opened first.
    EXPECT_EQ(send("set cdaudio door closed"), (Reply{0, ""}));
    EXPECT_EQ(send("status cdaudio number of tracks"), (Reply{0, "5"}));
    EXPECT_EQ(send("status cdaudio length"), (Reply{0, "50:00:00"}));
    // Four tracks of 10 minutes lie before track 5, and track 1 begins at 00:02:00, so track 5
    // starts at 40:02:00.
    EXPECT_EQ(send("status cdaudio position track 5"), (Reply{0, "40:02:00"}));

    disc.write("04:00\n");
    // Closing and opening the device reads the file as well, this time without touching the door.
    EXPECT_EQ(send("close cdaudio"), (Reply{0, ""}));
    EXPECT_EQ(send("open cdaudio"), (Reply{0, ""}));
    EXPECT_EQ(send("status cdaudio number of tracks"), (Reply{0, "1"}));
    EXPECT_EQ(send("status cdaudio length"), (Reply{0, "04:00:00"}));

    // Taking the disc out: eject, remove the file, close.
    EXPECT_EQ(send("set cdaudio door open"), (Reply{0, ""}));
    // Removing the file while the door is open plays a disc taken out. Closing the door still
    // succeeds, and the missing disc shows only in the mode.
    std::filesystem::remove(disc.path());
    EXPECT_EQ(send("set cdaudio door closed"), (Reply{0, ""}));
    EXPECT_EQ(send("status cdaudio mode"), (Reply{0, "not ready"}));
}

// The three cases, no file, an empty file and a file without any track line, must all behave as an
// empty drive.
struct NoDiscCase {
    const char* name;
    const char* text;  // null: no file at all
};
// Without this, GoogleTest would print the parameter as raw bytes or pointer values.
void PrintTo(const NoDiscCase& c, std::ostream* os) {
    *os << c.name;
}

class CdAudioNoDisc : public ::testing::TestWithParam<NoDiscCase> {};

TEST_P(CdAudioNoDisc, ReportsNotReadyAndRefusesDiscRequests) {
    TempFile disc;
    // A null text and an empty text are different cases: null leaves the path without a file,
    // while "" creates an empty one.
    if (GetParam().text)
        disc.write(GetParam().text);
    auto mci = platform::mci::openCdAudio("virtual:" + disc.path(), 1.0, nullptr,
                                          std::make_shared<platform::mci::ManualClock>());
    // Opening the device succeeds without a disc; only requests that need one are refused. The
    // door can still be moved, and while it is open the mode is "open". Closing it reads the file
    // again, finds no tracks and returns to "not ready".
    const Exchange table[] = {
        {"open cdaudio", 0, ""},
        {"status cdaudio mode", 0, "not ready"},
        {"status cdaudio number of tracks", err::kNoDisc, ""},
        {"status cdaudio length", err::kNoDisc, ""},
        {"status cdaudio length track 1", err::kNoDisc, ""},
        {"status cdaudio current track", err::kNoDisc, ""},
        {"status cdaudio position", err::kNoDisc, ""},
        {"status cdaudio media present", 0, "false"},
        {"status cdaudio ready", 0, "false"},
        {"play cdaudio", err::kNoDisc, ""},
        {"seek cdaudio to start", err::kNoDisc, ""},
        {"stop cdaudio", err::kNoDisc, ""},
        {"set cdaudio door open", 0, ""},
        {"status cdaudio mode", 0, "open"},
        {"set cdaudio door closed", 0, ""},
        {"status cdaudio mode", 0, "not ready"},
    };
    for (const auto& e : table) {
        EXPECT_EQ(mcitest::send(*mci, e.command), (Reply{e.code, e.reply})) << e.command;
    }
}

// The names become parts of the test names, so they are kept to letters.
INSTANTIATE_TEST_SUITE_P(Files, CdAudioNoDisc,
                         ::testing::Values(NoDiscCase{"MissingFile", nullptr},
                                           NoDiscCase{"EmptyFile", ""},
                                           NoDiscCase{"OnlyCommentsAndBlanks", "# none\n\n  \n"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CdAudioUnreadableDisc, IsNotReadyAndNamesTheBadLineOnStandardError) {
    TempFile disc;
    // The bad line is the third in the file when the comment line is counted too, and the report
    // must use that number so that a reader finds it in an editor. The valid lines around it do
    // not save the disc: no track is offered.
    disc.write("01:00\n# fine\nthree minutes\n02:00\n");
    auto mci = platform::mci::openCdAudio("virtual:" + disc.path(), 1.0, nullptr,
                                          std::make_shared<platform::mci::ManualClock>());
    ::testing::internal::CaptureStderr();
    // The device opens in spite of the bad file, and the complaint goes to standard error. The
    // capture covers this one command, so the text has to come from the open.
    EXPECT_EQ(mcitest::send(*mci, "open cdaudio"), (Reply{0, ""}));
    std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find(disc.path()), std::string::npos) << said;
    EXPECT_NE(said.find("line 3"), std::string::npos) << said;
    EXPECT_NE(said.find("three minutes"), std::string::npos) << said;
    EXPECT_EQ(mcitest::send(*mci, "status cdaudio mode"), (Reply{0, "not ready"}));
    // Here the unreadable disc differs from an empty drive, where media present is "false": a disc
    // is in the drive, but nothing can be read from it.
    EXPECT_EQ(mcitest::send(*mci, "status cdaudio media present"), (Reply{0, "true"}));
    EXPECT_EQ(mcitest::send(*mci, "status cdaudio number of tracks"), (Reply{err::kNoDisc, ""}));
    EXPECT_EQ(mcitest::send(*mci, "status cdaudio length"), (Reply{err::kNoDisc, ""}));

    // Mending the file and changing the disc makes it readable.
    mcitest::send(*mci, "set cdaudio door open");
    // The file is mended while the door is open, because closing the door is what reads it. The
    // device needs no reopening.
    disc.write("01:00\n02:00\n");
    mcitest::send(*mci, "set cdaudio door closed");
    EXPECT_EQ(mcitest::send(*mci, "status cdaudio number of tracks"), (Reply{0, "2"}));
}

TEST(CdAudioDemoDisc, HasTwelveTracksSummingToTheDiscLength) {
    // "virtual" without a path selects a built-in disc, so no file is needed.
    auto mci = platform::mci::openCdAudio("virtual", 1.0, nullptr,
                                          std::make_shared<platform::mci::ManualClock>());
    // The length leaves out the two seconds before track 1, while the position at the end counts
    // them: 51:30:02 and 51:32:02. Opening and closing the door brings the same disc back.
    const Exchange table[] = {
        {"open cdaudio", 0, ""},
        {"status cdaudio number of tracks", 0, "12"},
        {"status cdaudio length", 0, "51:30:02"},
        {"status cdaudio position track 1", 0, "00:02:00"},
        {"status cdaudio length track 12", 0, "07:18:51"},
        {"seek cdaudio to end", 0, ""},
        {"status cdaudio position", 0, "51:32:02"},
        {"set cdaudio door open", 0, ""},
        {"set cdaudio door closed", 0, ""},
        {"status cdaudio number of tracks", 0, "12"},
    };
    for (const auto& e : table) {
        EXPECT_EQ(mcitest::send(*mci, e.command), (Reply{e.code, e.reply})) << e.command;
    }
}

TEST_F(CdAudio, CutsTheReplyToTheBufferAndNeverWritesPastIt) {
    char buf[8];
    // The filling makes it visible which bytes a call has written.
    std::memset(buf, 'x', sizeof buf);
    // The given length includes the terminating zero, so 4 leaves room for three characters of
    // "03:30:15". buf[4] is the first byte outside and must still hold its 'x'. A cut reply is not
    // an error; the call returns 0.
    EXPECT_EQ(mci->mciSendStringA("status cdaudio length", buf, 4, 0), 0u);
    EXPECT_STREQ(buf, "03:");
    EXPECT_EQ(buf[4], 'x');
    // With room for one byte only the terminating zero fits, so the reply is an empty string.
    EXPECT_EQ(mci->mciSendStringA("status cdaudio length", buf, 1, 0), 0u);
    EXPECT_STREQ(buf, "");
    std::memset(buf, 'x', sizeof buf);
    // A length of 0 leaves no room even for the terminating zero, so the first byte must stay as
    // it was, and the command still succeeds.
    EXPECT_EQ(mci->mciSendStringA("status cdaudio length", buf, 0, 0), 0u);
    EXPECT_EQ(buf[0], 'x');
}

TEST(CdAudioTrace, WritesEveryCallAsSentWithItsCodeAndReply) {
    TempFile disc, trace("trace.txt");
    disc.write(kDisc);
    // The service gets a pointer to the trace, so the trace is declared first and is destroyed
    // after the service.
    platform::Trace t(trace.path());
    auto mci = platform::mci::openCdAudio("virtual:" + disc.path(), 1.0, &t,
                                          std::make_shared<platform::mci::ManualClock>());
    // Three bytes hold two characters and the terminating zero, so that the trace of a cut reply
    // can be checked.
    char small[3];
    mci->mciSendStringA("open cdaudio", nullptr, 0, 0);
    mcitest::send(*mci, "stop cdaudio ");
    mcitest::send(*mci, "status cdaudio  number of tracks");
    mcitest::send(*mci, "status cdaudio length track 9");
    mci->mciSendStringA("status cdaudio length", small, sizeof small, 0);
    // The file is read while the trace object still exists, so its lines must reach the file
    // without waiting for the object's end.
    std::ifstream in(trace.path());
    std::vector<std::vector<std::string>> lines;
    for (std::string l; std::getline(in, l);)
        lines.push_back(platform::splitFields(l));
    // Each line has four fields: the source, the command, the code and the reply. The command is
    // kept exactly as sent, with its trailing or doubled blanks. The reply is the one the caller
    // received, so the last line has "03" and not the full 03:30:15.
    const std::vector<std::vector<std::string>> expected = {
        {"mci", "open cdaudio", "0", ""},
        {"mci", "stop cdaudio ", "0", ""},
        {"mci", "status cdaudio  number of tracks", "0", "3"},
        {"mci", "status cdaudio length track 9", "283", ""},
        {"mci", "status cdaudio length", "0", "03"},
    };
    EXPECT_EQ(lines, expected);
}

TEST(CdAudioErrors, EveryCodeHasItsOwnSentenceAndUnknownCodesAGenericOne) {
    // Error texts can be asked for without opening the device first.
    auto mci = platform::mci::openCdAudio("virtual", 1.0, nullptr, nullptr);
    // The length must not exceed 256, the size of buf. The helper also checks that the call
    // reports success, which it does even for unknown codes.
    auto text = [&](uint32_t code, uint32_t length = 256) {
        char buf[256];
        std::memset(buf, 'x', sizeof buf);
        EXPECT_TRUE(mci->mciGetErrorStringA(code, buf, length));
        return std::string(buf);
    };
    // 9999 serves as an unknown code. Code 1 below must give the same generic text.
    const std::string generic = text(9999);
    EXPECT_FALSE(generic.empty());
    EXPECT_EQ(text(1), generic);
    const uint32_t codes[] = {err::kDeviceNotOpen,   err::kUnknownKeyword, err::kUnknownCommand,
                              err::kDriveError,      err::kUnknownDevice,  err::kAlreadyOpen,
                              err::kCannotOpenDrive, err::kEmptyCommand,   err::kMissingValue,
                              err::kNoDisc,          err::kBadPosition,    err::kBadTrack,
                              err::kBadTimeFormat,   err::kNoDrive};
    // The set starts with the generic text and the text for code 0, so a listed code that falls
    // back on either of them is caught as a duplicate, just like two codes sharing one sentence.
    std::set<std::string> seen = {generic, text(0)};
    for (uint32_t code : codes) {
        std::string s = text(code);
        EXPECT_TRUE(seen.insert(s).second) << code << ": " << s;
        EXPECT_EQ(s.back(), '.') << code;
    }
    // A length of 6 holds five characters and the terminating zero, so the sentence is cut after
    // "There".
    EXPECT_EQ(text(err::kNoDisc, 6), "There");
    char one[1] = {'x'};
    EXPECT_TRUE(mci->mciGetErrorStringA(err::kNoDisc, one, 1));
    EXPECT_EQ(one[0], '\0');
    // This call returns false for a null buffer or a length of 0, unlike mciSendStringA, which
    // accepts both and simply writes nothing.
    EXPECT_FALSE(mci->mciGetErrorStringA(err::kNoDisc, nullptr, 256));
    EXPECT_FALSE(mci->mciGetErrorStringA(err::kNoDisc, one, 0));
}

// The environment picks the drive; a device node that is not there fails to
// open with a sentence naming it, and never falls back to the virtual drive.
class CdAudioEnvironment : public ::testing::Test {
  protected:
    // Environment variables belong to the whole process. Left set, they would decide the drive and
    // the speed for later tests that read the environment. This runs even when an assertion has
    // ended the test early.
    void TearDown() override {
        unsetenv("MCI_CDAUDIO_DEVICE");
        unsetenv("MCI_CDAUDIO_SPEED");
    }
};

TEST_F(CdAudioEnvironment, MissingDeviceNodeFailsToOpenWithAClearText) {
    setenv("MCI_CDAUDIO_DEVICE", "/nonexistent/pw-cdrom", 1);
    // A service object is returned even though the node does not exist; the failure appears only
    // when "open cdaudio" is sent.
    auto mci = platform::mci::openCdAudioFromEnvironment(nullptr);
    Reply r = mcitest::send(*mci, "open cdaudio");
    EXPECT_EQ(r, (Reply{err::kNoDrive, ""}));
    char buf[256];
    // The text is asked of the same service that refused the open, because it names the path that
    // was tried and the variable it came from, which the code alone cannot tell.
    ASSERT_TRUE(mci->mciGetErrorStringA(r.code, buf, sizeof buf));
    EXPECT_NE(std::string(buf).find("/nonexistent/pw-cdrom"), std::string::npos) << buf;
    EXPECT_NE(std::string(buf).find("MCI_CDAUDIO_DEVICE"), std::string::npos) << buf;
    // After the failed open the device counts as not open, so the mode request is refused and not
    // answered by a virtual drive.
    EXPECT_EQ(mcitest::send(*mci, "status cdaudio mode"), (Reply{err::kDeviceNotOpen, ""}));
}

TEST_F(CdAudioEnvironment, AFileThatIsNotADriveFailsToOpen) {
    TempFile notADrive;
    notADrive.write("plain file");
    // Without the "virtual:" prefix the path is taken as a real drive, and the file's contents are
    // not read as a disc list. As the path exists, the code differs from that of a missing node.
    auto mci = platform::mci::openCdAudio(notADrive.path(), 1.0, nullptr, nullptr);
    Reply r = mcitest::send(*mci, "open cdaudio");
    EXPECT_EQ(r, (Reply{err::kCannotOpenDrive, ""}));
    char buf[256];
    ASSERT_TRUE(mci->mciGetErrorStringA(r.code, buf, sizeof buf));
    EXPECT_NE(std::string(buf).find(notADrive.path() + " is not a CD drive"), std::string::npos)
        << buf;
}

TEST_F(CdAudioEnvironment, VirtualDiscFileAndBadSpeedNote) {
    TempFile disc;
    disc.write("02:00\n03:00\n");
    // setenv copies the text, so the temporary string may end with this statement.
    setenv("MCI_CDAUDIO_DEVICE", ("virtual:" + disc.path()).c_str(), 1);
    setenv("MCI_CDAUDIO_SPEED", "fast", 1);
    ::testing::internal::CaptureStderr();
    // The note about the unusable speed must appear while the service is being made, since the
    // capture ends before "open cdaudio" is sent. The bad value does not keep the drive from
    // working.
    auto mci = platform::mci::openCdAudioFromEnvironment(nullptr);
    std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("MCI_CDAUDIO_SPEED"), std::string::npos) << said;
    EXPECT_NE(said.find("fast"), std::string::npos) << said;
    EXPECT_EQ(mcitest::send(*mci, "open cdaudio"), (Reply{0, ""}));
    EXPECT_EQ(mcitest::send(*mci, "status cdaudio number of tracks"), (Reply{0, "2"}));
    // The tracks of 2 and 3 minutes add up to 05:00:00, which shows that the file named in the
    // variable is the one in use.
    EXPECT_EQ(mcitest::send(*mci, "status cdaudio length"), (Reply{0, "05:00:00"}));
}

}  // namespace
