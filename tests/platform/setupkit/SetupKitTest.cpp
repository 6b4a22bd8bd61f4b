// The setup-kit routines on a real temporary machine.
#include "platform/setupkit/SetupKit.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/common/LineFile.h"
#include "platform/setupkit/LogReader.h"
#include "platform/setupkit/ShellLink.h"
#include "tests/platform/setupkit/TempDir.h"

namespace {

using namespace platform::setupkit;
using platform::machine::Machine;
using setupkit_test::slurp;
using setupkit_test::spit;
using setupkit_test::TempDir;
namespace fs = std::filesystem;

// The cases open a machine in a temporary folder, with drives and platform set by an optional
// machine.ini, and call SetupKit with Windows paths. What the kit did is then checked from outside
// it, by reading host files, logs, links or the trace. The ini text must be on disk before the
// machine is opened, and with an empty text no ini is written, so the machine's defaults apply.
// Each kit borrows its machine, and where used its trace or launcher state, so these are declared
// before it and outlive it.
std::unique_ptr<Machine> openMachine(const TempDir& dir, const std::string& ini = {}) {
    if (!ini.empty())
        spit(dir / "machine.ini", ini);
    std::string error;
    auto m = Machine::open(dir.path(), &error);
    EXPECT_TRUE(m) << error;
    return m;
}

// The check does not stop the test, so a path that fails to resolve is reported with its error and
// the caller goes on.
fs::path host(const Machine& m, const std::string& winPath) {
    auto h = m.resolve(winPath);
    EXPECT_TRUE(h.ok()) << winPath << ": " << h.error;
    return h.path;
}

std::vector<std::vector<std::string>> traceLines(const fs::path& p) {
    std::vector<std::vector<std::string>> out;
    std::string text = slurp(p);
    size_t start = 0;
    while (start < text.size()) {
        size_t lf = text.find('\n', start);
        out.push_back(platform::splitFields(std::string_view(text).substr(start, lf - start)));
        start = lf + 1;
    }
    return out;
}

TEST(SetupKit, LogsIntoAWindowsPathAndTracesEveryCall) {
    TempDir dir;
    auto m = openMachine(dir);
    // The kit receives a pointer to the trace, so the trace is declared first and destroyed last.
    platform::Trace trace((dir / "trace").string());
    SetupKit kit(*m, &trace);
    const char* log = "C:\\WINNT\\TEMP\\SETUP.LOG";
    // The call succeeds although no log is open. The note shows up in the trace below but not
    // among the notes of the log.
    EXPECT_EQ(kit.LogNote("before logging"), 0);  // not written anywhere
    ASSERT_EQ(kit.EnableLogging(log), 0);
    EXPECT_EQ(kit.NewAction("CreateDir", "\"C:\\Program Files\\App\""), 0);
    EXPECT_EQ(kit.fWithinAction(), 1);
    // The refused call must leave the open action alone: the commit that follows still succeeds,
    // and the log holds one action with the data of the first call.
    EXPECT_NE(kit.NewAction("CreateDir", "\"C:\\Other\""), 0);  // nested
    EXPECT_EQ(kit.CommitAction(), 0);
    EXPECT_EQ(kit.fWithinAction(), 0);
    // The null text counts as empty, both in the log and as an empty field in the trace.
    EXPECT_EQ(kit.LogError("ERROR:", "DURING THIS ACTION:", nullptr), 0);
    EXPECT_EQ(kit.DisableLogging(), 0);

    LogReadBack r = readLog(host(*m, log));
    EXPECT_EQ(r.verdict, LogVerdict::Intact) << r.problem;
    ASSERT_EQ(r.actions.size(), 1u);
    EXPECT_EQ(r.actions[0].data, "\"C:\\Program Files\\App\"");
    EXPECT_TRUE(r.notes.empty());
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_EQ(r.errors[0].text, "");

    using L = std::vector<std::string>;
    // The result is the last field of each line, and refused calls are traced too: the nested
    // NewAction ends in "1".
    EXPECT_EQ(traceLines(dir / "trace"),
              (std::vector<L>{
                  L{"log", "LogNote", "before logging", "0"},
                  L{"log", "EnableLogging", log, "0"},
                  L{"log", "NewAction", "CreateDir", "\"C:\\Program Files\\App\"", "0"},
                  L{"log", "fWithinAction", "1"},
                  L{"log", "NewAction", "CreateDir", "\"C:\\Other\"", "1"},
                  L{"log", "CommitAction", "0"},
                  L{"log", "fWithinAction", "0"},
                  L{"log", "LogError", "ERROR:", "DURING THIS ACTION:", "", "0"},
                  L{"log", "DisableLogging", "0"},
              }));
}

TEST(SetupKit, ALogThatCannotBeWrittenGivesAnErrorCode) {
    TempDir dir;
    // R is read-only and N is not ready, while Q is left out of the list, so each drive fails for
    // a different reason.
    auto m = openMachine(dir, "[Drive C]\n[Drive R]\nReadOnly=1\n[Drive N]\nReady=0\n");
    // R gets a host folder so that the refusal cannot be put down to a missing one.
    fs::create_directories(dir / "drives" / "r");
    ASSERT_EQ(m->writeFile("C:\\READONLY.LOG", ""), 0u);
    fs::permissions(host(*m, "C:\\READONLY.LOG"), fs::perms::owner_read | fs::perms::group_read);
    ASSERT_EQ(m->writeFile("C:\\LOCKED.LOG", ""), 0u);
    // A flock lock belongs to the open file, not to the process, so the lock held through this
    // descriptor blocks the kit although both run in the same process.
    int holder = ::open(host(*m, "C:\\LOCKED.LOG").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);

    struct Case {
        const char* path;
        int32_t code;
    } cases[] = {
        {"C:\\READONLY.LOG", 5}, {"C:\\LOCKED.LOG", 32}, {"C:\\NO\\SUCH\\X.LOG", 3},
        {"R:\\X.LOG", 5},        {"N:\\X.LOG", 21},      {"Q:\\X.LOG", 15},
        {"C:\\WINNT", 5},
    };
    // One kit serves all the rows, so every row has to end with the error cleared and no action
    // open.
    SetupKit kit(*m, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The code tells the causes apart: a drive that is not ready gives 21, an unknown drive 15
        // and a missing folder 3.
        EXPECT_EQ(kit.EnableLogging(c.path), c.code);
        // Nothing pretends to be logged while the log is broken.
        EXPECT_EQ(kit.NewAction("CreateDir", "\"C:\\A\""), c.code);
        EXPECT_NE(kit.log().lastFailure().text.find(c.path), std::string::npos);
        // DisableLogging clears the failure. NewAction then works without a log, and the commit
        // closes it so that the next row does not start inside an action.
        EXPECT_EQ(kit.DisableLogging(), 0);
        EXPECT_EQ(kit.NewAction("CreateDir", "\"C:\\A\""), 0);
        EXPECT_EQ(kit.CommitAction(), 0);
    }
    // Neither file took a byte from the failed attempts.
    EXPECT_EQ(slurp(host(*m, "C:\\READONLY.LOG")), "");
    EXPECT_EQ(slurp(host(*m, "C:\\LOCKED.LOG")), "");
    ::close(holder);
}

// The first word is 1 for both NT settings and for the default, and 2 for win95. The second is 1
// just for the default machine: nt4 with NewShell=0 gives 0, as do nt351 and win95.
TEST(SetupKit, PlatformWordFromTheMachine) {
    struct Case {
        const char* ini;
        int32_t platform;
        int16_t ntWithShell;
    } cases[] = {
        {"", 1, 1},
        {"[Machine]\nPlatform=nt4\nNewShell=0\n", 1, 0},
        {"[Machine]\nPlatform=nt351\n", 1, 0},
        {"[Machine]\nPlatform=win95\n", 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        // The folder and the machine are made anew for each row because the ini is put in place
        // before opening.
        TempDir dir;
        auto m = openMachine(dir, c.ini);
        SetupKit kit(*m, nullptr);
        EXPECT_EQ(kit.GetWinPlatform(), c.platform);
        EXPECT_EQ(kit.fNTWithShell(), c.ntWithShell);
    }
}

TEST(SetupKit, ShellFoldersAndLinksStayInTheProgramsFolder) {
    TempDir dir;
    auto m = openMachine(dir);
    SetupKit kit(*m, nullptr);
    std::string programs = m->startMenuProgramsFolder();
    fs::path programsHost = host(*m, programs);
    fs::path windowsHost = host(*m, m->windowsDirectory());

    // An empty name stands for the Programs folder itself and succeeds; the "Read me" link below
    // lands there in the same way.
    EXPECT_EQ(kit.fCreateShellFolder(""), 1);
    EXPECT_EQ(kit.fCreateShellFolder("My App"), 1);
    EXPECT_EQ(kit.fCreateShellFolder("My App"), 1);  // already there
    EXPECT_EQ(kit.fCreateShellFolder("Accessories\\Games\\Cards"), 1);
    EXPECT_TRUE(fs::is_directory(programsHost / "My App"));
    EXPECT_TRUE(fs::is_directory(programsHost / "Accessories" / "Games" / "Cards"));
    // The names climb out, start at a drive, or hold a quote or a wildcard, and each is refused
    // with 0.
    for (const char* bad : {"..\\..\\..\\Escaped", "C:\\Escaped", "say \"hi\"", "a*"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(kit.fCreateShellFolder(bad), 0);
    }
    // These are two places where a climbing name or one with a drive could have landed.
    EXPECT_FALSE(fs::exists(windowsHost / "Escaped"));
    EXPECT_FALSE(fs::exists(windowsHost.parent_path() / "Escaped"));

    // The program does not exist on this machine, and the link is made all the same, with the
    // short path stored as given.
    ASSERT_EQ(kit.fCreateShellLink("My App", "My App", "C:\\PROGRA~1\\MYAPP\\APP.EXE", "/go"), 1);
    ASSERT_EQ(kit.fCreateShellLink("", "Read me", "C:\\WINNT\\NOTEPAD.EXE", ""), 1);
    // No earlier call made "New Folder", so the link call has to create it. Null arguments are
    // accepted.
    ASSERT_EQ(kit.fCreateShellLink("New Folder", "Tool", "C:\\T.EXE", nullptr), 1);
    auto link = parseShellLink(slurp(programsHost / "My App" / "My App.LNK"));
    ASSERT_TRUE(link);
    EXPECT_EQ(link->title, "My App");
    EXPECT_EQ(link->target, "C:\\PROGRA~1\\MYAPP\\APP.EXE");
    EXPECT_EQ(link->arguments, "/go");
    EXPECT_TRUE(parseShellLink(slurp(programsHost / "Read me.LNK")));
    EXPECT_TRUE(parseShellLink(slurp(programsHost / "New Folder" / "Tool.LNK")));
    // Replaced by a second link of the same title.
    ASSERT_EQ(kit.fCreateShellLink("My App", "My App", "C:\\OTHER.EXE", ""), 1);
    EXPECT_EQ(parseShellLink(slurp(programsHost / "My App" / "My App.LNK"))->target,
              "C:\\OTHER.EXE");

    struct Bad {
        const char *folder, *title, *program;
    } bad[] = {
        {"My App", "a\\..\\..\\x", "C:\\X.EXE"},
        {"My App", "", "C:\\X.EXE"},
        {"..", "x", "C:\\X.EXE"},
        {"My App", "x", ""},
        {"My App", "what?", "C:\\X.EXE"},
    };
    // Each row has one wrong part, with the rest usable, so a refusal can be traced to that part.
    for (const Bad& b : bad) {
        SCOPED_TRACE(std::string(b.folder) + " / " + b.title);
        EXPECT_EQ(kit.fCreateShellLink(b.folder, b.title, b.program, ""), 0);
    }
    // A read-only link is not replaced.
    fs::permissions(programsHost / "Read me.LNK", fs::perms::owner_read);
    EXPECT_EQ(kit.fCreateShellLink("", "Read me", "C:\\ELSE.EXE", ""), 0);
    EXPECT_EQ(parseShellLink(slurp(programsHost / "Read me.LNK"))->target,
              "C:\\WINNT\\NOTEPAD.EXE");
    // A file where the folder should be.
    ASSERT_EQ(m->writeFile(programs + "Blocked", "x"), 0u);
    EXPECT_EQ(kit.fCreateShellFolder("Blocked"), 0);
    EXPECT_EQ(kit.fCreateShellLink("Blocked", "x", "C:\\X.EXE", ""), 0);
}

TEST(SetupKit, SelfRegistersALibraryOfTheMachine) {
    TempDir dir;
    auto m = openMachine(dir);
    SetupKit kit(*m, nullptr);
    fs::path system = host(*m, m->systemDirectory());
    // Stored in upper case and asked for as "selfreg.dll" below, so the lookup must ignore case as
    // Windows does.
    fs::copy_file(SELFREG_LIB_OK, system / "SELFREG.DLL");
    fs::copy_file(SELFREG_LIB_NOENTRY, system / "NOENTRY.DLL");
    std::string sys = m->systemDirectory();
    EXPECT_EQ(kit.DLLSelfRegister((sys + "selfreg.dll").c_str()), SELFREG_DONE);
    EXPECT_EQ(kit.DLLSelfRegister((sys + "NOENTRY.DLL").c_str()), SELFREG_NO_ENTRY_POINT);
    EXPECT_EQ(kit.DLLSelfRegister((sys + "MISSING.DLL").c_str()), SELFREG_NOT_LOADED);
    // An unknown drive and a null path give the same code as a missing file; the caller cannot
    // tell them apart.
    EXPECT_EQ(kit.DLLSelfRegister("Q:\\X.DLL"), SELFREG_NOT_LOADED);
    EXPECT_EQ(kit.DLLSelfRegister(nullptr), SELFREG_NOT_LOADED);
    // A path that climbs stays on the drive: the library beside the root is not found.
    fs::copy_file(SELFREG_LIB_OK, dir / "OUTSIDE.DLL");
    EXPECT_EQ(kit.DLLSelfRegister("C:\\..\\..\\OUTSIDE.DLL"), SELFREG_NOT_LOADED);
}

TEST(SetupKit, SyncShellWaitsThroughTheLauncher) {
    TempDir dir;
    auto m = openMachine(dir);
    struct Launch {
        std::string cmdLine;
        int32_t show;
        bool wait;
    };
    std::vector<Launch> launches;
    // The launcher captures this by reference, so a later assignment changes what the next launch
    // returns.
    int32_t answer = 0;
    SetupKit kit(*m, nullptr, [&](const std::string& cmd, int32_t show, bool wait) {
        launches.push_back({cmd, show, wait});
        return answer;
    });
    // The launcher's code is turned round: 0 from it becomes -1 here, and the 2 set below becomes
    // 0.
    EXPECT_EQ(kit.SyncShell("\"C:\\Program Files\\App\\SERVER.EXE\" /REGSERVER", 7), -1);
    answer = 2;  // the program cannot be found
    EXPECT_EQ(kit.SyncShell("REGEDIT /S C:\\X.REG", 0), 0);
    // An empty or null command line fails before the launcher is called, which is why two launches
    // are counted below.
    EXPECT_EQ(kit.SyncShell("", 0), 0);
    EXPECT_EQ(kit.SyncShell(nullptr, 0), 0);
    ASSERT_EQ(launches.size(), 2u);
    EXPECT_EQ(launches[0].cmdLine, "\"C:\\Program Files\\App\\SERVER.EXE\" /REGSERVER");
    EXPECT_EQ(launches[0].show, 7);
    EXPECT_TRUE(launches[0].wait);
    EXPECT_EQ(launches[1].show, 0);

    // Without a launcher nothing can be started, and the call returns 0 as for a failed launch.
    SetupKit unwired(*m, nullptr);
    EXPECT_EQ(unwired.SyncShell("X.EXE", 0), 0);
}

TEST(SetupKit, GetLongPathNameFillsTheBufferOrFails) {
    TempDir dir;
    auto m = openMachine(dir);
    SetupKit kit(*m, nullptr);
    ASSERT_EQ(m->createDirectory("C:\\Program Files"), 0u);
    ASSERT_EQ(m->createDirectory("C:\\Program Files\\My Application"), 0u);
    const std::string longName = "C:\\Program Files\\My Application\\Read Me First.txt";
    ASSERT_EQ(m->writeFile(longName, "x"), 0u);
    std::string shortName;
    ASSERT_EQ(m->shortPathName(longName, shortName), 0u);
    // If both names were equal, a call that merely copied its input would pass the checks below.
    ASSERT_NE(shortName, longName);

    char buf[300];
    // The return value is the length without the closing NUL.
    EXPECT_EQ(kit.GetLongPathName(shortName.c_str(), buf, 300),
              static_cast<int32_t>(longName.size()));
    EXPECT_EQ(std::string(buf), longName);
    // Exactly room for the name and its NUL, and one byte less.
    const int32_t need = static_cast<int32_t>(longName.size()) + 1;
    // The name has 49 characters, so 50 bytes are enough and return 49, while 49 bytes leave no
    // room for the NUL and return 0.
    EXPECT_EQ(kit.GetLongPathName(shortName.c_str(), buf, need), need - 1);
    // The buffer is filled with x so that a NUL in front must come from the failing call and not
    // from the one before.
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(kit.GetLongPathName(shortName.c_str(), buf, need - 1), 0);
    EXPECT_EQ(buf[0], '\0');
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(kit.GetLongPathName("C:\\NO\\SUCH.TXT", buf, 300), 0);
    EXPECT_EQ(buf[0], '\0');
    // With no buffer or no room there is not even a place for the NUL, and the call still fails
    // with 0.
    EXPECT_EQ(kit.GetLongPathName(shortName.c_str(), nullptr, 300), 0);
    EXPECT_EQ(kit.GetLongPathName(shortName.c_str(), buf, 0), 0);
}

TEST(SetupKit, AllocUnitAndFreeSpaceOfTheCurrentDrive) {
    TempDir dir;
    auto m = openMachine(dir,
                         "[Drive C]\n"
                         "[Drive D]\nFreeBytes=123456\nClusterSize=2048\n"
                         "[Drive E]\nFreeBytes=9999999999\nClusterSize=32768\n");
    fs::create_directories(dir / "drives" / "d");
    fs::create_directories(dir / "drives" / "e");
    SetupKit kit(*m, nullptr);
    // Drive C has no sizes in the ini, so the expected values are asked of the machine instead of
    // being written down.
    int32_t unitC = 0, freeC = 0;
    ASSERT_EQ(m->allocationUnit("C:\\", unitC), 0u);
    ASSERT_EQ(m->freeSpace("C:\\", freeC), 0u);
    EXPECT_EQ(kit.AllocUnit(), unitC);
    EXPECT_EQ(kit.DISKSPACEFREE(), freeC);
    // AllocUnit and DISKSPACEFREE take no drive; they follow the machine's current directory, so
    // changing it selects D and then E.
    ASSERT_EQ(m->setCurrentDirectory("D:\\"), 0u);
    EXPECT_EQ(kit.AllocUnit(), 2048);
    EXPECT_EQ(kit.DISKSPACEFREE(), 123456);
    ASSERT_EQ(m->setCurrentDirectory("E:\\"), 0u);
    EXPECT_EQ(kit.AllocUnit(), 32768);
    // 9999999999 bytes do not fit a signed 32-bit result. The answer stops at the largest value,
    // where cutting to the low 32 bits would give 1410065407.
    EXPECT_EQ(kit.DISKSPACEFREE(), 2147483647);
}

TEST(SetupKit, LmemcpyChecksItsCount) {
    TempDir dir;
    auto m = openMachine(dir);
    SetupKit kit(*m, nullptr);
    // 26 words of two bytes make 52, the largest count that the record can take.
    struct Record {
        uint16_t words[26];
    } record{};
    unsigned char source[64];
    // Counting from 1 keeps zero out of the source, so bytes left unwritten in the zeroed record
    // cannot match by chance.
    for (int i = 0; i < 64; ++i)
        source[i] = static_cast<unsigned char>(i + 1);

    EXPECT_EQ(kit.lmemcpy(record, source, 52), 0);
    EXPECT_EQ(std::memcmp(&record, source, 52), 0);
    Record before = record;
    // The source is shifted by one so that even a partial copy would change the record and show in
    // the comparison with the saved one.
    EXPECT_EQ(kit.lmemcpy(record, source + 1, 53),
              SETUPKIT_INVALID_PARAMETER);  // beyond the record
    EXPECT_EQ(kit.lmemcpy(record, source + 1, -1), SETUPKIT_INVALID_PARAMETER);
    EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0);

    unsigned char buf[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Bytes 0 to 3 go to 2 to 5. A simple forward copy would read bytes it had already overwritten
    // and give 1, 2, 1, 2, 1, 2, 7, 8.
    EXPECT_EQ(kit.lmemcpy(buf + 2, buf, 4), 0);  // overlapping
    EXPECT_EQ(std::vector<unsigned char>(buf, buf + 8),
              (std::vector<unsigned char>{1, 2, 1, 2, 3, 4, 7, 8}));
    EXPECT_EQ(kit.lmemcpy(static_cast<void*>(nullptr), buf, 4), SETUPKIT_INVALID_PARAMETER);
    EXPECT_EQ(kit.lmemcpy(static_cast<void*>(buf), nullptr, 4), SETUPKIT_INVALID_PARAMETER);
    // With a count of zero there is nothing to read or write, so null pointers are accepted.
    EXPECT_EQ(kit.lmemcpy(static_cast<void*>(nullptr), nullptr, 0), 0);
}

}  // namespace
