// Path and drive utilities: the text operations, the tests of files and
// directories over a machine, directory validation, the drive check and
// directory creation with its log actions.
#include <gtest/gtest.h>

#include "installer/core/Texts.h"
#include "installer/engine/Paths.h"
#include "installer/log/Log.h"
#include "platform/setupkit/LogReader.h"
#include "tests/installer/support/RunFixture.h"

namespace {

using namespace installer;
using installertest::Quit;
using installertest::RunFixture;
namespace fs = std::filesystem;

// A: a floppy drive with its door open, D: a CD-ROM drive, R: read-only,
// and a network share.
const char* const kDrives =
    "[Drive A]\nType=removable\nReady=0\n"
    "[Drive C]\n"
    "[Drive D]\nType=cdrom\n"
    "[Drive R]\nReadOnly=1\n"
    "[Share \\\\SERVER\\SHARE]\n";

TEST(PathText, EnsureTrailingSlash) {
    const std::pair<std::string, std::string> cases[] = {
        {"C:\\APPS", "C:\\APPS\\"},
        {"C:\\APPS  ", "C:\\APPS\\"},  // trailing blanks go before the backslash is added
        {"C:\\APPS\\", "C:\\APPS\\"},
        {"C:\\APPS\\  ", "C:\\APPS\\  "},  // already ends in one: left exactly as it was
        {"", "\\"},
        {"   ", "\\"},
    };
    for (const auto& [in, out] : cases) {
        std::string p = in;
        EnsureTrailingSlash(p);
        EXPECT_EQ(p, out) << "[" << in << "]";
    }
}

// A path counts as UNC when each of its first two characters is a slash of either kind, and a
// character that is not there passes as one. So "", "\" and "/\SERVER" are UNC, while "\APPS"
// fails on its second character.
TEST(PathText, UncPathsAndShareRoots) {
    struct Case {
        std::string path;
        bool unc;
        // Empty when the path is not UNC, and also for a UNC path with no share name after the
        // server. The root comes back without a trailing backslash: "\\SERVER\SHARE\A\B" gives
        // "\\SERVER\SHARE".
        std::optional<std::string> share;
    };
    const Case cases[] = {
        {"\\\\SERVER\\SHARE\\A\\B", true, "\\\\SERVER\\SHARE"},
        {"\\\\SERVER\\SHARE", true, "\\\\SERVER\\SHARE"},
        {"\\\\SERVER", true, std::nullopt},
        {"//SERVER/SHARE", true, std::nullopt},  // only "\" separates here
        {"\\/SERVER\\SHARE\\X", true, "\\/SERVER\\SHARE"},
        {"/\\SERVER", true, std::nullopt},
        {"\\", true, std::nullopt},
        {"/", true, std::nullopt},
        {"", true, std::nullopt},
        {"\\APPS", false, std::nullopt},
        {"C:\\APPS", false, std::nullopt},
        {"A", false, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsUncPath(c.path), c.unc) << c.path;
        EXPECT_EQ(GetUncShareRoot(c.path), c.share) << c.path;
    }
}

// The two functions cut at different places. In "C:\MY.DIR/README" the forward slash does not
// start a new file name, yet it does end the search for an extension, or the answer would be
// "DIR/README" instead of nothing.
TEST(PathText, NamesExtensionsAndNul) {
    const std::tuple<std::string, std::string, std::string> cases[] = {
        // path, extension, file name
        {"C:\\APPS\\PLAYER.EXE", "EXE", "PLAYER.EXE"},
        {"C:\\MY.DIR\\README", "", "README"},
        {"C:\\MY.DIR/README", "", "MY.DIR/README"},  // only "\\" and ":" cut the name
        {"C:\\A\\archive.tar.gz", "gz", "archive.tar.gz"},
        {"C:FILE.TXT", "TXT", "FILE.TXT"},
        {"NAME.", "", "NAME."},
        {"C:\\APPS\\", "", ""},
        {"", "", ""},
    };
    for (const auto& [path, ext, name] : cases) {
        EXPECT_EQ(GetFileExtension(path), ext) << path;
        EXPECT_EQ(GetFileNamePart(path), name) << path;
    }
    // The explicit length matters: built from the bare literal, the string would stop at the NUL
    // and there would be nothing left to trim.
    EXPECT_EQ(TrimAtNul(std::string("AB\0CD", 5)), "AB");
    EXPECT_EQ(TrimAtNul("ABC"), "ABC");
    EXPECT_EQ(TrimAtNul(std::string("\0", 1)), "");
}

TEST(PathMachine, DirPartAndDriveTypes) {
    RunFixture f(kDrives);
    ASSERT_EQ(f.machine().createDirectory("C:\\WORK"), 0u);
    // The last case names a bare file, whose directory is taken from the current one, so it must
    // be set to a known folder first.
    ASSERT_EQ(f.machine().setCurrentDirectory("C:\\WORK"), 0u);
    const std::pair<std::string, std::string> cases[] = {
        {"C:\\SETUP.EXE", "C:"},
        {"C:\\APPS\\BIN\\PLAYER.EXE", "C:\\APPS\\BIN"},
        {"C:/APPS/PLAYER.EXE", "C:\\APPS"},
        {"C:\\APPS\\", "C:\\APPS"},
        {"PLAYER.EXE", "C:\\WORK"},  // no backslash: the current directory
    };
    // The directory comes back without a trailing backslash, even for a file in the root:
    // "C:\SETUP.EXE" gives "C:", not "C:\". A caller that joins a name to it has to add the
    // separator.
    for (const auto& [path, dir] : cases)
        EXPECT_EQ(GetDirPart(*f.run, path), dir) << path;

    // Drives are numbered from 0 for A, so 25 is Z. The results are the Win32 drive type values.
    // A: answers "removable" although it is not ready, so the type says nothing about whether a
    // disk can be read.
    EXPECT_EQ(GetDriveTypeByIndex(*f.run, 0), 2u);   // A: removable
    EXPECT_EQ(GetDriveTypeByIndex(*f.run, 2), 3u);   // C: fixed
    EXPECT_EQ(GetDriveTypeByIndex(*f.run, 3), 5u);   // D: CD-ROM
    EXPECT_EQ(GetDriveTypeByIndex(*f.run, 1), 1u);   // B: no root directory
    EXPECT_EQ(GetDriveTypeByIndex(*f.run, 25), 1u);  // Z:
}

TEST(PathMachine, FilesDirectoriesAndWritableFolders) {
    RunFixture f(kDrives);
    f.writeFile("C:\\DATA.TXT", "x");
    ASSERT_EQ(f.machine().createDirectory("C:\\EMPTY"), 0u);
    struct Case {
        std::string path;
        bool file, dir, writable;
    };
    const Case cases[] = {
        {"C:\\DATA.TXT", true, false, false},
        {"C:\\DATA.TXT\\", true, false, false},  // one trailing backslash is dropped
        {"C:\\EMPTY", false, true, true},        // an empty folder is present
        {"C:\\EMPTY\\", false, true, true},
        {"C:\\", false, true, true},  // a drive root too
        {"C:\\MISSING", false, false, false},
        {"A:\\", false, false, false},  // not ready
        {"R:\\", false, true, false},   // read-only drive
        {"Q:\\", false, false, false},  // no such drive
        {"\\\\SERVER\\SHARE", false, true, true},
        {"\\\\SERVER\\OTHER", false, false, false},
        {"", false, true, true},  // "\": the root of the current drive
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FilePresent(*f.run, c.path), c.file) << c.path;
        EXPECT_EQ(DirectoryPresent(*f.run, c.path), c.dir) << c.path;
        EXPECT_EQ(IsWritableDir(*f.run, c.path), c.writable) << c.path;
    }
    // The scratch file is gone again.
    EXPECT_FALSE(FilePresent(*f.run, "C:\\EMPTY\\QX4STTMP.CCT"));
    // The drive root was among the folders tested for writing, so its scratch file must be gone
    // too. Looking at the host's file system makes this check independent of FilePresent.
    EXPECT_FALSE(fs::exists(f.host("C:\\QX4STTMP.CCT")));
}

