// Error-corrected reads against a disc that misbehaves: the sound that
// reaches the output, sector by sector, against the image's own bytes, and the
// trace lines and counts the repairs and skips leave.
#include <gtest/gtest.h>

#include <cdio/cdio.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "platform/audio/AudioSink.h"
#include "platform/common/Trace.h"
#include "platform/mci/CdAudioService.h"
#include "platform/mci/DigitalCdDrive.h"
#include "platform/mci/FaultySectorSource.h"
#include "platform/mci/ImageSectorSource.h"
#include "platform/mci/Mci.h"
#include "platform/mci/MciError.h"
#include "platform/mci/ParanoiaSectorSource.h"
#include "tests/platform/mci/CdSession.h"
#include "tests/platform/mci/DiscImage.h"
#include "tests/platform/mci/RecordingSink.h"

namespace {

using mcitest::Reply;
using platform::mci::FaultySectorSource;
using platform::mci::ReadMode;
using namespace std::chrono_literals;

std::vector<uint8_t> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

using mcitest::RecordingSink;

// Tracks of 3, 4 and 2 seconds: they start at 00:02:00 (frame 150), 00:05:00
// (375) and 00:09:00 (675); the lead-out is at 00:11:00 (825).
const std::vector<uint32_t> kTracks = {225, 300, 150};

// An image behind a misbehaving source, read as mode says, played into sink.
class FaultyDisc {
  public:
    // dataTracks: 0-based tracks of kTracks that are data.
    FaultyDisc(ReadMode mode, std::shared_ptr<platform::audio::AudioSink> sink,
               const std::vector<size_t>& dataTracks = {})
        : file_("disc.cue") {
        dir_ = std::filesystem::path(file_.path()).parent_path().string();
        cue_ = dataTracks.empty() ? mcitest::writeDiscImage(dir_, "disc", kTracks)
                                  : mcitest::writeMixedDiscImage(dir_, "disc", kTracks, dataTracks);
        trace_ = platform::Trace(dir_ + "/trace.txt");
        faulty_ = std::make_shared<FaultySectorSource>(
            std::make_shared<platform::mci::ImageSectorSource>(cue_));
        platform::mci::ParanoiaSectorSource::Options o;
        o.mode = mode;
        o.outputName = sink->name();
        const std::string cue = cue_;
        auto source = std::make_shared<platform::mci::ParanoiaSectorSource>(
            faulty_, [cue] { return cdio_open_cue(cue.c_str()); }, o, &trace_);
        mci_ = platform::mci::makeCdAudioService(std::make_unique<platform::mci::DigitalCdDrive>(
                                                     source, std::move(sink), nullptr, &trace_),
                                                 &trace_);
        EXPECT_EQ(send("open cdaudio"), (Reply{0, ""}));
    }

    Reply send(const std::string& command) { return mcitest::send(*mci_, command); }
    // Waits (bounded) until play has ended by itself.
    void waitForStop() {
        for (int i = 0; i < 3000 && send("status cdaudio mode").text == "playing"; ++i)
            std::this_thread::sleep_for(5ms);
        ASSERT_NE(send("status cdaudio mode").text, "playing");
    }
    std::vector<uint8_t> disc(uint32_t from, uint32_t to) {
        auto b = readBytes(dir_ + "/disc.bin");
        return std::vector<uint8_t>(b.begin() + (from - 150) * mcitest::kSector,
                                    b.begin() + (to - 150) * mcitest::kSector);
    }
    std::string traceText() {
        auto b = readBytes(dir_ + "/trace.txt");
        return std::string(b.begin(), b.end());
    }
    FaultySectorSource& faults() { return *faulty_; }
    const std::string& dir() const { return dir_; }

