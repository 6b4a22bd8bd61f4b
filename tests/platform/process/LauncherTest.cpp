/*
 * Starts small shell scripts, placed as programs on a machine with Windows paths, through
 * ProgramLauncher, and checks how they are found, started and reported. Each test gets a fresh
 * machine under the temporary directory, places scripts there and runs command lines against them.
 * The outcome is read from two sides: the result the launcher returns, and the file named by
 * PW_TEST_OUT, where a script writes what it received. Environment variables, descriptors and
 * signal handling belong to the whole process, so a test that alters them puts them back before it
 * can leave early.
 */
#include "platform/process/Launcher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/common/LineFile.h"
#include "platform/machine/Machine.h"
#include "platform/setupkit/SetupKit.h"

namespace {

namespace fs = std::filesystem;
using platform::machine::Machine;
using namespace platform::process;

// A file that cannot be opened gives an empty string.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Empty lines are kept, which is how an empty argument shows in a script's output. A missing file
// gives an empty list.
std::vector<std::string> lines(const fs::path& p) {
    std::ifstream in(p);
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);)
        out.push_back(l);
    return out;
}

// A fresh machine in a temporary root, and small host scripts placed in it.
class LauncherTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process number and test name keep tests that run side by side apart; what an earlier
        // run left under the same name is cleared first.
        root_ = fs::temp_directory_path() /
                ("pw-launch-" + std::to_string(getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        std::string error;
        machine_ = Machine::open(root_, &error);
        ASSERT_TRUE(machine_) << error;
        out_ = root_ / "out";
        trace_ = root_ / "trace";
        ::setenv("PW_TEST_OUT", out_.c_str(), 1);
        ASSERT_EQ(machine_->createDirectory("C:\\APPS"), 0u);
        ASSERT_EQ(machine_->createDirectory("C:\\WORK"), 0u);
        // The current directory differs from the program directory, so the search order can tell
        // the two apart.
        ASSERT_EQ(machine_->setCurrentDirectory("C:\\WORK"), 0u);
    }
    void TearDown() override {
        ::unsetenv("PW_TEST_OUT");
        fs::remove_all(root_);
    }

    // Turns a machine path into the host path behind it. A failure is noted, but the test goes on
    // with whatever path came back.
    fs::path host(const std::string& winPath) {
        auto h = machine_->resolve(winPath);
        EXPECT_TRUE(h.ok()) << winPath << " " << h.error;
        return h.path;
    }
    // Writes a file into an existing machine directory with the given mode.
    void place(const std::string& winDir, const std::string& name, const std::string& text,
               mode_t mode = 0755) {
        // The mode is set by chmod after writing, since the mode of a newly created file is cut
        // down by the umask.
        fs::path p = host(winDir) / name;
        std::ofstream(p, std::ios::binary) << text;
        ::chmod(p.c_str(), mode);
    }
    // A script that writes a tag and then each argument a line to $PW_TEST_OUT.
    static std::string echoScript(const std::string& tag, int exitCode = 0) {
        // Arguments are written with printf, because some shells' echo interprets backslashes. The
        // output file is overwritten by each run, so it shows the last one only. The tag stands in
        // single quotes and must not contain one.
        return "#!/bin/sh\n{ echo '" + tag +
               "'; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } >"
               "\"$PW_TEST_OUT\"\nexit " +
               std::to_string(exitCode) + "\n";
    }
    // Launchers made here share one trace file, and the default program directory is where most
    // scripts are placed.
    ProgramLauncher launcher(std::string appDir = "C:\\APPS\\") {
        return ProgramLauncher(*machine_, std::move(appDir), platform::Trace(trace_.string()));
    }

    fs::path root_, out_, trace_;
    std::unique_ptr<Machine> machine_;
};

TEST_F(LauncherTest, BareNamesAreSearchedInOrderWithExeAdded) {
    // The array is the expected search order: program directory, current directory, system
    // directory, Windows directory.
    const std::string dirs[] = {"C:\\APPS\\", "C:\\WORK\\", machine_->systemDirectory(),
                                machine_->windowsDirectory()};
    // Each copy prints its own directory, so the output tells which one really ran, not just which
    // one was found.
    for (const auto& d : dirs)
        place(d, "TOOL.EXE", echoScript(d));
    auto l = launcher();
    // Take the winner away each time: the next directory in the order wins.
    for (const auto& d : dirs) {
        // The lower-case name without extension must still give the stored spelling, "TOOL.EXE".
        auto loc = l.findProgram("tool");
        EXPECT_EQ(loc.error, 0u);
        EXPECT_EQ(loc.winPath, d + "TOOL.EXE");
        ASSERT_EQ(l.run("Tool", 1, true).error, 0u);
        EXPECT_EQ(lines(out_), std::vector<std::string>{d});
        fs::remove(host(d + "TOOL.EXE"));
    }
    EXPECT_EQ(l.findProgram("tool").error, 2u);
}