TEST(PathMachine, AWritableFolderCheckLeavesAFileLinkedToALeftoverScratchFileWhole) {
    // An interrupted run can leave the scratch file as a second name of the
    // joined file it installed.
    RunFixture f(kDrives);
    f.writeFile("C:\\APP.DAT", "installed data");
    fs::create_hard_link(f.host("C:\\APP.DAT"), f.host("C:\\QX4STTMP.CCT"));
    EXPECT_TRUE(IsWritableDir(*f.run, "C:\\"));
    EXPECT_FALSE(fs::exists(f.host("C:\\QX4STTMP.CCT")));
    EXPECT_EQ(fs::file_size(f.host("C:\\APP.DAT")), 14u);
}

TEST(PathMachine, ShortAndLongNames) {
    RunFixture f;
    ASSERT_EQ(f.machine().createDirectory("C:\\Program Files"), 0u);
    f.writeFile("C:\\Program Files\\Long Name.txt", "x");
    // Each long component gets its own 8.3 alias: blanks are dropped, six characters are kept and
    // "~1" is added, so "Long Name.txt" becomes "LONGNA~1.TXT". The folder part is shortened in
    // the same way.
    const std::string s = GetShortPath(*f.run, "C:\\Program Files\\Long Name.txt");
    EXPECT_EQ(s, "C:\\PROGRA~1\\LONGNA~1.TXT");
    EXPECT_EQ(GetLongPath(*f.run, s), "C:\\Program Files\\Long Name.txt");
    // Both functions have the same signature, so one loop over their addresses checks that each
    // reports a missing path by throwing and not by returning an empty name.
    for (auto* op : {&GetShortPath, &GetLongPath}) {
        try {
            op(*f.run, "C:\\Missing\\file.txt");
            ADD_FAILURE() << "a missing path gave a name";
        } catch (const SetupError& e) {
            // 2 is the Win32 code for "file not found", expected here although the folder in the
            // path is missing as well.
            EXPECT_EQ(e.code(), 2u);
        }
    }
}