  private:
    mcitest::TempFile file_;
    std::string dir_, cue_;
    platform::Trace trace_;
    std::shared_ptr<FaultySectorSource> faulty_;
    std::unique_ptr<platform::mci::MciService> mci_;
};

// The sectors of got that differ from want, as frame addresses from first.
std::set<uint32_t> differing(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want,
                             uint32_t first) {
    std::set<uint32_t> out;
    for (size_t s = 0; s * mcitest::kSector < std::max(got.size(), want.size()); ++s) {
        const size_t at = s * mcitest::kSector;
        if (at + mcitest::kSector > got.size() || at + mcitest::kSector > want.size() ||
            !std::equal(got.begin() + at, got.begin() + at + mcitest::kSector, want.begin() + at))
            out.insert(first + uint32_t(s));
    }
    return out;
}

bool silent(const std::vector<uint8_t>& got, uint32_t sector) {
    const size_t at = size_t(sector) * mcitest::kSector;
    return at + mcitest::kSector <= got.size() &&
           std::all_of(got.begin() + at, got.begin() + at + mcitest::kSector,
                       [](uint8_t b) { return b == 0; });
}

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Plays tracks 1 and 2 (00:02:00 to 00:09:00) through the misbehaving disc.
// Every sector must reach the output as the image has it, except the ones a
// case names as silence; nothing else may differ, and play reaches its end.
struct FaultCase {
    const char* name;
    ReadMode mode;
    std::function<void(FaultySectorSource&)> faults;
    std::set<uint32_t> silence;  // frame addresses heard as silence
    size_t repairedLines;        // "audio\trepaired" lines at least
    uint32_t from = 150;         // where play starts
};

TEST(ParanoiaRead, EverySectorArrivesAsOnTheDiscOrAsSilenceWhereItNeverReads) {
    const FaultCase cases[] = {
        {"clean disc", ReadMode::kParanoia, [](FaultySectorSource&) {}, {}, 0},
        {"jitter of 1 sample", ReadMode::kParanoia, [](auto& f) { f.jitter(1); }, {}, 1},
        {"jitter of 5 samples", ReadMode::kParanoia, [](auto& f) { f.jitter(5); }, {}, 1},
        {"jitter of 40 samples", ReadMode::kParanoia, [](auto& f) { f.jitter(40); }, {}, 1},
        {"jitter of 300 samples", ReadMode::kParanoia, [](auto& f) { f.jitter(300); }, {}, 1},
        {"jitter of 2 samples", ReadMode::kParanoia, [](auto& f) { f.jitter(2); }, {}, 1},
        {"jitter of 17 samples", ReadMode::kParanoia, [](auto& f) { f.jitter(17); }, {}, 1},
        {"jitter of 100 samples", ReadMode::kParanoia, [](auto& f) { f.jitter(100); }, {}, 1},
        {"jitter of 588 samples", ReadMode::kParanoia, [](auto& f) { f.jitter(588); }, {}, 1},
        {"jitter of 1000 samples", ReadMode::kParanoia, [](auto& f) { f.jitter(1000); }, {}, 1},
        {"jitter of 7 samples, from inside track 1",
         ReadMode::kParanoia,
         [](auto& f) { f.jitter(7); },
         {},
         1,
         262},
        {"jitter of 60 samples, from track 2",
         ReadMode::kParanoia,
         [](auto& f) { f.jitter(60); },
         {},
         1,
         375},
        {"a sector failing twice",
         ReadMode::kParanoia,
         [](auto& f) { f.failSector(300, 2); },
         {},
         1},
        {"garbage once", ReadMode::kParanoia, [](auto& f) { f.garbageOnce(500); }, {}, 1},
        {"a sector that never reads",
         ReadMode::kParanoia,
         [](auto& f) { f.failSector(400, -1); },
         {400},
         0},
        {"two dead sectors in two tracks",
         ReadMode::kParanoia,
         [](auto& f) {
             f.failSector(200, -1);
             f.failSector(600, -1);
         },
         {200, 600},
         0},
        {"fast: a sector failing twice",
         ReadMode::kFast,
         [](auto& f) { f.failSector(300, 2); },
         {},
         1},
        {"fast: a sector that never reads",
         ReadMode::kFast,
         [](auto& f) { f.failSector(400, -1); },
         {400},
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto sink = std::make_shared<RecordingSink>();
        FaultyDisc d(c.mode, sink);
        c.faults(d.faults());
        testing::internal::CaptureStderr();
        ASSERT_EQ(d.send("play cdaudio from " + mcitest::msfIndex(c.from) + " to 00:09:00"),
                  (Reply{0, ""}));
        d.waitForStop();
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_EQ(d.send("status cdaudio position"), (Reply{0, "00:09:00"}));
        const auto got = sink->got();
        ASSERT_EQ(got.size(), size_t(675 - c.from) * mcitest::kSector);
        EXPECT_EQ(differing(got, d.disc(c.from, 675), c.from), c.silence);
        for (uint32_t f : c.silence)
            EXPECT_TRUE(silent(got, f - c.from)) << "sector " << f;
        const std::string trace = d.traceText();
        EXPECT_EQ(count(trace, "audio\tskipped\t"), c.silence.size()) << trace;
        EXPECT_GE(count(trace, "audio\trepaired\t"), c.repairedLines) << trace;
        EXPECT_EQ(count(trace, "audio\terror"), 0u) << trace;
        for (uint32_t f : c.silence) {
            const unsigned track = f < 375 ? 1 : 2;
            EXPECT_NE(trace.find("audio\tskipped\tfake:\ttrack " + std::to_string(track) +
                                 ", sector " + mcitest::msfIndex(f) + "\n"),
                      std::string::npos)
                << trace;
            EXPECT_NE(errors.find("track " + std::to_string(track) + ": "), std::string::npos)
                << errors;
        }
        if (c.silence.size() == 1) {
            EXPECT_NE(errors.find(", 1 skipped (played as silence)"), std::string::npos) << errors;
        }
        if (c.repairedLines == 0 && c.silence.empty()) {
            EXPECT_EQ(errors, "");
        }
    }
}

// The checking library reads ahead of what plays; on a disc whose last track
// is data it never asks the drive for that track's sectors as sound (the
// image refuses such reads, which would stop play), and play ends exactly
// where the data begins.
TEST(ParanoiaRead, ReadingAheadNeverAsksForADataTrack) {
    auto sink = std::make_shared<RecordingSink>();
    FaultyDisc d(ReadMode::kParanoia, sink, {2});
    d.faults().jitter(5);
    testing::internal::CaptureStderr();
    ASSERT_EQ(d.send("play cdaudio"), (Reply{0, ""}));
    d.waitForStop();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(d.send("status cdaudio position"), (Reply{0, "00:09:00"}));
    EXPECT_EQ(sink->got(), d.disc(150, 675));
    EXPECT_EQ(d.faults().readsOf(675), 0u);
    EXPECT_EQ(d.faults().readsOf(700), 0u);
    EXPECT_EQ(d.traceText().find("audio\terror"), std::string::npos) << d.traceText();
}

TEST(ParanoiaRead, PlainReadsStopPlayAtASectorThatNeverReads) {
    auto sink = std::make_shared<RecordingSink>();
    FaultyDisc d(ReadMode::kPlain, sink);
    d.faults().failSector(400, -1);
    testing::internal::CaptureStderr();
    ASSERT_EQ(d.send("play cdaudio from 00:02:00 to 00:09:00"), (Reply{0, ""}));
    d.waitForStop();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(d.send("status cdaudio mode"), (Reply{0, "stopped"}));
    EXPECT_EQ(d.send("status cdaudio position"), (Reply{0, mcitest::msfIndex(400)}));
    const auto got = sink->got();
    EXPECT_EQ(got, d.disc(150, 400));
    const std::string trace = d.traceText();
    EXPECT_NE(trace.find("audio\terror\tfake:\treading the disc failed at frame 400"),
              std::string::npos)
        << trace;
    EXPECT_EQ(trace.find("audio\tskipped"), std::string::npos) << trace;
}

// A read that stalls for less than the read-ahead holds: the output, paced
// at real time, never runs dry, and the status requests answer while the read
// is still stalled, with the position moving on.
TEST(ParanoiaRead, AStallShorterThanTheBufferIsNeverHeardAndThePollGoesOn) {
    for (ReadMode mode : {ReadMode::kParanoia, ReadMode::kFast}) {
        SCOPED_TRACE(std::string(platform::mci::readModeName(mode)));
        mcitest::TempFile wav("out.wav");
        std::string why;
        platform::Trace sinkTrace(std::filesystem::path(wav.path()).parent_path().string() +
                                  "/sink.txt");
        std::shared_ptr<platform::audio::AudioSink> sink =
            platform::audio::openWavFileSink(wav.path(), 1.0, nullptr, &sinkTrace, &why);
        ASSERT_NE(sink, nullptr) << why;
        FaultyDisc d(mode, sink);
        // Sector 240 is read a little after a second of play has been read
        // ahead; the stall keeps it away for 600 ms, less than that second.
        d.faults().stallOnce(240, 600ms);
        ASSERT_EQ(d.send("play cdaudio from 00:02:00 to 00:05:00"), (Reply{0, ""}));
        for (int i = 0; i < 1000 && d.faults().readsOf(240) == 0; ++i)
            std::this_thread::sleep_for(5ms);
        ASSERT_GT(d.faults().readsOf(240), 0u);
        // The read of sector 240 is stalled now (it started just before).
        const std::string first = d.send("status cdaudio position").text;
        EXPECT_EQ(d.send("status cdaudio mode"), (Reply{0, "playing"}));
        std::string later = first;
        for (int i = 0; i < 400 && later == first; ++i) {
            std::this_thread::sleep_for(5ms);
            later = d.send("status cdaudio position").text;
        }
        EXPECT_NE(later, first) << "the position stood still during the stall";
        d.waitForStop();
        EXPECT_EQ(d.send("status cdaudio position"), (Reply{0, "00:05:00"}));
        const auto b =
            readBytes(std::filesystem::path(wav.path()).parent_path().string() + "/sink.txt");
        const std::string sinkLines(b.begin(), b.end());
        EXPECT_EQ(sinkLines.find("underrun"), std::string::npos) << sinkLines;
        const auto all = readBytes(wav.path());
        ASSERT_GE(all.size(), 44u);
        EXPECT_EQ(std::vector<uint8_t>(all.begin() + 44, all.end()), d.disc(150, 375));
    }
}

TEST(ParanoiaRead, ReadModesByName) {
    EXPECT_EQ(platform::mci::parseReadMode("paranoia"), ReadMode::kParanoia);
    EXPECT_EQ(platform::mci::parseReadMode("fast"), ReadMode::kFast);
    EXPECT_EQ(platform::mci::parseReadMode("plain"), ReadMode::kPlain);
    for (const char* bad : {"", "Paranoia", "full", "plain "})
        EXPECT_EQ(platform::mci::parseReadMode(bad), std::nullopt) << bad;
}

}  // namespace
