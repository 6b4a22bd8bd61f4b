// Digital playback from disc images the tests make, into a WAV output paced
// by a manual clock: what reaches the output, and the modes and positions the
// command strings report meanwhile.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/audio/AuxAudio.h"
#include "platform/audio/OpenAuxAudio.h"
#include "platform/audio/StreamGain.h"
#include "platform/common/Trace.h"
#include "platform/mci/CdAudioService.h"
#include "platform/mci/DigitalCdDrive.h"
#include "platform/mci/ImageSectorSource.h"
#include "platform/mci/Mci.h"
#include "platform/mci/MciError.h"
#include "platform/mci/OpenCdAudio.h"
#include "tests/platform/mci/CdSession.h"
#include "tests/platform/mci/DiscImage.h"
#include "tests/platform/mci/RecordingSink.h"

namespace {

using mcitest::Reply;
namespace err = platform::mci::err;
using namespace std::chrono_literals;

// A file that cannot be opened gives an empty vector, not an error, so callers check the size
// before they index into it.
std::vector<uint8_t> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The bytes are put together one by one, so the result does not depend on the host's byte order.
// There is no bounds check: b must hold at least at + 4 bytes, which wavData() makes sure of by
// testing for the 44-byte header first.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}

// Tracks of 3, 4 and 2 seconds: they start at 00:02:00, 00:05:00 and
// 00:09:00; the lead-out is at 00:11:00.
const std::vector<uint32_t> kTracks = {225, 300, 150};
// Frame addresses count 75 to the second and the first track starts at 150, so this is 150 + 225 +
// 300 + 150 = 825, or 11 * 75.
constexpr uint32_t kLeadOut = 825;

// A cdaudio service playing a disc image, with the image, the WAV output and the trace together in
// one temporary folder. The service runs on its own threads but is paced by clock_, so sound moves
// on only as a test advances that clock. Tests then compare the WAV file's bytes with the image's
// bytes.
class ImagePlayer {
  public:
    // An empty output means a WAV file in the player's own folder, the one wavData() reads. Any
    // other string is handed on unchanged, which lets a test name an output that cannot be opened.
    explicit ImagePlayer(const std::vector<uint32_t>& tracks = kTracks,
                         const std::string& output = {})
        : file_("disc.cue") {
        dir_ = std::filesystem::path(file_.path()).parent_path().string();
        cue_ = mcitest::writeDiscImage(dir_, "disc", tracks);
        wav_ = dir_ + "/out.wav";
        // The trace has to be in place before openCdAudio below is given its address.
        trace_ = platform::Trace(dir_ + "/trace.txt");
        platform::mci::PlaybackOptions o;
        o.playback = "digital";
        o.output = output.empty() ? "file:" + wav_ : output;
        o.gain = gain_;
        o.digital = &digital_;
        mci_ = platform::mci::openCdAudio("image:" + cue_, 1.0, &trace_, clock_, o);
    }

    Reply send(const std::string& command) { return mcitest::send(*mci_, command); }
    std::string mode() { return send("status cdaudio mode").text; }
    // Turns "mm:ss:ff" into a frame address: "00:04:10" gives 0 * 4500 + 4 * 75 + 10 = 310. It
    // holds for the msf time format alone; after a switch to tmsf the first field is a track
    // number and the sum means nothing. An empty reply makes it throw.
    uint32_t position() {
        std::string p = send("status cdaudio position").text;
        return uint32_t(std::stoi(p.substr(0, 2)) * 4500 + std::stoi(p.substr(3, 2)) * 75 +
                        std::stoi(p.substr(6, 2)));
    }
    // Moves the clock on in steps until the mode is no longer "playing".
    void playOut() {
        // Each step moves the clock by 50 ms, which is 3.75 sectors, and then really sleeps so the
        // drive's threads can act on it. The step limit keeps a drive that never finishes from
        // hanging the test run.
        for (int i = 0; i < 20000 && mode() == "playing"; ++i) {
            clock_->advance(50ms);
            std::this_thread::sleep_for(1ms);
        }
        // A fatal assertion in a helper leaves just the helper; the calling test carries on with
        // its own checks.
        ASSERT_NE(mode(), "playing");
    }
    // Moves the clock on until frames sectors more have reached the output.
    void playFor(uint32_t frames) {
        // The target counts from what the file holds now, so calls add up over a stop or a pause.
        // More than frames sectors may arrive before the loop notices, so tests compare with "at
        // least" or work from the position. Running out of steps is not reported here.
        const size_t target = wavData().size() + size_t(frames) * mcitest::kSector;
        for (int i = 0; i < 20000 && wavData().size() < target; ++i) {
            clock_->advance(10ms);
            std::this_thread::sleep_for(1ms);
        }
    }
    // The samples the WAV file holds. Read while play goes on, the header is
    // whole but may count up to its last second less than the file holds.
    std::vector<uint8_t> wavData() {
        auto b = readBytes(wav_);
        if (b.size() < 44) {
            ADD_FAILURE() << "no WAV header";
            // The checks below read up to byte 43, so a shorter file has to end here.
            return {};
        }
        EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
        EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
        EXPECT_EQ(le32(b, 24), 44100u);
        const uint32_t data = le32(b, 40);
        // The RIFF size at offset 4 leaves out its own eight bytes: 44 - 8 = 36 bytes of header,
        // plus the samples.
        EXPECT_EQ(le32(b, 4), data + 36);
        EXPECT_LE(data, b.size() - 44);
        // The bound is 44100 * 4 = 176400 bytes for a second of 16-bit stereo, plus 16 sectors.
        // The subtraction is unsigned, so a header that counts more than the file holds wraps to a
        // huge number and fails here too.
        EXPECT_LE(b.size() - 44 - data, 44100u * 4 + 16 * mcitest::kSector)
            << "the header is at most a second (and a buffer) behind";
        // Everything after the header is returned, including samples the header does not count
        // yet. That is why playFor() can watch progress by this size.
        return std::vector<uint8_t>(b.begin() + 44, b.end());
    }
    // The same once play has stopped, paused or ended: the header counts it all.
    std::vector<uint8_t> wavDataCounted() {
        // The file is read here and again in wavData(), so the output must be at rest, or the two
        // readings could differ. A file without a whole header fails as well, since its size less
        // 44 wraps and cannot equal 0.
        auto b = readBytes(wav_);
        EXPECT_EQ(b.size() >= 44 ? le32(b, 40) : 0, b.size() - 44) << "the header is current";
        return wavData();
    }
    // The image's sectors [from, to), frame addresses.
    std::vector<uint8_t> disc(uint32_t from, uint32_t to) {
        // Frame 150 is the first byte of the image, so disc(310, 470) is its sectors 160 up to but
        // not including 320. The range must lie between 150 and the lead-out: the subtraction is
        // unsigned and nothing checks it.
        auto b = readBytes(dir_ + "/disc.bin");
        return std::vector<uint8_t>(b.begin() + (from - 150) * mcitest::kSector,
                                    b.begin() + (to - 150) * mcitest::kSector);
    }
    std::string traceText() {
        auto b = readBytes(dir_ + "/trace.txt");
        return std::string(b.begin(), b.end());
    }

