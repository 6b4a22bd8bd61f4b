/*
 * Checks how an unattended run shows its progress, first the pure text functions for the bar and
 * the rate, then the report that decides when to write. The report gets its output and its clock
 * as functions, so a test collects the text in a string and moves time by hand. On a terminal it
 * redraws one line in place, limited by time; elsewhere it writes whole lines, limited by how far
 * the work has come.
 */
#include "installer/unattended/Progress.h"

#include <gtest/gtest.h>

namespace u = installer::unattended;

namespace {

// Counts characters of UTF-8 text by skipping continuation bytes, those of the form 10xxxxxx: C3
// A9 counts as 1.
size_t columns(const std::string& s) {
    size_t n = 0;
    for (unsigned char c : s)
        n += (c & 0xC0) != 0x80;
    return n;
}

TEST(ProgressBar, FitsItsWidthAndShortensTheFileFromTheLeft) {
    const std::string file = "C:\\Program Files\\Plinkwell\\A very long folder name\\Plinkwell.exe";
    for (int width : {20, 40, 80, 200}) {
        const std::string line = u::renderBar(0.45, file, 1.5 * 1024 * 1024, width);
        // Strictly less: the last column stays free even at width 20.
        EXPECT_LT(columns(line), static_cast<size_t>(width)) << line;
        EXPECT_NE(line.find(" 45%"), std::string::npos) << line;
        // A narrow bar gives up parts: the rate is demanded from 40 columns on, the file's name
        // from 80.
        if (width >= 40) {
            EXPECT_NE(line.find("1.5 MB/s"), std::string::npos) << line;
        }
        if (width >= 80) {
            EXPECT_NE(line.find("Plinkwell.exe"), std::string::npos) << line;
        }
    }
    const std::string shortLine = u::renderBar(0.45, file, 10, 60);
    EXPECT_NE(shortLine.find("  ..."), std::string::npos) << shortLine;
    EXPECT_NE(shortLine.find("\\Plinkwell.exe  10 B/s"), std::string::npos) << shortLine;
    EXPECT_EQ(u::renderBar(1.0, "", -1, 40).find('>'), std::string::npos);
    EXPECT_NE(u::renderBar(1.0, "", -1, 40).find("100%"), std::string::npos);
    EXPECT_NE(u::renderBar(0.0, "", -1, 40).find("  0%"), std::string::npos);
    // UTF-8 names are cut at a character, never inside one.
    const std::string utf8 =
        u::renderBar(0.5, "C:\\" + std::string(40, 'x') + "\xc3\xa9.exe", -1, 40);
    EXPECT_NE(utf8.find("\xc3\xa9.exe"), std::string::npos) << utf8;
}

TEST(ProgressBar, Rates) {
    EXPECT_EQ(u::rateText(12), "12 B/s");
    EXPECT_EQ(u::rateText(640 * 1024), "640 KB/s");
    // 3.25 is exact in binary and lies midway between 3.2 and 3.3, and the tie goes to the even
    // digit.
    EXPECT_EQ(u::rateText(3.25 * 1024 * 1024), "3.2 MB/s");
}

// The report's functions hold a pointer to this object, so it must stay in place and outlive the
// report.
struct Recorder {
    std::string out;
    double now = 100;
    u::ProgressReport report(bool terminal) {
        return u::ProgressReport([this](const std::string& s) { out += s; }, terminal, 80,
                                 [this] { return now; });
    }
};

TEST(ProgressReport, TerminalRedrawsOneLineAtMostTenTimesASecond) {
    Recorder r;
    auto p = r.report(true);
    p.step("Copying files");
    p.file("C:\\X\\A.EXE");
    for (int i = 1; i <= 50; ++i) {
        // Fifty steps of 0.01 make half a second, far fewer redraws than calls.
        r.now += 0.01;
        p.progress(i / 100.0, i * 1000);
    }
    p.finish();
    EXPECT_EQ(r.out.rfind("setup: Copying files\n", 0), 0u) << r.out;
    // No line feed while the bar runs: it is redrawn in place.
    const std::string bar = r.out.substr(r.out.find('\n') + 1);
    // The one line feed is the last character, written when the bar is finished.
    EXPECT_EQ(bar.find('\n'), bar.size() - 1) << bar;
    size_t draws = 0;
    for (size_t at = bar.find('\r'); at != std::string::npos; at = bar.find('\r', at + 1))
        ++draws;
    // The file, about five redraws in the half second, and the last one.
    EXPECT_GE(draws, 3u);
    EXPECT_LE(draws, 8u);
    EXPECT_NE(bar.find("A.EXE"), std::string::npos);
    EXPECT_NE(bar.find(" 50%"), std::string::npos);
    // 1000 bytes each hundredth of a second is 100000 B/s, about 98 KB/s, hence this unit.
    EXPECT_NE(bar.find("KB/s"), std::string::npos) << bar;
}

TEST(ProgressReport, PlainLinesWithoutATerminal) {
    Recorder r;
    auto p = r.report(false);
    p.step("Copying files");
    p.file("C:\\X\\A.EXE");
    for (int i = 1; i <= 100; ++i)
        p.progress(i / 100.0, i);
    p.file("C:\\X\\B.DLL");
    p.finish();
    EXPECT_EQ(r.out.find('\r'), std::string::npos);
    EXPECT_EQ(r.out.find('\033'), std::string::npos);
    EXPECT_NE(r.out.find("setup: 0% C:\\X\\A.EXE\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("setup: 50%\n"), std::string::npos) << r.out;
    // The second file is announced at the fraction reached before it, already 100%.
    EXPECT_NE(r.out.find("setup: 100% C:\\X\\B.DLL\n"), std::string::npos) << r.out;
    size_t lines = 0;
    for (char c : r.out)
        lines += c == '\n';
    // One line for the step, one for the first file, ten for the progress in steps of 10%, and one
    // for the second file: 13 for a hundred calls. The clock stands still here, so time plays no
    // part.
    EXPECT_EQ(lines, 1u + 1u + 10u + 1u) << r.out;
}

}  // namespace
