// GetCommandLineA through the machine's launcher and from a host shell, and
// GetCurrentProcessId.
#include "platform/process/Process.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/common/LineFile.h"
#include "platform/machine/Machine.h"
#include "platform/process/Launcher.h"

// POSIX leaves it to the program to declare this variable; startFromHost copies the child's
// environment from it.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace platform::process;

// A null handed-over line means there is none, so commandLineFor has to give the same text as
// joinHostArguments.
TEST(CommandLineFor, JoinsHostArgumentsAsTheyStand) {
    struct Case {
        std::vector<std::string> argv;
        std::string line;
    };
    const Case cases[] = {
        {{"installer"}, "installer"},
        {{"installer", "C:\\SRC", "C:\\LOG.TXT", "C:\\U.EXE"},
         "installer C:\\SRC C:\\LOG.TXT C:\\U.EXE"},
        // A blank (or tab) inside: wrapped in quotes, a trailing backslash kept single.
        {{"/opt/my tools/installer", "C:\\My Dir\\", "a\tb"},
         "\"/opt/my tools/installer\" \"C:\\My Dir\\\" \"a\tb\""},
        // An empty argument is a pair of quotes; quotes inside stay as they are.
        {{"installer", "", "say\"hi\"", "x"}, "installer \"\" say\"hi\" x"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(joinHostArguments(c.argv), c.line);
        EXPECT_EQ(commandLineFor(c.argv, nullptr), c.line);
    }
}

// The handed-over line is kept only if splitting it yields argv. In the text below the directory
// ends in two backslashes before the closing quote, which split to the single one in argv; the
// joined form keeps just one.
TEST(CommandLineFor, TakesTheHandedOverLineOnlyWhenItGivesTheseArguments) {
    const std::vector<std::string> argv = {"C:\\TOOLS\\REC.EXE", "C:\\My Dir\\", "two"};
    // The launcher's exact text, odd blanks and all.
    const std::string handed = "C:\\TOOLS\\REC.EXE   \"C:\\My Dir\\\\\"  two ";
    EXPECT_EQ(commandLineFor(argv, handed.c_str()), handed);
    // One inherited from another start is not ours.
    EXPECT_EQ(commandLineFor(argv, "OTHER.EXE a b"), "C:\\TOOLS\\REC.EXE \"C:\\My Dir\\\" two");
    EXPECT_EQ(commandLineFor(argv, ""), "C:\\TOOLS\\REC.EXE \"C:\\My Dir\\\" two");
}

TEST(GetCurrentProcessId, IsThisProcess) {
    EXPECT_EQ(GetCurrentProcessId(), static_cast<uint32_t>(::getpid()));
}

// Starts a real helper program, copied into a machine directory, and reads back the command line
// it recorded. The tests start it either through the launcher or directly with posix_spawn.
class StartedProgram : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("pw-cmdline-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        std::string error;
        machine_ = platform::machine::Machine::open(root_, &error);
        ASSERT_TRUE(machine_) << error;
        ASSERT_EQ(machine_->createDirectory("C:\\My Tools"), 0u);
        // The blank in the directory name forces command lines that give the full path to quote
        // it.
        program_ = machine_->resolve("C:\\My Tools").path / "REC.EXE";
        // copy_file carries the permission bits over, so the copy stays executable.
        fs::copy_file(RECORD_COMMAND_LINE_PROGRAM, program_);
        record_ = root_ / "record";
        ::setenv("RECORD_COMMAND_LINE", record_.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("RECORD_COMMAND_LINE");
        fs::remove_all(root_);
    }
    // Returns the one line recorded since the last call, unescaped. With nothing recorded it fails
    // the size check and returns an empty string instead of indexing an empty vector.
    std::string recorded() {
        auto lines = std::vector<std::string>();
        std::ifstream in(record_);
        for (std::string l; std::getline(in, l);)
            lines.push_back(platform::unescapeField(l));
        EXPECT_EQ(lines.size(), 1u);
        // The helper appends, so without this removal the next start in the same test would leave
        // two lines.
        fs::remove(record_);
        return lines.empty() ? "" : lines[0];
    }
    // Starts the program the way a host shell does: argv as given, with the
    // environment of this process plus extra.
    void startFromHost(const std::vector<std::string>& argv, const std::string& extra = "") {
        // These strings own the text that the pointer arrays refer to, so they must live until
        // posix_spawn returns.
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            env.emplace_back(*e);
        if (!extra.empty())
            env.push_back(extra);
        // Pointers are gathered only after env is complete, because a later push_back could move
        // the strings and leave them dangling. Both arrays need a closing null.
        std::vector<char*> a, e;
        for (auto& s : const_cast<std::vector<std::string>&>(argv))
            a.push_back(s.data());
        a.push_back(nullptr);
        for (auto& s : env)
            e.push_back(s.data());
        e.push_back(nullptr);
        pid_t pid = -1;
        // The file started is program_, but argv[0] is whatever the test passed, so the recorded
        // line begins with "rec" and not with the path.
        ASSERT_EQ(::posix_spawn(&pid, program_.c_str(), nullptr, nullptr, a.data(), e.data()), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // The helper exits with 0 only once its line is written. A fatal failure leaves just this
        // function; the test goes on to recorded(), which then fails as well.
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    fs::path root_, program_, record_;
    std::unique_ptr<platform::machine::Machine> machine_;
};

TEST_F(StartedProgram, ThroughTheLauncherGetsItsCommandLineExactly) {
    ProgramLauncher launcher(*machine_, "", platform::Trace());
    // Doubled and trailing blanks, a backslash before a closing quote and a name without .EXE
    // would all change if the line were rebuilt from split arguments or from the path found.
    const std::string lines[] = {
        "\"C:\\My Tools\\REC.EXE\" \"C:\\My Source\\\" C:\\LOG.TXT  \"C:\\U V\\U.EXE\"  ",
        "\"C:\\My Tools\\REC\" say\"hi\" \"\" -x /y",
        "\"C:\\My Tools\\REC.EXE\"",
    };
    for (const std::string& line : lines) {
        auto r = launcher.run(line, 1, true);
        ASSERT_EQ(r.error, 0u) << line;
        EXPECT_EQ(recorded(), line);
    }
}

// Here argv is all the program has, so the line is rebuilt: arguments with blanks gain quotes, and
// the original spacing cannot be recovered.
TEST_F(StartedProgram, FromAHostShellGetsItsArgumentsJoined) {
    startFromHost({"rec", "C:\\My Source\\", "C:\\LOG.TXT", "C:\\U V\\U.EXE"});
    EXPECT_EQ(recorded(), "rec \"C:\\My Source\\\" C:\\LOG.TXT \"C:\\U V\\U.EXE\"");
    // A command line handed to some other program is not taken over.
    startFromHost({"rec", "one"}, std::string(kCommandLineVariable) + "=OTHER.EXE two three");
    EXPECT_EQ(recorded(), "rec one");
    startFromHost({"rec", "", "a\"b"});
    EXPECT_EQ(recorded(), "rec \"\" a\"b");
}

}  // namespace
