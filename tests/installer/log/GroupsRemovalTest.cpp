// Program groups and icons on both shells, and the removal utility's
// registration with the log moved beside the application.
#include <sys/stat.h>

#include "installer/log/Groups.h"
#include "installer/log/RegOps.h"
#include "installer/log/Removal.h"
#include "platform/dde/ProgramManager.h"
#include "platform/setupkit/ShellLink.h"
#include "tests/installer/support/InstallFixture.h"

namespace {

using namespace installtest;

// The path has no root key: uninstallEntry opens it below HKEY_LOCAL_MACHINE, and the tests append
// "\ST4UNST #n" to name the key of one installation.
const std::string kUninstall = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// Plants the key of an earlier installation under number n, so that RegisterRemovalUtility finds
// both that number and that display name taken. The assertion inside returns from this helper
// alone; the calling test runs on after a failure here.
void uninstallEntry(InstallRun& r, int n, const std::string& displayName) {
    namespace reg = platform::registry;
    auto& registry = r.fixture.services->registry();
    reg::HKEY h = 0;
    const std::string key = kUninstall + "\\ST4UNST #" + std::to_string(n);
    ASSERT_EQ(registry.RegCreateKeyA(reg::HKEY_LOCAL_MACHINE, key.c_str(), &h), 0);
    // The size counts the terminating NUL, which belongs to REG_SZ data: "Plinkwell" is stored as
    // 10 bytes.
    registry.RegSetValueExA(h, "DisplayName", 0, reg::REG_SZ,
                            reinterpret_cast<const uint8_t*>(displayName.c_str()),
                            uint32_t(displayName.size() + 1));
    registry.RegCloseKey(h);
}

TEST(Groups, ProgramManagerGetsTheGroupAndItsItemOnTheOldShell) {
    InstallRun r("nt351");
    r.machine().createDirectory("C:\\Program Files");
    // The directory and the program are made first because the item is expected with its short
    // path, and short names such as PROGRA~1 and PLINKW~1.EXE belong to entries that exist.
    r.fixture.writeFile("C:\\Program Files\\Plinkwell.exe", "x");
    installer::CreateProgramGroup(r.run(), nullptr, "Plink \"Tools\"");
    installer::CreateProgramIcon(r.run(), nullptr, "C:\\Program Files\\Plinkwell.exe", "",
                                 "Plinkwell \"Best\"");
    EXPECT_EQ(r.state().CurrentGroup, "Plink \"Tools\"");

    // The groups are read back from the store's own file, so the checks below cover what Program
    // Manager kept and not just what it was sent.
    platform::dde::ProgramManagerStore store(r.machine().root() / "progman.groups");
    ASSERT_TRUE(store.load());
    ASSERT_EQ(store.groups().size(), 1u);
    EXPECT_EQ(store.groups()[0].name, "Plink \"Tools\"");
    ASSERT_EQ(store.groups()[0].items.size(), 1u);
    EXPECT_EQ(store.groups()[0].items[0].title, "Plinkwell \"Best\"");
    EXPECT_EQ(store.groups()[0].items[0].commandLine, "C:\\PROGRA~1\\PLINKW~1.EXE");
    const std::string trace = installertest::readFile(r.fixture.trace);
    // The trace doubles each backslash, while the store above has them single. The space before
    // the first comma is sent even with empty arguments, yet it is not part of the stored command
    // line.
    EXPECT_NE(trace.find("[AddItem(C:\\\\PROGRA~1\\\\PLINKW~1.EXE ,Plinkwell \"Best\",,,)]"),
              std::string::npos)
        << trace;
    // The trailing C marks a committed action; an aborted one ends in A. Quotes within a name are
    // logged as they are, without escaping, so the name's own quote and the field's stand side by
    // side.
    EXPECT_EQ(r.actions(), (std::vector<std::string>{
                               "ProgManGroup \"Plink \"Tools\"\" C",
                               "ProgManItem \"Plink \"Tools\"\", \"Plinkwell \"Best\"\" C"}));
}

TEST(Groups, AProgramManagerThatDoesNotAnswerIsNoError) {
    InstallRun r("nt351", "ProgramManager=0\n");
    r.fixture.writeFile("C:\\A.EXE", "x");
    installer::CreateProgramGroup(r.run(), nullptr, "Plinkwell");
    installer::CreateProgramIcon(r.run(), nullptr, "C:\\A.EXE", "", "A");
    EXPECT_TRUE(r.boxes().empty());
    EXPECT_EQ(r.actions(), (std::vector<std::string>{"ProgManGroup \"Plinkwell\" C",
                                                     "ProgManItem \"Plinkwell\", \"A\" C"}));
    // Both actions above count as committed although nothing was stored. The absent file proves
    // that the setting really kept Program Manager out, so the test does not pass merely because
    // the calls worked.
    EXPECT_FALSE(fs::exists(r.machine().root() / "progman.groups"));
}

TEST(Groups, FoldersAndLinksOnTheNewShell) {
    InstallRun r("win95");
    installer::CreateProgramGroup(r.run(), nullptr, "My \"Apps\"");
    // A Windows file name cannot hold a double quote, so the folder gets single ones, and
    // CurrentGroup takes the changed name because later links are placed by it. On the old shell
    // the same call keeps the double quotes.
    EXPECT_EQ(r.state().CurrentGroup, "My 'Apps'");
    // The target is not created in this test: the link is made without it.
    installer::CreateProgramIcon(r.run(), nullptr, "C:\\APP\\PLINKWELL.EXE", "-x",
                                 "Plink \"Player\"");
    const std::string folder = r.machine().startMenuProgramsFolder() + "My 'Apps'\\";
    const auto link = platform::setupkit::parseShellLink(r.read(folder + "Plink 'Player'.LNK"));
    ASSERT_TRUE(link);
    EXPECT_EQ(link->target, "C:\\APP\\PLINKWELL.EXE");
    EXPECT_EQ(link->arguments, "-x");
    // The two names are logged differently: the folder with its changed quotes, the link with the
    // title as it was passed in, although its file is called "Plink 'Player'.LNK".
    EXPECT_EQ(r.actions(),
              (std::vector<std::string>{"ShellFolder \"My 'Apps'\" C",
                                        "ShellLink \"My 'Apps'\", \"Plink \"Player\"\" C"}));
    // An empty folder name makes nothing; the link goes to the Programs folder.
    installer::MakeShellFolder(r.run(), "");
    EXPECT_EQ(r.state().CurrentGroup, "");
    installer::MakeShellLink(r.run(), "C:\\APP\\PLINKWELL.EXE", "", "Plinkwell", false);
    EXPECT_TRUE(r.exists(r.machine().startMenuProgramsFolder() + "Plinkwell.LNK"));
    // The count stays at two because the empty folder name opens no action and the last argument,
    // false, keeps the second link out of the log.
    EXPECT_EQ(r.actions().size(), 2u);
}

TEST(Groups, ALinkThatCannotBeMadeIsIgnoredWithItsActionAborted) {
    // The answers are used up in order: Retry makes a second attempt, which fails the same way and
    // shows the second box, and Ignore then lets the run go on.
    InstallRun r("nt4", "", {"Retry", "Ignore"});
    installer::MakeShellFolder(r.run(), "Tools");
    // A title that is no file name cannot become a link.
    installer::MakeShellLink(r.run(), "C:\\APP\\A.EXE", "", "a|b");
    const auto boxes = r.boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "An error occurred trying to create a program icon for 'a|b'");
    // 0x32 is the warning icon, 0x30, together with the Abort, Retry and Ignore buttons, 2.
    EXPECT_EQ(boxes[0].flags, 0x32u);
    EXPECT_EQ(r.actions().back(), "ShellLink \"Tools\", \"a|b\" A");
}

