// The virtual disc file format and the speed setting.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/ChildProcess.h"

#include "platform/mci/VirtualCdDrive.h"

namespace {

using platform::mci::DiscFile;
using Kind = DiscFile::Kind;

// One row of the parser table. The problem text is looked up as a substring, so a row pins the
// part of the message that names the faulty line and leaves the rest of the wording free.
struct DiscCase {
    const char* text;
    Kind kind;
    std::vector<uint32_t> frames;  // readable discs: the track lengths
    const char* problem;           // unreadable discs: a piece of the message
};

// Lengths are minutes:seconds with an optional third field of frames, at 75 frames a second. So
// 00:30:15 is 30 * 75 + 15 = 2265 frames, and 100:00:74 is 6000 * 75 + 74 = 450074. Seconds stop
// at 59 and frames at 74, minutes may take three digits but not four, and a control character is
// shown as a question mark in the message.
TEST(DiscFile, ParsesTrackLengthsAndRejectsAnythingElse) {
    const DiscCase table[] = {
        {"01:00\n00:30:15\n", Kind::kReadable, {4500, 2265}, ""},
        {"# comment\n\n  03:20  \r\n\t# indented comment\n", Kind::kReadable, {15000}, ""},
        {"1:05", Kind::kReadable, {4875}, ""},
        {"100:00:74\n", Kind::kReadable, {450074}, ""},
        {"00:00\n", Kind::kReadable, {0}, ""},
        {"", Kind::kNoDisc, {}, ""},
        {"\n\n# nothing here\n", Kind::kNoDisc, {}, ""},
        {"01:60\n", Kind::kUnreadable, {}, "line 1 \"01:60\""},
        {"01:00\n01:00:75\n", Kind::kUnreadable, {}, "line 2 \"01:00:75\""},
        {"1:2:3:4", Kind::kUnreadable, {}, "line 1"},
        {"01:00\n\nabc", Kind::kUnreadable, {}, "line 3 \"abc\""},
        {"-1:00", Kind::kUnreadable, {}, "line 1"},
        {":30", Kind::kUnreadable, {}, "line 1"},
        {"01:", Kind::kUnreadable, {}, "line 1"},
        {"42", Kind::kUnreadable, {}, "line 1"},
        {"01:00 extra", Kind::kUnreadable, {}, "line 1"},
        {"1000:00", Kind::kUnreadable, {}, "line 1"},
        {"01:001", Kind::kUnreadable, {}, "line 1"},
        {"01:00\x01\n", Kind::kUnreadable, {}, "line 1 \"01:00?\""},
    };
    for (const auto& c : table) {
        DiscFile d = platform::mci::parseDiscText(c.text);
        EXPECT_EQ(d.kind, c.kind) << c.text;
        // Checked for the rejected rows too: a disc with one bad line must give no tracks at all,
        // not the good ones read before it.
        EXPECT_EQ(d.trackLengths, c.frames) << c.text;
        EXPECT_NE(d.problem.find(c.problem), std::string::npos) << c.text << ": " << d.problem;
    }
}

TEST(DiscFile, HoldsAtMostNinetyNineTracks) {
    std::string text;
    for (int i = 0; i < 99; ++i)
        text += "00:05\n";
    EXPECT_EQ(platform::mci::parseDiscText(text).trackLengths.size(), 99u);
    DiscFile d = platform::mci::parseDiscText(text + "# a comment is fine\n00:05\n");
    EXPECT_EQ(d.kind, Kind::kUnreadable);
    EXPECT_NE(d.problem.find("line 101"), std::string::npos) << d.problem;
}

TEST(DiscFile, ReadsFilesAndRefusesEndlessOnes) {
    // A missing file means an empty drive, not a damaged disc.
    EXPECT_EQ(platform::mci::readDiscFile("/nonexistent/disc.txt").kind, Kind::kNoDisc);
    DiscFile zero = platform::mci::readDiscFile("/dev/zero");
    EXPECT_EQ(zero.kind, Kind::kUnreadable);
    EXPECT_NE(zero.problem.find("not a regular file"), std::string::npos) << zero.problem;
}

// A folder holding a disc file, a FIFO, a file over the bound and a folder.
class DiscFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so the template has to be a
        // writable array.
        char t[] = "/tmp/pw-disc-XXXXXX";
        ASSERT_TRUE(mkdtemp(t));
        dir = t;
        write("disc.txt", "03:00\n04:00\n");
        // One byte over 1 MiB, and a single comment line: read in full it would count as no disc,
        // so only the size check can make it unreadable.
        write("big.txt", std::string((1 << 20) + 1, '#'));
        ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
        ASSERT_EQ(mkdir((dir + "/folder").c_str(), 0700), 0);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    void write(const std::string& name, const std::string& text) {
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before a test reads it.
        std::ofstream(dir + "/" + name, std::ios::binary) << text;
    }
    std::string dir;
};