TEST_F(LauncherTest, NamesAndTheirErrors) {
    place("C:\\APPS\\", "TOOL.EXE", echoScript("tool"));
    place("C:\\APPS\\", "NOEXT", echoScript("noext"));
    place("C:\\APPS\\", "RUN.BAT", echoScript("bat"));
    // Without the execute bit the file is found but is no program: 193, not 2.
    place("C:\\APPS\\", "DATA.EXE", "not a program\n", 0644);
    // The literal is split because a hex escape takes every hex digit after it, and the E of ELF
    // is one.
    place("C:\\APPS\\", "ELF.EXE",
          "\x7f"
          "ELF garbage",
          0755);
    // This file looks startable, so its fault shows only when the system tries to load the
    // interpreter.
    place("C:\\APPS\\", "NOSHELL.EXE", "#!/nonexistent/interpreter\n", 0755);
    ASSERT_EQ(machine_->createDirectory("C:\\APPS\\DIR.EXE"), 0u);
    fs::create_symlink("/bin/sh", host("C:\\APPS\\") / "OUTSIDE.EXE");
    // A runnable namesake later in the search order. The search must not pass over the bad file in
    // C:\APPS to reach it.
    place(machine_->windowsDirectory(), "DATA.EXE", echoScript("later"));
    // found is the expected winPath: an empty string demands that it is empty, while a null
    // pointer leaves it unchecked.
    const struct {
        const char* name;
        uint32_t error;
        const char* found;
    } cases[] = {
        {"C:\\APPS\\TOOL.EXE", 0, "C:\\APPS\\TOOL.EXE"},
        {"c:/apps/tool", 0, "C:\\APPS\\TOOL.EXE"},
        {"\\APPS\\TOOL", 0, "C:\\APPS\\TOOL.EXE"},
        {"..\\APPS\\TOOL.EXE", 0, "C:\\APPS\\TOOL.EXE"},
        {"C:\\..\\..\\APPS\\TOOL.EXE", 0, "C:\\APPS\\TOOL.EXE"},  // never above the drive
        {"tool.exe", 0, "C:\\APPS\\TOOL.EXE"},
        {"run.bat", 0, "C:\\APPS\\RUN.BAT"},
        {"NOEXT.", 0, "C:\\APPS\\NOEXT"},
        {"NOEXT", 2, ""},  // looked for as NOEXT.EXE
        {"C:\\APPS\\MISSING.EXE", 2, nullptr},
        {"C:\\NODIR\\TOOL.EXE", 3, nullptr},
        {"Q:\\TOOL.EXE", 15, nullptr},
        {"C:\\APPS\\DIR.EXE", 5, nullptr},
        {"C:\\APPS\\OUTSIDE.EXE", 5, nullptr},  // a link that leaves the drive
        {"C:\\APPS\\DATA.EXE", 193, nullptr},
        {"DATA", 193, "C:\\APPS\\DATA.EXE"},  // the first file found is the program
        {"", 2, ""},
    };
    auto l = launcher();
    for (const auto& c : cases) {
        auto loc = l.findProgram(c.name);
        EXPECT_EQ(loc.error, c.error) << c.name;
        if (c.found) {
            EXPECT_EQ(loc.winPath, c.found) << c.name;
        }
    }
    // Faults only starting reveals.
    EXPECT_EQ(l.run("C:\\APPS\\ELF.EXE", 1, true).error, 193u);
    EXPECT_EQ(l.run("NOSHELL", 1, true).error, 193u);
    // launch gives the error number itself on failure and 0 on success, unlike run, which returns
    // a whole result.
    EXPECT_EQ(l.launch("C:\\APPS\\MISSING.EXE /x", 0, true), 2);
    EXPECT_EQ(l.launch("   ", 0, true), 2);
    EXPECT_EQ(errorText(2), "The system cannot find the file specified.");
    // Each error number used in the table above, besides 2, must have a text of its own and not
    // the fallback for unknown numbers.
    for (uint32_t code : {3u, 5u, 15u, 193u}) {
        EXPECT_FALSE(errorText(code).empty());
        EXPECT_EQ(errorText(code).find("Unknown"), std::string::npos) << code;
    }
}