// A title is refused before the copy exactly when the icon (and on the old
// shell its group) could not be made with it: the check agrees with the
// links and Program Manager themselves.
TEST(Groups, ATitleFitsWhenItsIconCanBeMade) {
    // The longest title whose link path stays below the Windows limit of 260.
    const size_t longest = 259 - InstallRun("nt4").machine().startMenuProgramsFolder().size() - 4;
    // The 4 subtracted above is the length of ".LNK". A title of the longest length thus gives a
    // path of 259 characters, and one more letter makes it 260, which is too long. The remaining
    // titles hold characters with a meaning in a path, such as the pipe and the colon, or in a
    // Program Manager command, where commas separate the fields and a parenthesis closes the list.
    const std::string titles[] = {
        "Plinkwell",
        "Plink \"Player\" (beta)",
        std::string(longest, 'x'),
        std::string(longest + 1, 'x'),
        std::string(254, 'x'),
        "a|b",
        "a:b",
        "Plinkwell, the player",
        "Plinkwell (for) you)",
        " Plinkwell",
    };
    for (const char* platform : {"nt4", "nt351"}) {
        for (const std::string& title : titles) {
            SCOPED_TRACE(std::string(platform) + ": " + title.substr(0, 30));
            // A new run for each pair keeps the boxes and groups of one title from counting for
            // the next. Two Ignore answers are supplied because on the old shell the group and the
            // icon may each fail.
            InstallRun r(platform, "", {"Ignore", "Ignore"});
            r.fixture.writeFile("C:\\A.EXE", "x");
            // The question is put before anything is made, as it would be before the copy, so the
            // answer cannot lean on an existing group or link.
            const bool fits = installer::ProgramTitleFits(r.run(), title);
            bool made = false;
            if (std::string(platform) == "nt4") {
                installer::MakeShellLink(r.run(), "C:\\A.EXE", "", title, false);
                made = r.boxes().empty();
            } else {
                installer::CreateProgramGroup(r.run(), nullptr, title);
                installer::CreateProgramIcon(r.run(), nullptr, "C:\\A.EXE", "", title, false);
                platform::dde::ProgramManagerStore store(r.machine().root() / "progman.groups");
                // Here the proof is the stored text itself: a title that comes back shortened or
                // changed counts as not made. The order of the conditions matters, since the sizes
                // must be known before the first group and item are looked at.
                made = store.load() && store.groups().size() == 1 &&
                       store.groups()[0].name == title && store.groups()[0].items.size() == 1 &&
                       store.groups()[0].items[0].title == title;
            }
            EXPECT_EQ(fits, made);
            // Agreement alone would also hold if every title were refused and none could be made.
            // These two titles must therefore be accepted outright, on both shells.
            if (title == "Plinkwell" || title.size() == longest) {
                EXPECT_TRUE(fits) << "the longest title that fits is taken";
            }
        }
    }
}