TEST_F(DiscFolder, FifosDevicesAndHugeFilesAreUnreadableDiscsAndNeverWaitedOn) {
    // Run where a blocking open ends the child by its alarm instead of
    // hanging the test.
    const int rc = testsupport::inChild(20, [&] {
        // Expectations recorded in a child process would not reach the parent's test result, so
        // failures are counted here and returned as the child's result, with details on stderr.
        int bad = 0;
        const std::pair<std::string, const char*> table[] = {
            {dir + "/fifo", "it is not a regular file"},
            {dir + "/folder", "it is not a regular file"},
            {"/dev/zero", "it is not a regular file"},
            {dir + "/big.txt", "it is larger than 1 MiB"},
        };
        for (const auto& [path, problem] : table) {
            DiscFile d = platform::mci::readDiscFile(path);
            if (d.kind != Kind::kUnreadable || d.problem != problem) {
                std::fprintf(stderr, "%s: kind %d, problem \"%s\"\n", path.c_str(),
                             static_cast<int>(d.kind), d.problem.c_str());
                ++bad;
            }
        }
        // A disc swapped for a FIFO while the door is open: closing it reads
        // the FIFO without waiting, and the disc cannot be read.
        auto drive = platform::mci::VirtualCdDrive::withDiscFile(dir + "/disc.txt", 1.0, nullptr);
        drive->open();
        platform::mci::Toc toc;
        // readToc gives 0 on success. This first read proves that the disc was good before the
        // swap.
        bad += drive->readToc(toc) != 0;
        drive->openDoor();
        // The rename replaces disc.txt in one step and uses up the FIFO, so the table above, which
        // needs it under its old name, has to run first.
        std::filesystem::rename(dir + "/fifo", dir + "/disc.txt");
        drive->closeDoor();
        // The test is turned round here: success is now the failure.
        bad += drive->readToc(toc) == 0;
        return bad;
    });
    EXPECT_EQ(rc, 0) << (rc == 128 + SIGALRM ? "blocked on a special file" : "wrong results");
}

TEST(DiscFile, TocStartsTrackOneAfterTheLeadIn) {
    // Track one starts at frame 150, two seconds in, and each later start adds the length before
    // it: 150 + 4500 = 4650, then + 2265 = 6915, and the lead-out is 6915 + 9000 = 15915. The
    // length leaves out the first 150 frames. Positions before track one count as track 1, and the
    // lead-out itself as the last track.
    auto toc = platform::mci::tocFromLengths({4500, 2265, 9000});
    EXPECT_EQ(toc.starts, (std::vector<uint32_t>{150, 4650, 6915}));
    EXPECT_EQ(toc.leadOut, 15915u);
    EXPECT_EQ(toc.length(), 15765u);
    EXPECT_EQ(toc.trackAt(0), 1u);
    EXPECT_EQ(toc.trackAt(4649), 1u);
    EXPECT_EQ(toc.trackAt(4650), 2u);
    EXPECT_EQ(toc.trackAt(15915), 3u);
    EXPECT_TRUE(toc.valid());
}

// The whole text has to be a number apart from blanks around it, so 2x fails. 1e400 is too large
// for a double and is refused like inf.
TEST(Speed, AcceptsOnlyPositiveFiniteNumbers) {
    const std::pair<const char*, std::optional<double>> table[] = {
        {"1", 1.0},           {"2.5", 2.5},          {" 3 ", 3.0},          {"0.001", 0.001},
        {"0", std::nullopt},  {"-1", std::nullopt},  {"", std::nullopt},    {"fast", std::nullopt},
        {"2x", std::nullopt}, {"inf", std::nullopt}, {"nan", std::nullopt}, {"1e400", std::nullopt},
    };
    for (const auto& [text, want] : table) {
        EXPECT_EQ(platform::mci::parseSpeed(text), want) << text;
    }
}

}  // namespace
