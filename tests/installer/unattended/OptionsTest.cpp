/*
 * Checks the path an unattended run's options take: parsed from switches, formatted into a file,
 * read back, and found again through an environment variable. Both entrances, the switches and the
 * file, are held to the same rules for a destination folder, so a hand-made file cannot bring in
 * what a switch would be refused. Most tests go through an Options value and an error string that
 * says why something was refused. The last tests change the working folder and the environment,
 * which belong to the whole process, and put them back or clear them.
 */
#include "installer/unattended/Options.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace u = installer::unattended;

namespace {

// Each row needs at least one argument, because the failure texts below print args[0] to name the
// row.
struct SwitchCase {
    std::vector<std::string> args;
    const char* error;  // a part of the message; nullptr: accepted
};

TEST(UnattendedSwitches, TableOfGoodAndBadSwitches) {
    const SwitchCase cases[] = {
        {{"--dir", "C:\\Apps\\Plinkwell", "DISK"}, nullptr},
        {{"--dir=D:/Apps/Plinkwell/", "--overwrite=yes"}, nullptr},
        {{"--log", "/tmp/x.log", "--remote-address=srv", "--remote-protocol=ncacn_ip_tcp"},
         nullptr},
        {{"--dir"}, "--dir needs a value"},
        {{"--overwrite"}, "--overwrite needs a value"},
        {{"--overwrite=maybe"}, "ask, yes or no"},
        {{"--bogus"}, "unknown switch --bogus"},
        {{"--dir", "Apps"}, "not a full Windows path"},
        {{"--dir", "\\\\server\\share"}, "not a full Windows path"},
        {{"--dir", "C:\\Apps\\..\\..\\etc"}, "\"..\""},
        {{"--dir", "C:\\a*b"}, "no Windows file name can hold"},
        {{"--dir", "C:\\a\\\\b"}, "empty folder name"},
        {{"--dir", "C:\\\xe4\xb8\xad"}, "Windows-1252 lacks"},
        {{"--dir", "C:\\x", "--dir", "C:\\y"}, "given twice"},
        {{"--remote-address=a\"b"}, "double quote"},
        {{"--remote-protocol=ncacn ip"}, "blank"},
        {{"--remote-protocol="}, "needs a protocol"},
        {{"--log="}, "--log needs a file name"},
    };
    for (const SwitchCase& c : cases) {
        // Options are made anew for each row, so a switch accepted in one row cannot count as
        // given twice in the next.
        u::Options o;
        std::string error;
        size_t used = 0;
        const bool ok = u::parseSwitches(c.args, o, &used, &error);
        if (!c.error) {
            EXPECT_TRUE(ok) << c.args[0] << ": " << error;
        } else {
            EXPECT_FALSE(ok) << c.args[0];
            // Only a part of the message is compared, so its wording may grow around the part that
            // matters.
            EXPECT_NE(error.find(c.error), std::string::npos) << c.args[0] << ": " << error;
        }
    }
}

TEST(UnattendedSwitches, StopAtTheFirstDiskAndNormaliseTheDestination) {
    u::Options o;
    size_t used = 0;
    std::string error;
    ASSERT_TRUE(u::parseSwitches({"--dir", "c:/Apps/Caf\xc3\xa9/", "/disks/1", "--dir", "x"}, o,
                                 &used, &error))
        << error;
    // The switch and its value make 2. "/disks/1" is no switch and ends the parsing, so the second
    // --dir is never looked at and does not fail as given twice.
    EXPECT_EQ(used, 2u);
    // The two UTF-8 bytes C3 A9 become the single byte E9, slashes become backslashes, and the
    // drive letter keeps its case.
    EXPECT_EQ(o.dir, "c:\\Apps\\Caf\xe9");  // Windows-1252, no trailing backslash
}

TEST(UnattendedOptionsFile, RoundTripsThroughAPrivateFile) {
    u::Options o;
    o.dir = "C:\\Program Files\\Caf\xe9\ttab";
    // The file holds one key, a tab and a value to a line, so a line feed inside a value has to be
    // escaped by format and restored by the reader.
    o.log = "/tmp/a log\nwith a line feed";
    o.overwrite = u::Overwrite::No;
    o.remoteAddressGiven = true;
    o.remoteAddress = "\\\\server\\";
    o.remoteProtocolGiven = true;
    o.remoteProtocol = "ncacn_np";
    o.drive = "D:";
    o.disks = {"/disks/1", "/disks/2"};
    // A tab is no file name character: the file must refuse what the
    // switches would.
    std::string error;
    u::Options back;
    EXPECT_FALSE(u::parse(u::format(o), back, &error));

    o.dir = "C:\\Program Files\\Caf\xe9";
    const std::string folder = ::testing::TempDir();
    const std::string path = u::writeOptionsFile(o, folder, &error);
    ASSERT_FALSE(path.empty()) << error;
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The refused parse above has already used back, so anything it left behind would show here,
    // for example as disks listed twice.
    ASSERT_TRUE(u::readOptionsFile(path, back, &error)) << error;
    ::unlink(path.c_str());
    EXPECT_EQ(back.dir, o.dir);
    EXPECT_EQ(back.log, o.log);
    EXPECT_EQ(back.overwrite, u::Overwrite::No);
    EXPECT_EQ(back.remoteAddress, o.remoteAddress);
    EXPECT_TRUE(back.remoteProtocolGiven);
    EXPECT_EQ(back.remoteProtocol, "ncacn_np");
    EXPECT_EQ(back.drive, "D:");
    EXPECT_EQ(back.disks, o.disks);
}

// The installer reads the file from another working folder (the machine's
// launcher starts it in its own): a relative folder (TMPDIR=tmp) still gives
// a path that names the file from anywhere.
TEST(UnattendedOptionsFile, APathInARelativeFolderNamesTheFileFromAnyFolder) {
    namespace fs = std::filesystem;
    const fs::path base = fs::path(::testing::TempDir()) / "options-relative";
    fs::create_directories(base / "tmp");
    const fs::path before = fs::current_path();
    fs::current_path(base);
    u::Options o;
    o.overwrite = u::Overwrite::Yes;
    std::string error;
    const std::string path = u::writeOptionsFile(o, "tmp", &error);
    // From the root, a path that was still relative would no longer lead to the file under base.
    fs::current_path("/");
    u::Options back;
    const bool read = !path.empty() && u::readOptionsFile(path, back, &error);
    // The working folder goes back before the first ASSERT, which may leave the test early.
    fs::current_path(before);
    ASSERT_FALSE(path.empty()) << error;
    EXPECT_TRUE(fs::path(path).is_absolute()) << path;
    EXPECT_TRUE(read) << error;
    EXPECT_EQ(back.overwrite, u::Overwrite::Yes);
    fs::remove_all(base);
}

TEST(UnattendedOptionsFile, RefusesWhatItDoesNotKnow) {
    u::Options o;
    std::string error;
    EXPECT_FALSE(u::parse("dir\tC:\\x\nshell\trm -rf\n", o, &error));
    // Lines count from 1: the dir line is accepted and the second one is named.
    EXPECT_NE(error.find("line 2: unknown key"), std::string::npos) << error;
    EXPECT_FALSE(u::parse("disk\trelative\n", o, &error));
    EXPECT_FALSE(u::parse("dir\tC:\\..\\..\n", o, &error));
    // This device delivers bytes without end, so a reader that waited for the end of the file
    // would never return.
    EXPECT_FALSE(u::readOptionsFile("/dev/zero", o, &error));
}

TEST(UnattendedOptionsFile, TheVariableNamesTheFile) {
    std::string error;
    ::unsetenv(u::kUiVariable);
    EXPECT_FALSE(u::optionsFileFromEnvironment(&error).has_value());
    ::setenv(u::kUiVariable, "unattended:/tmp/opts", 1);
    EXPECT_EQ(u::optionsFileFromEnvironment(&error).value_or(""), "/tmp/opts");
    ::setenv(u::kUiVariable, "windows", 1);
    error.clear();
    // The fallback "x" tells a malformed variable from an unset one: here the result must hold a
    // value, while the unset variable gave none.
    EXPECT_EQ(u::optionsFileFromEnvironment(&error).value_or("x"), "");
    EXPECT_NE(error.find("unattended:<options file>"), std::string::npos);
    ::unsetenv(u::kUiVariable);
}

}  // namespace