TEST(Removal, TheFirstFreeKeyAndADisplayNameNoOneUses) {
    // The expected name grows in steps: the plain application name, then the name with the
    // directory in brackets, then that text with the number of the new key. With "Plinkwell" and
    // "Plinkwell (C:\APP\)" taken, the key is 3 and the name ends in "#3".
    struct Case {
        std::vector<std::string> existing;  // DisplayNames of ST4UNST #1, #2, ...
        int key;
        std::string displayName;
        std::string app = "Plinkwell";  // Windows-1252
    };
    // In Windows-1252 E8 is e with a grave accent, E9 is e with an acute accent and C9 is the
    // capital of E9. So the first case leaves the name free and the second finds it taken.
    const Case cases[] = {
        // Names outside ASCII are told apart by their letters and match in any case.
        {{"Caf\xE8"}, 2, "Caf\xE9", "Caf\xE9"},
        {{"CAF\xC9"}, 2, "Caf\xE9 (C:\\APP\\)", "Caf\xE9"},
        {{}, 1, "Plinkwell"},
        {{"Other", "Another"}, 3, "Plinkwell"},
        {{"plinkwell"}, 2, "Plinkwell (C:\\APP\\)"},
        {{"Plinkwell", "Plinkwell (C:\\APP\\)"}, 3, "Plinkwell (C:\\APP\\) #3"},
        {{"Plinkwell", "Plinkwell (C:\\APP\\)", "Plinkwell (C:\\APP\\) #3"},
         4,
         "Plinkwell (C:\\APP\\) #4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.displayName);
        InstallRun r;
        r.state().AppName = c.app;
        // The planted keys are numbered from 1 without a gap, which makes the first free number
        // one more than their count.
        for (size_t i = 0; i < c.existing.size(); ++i)
            uninstallEntry(r, int(i + 1), c.existing[i]);
        r.fixture.writeFile("C:\\APP.LOG", "");
        ASSERT_TRUE(
            installer::RegisterRemovalUtility(r.run(), "C:\\My Tools\\ST4UNST.EXE", "C:\\APP.LOG"));
        const std::string key = kUninstall + "\\ST4UNST #" + std::to_string(c.key);
        EXPECT_EQ(r.string(key, "DisplayName"), c.displayName);
        // The utility's path is quoted because of the space in "My Tools"; the next test expects
        // C:\WINNT\ST4UNST.EXE without quotes. The space at the end is part of the stored string.
        EXPECT_EQ(r.string(key, "UninstallString"),
                  "\"C:\\My Tools\\ST4UNST.EXE\" -n \"C:\\APP.LOG\" ");
    }
}

TEST(Removal, TheLogMovesToTheFirstFreeNameAndTheUtilityIsRegistered) {
    InstallRun r;
    r.machine().createDirectory("C:\\APP");
    r.fixture.writeFile("C:\\APP\\ST4UNST.LOG", "another installation");
    r.fixture.writeFile("C:\\APP\\ST4UNST.000", "and another");
    r.state().RemovalExe = "C:\\WINNT\\ST4UNST.EXE";
    r.fixture.writeFile(r.state().RemovalExe, "x");
    // The old path must be saved now, since FinishRemovalLog replaces LogFile with the new one.
    const std::string oldLog = r.state().LogFile;
    installer::FinishRemovalLog(r.run());
    EXPECT_EQ(r.state().LogFile, "C:\\APP\\ST4UNST.001");
    EXPECT_FALSE(r.exists(oldLog));
    EXPECT_EQ(r.read("C:\\APP\\ST4UNST.LOG"), "another installation");
    EXPECT_EQ(r.read("C:\\APP\\ST4UNST.000"), "and another");
    EXPECT_EQ(r.string(kUninstall + "\\ST4UNST #1", "UninstallString"),
              "C:\\WINNT\\ST4UNST.EXE -n \"C:\\APP\\ST4UNST.001\" ");
    // The copy is a whole log that the rest of the run writes on.
    installer::WriteLogNote(r.run(), "after the move");
    // The log is read after the extra note, so the verdict covers the moved part and the new line
    // together.
    const auto log = r.log();
    EXPECT_NE(log.verdict, platform::setupkit::LogVerdict::Altered) << log.problem;
    ASSERT_FALSE(log.notes.empty());
    EXPECT_EQ(log.notes.back().text, "after the move");
}

// A name that holds something the run cannot read (here a pipe) is not
// free: the log goes to the next name, and what was there stays.
TEST(Removal, ANameHoldingWhatCannotBeReadIsPassedOverAndKept) {
    InstallRun r;
    r.machine().createDirectory("C:\\APP");
    // This file serves to find the host directory behind C:\APP: its host path is looked up and
    // the pipe is put beside it.
    r.fixture.writeFile("C:\\APP\\README.TXT", "x");
    const fs::path pipe = r.fixture.host("C:\\APP\\README.TXT").parent_path() / "ST4UNST.LOG";
    // Opening a pipe for reading waits for a writer, and none ever comes here. A run that opened
    // the name just to see what it holds would hang instead of failing.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    r.state().RemovalExe = "C:\\WINNT\\ST4UNST.EXE";
    r.fixture.writeFile(r.state().RemovalExe, "x");
    installer::FinishRemovalLog(r.run());
    EXPECT_EQ(r.state().LogFile, "C:\\APP\\ST4UNST.000");
    struct stat st {};
    ASSERT_EQ(::lstat(pipe.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST(Removal, TheOldShellGetsARemoveItemInTheApplicationsGroup) {
    InstallRun r("nt351");
    r.fixture.writeFile("C:\\APP.LOG", "");
    installer::CreateProgramGroup(r.run(), nullptr, "Plinkwell");
    // The flag is set by hand together with the group. The second run below has neither, and there
    // the same registration ends the run with QuitFatal.
    r.state().GroupCreated = true;
    ASSERT_TRUE(
        installer::RegisterRemovalUtility(r.run(), "C:\\WINNT\\ST4UNST.EXE", "C:\\APP.LOG"));
    platform::dde::ProgramManagerStore store(r.machine().root() / "progman.groups");
    ASSERT_TRUE(store.load());
    ASSERT_EQ(store.groups().size(), 1u);
    ASSERT_EQ(store.groups()[0].items.size(), 1u);
    EXPECT_EQ(store.groups()[0].items[0].title, "Remove Plinkwell");
    EXPECT_EQ(store.groups()[0].items[0].commandLine, "C:\\WINNT\\ST4UNST.EXE -n \"C:\\APP.LOG\"");

    InstallRun without("nt351");
    without.fixture.writeFile("C:\\APP.LOG", "");
    try {
        installer::RegisterRemovalUtility(without.run(), "C:\\WINNT\\ST4UNST.EXE", "C:\\APP.LOG");
        ADD_FAILURE() << "the run did not end";
    } catch (const Quit& q) {
        EXPECT_EQ(q.reason, installer::QuitFatal);
    }
    EXPECT_EQ(without.boxes()[0].text,
              "Setup customization error:  An icon needs to be created for "
              "C:\\WINNT\\ST4UNST.EXE, but no folder or Program Manager group was created for "
              "this purpose.");
}

}  // namespace

namespace {

TEST(Removal, WhenEveryLogNameIsTakenNoneOfThemIsTouched) {
    InstallRun r;
    r.machine().createDirectory("C:\\APP");
    r.fixture.writeFile("C:\\APP\\ST4UNST.LOG", "taken");
    const fs::path app = r.fixture.host("C:\\APP\\ST4UNST.LOG").parent_path();
    // With ST4UNST.LOG this takes 1001 names, from .000 to .999, so the search has nothing left to
    // move to. The padding matters: 7 must become ST4UNST.007 to block the name the run would try.
    for (int n = 0; n <= 999; ++n) {
        char name[32];  // room for any int, as the compiler checks
        std::snprintf(name, sizeof name, "ST4UNST.%03d", n);
        std::ofstream(app / name) << "taken";
    }
    r.state().RemovalExe = "C:\\WINNT\\ST4UNST.EXE";
    try {
        installer::FinishRemovalLog(r.run());
        ADD_FAILURE() << "the run did not end";
    } catch (const Quit& q) {
        EXPECT_EQ(q.reason, installer::QuitFatal);
    }
    // The failed move leaves LogFile as it was, so the message can be built from the state after
    // the run has ended.
    EXPECT_EQ(r.boxes()[0].text, "An error occurred trying to copy '" + r.state().LogFile +
                                     "' to the application directory");
    // The highest number is the one a search would reach last, and so the likeliest to be
    // overwritten by a run that gave up there.
    EXPECT_EQ(r.read("C:\\APP\\ST4UNST.999"), "taken");
}

}  // namespace