// Arguments reach the program exactly as split, with no shell in between.
TEST_F(LauncherTest, WaitsAndPassesArgumentsVerbatim) {
    place("C:\\APPS\\", "ECHO.EXE", echoScript("echo", 7));
    auto l = launcher();
    // C:\WORK is the current directory, so this is where a shell would create the file if it ever
    // ran one of the touch commands in the line.
    fs::path pwned = host("C:\\WORK\\") / "pwned";
    // Only quotes, backslashes and blanks count: $(touch pwned) becomes the two arguments
    // "$(touch" and "pwned)", a\"b becomes a"b, and "" stays as an empty argument.
    auto r = l.run(R"(echo.exe ";rm -rf /" $(touch pwned) `touch pwned` "C:\A B\x.reg" a\"b "" ;x)",
                   7, true);
    ASSERT_EQ(r.error, 0u);
    EXPECT_TRUE(r.waited);
    EXPECT_EQ(r.exitCode, 7);
    EXPECT_EQ(lines(out_),
              (std::vector<std::string>{"echo", ";rm -rf /", "$(touch", "pwned)", "`touch",
                                        "pwned`", R"(C:\A B\x.reg)", "a\"b", "", ";x"}));
    EXPECT_FALSE(fs::exists(pwned));
    EXPECT_EQ(l.launch("ECHO", 0, true), 0);  // it ran; its exit code is not the result
}

TEST_F(LauncherTest, ChildSeesTheMachineAndOnlyStandardDescriptors) {
    // Writes four lines: the machine root, the working directory, TEMP, and whether the descriptor
    // whose number is the first argument is open in the script.
    place("C:\\APPS\\", "ENV.EXE",
          "#!/bin/sh\n{ echo \"$MACHINE_ROOT\"; pwd -P; echo \"$TEMP\";"
          " if [ -e /proc/$$/fd/$1 ]; then echo fd-open; else echo fd-closed; fi; } >"
          "\"$PW_TEST_OUT\"\n");
    // Such a descriptor is passed on to children by default, so it is closed in the script only if
    // the launcher sees to it.
    int fd = ::open((root_ / "held").c_str(), O_CREAT | O_RDWR, 0644);  // no O_CLOEXEC
    ASSERT_GE(fd, 0);
    ::setenv("MACHINE_ROOT", "/somewhere/else", 1);
    ::setenv("TEMP", "/host/tmp", 1);
    auto l = launcher();
    auto r = l.run("ENV " + std::to_string(fd), 0, true);
    ::unsetenv("MACHINE_ROOT");
    ::unsetenv("TEMP");
    ::close(fd);
    // The variables and the descriptor were put back just before, since a failing ASSERT leaves
    // the test at once.
    ASSERT_EQ(r.error, 0u);
    auto got = lines(out_);
    ASSERT_EQ(got.size(), 4u);
    // The false MACHINE_ROOT set above must have been replaced by the machine's own root.
    EXPECT_EQ(fs::path(got[0]), fs::absolute(root_));
    // pwd -P resolves links, so the expected path has to be canonical too.
    EXPECT_EQ(fs::path(got[1]), fs::canonical(host("C:\\WORK\\")));
    EXPECT_EQ(got[2], "/host/tmp");  // host variables keep host values
    EXPECT_EQ(got[3], "fd-closed");
}

