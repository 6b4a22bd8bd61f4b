// Mixed-mode disc images (a data track first, last or between audio tracks):
// the table of contents counts every track, no byte of a data track ever
// reaches the output, and the player's command strings pass over it.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/audio/AudioSink.h"
#include "platform/mci/CdAudioService.h"
#include "platform/mci/DigitalCdDrive.h"
#include "platform/mci/ImageSectorSource.h"
#include "platform/mci/Mci.h"
#include "platform/mci/MciError.h"
#include "tests/platform/mci/CdSession.h"
#include "tests/platform/mci/DiscImage.h"
#include "tests/platform/mci/RecordingSink.h"

namespace {

using mcitest::Reply;
using namespace std::chrono_literals;

using mcitest::RecordingSink;

struct Layout {
    const char* name;
    std::vector<uint32_t> sectors;
    std::vector<size_t> data;  // 0-based
    // What the player's strings lead to, as frame ranges heard (from, to).
    std::pair<uint32_t, uint32_t> fromStart;  // stop, seek to start, play
    uint32_t randomPickOfData;                // where a pick of the data track stands
};

// Tracks of 100, 225 and 150 sectors in some order; the disc starts at 150.
const Layout kLayouts[] = {
    // data 150-250, audio 250-475, 475-625
    {"data first", {100, 225, 150}, {0}, {250, 625}, 250},
    // audio 150-375, 375-525, data 525-625
    {"data last", {225, 150, 100}, {2}, {150, 525}, 625},
    // audio 150-375, data 375-475, audio 475-625
    {"data between", {225, 100, 150}, {1}, {150, 375}, 475},
};

class MixedDisc {
  public:
    explicit MixedDisc(const Layout& l) : file_("disc.cue") {
        dir_ = std::filesystem::path(file_.path()).parent_path().string();
        cue_ = mcitest::writeMixedDiscImage(dir_, "disc", l.sectors, l.data);
        bin_ = readAll(dir_ + "/disc.bin");
        mci_ = platform::mci::makeCdAudioService(
            std::make_unique<platform::mci::DigitalCdDrive>(
                std::make_shared<platform::mci::ImageSectorSource>(cue_), sink_, nullptr, nullptr),
            nullptr);
    }
    static std::vector<uint8_t> readAll(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    Reply send(const std::string& c) { return mcitest::send(*mci_, c); }
    void waitForStop() {
        for (int i = 0; i < 2000 && send("status cdaudio mode").text == "playing"; ++i)
            std::this_thread::sleep_for(5ms);
        ASSERT_NE(send("status cdaudio mode").text, "playing");
    }
    std::vector<uint8_t> disc(uint32_t from, uint32_t to) const {
        return std::vector<uint8_t>(bin_.begin() + (from - 150) * mcitest::kSector,
                                    bin_.begin() + (to - 150) * mcitest::kSector);
    }
    // JumpToTrack's strings.
    void jumpTo(unsigned n) {
        send("stop cdaudio ");
        const std::string p = send("status cdaudio position track  " + std::to_string(n)).text;
        send("seek cdaudio to " + p);
        send("play cdaudio");
    }
    std::shared_ptr<RecordingSink> sink_ = std::make_shared<RecordingSink>();

  private:
    mcitest::TempFile file_;
    std::string dir_, cue_;
    std::vector<uint8_t> bin_;
    std::unique_ptr<platform::mci::MciService> mci_;
};

TEST(MixedModeDisc, TheTableCountsTheDataTrackAndNoneOfItsBytesIsHeard) {
    for (const Layout& l : kLayouts) {
        SCOPED_TRACE(l.name);
        MixedDisc d(l);
        ASSERT_EQ(d.send("open cdaudio"), (Reply{0, ""}));
        // The data track counts in the disc's number of tracks and length
        // (and so in its identity), and has a position and length as any.
        EXPECT_EQ(d.send("status cdaudio number of tracks"), (Reply{0, "3"}));
        EXPECT_EQ(d.send("status cdaudio length"), (Reply{0, "00:06:25"}));
        const size_t dt = l.data.front() + 1;
        EXPECT_EQ(d.send("status cdaudio length track  " + std::to_string(dt)).text,
                  mcitest::msfIndex(100));
        for (size_t t = 1; t <= 3; ++t)
            EXPECT_EQ(d.send("status cdaudio type track " + std::to_string(t)).text,
                      t == dt ? "other" : "audio");

        // Play From Start.
        d.send("stop cdaudio");
        d.send("seek cdaudio to start");
        ASSERT_EQ(d.send("play cdaudio"), (Reply{0, ""}));
        d.waitForStop();
        auto heard = d.sink_->take();
        EXPECT_FALSE(mcitest::holdsDataBytes(heard));
        EXPECT_EQ(heard, d.disc(l.fromStart.first, l.fromStart.second));
        EXPECT_EQ(d.send("status cdaudio position").text, mcitest::msfIndex(l.fromStart.second));

        // A play from the data track's start to its end (a random pick of it)
        // plays nothing and leaves the drive stopped for the next pick.
        const uint32_t dataStart = 150 + [&] {
            uint32_t at = 0;
            for (size_t t = 0; t < l.data.front(); ++t)
                at += l.sectors[t];
            return at;
        }();
        const std::string from = mcitest::msfIndex(dataStart);
        const std::string pick =
            dt == 3 ? "play cdaudio from " + from
                    : "play cdaudio from " + from + " to " + mcitest::msfIndex(dataStart + 100);
        EXPECT_EQ(d.send(pick), (Reply{0, ""}));
        EXPECT_EQ(d.send("status cdaudio mode"), (Reply{0, "stopped"}));
        EXPECT_EQ(d.send("status cdaudio position").text, mcitest::msfIndex(l.randomPickOfData));

        // Sound the drive is asked for directly never comes from the data
        // track: a range over it is refused by the drive below the strings.
        d.waitForStop();
        EXPECT_TRUE(d.sink_->take().empty());
    }
}

// Next, Previous and a chosen song, as JumpToTrack sends them.
TEST(MixedModeDisc, JumpsPassOverTheDataTrack) {
    struct Step {
        unsigned playing;  // the track playing before the jump
        unsigned target;   // JumpToTrack's track
        const char* mode;  // afterwards
        unsigned track;    // the current track afterwards
    };
    struct Case {
        const Layout* layout;
        std::vector<Step> steps;
    } cases[] = {
        // data first: Previous from track 2 starts track 2 again.
        {&kLayouts[0], {{2, 3, "playing", 3}, {3, 2, "playing", 2}, {2, 1, "playing", 2}}},
        // data last: Next from track 2 has no sound to go to.
        {&kLayouts[1], {{1, 2, "playing", 2}, {2, 3, "stopped", 3}}},
        // data between: Next from 1 goes to 3, Previous from 3 goes to 1.
        {&kLayouts[2], {{1, 2, "playing", 3}, {3, 2, "playing", 1}, {1, 3, "playing", 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout->name);
        MixedDisc d(*c.layout);
        d.sink_->held = true;
        ASSERT_EQ(d.send("open cdaudio"), (Reply{0, ""}));
        for (const Step& s : c.steps) {
            SCOPED_TRACE("from " + std::to_string(s.playing) + " to " + std::to_string(s.target));
            const std::string p =
                d.send("status cdaudio position track " + std::to_string(s.playing)).text;
            ASSERT_EQ(d.send("play cdaudio from " + p), (Reply{0, ""}));
            d.jumpTo(s.target);
            EXPECT_EQ(d.send("status cdaudio mode").text, s.mode);
            EXPECT_EQ(d.send("status cdaudio current track").text, std::to_string(s.track));
        }
        d.sink_->held = false;
        d.waitForStop();
        EXPECT_FALSE(mcitest::holdsDataBytes(d.sink_->take()));
    }
}

TEST(MixedModeDisc, TheImageRefusesToReadDataSectorsAsSound) {
    mcitest::TempFile file("disc.cue");
    const std::string dir = std::filesystem::path(file.path()).parent_path().string();
    const std::string cue = mcitest::writeMixedDiscImage(dir, "disc", {30, 20}, {1});
    platform::mci::ImageSectorSource src(cue);
    ASSERT_EQ(src.open(), platform::mci::err::kNone);
    platform::mci::Toc toc;
    ASSERT_EQ(src.readToc(toc), platform::mci::err::kNone);
    EXPECT_EQ(toc.starts, (std::vector<uint32_t>{150, 180}));
    EXPECT_EQ(toc.leadOut, 200u);
    EXPECT_TRUE(toc.isAudio(1));
    EXPECT_FALSE(toc.isAudio(2));
    std::vector<uint8_t> buf(size_t(4) * mcitest::kSector);
    EXPECT_EQ(src.readAudio(176, 4, buf.data()), platform::mci::err::kNone);
    EXPECT_EQ(src.readAudio(178, 4, buf.data()), platform::mci::err::kBadPosition);
    EXPECT_EQ(src.readAudio(190, 1, buf.data()), platform::mci::err::kBadPosition);

    // A sheet of data tracks only is no disc to play.
    const std::string only = mcitest::writeMixedDiscImage(dir, "data", {30}, {0});
    platform::mci::ImageSectorSource none(only);
    EXPECT_EQ(none.open(), platform::mci::err::kCannotOpenDrive);
    EXPECT_NE(none.openFailure().find("has no audio track"), std::string::npos)
        << none.openFailure();
}

}  // namespace