    const std::string& dir() const { return dir_; }
    const std::string& cue() const { return cue_; }
    // The same gain object the playback options received, so a volume set through an aux device
    // built on it acts on this player's stream.
    std::shared_ptr<platform::audio::StreamGain> gain() const { return gain_; }
    bool digital() const { return digital_; }
    platform::mci::MciService& mci() { return *mci_; }

  private:
    mcitest::TempFile file_;
    std::string dir_, cue_, wav_;
    platform::Trace trace_;
    // Shared with the service, which reads the time from it, while playOut() and playFor() move
    // it.
    std::shared_ptr<platform::mci::ManualClock> clock_ =
        std::make_shared<platform::mci::ManualClock>();
    std::shared_ptr<platform::audio::StreamGain> gain_ =
        std::make_shared<platform::audio::StreamGain>();
    // openCdAudio writes its answer here through the pointer in the options: it stays false when
    // the output cannot be opened.
    bool digital_ = false;
    // Declared last so that it is destroyed first. The service was given pointers to trace_ and
    // digital_ and writes inside the folder that file_ removes.
    std::unique_ptr<platform::mci::MciService> mci_;
};

// The span runs from frame 310 to frame 470 and crosses 375, where track 2 starts. The end frame
// itself is not played: the file holds 160 sectors, while the position and the current track are
// those of frame 470.
TEST(ImageDrive, PlaysTheImageFromPToQByteForByteAndStopsAtQ) {
    ImagePlayer p;
    EXPECT_TRUE(p.digital());
    ASSERT_EQ(p.send("open cdaudio"), (Reply{0, ""}));
    EXPECT_EQ(p.send("status cdaudio number of tracks"), (Reply{0, "3"}));
    EXPECT_EQ(p.send("status cdaudio length"), (Reply{0, "00:09:00"}));
    EXPECT_EQ(p.send("status cdaudio position track 2"), (Reply{0, "00:05:00"}));
    EXPECT_EQ(p.mode(), "stopped");
    EXPECT_EQ(p.position(), 150u);

    // Across the boundary of tracks 1 and 2.
    ASSERT_EQ(p.send("play cdaudio from 00:04:10 to 00:06:20"), (Reply{0, ""}));
    EXPECT_EQ(p.mode(), "playing");
    p.playOut();
    EXPECT_EQ(p.mode(), "stopped");
    EXPECT_EQ(p.position(), 4u * 75 + 10 + 2 * 75 + 10);
    EXPECT_EQ(p.send("status cdaudio position"), (Reply{0, "00:06:20"}));
    EXPECT_EQ(p.send("status cdaudio current track"), (Reply{0, "2"}));
    EXPECT_TRUE(p.wavDataCounted() == p.disc(310, 470));
    EXPECT_NE(p.traceText().find("audio\topen\tfile:"), std::string::npos);
}

// Checks that no sector is dropped or repeated when play is broken off twice, once by stop and
// once by pause. The WAV file collects all three stretches one after another, so at the end it
// must equal a single unbroken run of the image.
TEST(ImageDrive, StopThenPlayGoesOnAtTheSameFrameAndPauseResumeLikewise) {
    ImagePlayer p;
    ASSERT_EQ(p.send("open cdaudio"), (Reply{0, ""}));
    ASSERT_EQ(p.send("play cdaudio from 00:02:00 to 00:04:00"), (Reply{0, ""}));
    p.playFor(20);
    ASSERT_EQ(p.send("stop cdaudio"), (Reply{0, ""}));
    EXPECT_EQ(p.mode(), "stopped");
    // The position is where the output got to, in whole sectors.
    const uint32_t stoppedAt = p.position();
    // Both sides come from the output: the bytes in the file divided by the sector size, counted
    // from frame 150. Sectors read ahead but not yet written must not show in the position.
    EXPECT_EQ(stoppedAt, 150 + p.wavDataCounted().size() / mcitest::kSector);
    EXPECT_GE(stoppedAt, 170u);
    // Time for a thread still running after the stop to move the position, which would show in the
    // next check.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(p.position(), stoppedAt);

    // Without "from", play starts at the current position, so the second stretch joins the first
    // without a gap.
    ASSERT_EQ(p.send("play cdaudio to 00:04:00"), (Reply{0, ""}));
    p.playFor(15);
    ASSERT_EQ(p.send("pause cdaudio"), (Reply{0, ""}));
    EXPECT_EQ(p.mode(), "paused");
    const uint32_t pausedAt = p.position();
    EXPECT_EQ(pausedAt, 150 + p.wavDataCounted().size() / mcitest::kSector);
    EXPECT_GT(pausedAt, stoppedAt);
    ASSERT_EQ(p.send("resume cdaudio"), (Reply{0, ""}));
    EXPECT_EQ(p.mode(), "playing");
    p.playOut();
    EXPECT_EQ(p.position(), 300u);
    // Nothing lost, nothing played twice.
    EXPECT_TRUE(p.wavDataCounted() == p.disc(150, 300));
}

// In tmsf format "from 3" means track 3, and without "to" play runs to the lead-out. Track 3
// starts at 675 and is 150 sectors long, so the final position reads track 3, two seconds in,
// which is the lead-out at 825.
TEST(ImageDrive, TheLastTrackPlaysToTheEndOfTheDisc) {
    ImagePlayer p;
    ASSERT_EQ(p.send("open cdaudio"), (Reply{0, ""}));
    ASSERT_EQ(p.send("set cdaudio time format tmsf"), (Reply{0, ""}));
    ASSERT_EQ(p.send("play cdaudio from 3"), (Reply{0, ""}));
    p.playOut();
    EXPECT_EQ(p.mode(), "stopped");
    EXPECT_EQ(p.send("status cdaudio current track"), (Reply{0, "3"}));
    EXPECT_EQ(p.send("status cdaudio position"), (Reply{0, "03:00:02:00"}));
    EXPECT_TRUE(p.wavDataCounted() == p.disc(675, kLeadOut));
    // Play at the end has nothing left to play.
    EXPECT_EQ(p.send("play cdaudio"), (Reply{0, ""}));
    EXPECT_EQ(p.mode(), "stopped");
}

TEST(ImageDrive, PositionsOffTheDiscGiveTheBadPositionError) {
    ImagePlayer p;
    ASSERT_EQ(p.send("open cdaudio"), (Reply{0, ""}));
    // This is frame 826, one past the lead-out. The lead-out itself, 825, is a valid place to seek
    // to, as the third command shows.
    EXPECT_EQ(p.send("seek cdaudio to 00:11:01").code, err::kBadPosition);
    // The start, frame 750, is on the disc; the end, 855, is what gets the command refused.
    EXPECT_EQ(p.send("play cdaudio from 00:10:00 to 00:11:30").code, err::kBadPosition);
    EXPECT_EQ(p.send("seek cdaudio to 00:11:00"), (Reply{0, ""}));
    EXPECT_EQ(p.position(), kLeadOut);
    EXPECT_EQ(p.mode(), "stopped");
}

TEST(ImageDrive, AStalledOutputHoldsThePositionStill) {
    ImagePlayer p;
    ASSERT_EQ(p.send("open cdaudio"), (Reply{0, ""}));
    ASSERT_EQ(p.send("play cdaudio from 00:03:00"), (Reply{0, ""}));
    // The clock does not move: the output takes its buffer's worth and no more.
    std::this_thread::sleep_for(150ms);
    // Play started at frame 225. With the clock at rest the output accepts a limited amount, less
    // than 75 sectors, and the position must stop with it although real time goes on and the mode
    // still says playing.
    const uint32_t held = p.position();
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(p.position(), held);
    EXPECT_EQ(p.mode(), "playing");
    EXPECT_LT(held, 225u + 75);
    EXPECT_EQ(held, 225 + p.wavData().size() / mcitest::kSector);
    p.playFor(30);
    // The file holds a write a moment before the drive has counted it.
    for (int i = 0; i < 1000 && p.position() < held + 30; ++i)
        std::this_thread::sleep_for(1ms);
    EXPECT_GE(p.position(), held + 30);
}

// The low 16 bits of the volume word are the level of the first channel in each stereo pair, the
// high 16 bits that of the second. 0x7FFF leaves samples unchanged and 0 silences them; the last
// word has levels above 32767, which amplify and so need the clamp.
TEST(ImageDrive, TheStreamVolumeScalesEachChannelByLevelOver32767) {
    struct Case {
        uint32_t word;
    };
    for (uint32_t word : {0x7FFF7FFFu, 0x00000000u, 0x00007FFFu, 0x40001234u, 0xFFFF8000u}) {
        SCOPED_TRACE(word);
        ImagePlayer p;
        auto aux = platform::audio::openAuxAudio("", nullptr, p.gain());
        // Set before play starts, so that the first sector is already scaled and all 40 can be
        // compared.
        ASSERT_EQ(aux->auxSetVolume(0, word), 0u);
        ASSERT_EQ(p.send("open cdaudio"), (Reply{0, ""}));
        ASSERT_EQ(p.send("play cdaudio from 00:05:00 to 00:05:40"), (Reply{0, ""}));
        p.playOut();
        const auto got = p.wavDataCounted();
        const auto src = p.disc(375, 415);
        ASSERT_EQ(got.size(), src.size());
        const int64_t levels[2] = {word & 0xFFFF, word >> 16};
        size_t wrong = 0;
        for (size_t i = 0; i + 1 < src.size(); i += 2) {
            const int64_t s = int16_t(src[i] | src[i + 1] << 8);
            // Division drops the fraction towards zero. With the word 0x40001234, a second-channel
            // sample of 1000 becomes 1000 * 16384 / 32767 = 500. At level 0xFFFF a sample of 20000
            // would reach 40000 and is held at 32767. The arithmetic is 64-bit so the product
            // cannot overflow.
            const int64_t want =
                std::clamp<int64_t>(s * levels[(i / 2) % 2] / 32767, -32768, 32767);
            // Mismatches are counted and checked once, since a failure message for each sample
            // would flood the log.
            wrong += int16_t(got[i] | got[i + 1] << 8) != want;
        }
        EXPECT_EQ(wrong, 0u);
    }
}

// The door is opened in the middle of play, which has to end it. The image is rewritten while the
// door is open, and the new contents must appear after closing: two tracks of 100 sectors, 200 in
// all, or 2 seconds and 50 frames.
TEST(ImageDrive, TheDoorReadsTheImageAgainWhenItCloses) {
    ImagePlayer p;
    ASSERT_EQ(p.send("open cdaudio"), (Reply{0, ""}));
    ASSERT_EQ(p.send("play cdaudio"), (Reply{0, ""}));
    ASSERT_EQ(p.send("set cdaudio door open"), (Reply{0, ""}));
    EXPECT_EQ(p.mode(), "open");
    EXPECT_EQ(p.send("status cdaudio number of tracks").code, err::kNoDisc);
    mcitest::writeDiscImage(p.dir(), "disc", {100, 100});
    ASSERT_EQ(p.send("set cdaudio door closed"), (Reply{0, ""}));
    EXPECT_EQ(p.mode(), "stopped");
    EXPECT_EQ(p.send("status cdaudio number of tracks"), (Reply{0, "2"}));
    EXPECT_EQ(p.send("status cdaudio length"), (Reply{0, "00:02:50"}));
}

// Each refusal tested here has the same code, so what went wrong can be told only from the text.
// The player is passed by reference because the text must come from the very service whose open
// failed.
std::string openFailureText(ImagePlayer& p) {
    uint32_t code = p.send("open cdaudio").code;
    EXPECT_EQ(code, err::kCannotOpenDrive);
    char text[512];
    p.mci().mciGetErrorStringA(code, text, sizeof text);
    return text;
}

// A failed output does not stop the service from being made. The failure surfaces at the open
// command, with the output's name in the error text.
TEST(ImageDrive, AnImageWithoutAnAudioOutputDoesNotOpen) {
    ImagePlayer p(kTracks, "file:/nonexistent-folder/out.wav");
    EXPECT_FALSE(p.digital());
    const std::string why = openFailureText(p);
    EXPECT_NE(why.find("audio output file:/nonexistent-folder/out.wav cannot be opened"),
              std::string::npos)
        << why;
}

// One player is used throughout while its files change underneath, so this also shows that every
// open command reads the sheet and the image afresh instead of remembering the last refusal.
TEST(ImageDrive, RefusedSheetsAndImagesSayWhy) {
    ImagePlayer p;
    // The stream is a temporary, closed at the end of the statement, so the sheet is fully on disk
    // before the open command reads it.
    std::ofstream(p.cue())
        << "FILE \"other.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";
    EXPECT_NE(openFailureText(p).find("it must be \"disc.bin\""), std::string::npos);

    // A file shorter than the sheet's tracks.
    std::ofstream(p.cue()) << mcitest::cueSheet("disc.bin", {825, 10});
    // The image still holds 225 + 300 + 150 = 675 sectors, too few for a track of 825.
    EXPECT_NE(openFailureText(p).find("shorter than its sheet says"), std::string::npos);

    // The sheet written next would fit the old image, which leaves the missing file as the one
    // reason to refuse.
    std::filesystem::remove(p.dir() + "/disc.bin");
    std::ofstream(p.cue()) << mcitest::cueSheet("disc.bin", {10});
    EXPECT_NE(openFailureText(p).find("disc.bin is missing"), std::string::npos);
}

// The check works on a path and the sheet's text, so none of these files need to exist. The
// playable cases show what is tolerated: keywords and the extension in either case, a name without
// quotes, CRLF line ends, a missing INDEX line, and raw 2352-byte data tracks next to audio.
TEST(CueSheet, OnlyOneBinaryFileNamedLikeTheSheetWithAudioAndRawDataTracks) {
    struct Case {
        const char* path;
        const char* sheet;
        const char* problem;  // a part of the reason; empty: playable
    } cases[] = {
        {"/d/a.cue", "FILE \"a.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", ""},
        {"/d/My Disc.CUE", "file \"My Disc.bin\" binary\r\n track 01 audio\r\n", ""},
        {"/d/a.cue", "FILE a.bin BINARY\nTRACK 01 AUDIO\n", ""},
        {"/d/a.cue", "FILE \"b.bin\" BINARY\nTRACK 01 AUDIO\n", "must be \"a.bin\""},
        {"/d/a.cue", "FILE \"sub/a.bin\" BINARY\nTRACK 01 AUDIO\n", "must be \"a.bin\""},
        {"/d/a.cue", "FILE \"a.bin\" BINARY\nTRACK 01 AUDIO\nFILE \"a.bin\" BINARY\n",
         "more than one file"},
        {"/d/a.cue", "FILE \"a.wav\" WAVE\nTRACK 01 AUDIO\n", "not of type BINARY"},
        {"/d/a.cue", "FILE \"a.bin\" BINARY\nTRACK 01 MODE1/2352\nTRACK 02 AUDIO\n", ""},
        {"/d/a.cue", "FILE \"a.bin\" BINARY\nTRACK 01 AUDIO\nTRACK 02 mode2/2352\n", ""},
        {"/d/a.cue", "FILE \"a.bin\" BINARY\nTRACK 01 MODE1/2048\n", "is of type MODE1/2048"},
        {"/d/a.cue", "FILE \"a.bin\" BINARY\nTRACK 01 AUDIO\nTRACK 02 MODE2/2336\n",
         "only AUDIO, MODE1/2352 and MODE2/2352"},
        {"/d/a.cue", "FILE \"a.bin\" BINARY\nTRACK 01\n", "has no type"},
        {"/d/a.cue", "REM nothing\n", "names no file"},
        {"/d/a.cue", "FILE \"a.bin\" BINARY\n", "no tracks"},
        {"/d/a.img", "FILE \"a.bin\" BINARY\nTRACK 01 AUDIO\n", "does not end in .cue"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sheet);
        const std::string got = platform::mci::cueSheetProblem(c.path, c.sheet);
        // Playable sheets need their own branch: searching any text for an empty string succeeds,
        // so find() would accept a sheet that was refused.
        if (*c.problem == '\0') {
            EXPECT_EQ(got, "");
        } else {
            EXPECT_NE(got.find(c.problem), std::string::npos) << got;
        }
    }
}

// Tracks of 30 and 20 sectors start at 150 and 180 and end at the lead-out, 200. The range checks
// come before the door is opened, because afterwards even a valid frame gives the no-disc error.
TEST(ImageSource, ReadsStayInsideTheTableOfContents) {
    mcitest::TempFile file("disc.cue");
    const std::string dir = std::filesystem::path(file.path()).parent_path().string();
    const std::string cue = mcitest::writeDiscImage(dir, "disc", {30, 20});
    platform::mci::ImageSectorSource src(cue);
    ASSERT_EQ(src.open(), err::kNone);
    platform::mci::Toc toc;
    ASSERT_EQ(src.readToc(toc), err::kNone);
    EXPECT_EQ(toc.starts, (std::vector<uint32_t>{150, 180}));
    EXPECT_EQ(toc.leadOut, 200u);
    EXPECT_NE(src.handle(), nullptr);

    std::vector<uint8_t> buf(2 * mcitest::kSector);
    EXPECT_EQ(src.readAudio(199, 1, buf.data()), err::kNone);
    auto want = mcitest::toneSectors({30, 20});
    // Frame 199 is the last sector on the disc, so it must match the last sector of the generated
    // tone.
    EXPECT_TRUE(
        std::equal(buf.begin(), buf.begin() + mcitest::kSector, want.end() - mcitest::kSector));
    // The start is valid but the read would cover frame 200, the lead-out. A range that is partly
    // outside is refused as a whole.
    EXPECT_EQ(src.readAudio(199, 2, buf.data()), err::kBadPosition);
    EXPECT_EQ(src.readAudio(200, 1, buf.data()), err::kBadPosition);
    EXPECT_EQ(src.readAudio(149, 1, buf.data()), err::kBadPosition);
    EXPECT_EQ(src.openDoor(), err::kNone);
    EXPECT_EQ(src.readAudio(150, 1, buf.data()), err::kNoDisc);
    EXPECT_EQ(src.handle(), nullptr);
}

// A disc whose reads hang until the test lets them go (or a watchdog does,
// which the test then counts as a failure).
class HangingSource : public platform::mci::SectorSource {
  public:
    uint32_t open() override { return 0; }
    void close() override {}
    std::string openFailure() const override { return {}; }
    uint32_t discState(platform::mci::DiscState& out) override {
        // The first flag says whether the door is open, as ButtonDoorSource below also fills it
        // in: here it is shut with a disc inside.
        out = {false, true, true};
        return 0;
    }
    uint32_t readToc(platform::mci::Toc& out) override {
        // One track from 150 to 1500, which is 00:20:00, so the play and seek targets used in the
        // test lie on the disc.
        out.starts = {150};
        out.leadOut = 1500;
        return 0;
    }
    // Announces itself before it blocks, so waitForRead() knows a thread is really inside a read.
    // Waiting on the condition gives up the mutex, which is how release() can get in. Once
    // released, later reads pass straight through, because the flag is never reset.
    uint32_t readAudio(uint32_t, uint32_t count, uint8_t* out) override {
        std::unique_lock<std::mutex> lk(m_);
        ++reads_;
        cv_.notify_all();
        cv_.wait(lk, [&] { return released_; });
        std::fill(out, out + size_t(count) * mcitest::kSector, uint8_t(0));
        return 0;
    }
    uint32_t openDoor() override { return 0; }
    uint32_t closeDoor() override { return 0; }
    bool waitForRead() {
        std::unique_lock<std::mutex> lk(m_);
        // The counter is the condition, so a read that began before this call is noticed too.
        // False after ten seconds means that no read ever started.
        return cv_.wait_for(lk, 10s, [&] { return reads_ > 0; });
    }
    void release() {
        std::lock_guard<std::mutex> lk(m_);
        released_ = true;
        cv_.notify_all();
    }
    bool released() {
        std::lock_guard<std::mutex> lk(m_);
        return released_;
    }