TEST_F(LauncherTest, StartsWithoutWaiting) {
    // The text goes to a second file that is then renamed, so once the output exists it is
    // complete and the polling loop cannot read half of it.
    place("C:\\APPS\\", "SLOW.EXE",
          "#!/bin/sh\nsleep 0.2\necho done >\"$PW_TEST_OUT.tmp\"\nmv \"$PW_TEST_OUT.tmp\" "
          "\"$PW_TEST_OUT\"\n");
    auto l = launcher();
    EXPECT_EQ(l.launch("SLOW", 1, false), 0);
    EXPECT_FALSE(fs::exists(out_));  // the call did not wait for it
    // Waits up to 200 times 50 ms, ten seconds, for a script that sleeps 0.2 s.
    for (int i = 0; i < 200 && !fs::exists(out_); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(readFile(out_), "done\n");
    auto r = l.run("SLOW", 1, false);
    ASSERT_EQ(r.error, 0u);
    EXPECT_FALSE(r.waited);
    ASSERT_GT(r.pid, 0);
    int status = 0;
    // That waitpid succeeds shows the program is a direct child the launcher has not reaped; with
    // no wait asked for, this falls to the caller.
    EXPECT_EQ(::waitpid(r.pid, &status, 0), r.pid);
}

TEST_F(LauncherTest, TraceAndSignals) {
    // The script kills itself, so it ends by a signal and has no exit code.
    place("C:\\APPS\\", "KILLED.EXE", "#!/bin/sh\nkill -9 $$\n");
    place("C:\\APPS\\", "OK.EXE", "#!/bin/sh\nexit 3\n");
    auto l = launcher();
    auto r = l.run("KILLED", 0, true);
    EXPECT_EQ(r.signal, 9);
    l.run("ok \"a b\"", 7, true);
    l.run("missing x", 1, false);
    pid_t pid = l.run("OK", 5, false).pid;
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    using V = std::vector<std::string>;
    // Each line's fields are: the word exec, the command line, the program found, the show number,
    // whether to wait, the error and the outcome.
    std::vector<V> got;
    for (const auto& line : lines(trace_))
        got.push_back(platform::splitFields(line));
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0], (V{"exec", "KILLED", "C:\\APPS\\KILLED.EXE", "0", "1", "0", "signal 9"}));
    EXPECT_EQ(got[1], (V{"exec", "ok \"a b\"", "C:\\APPS\\OK.EXE", "7", "1", "0", "3"}));
    // Nothing was found, so path and outcome are empty and the error is 2. The unwaited run below
    // also has no outcome, but its error is 0.
    EXPECT_EQ(got[2], (V{"exec", "missing x", "", "1", "0", "2", ""}));
    EXPECT_EQ(got[3], (V{"exec", "OK", "C:\\APPS\\OK.EXE", "5", "0", "0", ""}));
}

// A process may have inherited SIGCHLD ignored, whose children the system
// reaps unseen: a waited program's status still comes, and the disposition
// is the same afterwards.
TEST_F(LauncherTest, AWaitedStatusComesWhenChildrenAreIgnored) {
    place("C:\\APPS\\", "FAIL.EXE", echoScript("fail", 7));
    place("C:\\APPS\\", "KILLED.EXE", "#!/bin/sh\nkill -9 $$\n");
    struct sigaction ignore {
    }, before{}, after{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    // With SIGCHLD ignored, a finished child leaves no status behind and waitpid fails, unless the
    // launcher changes the handling while it waits.
    ASSERT_EQ(::sigaction(SIGCHLD, &ignore, &before), 0);
    auto l = launcher();
    // Both results are kept and checked only after the old handling is back, so a failing check
    // cannot leave SIGCHLD ignored for later tests.
    const LaunchResult failed = l.run("FAIL", 1, true);
    const LaunchResult killed = l.run("KILLED", 1, true);
    ::sigaction(SIGCHLD, &before, &after);
    // after holds what was in force when the test restored the old handling, that is, what the
    // launcher left behind after two runs.
    EXPECT_EQ(after.sa_handler, SIG_IGN);
    ASSERT_EQ(failed.error, 0u);
    EXPECT_TRUE(failed.waited);
    EXPECT_EQ(failed.exitCode, 7);
    EXPECT_EQ(killed.signal, 9);
}

// The setup kit's SyncShell wired to the launcher: -1 once the program has
// run and ended, 0 when it could not start.
TEST_F(LauncherTest, DrivesTheSetupKitsSyncShell) {
    // The script exits with 1, yet -1 is expected below: the exit code plays no part in what
    // SyncShell returns.
    place(machine_->windowsDirectory(), "REGEDIT.EXE", echoScript("regedit", 1));
    auto l = launcher();
    platform::setupkit::SetupKit kit(*machine_, nullptr, l.launcher());
    EXPECT_EQ(kit.SyncShell("REGEDIT /S C:\\PROGRA~1\\X.REG", 7), -1);
    EXPECT_EQ(lines(out_), (std::vector<std::string>{"regedit", "/S", "C:\\PROGRA~1\\X.REG"}));
    // No CLIREG32.EXE was placed on this machine, so the program cannot be found.
    EXPECT_EQ(kit.SyncShell("CLIREG32.EXE /s \"host\"", 0), 0);
}

}  // namespace