TEST(PathMachine, PlatformAndShell) {
    struct Case {
        std::string ini;
        bool nt, win95, newShell;
    };
    const Case cases[] = {
        {"", true, false, true},  // a fresh nt4 machine has the new shell
        {"[Machine]\nPlatform=nt4\nNewShell=0\n", true, false, false},
        {"[Machine]\nPlatform=nt351\n", true, false, false},
        {"[Machine]\nPlatform=win95\n", false, true, true},
    };
    for (const auto& c : cases) {
        // The platform is fixed when the machine is built from its ini text, so each case needs a
        // fixture of its own. The first two cases are both nt4 and differ in the shell alone, so
        // the shell can't be derived from the platform.
        RunFixture f(c.ini);
        EXPECT_EQ(OnWindowsNT(*f.run), c.nt) << c.ini;
        EXPECT_EQ(OnWindows95(*f.run), c.win95) << c.ini;
        EXPECT_EQ(HasNewShell(*f.run), c.newShell) << c.ini;
    }
}

// A valid path comes back fully qualified with a trailing backslash, and a rejected one as an
// empty string. The caller has to test for empty before using the result.
TEST(ValidateDirPath, AcceptsAndQualifies) {
    RunFixture f(kDrives);
    f.writeFile("C:\\DATA.TXT", "x");
    ASSERT_EQ(f.machine().createDirectory("C:\\APPS"), 0u);
    // Relative input is resolved against this folder: "ab\cd" becomes "C:\APPS\ab\cd\".
    ASSERT_EQ(f.machine().setCurrentDirectory("C:\\APPS"), 0u);
    const std::pair<std::string, std::string> cases[] = {
        {"C:\\APPS", "C:\\APPS\\"},
        {"C:\\APPS\\", "C:\\APPS\\"},
        {"C:\\NEW\\DIR", "C:\\NEW\\DIR\\"},  // need not exist
        {"C:\\APPS\\   ", ""},               // a name of blanks only is malformed
        {"C:\\APPS  ", "C:\\APPS\\"},
        {"c:\\apps\\..\\x\\.\\y", "C:\\X\\Y\\"},
        {"C:/APPS/SUB", ""},               // no backslash at all
        {"ab\\cd", "C:\\APPS\\AB\\CD\\"},  // relative to the current directory
        {"\\\\SERVER\\SHARE\\DIR", "\\\\SERVER\\SHARE\\DIR\\"},
        {"A:", ""},  // no backslash at position 3
        {"C:", ""},
        {"\\", ""},
        {"C:\\DATA.TXT", ""},  // a file
        {"C:\\DATA.TXT\\", ""},
    };
    for (const auto& [in, out] : cases) {
        // The first flag demands that the directory exists, the second shows a message on
        // rejection. With both off, "C:\NEW\DIR" passes and the bad paths fail silently.
        std::string got = ValidateDirPath(*f.run, in, false, false);
        // Folding to upper case keeps the comparison from depending on the letter case of the
        // result. The cast is needed because toupper is undefined for a negative char.
        for (char& c : got)
            c = char(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(got, out) << in;
    }
    EXPECT_TRUE(f.boxes().empty());
}

TEST(ValidateDirPath, MessagesForRejectedPaths) {
    // The answers are used up in order, one for each box. The first two go to the first two
    // messages, Cancel to the drive box and the last OK to the message after it, so a call added
    // in between would shift them.
    RunFixture f(kDrives, {"OK", "OK", "Cancel", "OK"});
    f.state().SetupTitle = "Plinkwell Setup";
    f.writeFile("C:\\DATA.TXT", "x");
    const std::string tail = "\\n\\n" + LoadSetupText(429);
    // The list is fetched anew on each use, so boxes shown since the last call are seen. A missing
    // box gives an empty string, which fails the comparison instead of reading past the end.
    auto box = [&](size_t i) { return i < f.boxes().size() ? f.boxes()[i] : std::string(); };

    EXPECT_EQ(ValidateDirPath(*f.run, "C:\\DATA.TXT", false, true), "");
    // A box is recorded as title, style, answer and text with tabs between. Style 48 is the
    // exclamation icon with an OK button, and answer 1 is OK. Line feeds and backslashes in the
    // text are escaped, hence the doubled ones here.
    EXPECT_EQ(box(0),
              "Invalid Directory Name\t48\t1\tThe specified directory:\\n\\nC:\\\\DATA.TXT" +
                  std::string("\\n\\nis invalid, incomplete, or write protected.  Please "
                              "type a full path with drive letter; for example "
                              "'C:\\\\APPS'."));

    // A directory that must exist and does not: the prefix 430.
    EXPECT_EQ(ValidateDirPath(*f.run, "C:\\NOPE", true, true), "");
    EXPECT_EQ(box(1),
              "Invalid Directory Name\t48\t1\tThe directory doesn't exist!\\n\\nThe specified "
              "directory:\\n\\nC:\\\\NOPE" +
                  std::string("\\n\\nis invalid, incomplete, or write protected.  Please type a "
                              "full path with drive letter; for example 'C:\\\\APPS'."));
    // An existing directory passes without a box, so it takes none of the scripted answers and
    // Cancel is still there for the drive box.
    EXPECT_EQ(ValidateDirPath(*f.run, "C:\\WINNT", true, true), "C:\\WINNT\\");

    // A drive that is not ready: the drive box (answered Cancel), then the message.
    EXPECT_EQ(ValidateDirPath(*f.run, "A:\\SETUP", false, true), "");
    ASSERT_EQ(f.boxes().size(), 4u);
    // The nested find locates the second tab, which leaves the title and the style. 53 is Retry
    // and Cancel (5) plus the exclamation icon (48).
    EXPECT_EQ(box(2).substr(0, box(2).find('\t', box(2).find('\t') + 1)), "Plinkwell Setup\t53");
    EXPECT_NE(box(3).find("A:\\\\SETUP"), std::string::npos);
}

TEST(DriveReadable, NotReadyDriveAndMissingShare) {
    RunFixture f(kDrives, {"Retry", "Cancel", "Cancel"});
    // 21 is the Win32 code for a device that is not ready. Taking its description from the same
    // function keeps the expected text free of fixed wording.
    const std::string desc21 = ErrorDescription(21);
    EXPECT_FALSE(DriveReadable(*f.run, "A:\\SETUP\\", "Title"));
    auto boxes = f.boxes();
    ASSERT_EQ(boxes.size(), 2u);  // Retry looks again, Cancel gives up
    const std::string driveText = desc21 +
                                  "\\n\\nCannot read drive A:\\\\SETUP\\\\\\n\\nPlease "
                                  "verify the drive door is closed and that the disk is "
                                  "formatted and free of errors.";
    // The fields after the title are style 53, Retry and Cancel with the exclamation icon, and the
    // answer: 4 is Retry and 2 is Cancel. The text is the same both times, and it quotes the whole
    // path after the word "drive".
    EXPECT_EQ(boxes[0], "Title\t53\t4\t" + driveText);
    EXPECT_EQ(boxes[1], "Title\t53\t2\t" + driveText);

    EXPECT_FALSE(DriveReadable(*f.run, "\\\\SERVER\\OTHER\\DIR", "T"));
    boxes = f.boxes();
    ASSERT_EQ(boxes.size(), 3u);
    // Just the part after the error description is matched, so the system's wording for a missing
    // share is left open.
    EXPECT_NE(boxes[2].find("\\n\\nCannot read network path '\\\\\\\\SERVER\\\\OTHER\\\\DIR'."
                            "\\n\\nPlease verify that this path is correct and that you have "
                            "permission to access it."),
              std::string::npos)
        << boxes[2];

    // The folder does not exist, and the answer is still true: the drive or the share is what gets
    // checked, not the rest of the path.
    EXPECT_TRUE(DriveReadable(*f.run, "C:\\ANYTHING", "T"));
    EXPECT_TRUE(DriveReadable(*f.run, "\\\\SERVER\\SHARE\\X\\Y", "T"));
    EXPECT_EQ(f.boxes().size(), 3u);
    EXPECT_EQ(f.state().BusyCount, 0);  // the busy pointer is released
}

// The log's actions, read back from its file.
platform::setupkit::LogReadBack logOf(RunFixture& f) {
    // This has to be the name the tests give to EnableSetupLog. They switch the log off before
    // they read it back.
    return platform::setupkit::readLog(f.host("C:\\WINNT\\TEMP\\setup.log"));
}

TEST(CreateDirLogged, LogsExactlyTheLevelsItMade) {
    RunFixture f(kDrives);
    ASSERT_EQ(f.machine().createDirectory("C:\\A"), 0u);
    ASSERT_EQ(f.machine().createDirectory("C:\\A\\B"), 0u);
    // A known current directory is set so that the check further down can show that creating
    // folders on other paths leaves it unchanged.
    ASSERT_EQ(f.machine().setCurrentDirectory("C:\\A"), 0u);
    EnableSetupLog(*f.run, "C:\\WINNT\\TEMP\\setup.log");
    // C:\A and C:\A\B exist already, so C is the one level made and logged. It is made although
    // the path has no trailing backslash.
    EXPECT_TRUE(CreateDirLogged(*f.run, "C:\\A\\B\\C"));
    EXPECT_TRUE(DirectoryPresent(*f.run, "C:\\A\\B\\C"));
    EXPECT_TRUE(CreateDirLogged(*f.run, "C:\\A\\B\\C\\"));  // nothing left to make
    // Nothing of this path exists, so three actions follow from the top down: C:\X, C:\X\Y and
    // C:\X\Y\Z. On the share below, the root "\\SERVER\SHARE" is not a level to create, and one
    // action results.
    EXPECT_TRUE(CreateDirLogged(*f.run, "C:\\X\\Y\\Z\\"));
    EXPECT_TRUE(CreateDirLogged(*f.run, "\\\\SERVER\\SHARE\\N\\"));
    EXPECT_EQ(f.machine().currentDirectory(), "C:\\A\\");
    DisableSetupLog(*f.run);

    auto log = logOf(f);
    std::vector<std::string> made;
    for (const auto& a : log.actions) {
        EXPECT_EQ(a.key, "CreateDir");
        EXPECT_EQ(a.status, platform::setupkit::ActionStatus::Committed);
        made.push_back(a.data);
    }
    // The order counts, because a parent has to be logged before its child. Each path is logged in
    // quotes and without a trailing backslash, whichever way the caller wrote it.
    EXPECT_EQ(made, (std::vector<std::string>{"\"C:\\A\\B\\C\"", "\"C:\\X\"", "\"C:\\X\\Y\"",
                                              "\"C:\\X\\Y\\Z\"", "\"\\\\SERVER\\SHARE\\N\""}));
    EXPECT_TRUE(f.boxes().empty());
}

TEST(CreateDirLogged, FileInTheWayOrDriveNotReady) {
    RunFixture f(kDrives);
    f.writeFile("C:\\A", "a file, not a folder");
    EnableSetupLog(*f.run, "C:\\WINNT\\TEMP\\setup.log");
    // C:\A exists but is a file, so creation fails at that level and C:\A\B is not tried.
    EXPECT_FALSE(CreateDirLogged(*f.run, "C:\\A\\B\\"));
    EXPECT_FALSE(CreateDirLogged(*f.run, "A:\\SETUP\\"));
    EXPECT_FALSE(CreateDirLogged(*f.run, "R:\\RO\\"));
    DisableSetupLog(*f.run);
    auto log = logOf(f);
    ASSERT_EQ(log.actions.size(), 3u);  // the first level that failed, nothing after it
    const char* levels[] = {"C:\\A", "A:\\SETUP", "R:\\RO"};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(log.actions[i].data, "\"" + std::string(levels[i]) + "\"");
        EXPECT_EQ(log.actions[i].status, platform::setupkit::ActionStatus::Aborted);
    }
    // Each failed level leaves an aborted action and an error text, both in call order, so the
    // same index into levels serves for both lists.
    ASSERT_EQ(log.errors.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(log.errors[i].text, "Could not create directory: " + std::string(levels[i]));
        EXPECT_EQ(log.errors[i].title, "ERROR:");
    }
    // Failures are reported through the return value and the log; this function asks the user
    // nothing.
    EXPECT_TRUE(f.boxes().empty());
}