  private:
    std::mutex m_;
    std::condition_variable cv_;
    int reads_ = 0;
    bool released_ = false;
};

// Runs each kind of command, then close and the drive's destruction, while the reader is stuck
// inside readAudio(). If one of them waited for the read, it would block until the watchdog
// released it, and the flag would show that.
TEST(DigitalDrive, CommandsAndCloseNeverWaitForAReadInProgress) {
    mcitest::TempFile wav("out.wav");
    auto source = std::make_shared<HangingSource>();
    std::shared_ptr<platform::audio::AudioSink> sink =
        platform::audio::openWavFileSink(wav.path(), 1.0, nullptr, nullptr, nullptr);
    ASSERT_NE(sink, nullptr);
    auto mci = platform::mci::makeCdAudioService(
        std::make_unique<platform::mci::DigitalCdDrive>(source, sink, nullptr, nullptr), nullptr);
    ASSERT_EQ(mcitest::send(*mci, "open cdaudio"), (Reply{0, ""}));
    ASSERT_EQ(mcitest::send(*mci, "play cdaudio"), (Reply{0, ""}));
    // Without this the commands could run before the reader enters its read, and the test would
    // pass without proving anything.
    ASSERT_TRUE(source->waitForRead());

    // A plain bool is enough: the watchdog thread alone writes it, and the test reads it after
    // join().
    bool watchdogFired = false;
    std::thread watchdog([&] {
        // Allows about five seconds, and ends early once the test itself has released the read.
        for (int i = 0; i < 500 && !source->released(); ++i)
            std::this_thread::sleep_for(10ms);
        if (!source->released()) {
            watchdogFired = true;
            source->release();
        }
    });
    // Nothing was read yet: play stands at its start.
    EXPECT_EQ(mcitest::send(*mci, "status cdaudio mode"), (Reply{0, "playing"}));
    EXPECT_EQ(mcitest::send(*mci, "status cdaudio position"), (Reply{0, "00:02:00"}));
    EXPECT_EQ(mcitest::send(*mci, "pause cdaudio"), (Reply{0, ""}));
    EXPECT_EQ(mcitest::send(*mci, "status cdaudio mode"), (Reply{0, "paused"}));
    EXPECT_EQ(mcitest::send(*mci, "stop cdaudio"), (Reply{0, ""}));
    // Play and seek must take effect although the reader of the earlier play is still hanging; the
    // position reported next is the seek's target, with no trace of the old stretch.
    EXPECT_EQ(mcitest::send(*mci, "play cdaudio from 00:05:00"), (Reply{0, ""}));
    EXPECT_EQ(mcitest::send(*mci, "seek cdaudio to 00:03:00"), (Reply{0, ""}));
    EXPECT_EQ(mcitest::send(*mci, "status cdaudio position"), (Reply{0, "00:03:00"}));
    EXPECT_EQ(mcitest::send(*mci, "close cdaudio"), (Reply{0, ""}));
    // Destroys the service and its drive with the read still blocked. The release comes after this
    // line on purpose, so that the destruction is covered as well.
    mci.reset();
    source->release();
    watchdog.join();
    EXPECT_FALSE(watchdogFired) << "a command waited for the read";
    // The reader left inside its read ends once the read returns; the source
    // is still alive for it.
    for (int i = 0; i < 500 && source.use_count() > 1; ++i)
        std::this_thread::sleep_for(10ms);
    // The test's own reference is the last one left, so the abandoned reader has let go of the
    // source.
    EXPECT_EQ(source.use_count(), 1);
}

using mcitest::RecordingSink;

// A disc of 40 sectors (00:02:00 to 00:02:40) on which a read of several
// sectors at once fails whenever it covers frame 166, while each sector read
// alone succeeds (or hangs until released, with hangSingles). Every sample
// of a sector holds its frame address.
class PickySource : public HangingSource {
  public:
    explicit PickySource(bool hangSingles) : hangSingles_(hangSingles) {}
    uint32_t readToc(platform::mci::Toc& out) override {
        out.starts = {150};
        out.leadOut = 190;
        return 0;
    }
    // A refused read writes nothing to out. Starting at 160 with a count of 8 covers 160 to 167
    // and fails; the same read from 167 succeeds, and so does frame 166 alone.
    uint32_t readAudio(uint32_t frame, uint32_t count, uint8_t* out) override {
        if (count > 1 && frame <= 166 && 166 < frame + count)
            return err::kDriveError;
        // The base version blocks here and fills the buffer with zeros, which the pattern below
        // overwrites. It is the sole way into the base's read, so waitForRead() on this source
        // returns only when a single-sector read has begun.
        if (count == 1 && hangSingles_)
            HangingSource::readAudio(frame, count, out);
        for (uint32_t s = 0; s < count; ++s) {
            for (uint32_t i = 0; i < mcitest::kSector; i += 2) {
                // The highest frame is 189, which fits in the low byte. With a zero high byte each
                // sample is simply the frame number.
                out[size_t(s) * mcitest::kSector + i] = uint8_t(frame + s);
                out[size_t(s) * mcitest::kSector + i + 1] = 0;
            }
        }
        return 0;
    }

