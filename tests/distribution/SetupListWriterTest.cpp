// The setup list writer: each line's size, date and version come from the
// file on the disk; what a line cannot say is refused.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "distribution/SetupListWriter.h"
#include "tests/platform/version/PeBuilder.h"

namespace fs = std::filesystem;
using distribution::ManifestFile;

namespace {

// Checks the text the setup list writer produces against real files in a temporary directory. The
// helpers create files with chosen bytes, times and version numbers. One group of tests asks
// fileLine for single lines; another sends manifest text through parseManifest and then setupList,
// so a bad manifest can fail at either stage. The last test writes a finished list itself and runs
// the CMake split script on it as a child process. The directory is made anew for each test and
// removed afterwards.
class SetupListWriterTest : public ::testing::Test {
  protected:
    // Dates in the list are days of the local time zone, so the zone is set to UTC before each
    // test. This also undoes the EST5 setting that the first test leaves in the process
    // environment.
    void SetUp() override {
        // mkdtemp writes the final name over the six X characters, so the template has to be a
        // writable array and not a pointer to a literal.
        char tmpl[] = "/tmp/pw-test-disk-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        disk_ = tmpl;
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
    void TearDown() override { fs::remove_all(disk_); }

    // A file of bytes whose last change is the given Unix time.
    void file(const std::string& name, const std::string& bytes, time_t mtime) {
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file. The time must be set after that, since a later write would move it to now.
        std::ofstream(disk_ / name, std::ios::binary) << bytes;
        struct timespec t[2] = {{mtime, 0}, {mtime, 0}};
        // A failed ASSERT returns only from this helper; the calling test records the failure but
        // carries on.
        ASSERT_EQ(::utimensat(AT_FDCWD, (disk_ / name).c_str(), t, 0), 0);
    }
    // Writes a PE file with the four-part version a.b.c.d, dated 946684800, which is 2000-01-01
    // 00:00:00 UTC and so appears as 1/1/2000.
    void pe(const std::string& name, uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
        pwtest::VersionParams v;
        v.version[0] = a, v.version[1] = b, v.version[2] = c, v.version[3] = d;
        auto bytes = pwtest::versionPe(v);
        file(name, std::string(bytes.begin(), bytes.end()), 946684800);
    }

    fs::path disk_;
};

// 2024-02-29 23:59:59 UTC and 1999-12-31 00:00:00 UTC.
constexpr time_t kLeapNight = 1709251199, kNewYearsEve = 946598400;

TEST_F(SetupListWriterTest, LinesCarryTheFilesOwnSizeDateAndVersion) {
    file("Plinkwell.exe", std::string(1234, 'x'), kLeapNight);
    file("a,b.txt", "abc", kNewYearsEve);
    pe("PWICONS.DLL", 2, 5, 0, 17);
    std::string error;
    auto line = distribution::fileLine(
        disk_, {"Plinkwell.exe", "Plinkwell.exe", "$(AppPath)", "", false}, &error);
    // The date comes out without leading zeros, the size is the byte count, and the empty
    // registration and shared fields still keep their commas. With no version resource the line
    // ends at the size.
    ASSERT_TRUE(line) << error;
    EXPECT_EQ(*line, "1,,Plinkwell.exe,Plinkwell.exe,$(AppPath),,,2/29/2024,1234");
    // A name with a comma is quoted; shared and registration as given.
    line = distribution::fileLine(disk_, {"a,b.txt", "A B.TXT", "$(WinSysPath)", "X.REG", true},
                                  &error);
    ASSERT_TRUE(line) << error;
    EXPECT_EQ(*line, "1,,\"a,b.txt\",A B.TXT,$(WinSysPath),X.REG,$(Shared),12/31/1999,3");
    // A file with a version resource gets its file version.
    line = distribution::fileLine(disk_, {"PWICONS.DLL", "PWICONS.DLL", "$(WinSysPath)", "", true},
                                  &error);
    ASSERT_TRUE(line) << error;
    // The size of the built PE file depends on the builder, so the line is not compared whole:
    // only the shared mark with the date, and then the text from the last comma on, are checked.
    EXPECT_NE(line->find(",$(Shared),1/1/2000,"), std::string::npos) << *line;
    EXPECT_EQ(line->substr(line->rfind(',')), ",2.5.0.17");
    // The day is that of the local time zone.
    ::setenv("TZ", "EST5", 1);
    ::tzset();
    // In EST5, five hours behind UTC, midnight at the start of 31 December is still 19:00 on 30
    // December, so the same file now gets the earlier day.
    line = distribution::fileLine(disk_, {"a,b.txt", "a", "$(AppPath)", "", false}, &error);
    ASSERT_TRUE(line) << error;
    EXPECT_NE(line->find(",12/30/1999,"), std::string::npos) << *line;
}

TEST_F(SetupListWriterTest, WhatALineCannotSayIsRefused) {
    file("ok.txt", "x", kNewYearsEve);
    // The files with odd names really exist, so their cases must fail because of the name and not
    // because the file is missing.
    file("q\"uote.txt", "x", kNewYearsEve);
    file("a*b.txt", "x", kNewYearsEve);
    pe("BIG.DLL", 40000, 0, 0, 0);
    // Each case pairs one file entry with a fragment its error must contain. In the last one the
    // directory has 11 + 240 = 251 characters, within 254 by itself; it is the whole value, 278
    // characters with the names, date and size, that goes over the limit.
    struct Case {
        ManifestFile f;
        const char* why;
    } cases[] = {
        {{"missing.txt", "a", "$(AppPath)", "", false}, "no such file"},
        {{"q\"uote.txt", "a", "$(AppPath)", "", false}, "double quote"},
        {{"ok.txt", "\\\\server\\x", "$(AppPath)", "", false}, "network path"},
        {{"ok.txt", "a", "C:\\A,B", "", false}, "comma"},
        {{"BIG.DLL", "BIG.DLL", "$(WinSysPath)", "", false}, "above 32767"},
        // The installer takes a name with a wildcard or a control character
        // for an invalid line, and reads no more of a value than 254 characters.
        {{"a*b.txt", "a", "$(AppPath)", "", false}, "cannot hold"},
        {{"ok.txt", "WHAT?.TXT", "$(AppPath)", "", false}, "cannot hold"},
        {{"ok.txt", "a|b", "$(AppPath)", "", false}, "cannot hold"},
        {{"ok.txt", "a\tb", "$(AppPath)", "", false}, "cannot hold"},
        {{"ok.txt", "a", "$(AppPath)\\" + std::string(240, 'd'), "", false}, "254"},
    };
    for (const Case& c : cases) {
        // A fresh string for each case keeps a message from an earlier case from satisfying the
        // check.
        std::string error;
        EXPECT_FALSE(distribution::fileLine(disk_, c.f, &error)) << c.f.source;
        EXPECT_NE(error.find(c.why), std::string::npos) << c.f.source << ": " << error;
    }
    // A directory exists under the given name but is not a file that can be listed, so it is
    // refused too.
    fs::create_directory(disk_ / "folder");
    std::string error;
    EXPECT_FALSE(distribution::fileLine(disk_, {"folder", "a", "$(AppPath)", "", false}, &error));
}

TEST_F(SetupListWriterTest, ManifestToList) {
    file("Plinkwell.exe", "player", kNewYearsEve);
    file("README.TXT", "read me", kNewYearsEve);
    // File1 has blanks after its commas and File2 spells the shared mark in lower case; the list
    // must come out without the blanks and with $(Shared). The numbering stops at the missing
    // File3, so File4 is never looked for on the disk.
    const std::string manifest =
        "[Setup]\nTitle=Plinkwell\nAppExe=Plinkwell.exe\nDefaultDir=$(ProgramFiles)\\Plinkwell\n"
        "[Files]\nFile1=Plinkwell.exe, Plinkwell.exe, $(AppPath), ,\n"
        "File2=README.TXT,README.TXT,$(AppPath),,$(shared)\nFile4=ignored,after,a,gap,\n";
    std::string error;
    auto m = distribution::parseManifest(manifest, &error);
    ASSERT_TRUE(m) << error;
    auto list = distribution::setupList(disk_, *m, &error);
    ASSERT_TRUE(list) << error;
    EXPECT_EQ(*list,
              "; Made from the files of this disk when it was built.\n[Setup]\nTitle=Plinkwell\n"
              "AppExe=Plinkwell.exe\nDefaultDir=$(ProgramFiles)\\Plinkwell\n\n[Files]\n"
              "File1=1,,Plinkwell.exe,Plinkwell.exe,$(AppPath),,,12/31/1999,6\n"
              "File2=1,,README.TXT,README.TXT,$(AppPath),,$(Shared),12/31/1999,7\n");

    // Manifests that cannot make a list.
    struct Case {
        std::string text;
        const char* why;
    } cases[] = {
        {"[Setup]\nAppExe=a\nDefaultDir=b\n[Files]\nFile1=a,a,b,,\n", "no Title"},
        {"[Setup]\nTitle=T\nAppExe=a\nDefaultDir=b\n[Files]\n", "no File1"},
        {"[Setup]\nTitle=T\nAppExe=a\nDefaultDir=b\n[Files]\nFile1=a,a,b\n", "expected source"},
        {"[Setup]\nTitle=T\nAppExe=a\nDefaultDir=b\n[Files]\nFile1=a,a,b,,yes\n", "shared field"},
    };
    // parseManifest gets only the text, so these cases fail without the disk being read and need
    // no files named a or b.
    for (const Case& c : cases) {
        EXPECT_FALSE(distribution::parseManifest(c.text, &error)) << c.text;
        EXPECT_NE(error.find(c.why), std::string::npos) << error;
    }
    // Names outside ASCII: UTF-8 on the host, Windows-1252 in the list.
    file("Cr\xC3\xA8me.txt", "cream", kNewYearsEve);
    // The same accented name serves as AppExe, source and installed name. In the list the two
    // UTF-8 bytes C3 A8 must become the single byte E8, and C3 A9 in the title E9, while the file
    // is still found under its UTF-8 name.
    m = distribution::parseManifest(
        "[Setup]\nTitle=Caf\xC3\xA9\nAppExe=Cr\xC3\xA8me.txt\nDefaultDir=b\n"
        "[Files]\nFile1=Cr\xC3\xA8me.txt,Cr\xC3\xA8me.txt,b,,\n",
        &error);
    ASSERT_TRUE(m) << error;
    list = distribution::setupList(disk_, *m, &error);
    ASSERT_TRUE(list) << error;
    EXPECT_NE(list->find("Title=Caf\xE9\n"), std::string::npos) << *list;
    EXPECT_NE(list->find("File1=1,,Cr\xE8me.txt,Cr\xE8me.txt,b,,,12/31/1999,5\n"),
              std::string::npos)
        << *list;
    file("\xE6\x97\xA5.txt", "sun", kNewYearsEve);  // 日: no Windows-1252 name
    m = distribution::parseManifest(
        "[Setup]\nTitle=T\nAppExe=a.txt\nDefaultDir=b\n[Files]\nFile1=\xE6\x97\xA5.txt,a.txt,b,,\n",
        &error);
    // Parsing accepts the name; the conversion to Windows-1252 is what fails, and that happens in
    // setupList.
    ASSERT_TRUE(m) << error;
    EXPECT_FALSE(distribution::setupList(disk_, *m, &error));
    EXPECT_NE(error.find("Windows-1252"), std::string::npos) << error;

    // README.TXT is still on the disk from above, so the only thing wrong here is an AppExe that
    // no File line provides. That too is found by setupList, not by the parser.
    m = distribution::parseManifest(
        "[Setup]\nTitle=T\nAppExe=Other.exe\nDefaultDir=b\n[Files]\nFile1=README.TXT,README.TXT,b,,"
        "\n",
        &error);
    ASSERT_TRUE(m) << error;
    EXPECT_FALSE(distribution::setupList(disk_, *m, &error));
    EXPECT_NE(error.find("AppExe Other.exe"), std::string::npos) << error;
}

}  // namespace

// The disk split over two keeps every byte of the list but the disk numbers
// of the lines after File1, Windows-1252 letters and comments included.
TEST_F(SetupListWriterTest, TwoDiskSplitKeepsTheListAsWritten) {
    const std::string list =
        "; Made from the files of this disk when it was built.\n[Setup]\nTitle=Caf\xe9 "
        "Player\nAppExe=Plinkwell.exe\n\n[Files]\n"
        "File1=1,,Plinkwell.exe,Plinkwell.exe,$(AppPath),,,1/1/2000,6\n"
        "File2=1,,README.TXT,Lisez-moi \xe0 lire.TXT,$(AppPath),,,1/1/2000,7\n";
    // The list says 1/1/2000 while the files are dated 12/31/1999, so a script that rebuilt the
    // lines from the files, instead of copying them, would fail the comparison.
    file("SETUP.LST", list, kNewYearsEve);
    file("Plinkwell.exe", "player", kNewYearsEve);
    file("README.TXT", "read me", kNewYearsEve);
    file("INSTALL.EXE", "installer", kNewYearsEve);
    // The output lies inside the test directory, so TearDown removes it as well.
    const fs::path out = disk_ / "set";
    // These strings are named variables because args holds pointers into them, which must stay
    // valid until the spawn. CMake needs the -D definitions before -P for the script to see them.
    std::string one = "-DONE=" + disk_.string(), dest = "-DOUT=" + out.string();
    char* args[] = {
        const_cast<char*>(PW_CMAKE_COMMAND),    one.data(), dest.data(), const_cast<char*>("-P"),
        const_cast<char*>(PW_TWO_DISKS_SCRIPT), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, PW_CMAKE_COMMAND, nullptr, nullptr, args, environ), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // WIFEXITED comes first because the exit status means something only when the process ended by
    // itself and not by a signal.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::ifstream in(out / "1" / "SETUP.LST", std::ios::binary);
    std::stringstream got;
    got << in.rdbuf();
    std::string want = list;
    // Only the disk number of File2 may change, from 1 to 2; File1 stays on the first disk. The
    // files must be found on the disks the list names.
    want.replace(want.find("File2=1"), 7, "File2=2");
    EXPECT_EQ(got.str(), want);
    EXPECT_TRUE(fs::exists(out / "1" / "Plinkwell.exe"));
    EXPECT_TRUE(fs::exists(out / "2" / "README.TXT"));
}