TEST(CreateDirectoryChain, ButtonsAndAnswers) {
    {
        // Retry makes a second attempt, which fails again on the read-only drive. Ignore then ends
        // the loop with false, so the caller goes on without the directory.
        RunFixture f(kDrives, {"Retry", "Ignore"});
        EXPECT_FALSE(CreateDirectoryChain(*f.run, "R:\\RO\\", true));
        auto boxes = f.boxes();
        ASSERT_EQ(boxes.size(), 2u);
        // 306 is Abort, Retry and Ignore (2) plus the exclamation icon (48) plus the second button
        // as default (256). Answer 4 is Retry, and 5 in the next box is Ignore.
        EXPECT_EQ(boxes[0], "Setup Message\t306\t4\tCould not create directory:\\nR:\\\\RO\\\\");
        EXPECT_EQ(boxes[1], "Setup Message\t306\t5\tCould not create directory:\\nR:\\\\RO\\\\");
    }
    {
        // Without Ignore: Retry and Cancel only (Ignore is not a button here,
        // so that answer takes the default, Cancel); Cancel asks whether to
        // quit, No tries again, and Yes ends the run with reason 4.
        RunFixture f(kDrives, {"Ignore", "No", "Cancel", "Yes"});
        // Stays 0 if the call returns normally, so the comparison below also fails when no Quit is
        // thrown.
        int16_t reason = 0;
        try {
            CreateDirectoryChain(*f.run, "R:\\RO\\", false);
        } catch (const Quit& q) {
            reason = q.reason;
        }
        EXPECT_EQ(reason, QuitGaveUp);
        auto boxes = f.boxes();
        ASSERT_GE(boxes.size(), 4u);
        // 309 is Retry and Cancel (5) plus 48 and 256, so the second button, Cancel, is the
        // default. That is why the scripted Ignore is recorded as answer 2.
        EXPECT_EQ(boxes[0], "Setup Message\t309\t2\tCould not create directory:\\nR:\\\\RO\\\\");
        EXPECT_EQ(boxes[1].substr(0, boxes[1].find('\t', boxes[1].find('\t') + 1)),
                  "Setup Message\t292");  // the quit question
        EXPECT_EQ(boxes[2], "Setup Message\t309\t2\tCould not create directory:\\nR:\\\\RO\\\\");
    }
    {
        RunFixture f(kDrives);
        EXPECT_TRUE(CreateDirectoryChain(*f.run, "C:\\APPS\\PLINK\\", false));
        EXPECT_TRUE(DirectoryPresent(*f.run, "C:\\APPS\\PLINK"));
        EXPECT_TRUE(f.boxes().empty());
    }
}

}  // namespace