  private:
    bool hangSingles_;
};

// Play must reach the lead-out although the read covering frame 166 fails as a whole. The samples
// show that each sector arrived in its place, none skipped or replaced by silence, and the trace
// must hold no audio error, since in the end nothing was lost.
TEST(DigitalDrive, AReadThatFailsWholeButSucceedsSectorBySectorPlaysOn) {
    auto source = std::make_shared<PickySource>(false);
    auto sink = std::make_shared<RecordingSink>();
    mcitest::TempFile trace("trace.txt");
    platform::Trace tr(trace.path());
    auto mci = platform::mci::makeCdAudioService(
        std::make_unique<platform::mci::DigitalCdDrive>(source, sink, nullptr, &tr), &tr);
    ASSERT_EQ(mcitest::send(*mci, "open cdaudio"), (Reply{0, ""}));
    ASSERT_EQ(mcitest::send(*mci, "play cdaudio"), (Reply{0, ""}));
    for (int i = 0; i < 500 && mcitest::send(*mci, "status cdaudio mode").text == "playing"; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(mcitest::send(*mci, "status cdaudio mode"), (Reply{0, "stopped"}));
    EXPECT_EQ(mcitest::send(*mci, "status cdaudio position"), (Reply{0, "00:02:40"}));
    const auto got = sink->samples();
    // Forty sectors, with two bytes to a sample. An exact size also rules out sectors handed over
    // twice, once from the failed read and once from the single ones.
    ASSERT_EQ(got.size(), size_t(40) * mcitest::kSector / 2);
    for (uint32_t s = 0; s < 40; ++s)
        EXPECT_EQ(got[size_t(s) * mcitest::kSector / 2], int16_t(150 + s)) << "sector " << s;
    std::ifstream in(trace.path());
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text.find("audio\terror"), std::string::npos) << text;
}

TEST(DigitalDrive, CloseNeverWaitsForTheSectorBySectorReadsOfAFailedRead) {
    auto source = std::make_shared<PickySource>(true);
    auto sink = std::make_shared<RecordingSink>();
    auto mci = platform::mci::makeCdAudioService(
        std::make_unique<platform::mci::DigitalCdDrive>(source, sink, nullptr, nullptr), nullptr);
    ASSERT_EQ(mcitest::send(*mci, "open cdaudio"), (Reply{0, ""}));
    // 00:02:16 is frame 166 itself, so the first read of several sectors fails and the reader
    // falls back to single sectors, the first of which hangs.
    ASSERT_EQ(mcitest::send(*mci, "play cdaudio from 00:02:16"), (Reply{0, ""}));
    // Returns once the fallback is blocked in a single-sector read, the state in which close is to
    // be tried.
    ASSERT_TRUE(source->waitForRead());

    bool watchdogFired = false;
    std::thread watchdog([&] {
        for (int i = 0; i < 500 && !source->released(); ++i)
            std::this_thread::sleep_for(10ms);
        if (!source->released()) {
            watchdogFired = true;
            source->release();
        }
    });
    EXPECT_EQ(mcitest::send(*mci, "close cdaudio"), (Reply{0, ""}));
    mci.reset();
    source->release();
    watchdog.join();
    EXPECT_FALSE(watchdogFired) << "close waited for a read";
    for (int i = 0; i < 500 && source.use_count() > 1; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(source.use_count(), 1);
}

// A drive whose door the test opens and closes as a user at the drive would,
// with the button on the drive, changing the disc meanwhile.
class ButtonDoorSource : public platform::mci::SectorSource {
  public:
    uint32_t open() override { return 0; }
    void close() override {}
    std::string openFailure() const override { return {}; }
    uint32_t discState(platform::mci::DiscState& out) override {
        std::lock_guard<std::mutex> lk(m_);
        // The two other flags are the opposite of the door, so an open door also means no disc to
        // be found.
        out = {doorOpen_, !doorOpen_, !doorOpen_};
        return 0;
    }
    uint32_t readToc(platform::mci::Toc& out) override {
        std::lock_guard<std::mutex> lk(m_);
        if (doorOpen_)
            return err::kNoDisc;
        out.starts = {150};
        out.leadOut = leadOut_;
        return 0;
    }
    uint32_t readAudio(uint32_t, uint32_t count, uint8_t* out) override {
        std::fill(out, out + size_t(count) * mcitest::kSector, uint8_t(0));
        return 0;
    }
    // The door commands do nothing here: the door moves through setDoor() alone, behind the
    // service's back.
    uint32_t openDoor() override { return 0; }
    uint32_t closeDoor() override { return 0; }
    // Door and disc change under one lock, so no call can see the new door state together with the
    // old disc.
    void setDoor(bool open, uint32_t leadOut) {
        std::lock_guard<std::mutex> lk(m_);
        doorOpen_ = open;
        leadOut_ = leadOut;
    }

  private:
    std::mutex m_;
    bool doorOpen_ = false;
    uint32_t leadOut_ = 3000;
};

// The first disc runs to frame 3000 and the position is set to 1500. The new disc ends at 900, so
// a position kept over the change would lie off the disc; it has to go back to frame 150.
TEST(DigitalDrive, ADiscChangedAtTheDrivesOwnButtonStandsAtItsStart) {
    auto source = std::make_shared<ButtonDoorSource>();
    auto sink = std::make_shared<RecordingSink>();
    auto mci = platform::mci::makeCdAudioService(
        std::make_unique<platform::mci::DigitalCdDrive>(source, sink, nullptr, nullptr), nullptr);
    ASSERT_EQ(mcitest::send(*mci, "open cdaudio"), (Reply{0, ""}));
    ASSERT_EQ(mcitest::send(*mci, "seek cdaudio to 00:20:00"), (Reply{0, ""}));
    EXPECT_EQ(mcitest::send(*mci, "status cdaudio position"), (Reply{0, "00:20:00"}));
    source->setDoor(true, 0);
    // Asking for the mode here lets the service meet the open door before it is shut again.
    EXPECT_EQ(mcitest::send(*mci, "status cdaudio mode"), (Reply{0, "open"}));
    source->setDoor(false, 900);
    EXPECT_EQ(mcitest::send(*mci, "status cdaudio mode"), (Reply{0, "stopped"}));
    EXPECT_EQ(mcitest::send(*mci, "status cdaudio position"), (Reply{0, "00:02:00"}));
}

// An ALSA device with room for a buffer of frames, which plays only when the
// test says so: delay() is what it holds unplayed. It keeps the frames it
// took, the size of every write that took some, and whether two calls ever
// overlapped.
class BufferedPcm : public platform::audio::PcmDevice {
  public:
    // Kept apart from the device because the sink takes ownership of that, while the test has to
    // go on looking inside. It must outlive the sink.
    struct State {
        std::mutex m;
        size_t room = 0;  // the buffer, in frames
        size_t queued = 0;
        // The size asked for, not the part that was taken, which may be smaller.
        std::vector<size_t> asked;
        std::vector<int16_t> got;
        std::atomic<int> inCall{0};
        std::atomic<bool> overlapped{false};

        void play(size_t frames) {
            std::lock_guard<std::mutex> lk(m);
            // Capped at what is queued, as the unsigned count would otherwise wrap.
            queued -= std::min(frames, queued);
        }
        // Waits until the device has taken frames in all and holds full
        // frames unplayed (by default its whole buffer).
        bool waitFull(size_t frames, size_t full = 0) {
            // The total in got never shrinks, not even on drop(), so frames counts from the first
            // write of the test across stops and new plays. Two samples make a frame. The lock is
            // let go before each sleep, or the writer could not get in.
            for (int i = 0; i < 10000; ++i) {
                {
                    std::lock_guard<std::mutex> lk(m);
                    if (got.size() >= frames * 2 && queued == (full ? full : room))
                        return true;
                }
                std::this_thread::sleep_for(1ms);
            }
            return false;
        }
    };
    explicit BufferedPcm(State* s) : s_(s) {}

    int open(const std::string&) override { return 0; }
    long writei(const int16_t* samples, size_t frames) override {
        Call c(s_);
        std::lock_guard<std::mutex> lk(s_->m);
        // Takes what fits: with room for 30 sectors and 24 queued, a block of 8 is cut to 6. A
        // full buffer gives -EAGAIN and records nothing, so asked lists just the writes that moved
        // sound.
        const size_t n = std::min(frames, s_->room - s_->queued);
        if (n == 0)
            return -EAGAIN;
        s_->asked.push_back(frames);
        s_->got.insert(s_->got.end(), samples, samples + n * 2);
        s_->queued += n;
        return long(n);
    }
    int wait(int) override {
        Call c(s_);
        std::this_thread::sleep_for(1ms);
        return 0;
    }
    // The comma keeps the temporary Call alive until the end of the statement, so even these empty
    // calls are seen by the overlap check.
    int prepare() override { return Call(s_), 0; }
    int resume() override { return Call(s_), 0; }
    long delay() override {
        Call c(s_);
        std::lock_guard<std::mutex> lk(s_->m);
        return long(s_->queued);
    }
    int drop() override {
        Call c(s_);
        std::lock_guard<std::mutex> lk(s_->m);
        // Unplayed sound is forgotten by the device but stays in got, as a record of what was
        // handed over.
        s_->queued = 0;
        return 0;
    }
    void close() override {}

  private:
    // Counts a call for as long as it lives; finding the counter above zero on entry means another
    // call was still running. The methods create it before they take the mutex, since otherwise
    // the lock would put the calls in line and hide an overlap. open() and close() are not
    // counted.
    struct Call {
        explicit Call(State* s) : s_(s) {
            if (s_->inCall.fetch_add(1) != 0)
                s_->overlapped = true;
        }
        ~Call() { s_->inCall.fetch_sub(1); }
        State* s_;
    };
    State* s_;
};

// A disc image that counts the sectors read from it.
class CountingSource : public platform::mci::SectorSource {
  public:
    explicit CountingSource(const std::string& cue) : image_(cue) {}
    uint32_t open() override { return image_.open(); }
    void close() override { image_.close(); }
    std::string openFailure() const override { return image_.openFailure(); }
    uint32_t discState(platform::mci::DiscState& out) override { return image_.discState(out); }
    uint32_t readToc(platform::mci::Toc& out) override { return image_.readToc(out); }
    uint32_t readAudio(uint32_t frame, uint32_t count, uint8_t* out) override {
        uint32_t rc = image_.readAudio(frame, count, out);
        // Added after the image's read returns, so a count of 80 means 80 sectors have been read,
        // not merely asked for. It is atomic because the test polls it while the drive's thread
        // reads.
        read_ += count;
        return rc;
    }
    uint32_t openDoor() override { return image_.openDoor(); }
    uint32_t closeDoor() override { return image_.closeDoor(); }
    uint32_t read() const { return read_; }

  private:
    platform::mci::ImageSectorSource image_;
    std::atomic<uint32_t> read_{0};
};

// On ALSA the position is the sound heard: what was handed over less the
// device's delay, played out by the clock since the writer last asked. The
// sound goes over in blocks of eight sectors, a stop resumes from the sound
// heard, and play ends when its last sound has been heard.
TEST(DigitalDrive, OnAlsaThePositionIsTheSoundHeardAndTheSoundGoesOverInBlocks) {
    mcitest::TempFile file("disc.cue");
    const std::string dir = std::filesystem::path(file.path()).parent_path().string();
    const std::string cue = mcitest::writeDiscImage(dir, "disc", kTracks);
    const auto bin = readBytes(dir + "/disc.bin");
    // Here from counts sectors since the first write to the device, including those dropped later,
    // while disc below takes frame addresses. The samples are compared as raw bytes, which matches
    // the image on a little-endian host.
    auto sectors = [&](const std::vector<int16_t>& got, size_t from, size_t count) {
        return std::vector<uint8_t>(
            reinterpret_cast<const uint8_t*>(got.data()) + from * mcitest::kSector,
            reinterpret_cast<const uint8_t*>(got.data()) + (from + count) * mcitest::kSector);
    };
    auto disc = [&](uint32_t frame, size_t count) {
        return std::vector<uint8_t>(bin.begin() + (frame - 150) * mcitest::kSector,
                                    bin.begin() + (frame - 150 + count) * mcitest::kSector);
    };
    constexpr size_t kSectorFrames = 588;
    // The time n sectors take to play, rounded up to the nanosecond.
    auto sectorsOfTime = [](int64_t n) {
        // Rounding down would stop the clock just short of a sector's end, and the position would
        // come out one lower. One sector lasts 13333333.3 ns, so it becomes 13333334.
        return std::chrono::nanoseconds((n * 1'000'000'000 + 74) / 75);
    };
    // Declared before the sink and the service, whose device points at it, so it is destroyed
    // after them.
    BufferedPcm::State dev;  // no room until the read-ahead is full
    std::shared_ptr<platform::audio::AudioSink> sink = platform::audio::openPcmSink(
        std::make_unique<BufferedPcm>(&dev), "buffered", nullptr, nullptr);
    ASSERT_NE(sink, nullptr);
    auto clock = std::make_shared<platform::mci::ManualClock>();
    auto source = std::make_shared<CountingSource>(cue);
    auto drive = std::make_unique<platform::mci::DigitalCdDrive>(source, sink, nullptr, nullptr);
    // Has to happen before the drive is moved into the service, after which the test has no handle
    // on it.
    drive->useClock([clock] { return clock->now(); });
    auto mci = platform::mci::makeCdAudioService(std::move(drive), nullptr);
    ASSERT_EQ(mcitest::send(*mci, "open cdaudio"), (Reply{0, ""}));
    ASSERT_EQ(mcitest::send(*mci, "play cdaudio from 00:02:00 to 00:06:00"), (Reply{0, ""}));

    // The read-ahead (80 sectors) fills; then the device's buffer of 30
    // sectors does, and nothing of it is heard yet.
    for (int i = 0; i < 10000 && source->read() < 80; ++i)
        std::this_thread::sleep_for(1ms);
    // With no room the device takes nothing, so reading stops at exactly the read-ahead's size.
    ASSERT_EQ(source->read(), 80u);
    {
        std::lock_guard<std::mutex> lk(dev.m);
        dev.room = 30 * kSectorFrames;
    }
    ASSERT_TRUE(dev.waitFull(30 * kSectorFrames));
    EXPECT_EQ(mcitest::send(*mci, "status cdaudio position"), (Reply{0, "00:02:00"}));
    // The device plays on by the clock while the writer waits for room.
    clock->advance(sectorsOfTime(10));
    // The device has not been told to play, so its delay is unchanged; these ten sectors come from
    // the clock alone.
    EXPECT_EQ(mcitest::send(*mci, "status cdaudio position"), (Reply{0, "00:02:10"}));
    // It has played 16 sectors by the time the writer asks again.
    clock->advance(sectorsOfTime(6));
    // Matches the 10 + 6 sectors of clock time, so clock and device agree when the writer next
    // asks for the delay. It then refills the 16 free sectors: 46 handed over less 30 unplayed
    // puts the position at 16.
    dev.play(16 * kSectorFrames);
    ASSERT_TRUE(dev.waitFull(46 * kSectorFrames));
    EXPECT_EQ(mcitest::send(*mci, "status cdaudio position"), (Reply{0, "00:02:16"}));
    EXPECT_EQ(mcitest::send(*mci, "status cdaudio mode"), (Reply{0, "playing"}));
    {
        // Six writes make up the 46 sectors: 8 + 8 + 8 + 6 fill the buffer of 30, then 8 + 8 fill
        // the 16 played out. After the short write the next one asks for a full block again, not
        // for the missing two.
        std::lock_guard<std::mutex> lk(dev.m);
        // Blocks of eight sectors; the one that found room for six took six.
        EXPECT_EQ(dev.asked, std::vector<size_t>(6, 8 * kSectorFrames));
        EXPECT_TRUE(sectors(dev.got, 0, 46) == disc(150, 46));
    }

    // A stop throws away the unheard 30 sectors and stands at the sound heard;
    // play goes on from there.
    ASSERT_EQ(mcitest::send(*mci, "stop cdaudio"), (Reply{0, ""}));
    EXPECT_EQ(mcitest::send(*mci, "status cdaudio position"), (Reply{0, "00:02:16"}));
    ASSERT_EQ(mcitest::send(*mci, "play cdaudio to 00:06:00"), (Reply{0, ""}));
    ASSERT_TRUE(dev.waitFull(76 * kSectorFrames));
    EXPECT_EQ(mcitest::send(*mci, "status cdaudio position"), (Reply{0, "00:02:16"}));
    {
        std::lock_guard<std::mutex> lk(dev.m);
        // Frames 166 to 195 had been handed over before the stop but never heard, so they must be
        // sent a second time, following the first 46 sectors in the record.
        EXPECT_TRUE(sectors(dev.got, 46, 30) == disc(166, 30));
    }

    // Play ends when the device has played out its last sound, not when that
    // was handed over.
    ASSERT_EQ(mcitest::send(*mci, "play cdaudio from 00:03:00 to 00:03:10"), (Reply{0, ""}));
    // The new play again discards the 30 queued sectors and hands over ten: 76 + 10 = 86 in total.
    // The stretch is shorter than the buffer, so the queue is expected to hold 10 sectors, not the
    // full room.
    ASSERT_TRUE(dev.waitFull(86 * kSectorFrames, 10 * kSectorFrames));
    EXPECT_EQ(mcitest::send(*mci, "status cdaudio mode"), (Reply{0, "playing"}));
    EXPECT_EQ(mcitest::send(*mci, "status cdaudio position"), (Reply{0, "00:03:00"}));
    clock->advance(sectorsOfTime(4));
    EXPECT_EQ(mcitest::send(*mci, "status cdaudio position"), (Reply{0, "00:03:04"}));
    // With the four before, all ten sectors are now over by the clock. The test never calls
    // dev.play() here, so the end of play has to come from the clock and not from the device's
    // queue running empty.
    clock->advance(sectorsOfTime(6));
    for (int i = 0; i < 1000 && mcitest::send(*mci, "status cdaudio mode").text == "playing"; ++i)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(mcitest::send(*mci, "status cdaudio mode"), (Reply{0, "stopped"}));
    EXPECT_EQ(mcitest::send(*mci, "status cdaudio position"), (Reply{0, "00:03:10"}));
    {
        std::lock_guard<std::mutex> lk(dev.m);
        EXPECT_TRUE(sectors(dev.got, 76, 10) == disc(225, 10));
    }
    ASSERT_EQ(mcitest::send(*mci, "close cdaudio"), (Reply{0, ""}));
    // Checked after close, so that it covers the calls made by stops, new plays and the closing
    // itself.
    EXPECT_FALSE(dev.overlapped) << "the device was called from two threads at once";
}

}  // namespace
