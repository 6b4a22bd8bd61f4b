// The installer's three arguments: NextCommandToken, ReadSetupArguments and
// their start-up failures, and the same arguments by both ways of starting.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include "installer/run/CommandLine.h"
#include "platform/process/CommandLine.h"
#include "tests/installer/support/QuitSetupSupport.h"

// Checks how a setup command line is split into a source folder, a log file and a removal program,
// from a single token up to real processes. A table drives NextCommandToken alone; the
// ReadSetupArguments tests then build a new Arguments machine for a line, call its read, and
// compare the kept state and the message boxes. The values are written straight into the run's
// state, so what was kept before a quit can still be looked at after the quit is caught. The last
// test starts a recording program in two ways and cuts both recorded lines with NextCommandToken,
// which ties the parser to what a started process receives.
extern char** environ;

using namespace installer;
using coretest::boxesOf;
using installertest::Quit;
using installertest::RunFixture;

namespace {

TEST(NextCommandToken, Table) {
    struct Case {
        std::string rest;
        std::string token;
        bool failed;
        // What stays after a failure differs: "-B C" and an unterminated quote stay whole, an
        // empty pair of quotes is removed but the blank behind it is kept, and a line of blanks
        // becomes empty.
        std::string restAfter;
    };
    const Case cases[] = {
        {"  C:\\SRC  C:\\LOG  ", "C:\\SRC", false, "C:\\LOG"},
        {"C:\\SRC", "C:\\SRC", false, ""},
        // Cut at "-", "/" or a quote, which stays in front of the rest.
        {"C:\\A-B C", "C:\\A", false, "-B C"},
        {"C:/A B", "C:", false, "/A B"},
        {"C:\\A\"B\" C", "C:\\A", false, "\"B\" C"},
        {"-B C", "", true, "-B C"},
        {"/B", "", true, "/B"},
        // Quoted: up to the next quote; the rest is trimmed.
        {"\"C:\\My Dir\\\"  next", "C:\\My Dir\\", false, "next"},
        {"\"C:\\A-B/C\"D", "C:\\A-B/C", false, "D"},
        {"\"  padded  \" x", "padded", false, "x"},
        {"\"\" x", "", true, " x"},
        {"\"   \" x", "", true, " x"},
        {"\"unterminated x", "", true, "\"unterminated x"},
        {"", "", true, ""},
        {"   ", "", true, ""},
    };
    for (const Case& c : cases) {
        std::string rest = c.rest;
        // Starts as the opposite of the expected value, so a call that leaves the flag unwritten
        // fails the check.
        bool failed = !c.failed;
        EXPECT_EQ(NextCommandToken(rest, failed), c.token) << c.rest;
        EXPECT_EQ(failed, c.failed) << c.rest;
        EXPECT_EQ(rest, c.restAfter) << c.rest;
    }
}

// A machine with the source folder, the log and the utility (which records
// how it is started) in place.
struct Arguments : coretest::QuitRun {
    Arguments() : QuitRun({}) {
        auto& s = f.state();
        // Start-up: no title and no name yet.
        s.AppName.clear();
        // With both names empty the boxes have no title, which is what the "" titles in the
        // failure test expect.
        s.SetupTitle.clear();
        s.LogFile.clear();
        s.RemovalExe.clear();
        // A value that no case expects: for an empty line the source must come back as "", which
        // proves that the old text was overwritten.
        s.SourceDir = "stale";
        // EXPECT and not ASSERT, because a fatal assertion returns from its function and cannot be
        // used in a constructor.
        EXPECT_EQ(f.machine().createDirectory("C:\\SRC"), 0u);
        // An empty log is enough, but it has to exist: a line naming a log that is not there ends
        // in the "logfile not found" quit.
        f.writeFile("C:\\WINNT\\TEMP\\SETUP.LOG", "");
    }
    // Quit reason, or -1 when the arguments were accepted.
    int read(const std::string& line) {
        auto& s = f.state();
        try {
            ReadSetupArguments(*f.run, line, s.SourceDir, s.LogFile, s.RemovalExe);
        } catch (const Quit& q) {
            // A quit arrives as an exception, so the test goes on after it. The -1 below must
            // differ from the quit reasons, or an accepted line and a quit would look alike.
            return q.reason;
        }
        return -1;
    }
};

// Quoted because the path has a blank. The kept value has no quotes, while the recorded start of
// the utility begins with this quoted form.
const char* const kTool = "\"C:\\Program Files\\Tools\\ST4UNST.EXE\"";
const char* const k452 = "Invalid command-line parameters.  Unable to continue.";
// The leading blank is what remains of "name Setup was ..." when the name is empty.
const char* const kNotCompleted = " Setup was not completed successfully.";
const char* const kHandOff =
    "Setup will now start the application removal utility to remove temporary installation "
    "files.";
const std::string k2013 =
    "Error attempting to run the application removal program to remove temporary installation "
    "files.";

TEST(ReadSetupArguments, AcceptedLines) {
    const std::string lines[] = {
        std::string("C:\\SRC C:\\WINNT\\TEMP\\SETUP.LOG ") + kTool,
        std::string("  \"C:\\SRC\" \"C:\\WINNT\\TEMP\\SETUP.LOG\" ") + kTool + "  ",
        // No blank after a closing quote.
        std::string("\"C:\\SRC\"\"C:\\WINNT\\TEMP\\SETUP.LOG\"") + kTool,
        std::string("\"C:\\SRC\"C:\\WINNT\\TEMP\\SETUP.LOG ") + kTool,
    };
    // A new machine for each line, so values kept from one line cannot make the next one pass.
    for (const std::string& line : lines) {
        Arguments a;
        EXPECT_EQ(a.read(line), -1) << line;
        EXPECT_EQ(a.f.state().SourceDir, "C:\\SRC");
        EXPECT_EQ(a.f.state().LogFile, "C:\\WINNT\\TEMP\\SETUP.LOG");
        EXPECT_EQ(a.f.state().RemovalExe, "C:\\Program Files\\Tools\\ST4UNST.EXE");
        EXPECT_TRUE(boxesOf(a.f).empty());
    }
    // A path with "-" or "/" is fine when quoted.
    Arguments a;
    ASSERT_EQ(a.f.machine().createDirectory("C:\\SRC-1"), 0u);
    EXPECT_EQ(a.read(std::string("\"C:\\SRC-1\" \"C:/WINNT/TEMP/SETUP.LOG\" ") + kTool), -1);
    EXPECT_EQ(a.f.state().SourceDir, "C:\\SRC-1");
    // The path is kept with its forward slashes as given, though the log was written under a
    // backslash path and is still found.
    EXPECT_EQ(a.f.state().LogFile, "C:/WINNT/TEMP/SETUP.LOG");
}

TEST(ReadSetupArguments, StartUpFailuresWithTheirBoxes) {
    const std::string log = "C:\\WINNT\\TEMP\\SETUP.LOG";
    struct Case {
        std::string line;
        std::string message;
        // What was kept of the three values.
        std::string source, logFile, removal;
        // The boxes after the final message: the hand-off, and 2013 with its
        // description when the start failed ("" when it started).
        bool handOff;
        // The missing log also expects a failed start, with the same utility path that starts in
        // the row with a fourth argument.
        std::string startError;
    };
    // How far the reading came shows in the kept values. For C:\SRC-1 the first token is "C:\SRC"
    // and the rest begins with "-1", so the second token fails and the log and utility are empty.
    // For C:/WINNT the log becomes "C:" and the third token fails at the "/". The hand-off is
    // expected in the rows where all three values were kept.
    const Case cases[] = {
        {"", k452, "", "", "", false, ""},
        {"C:\\SRC " + log, k452, "C:\\SRC", log, "", false, ""},
        // "-" and "/" cut an unquoted token; the next one is then empty.
        {"C:\\SRC-1 " + log + " " + kTool, k452, "C:\\SRC", "", "", false, ""},
        {"C:\\SRC C:/WINNT/TEMP/SETUP.LOG x", k452, "C:\\SRC", "C:", "", false, ""},
        {"C:\\SRC \"" + log + " C:\\U.EXE", k452, "C:\\SRC", "", "", false, ""},
        {"C:\\SRC \"\" " + std::string(kTool), k452, "C:\\SRC", "", "", false, ""},
        // A fourth argument: all three were kept, so the utility takes over.
        {"C:\\SRC " + log + " " + kTool + " extra", k452, "C:\\SRC", log,
         "C:\\Program Files\\Tools\\ST4UNST.EXE", true, ""},
        {"C:\\SRC C:\\NOLOG.LOG " + std::string(kTool),
         "Application removal logfile 'C:\\NOLOG.LOG' not found.  Unable to continue.", "C:\\SRC",
         "C:\\NOLOG.LOG", "C:\\Program Files\\Tools\\ST4UNST.EXE", true, "File not found"},
        {"C:\\SRC " + log + " C:\\NONE.EXE",
         "Application removal executable 'C:\\NONE.EXE' not found.  Unable to continue.", "C:\\SRC",
         log, "C:\\NONE.EXE", true, "File not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Arguments a;
        EXPECT_EQ(a.read(c.line), QuitFatal);
        const auto& s = a.f.state();
        EXPECT_EQ(s.SourceDir, c.source);
        EXPECT_EQ(s.LogFile, c.logFile);
        EXPECT_EQ(s.RemovalExe, c.removal);
        auto boxes = boxesOf(a.f);
        // The order counts, as the boxes are compared by index: the reason, the final message,
        // then the hand-off and its start error where they apply.
        std::vector<std::tuple<std::string, uint32_t, std::string>> expected = {
            {"", 48, c.message}, {"", 16, kNotCompleted}};
        if (c.handOff)
            expected.emplace_back("", 64, kHandOff);
        if (!c.startError.empty())
            expected.emplace_back("", 48, c.startError + "\n\n" + k2013);
        ASSERT_EQ(boxes.size(), expected.size());
        for (size_t i = 0; i < boxes.size(); ++i) {
            EXPECT_EQ(boxes[i].title, std::get<0>(expected[i])) << i;
            EXPECT_EQ(boxes[i].flags, std::get<1>(expected[i])) << i;
            EXPECT_EQ(boxes[i].text, std::get<2>(expected[i])) << i;
        }
        if (c.handOff && c.startError.empty()) {
            auto lines = a.recorded();
            ASSERT_EQ(lines.size(), 1u);
            // rfind from position 0 tests that the line begins with the text. What follows the two
            // blanks after -w is left unchecked.
            EXPECT_EQ(lines[0].rfind(std::string(kTool) + " -n \"C:\\", 0), 0u) << lines[0];
            EXPECT_NE(lines[0].find("SETUP.LOG\" -e 1 -f -w  "), std::string::npos) << lines[0];
        }
    }
}

// The installer's arguments are the text after the program name; both ways
// of starting give the same three.
TEST(ReadSetupArguments, SameArgumentsThroughTheLauncherAndFromAHostShell) {
    RunFixture f;
    ASSERT_EQ(f.machine().createDirectory("C:\\My Tools"), 0u);
    const auto program = f.host("C:\\My Tools\\REC.EXE");
    std::filesystem::copy_file(RECORD_COMMAND, program);
    // Both starts write to this one file, which they find through the environment variable they
    // inherit; hence the two lines expected below.
    const auto record = f.dir / "record";
    ::setenv("RECORD_COMMAND_LINE", record.c_str(), 1);

    // The first argument has a blank and ends in a backslash, so in the launched line a backslash
    // stands right before the closing quote. It must stay part of the token and not escape the
    // quote.
    const std::vector<std::string> args = {"C:\\My Source\\", "C:\\WINNT\\TEMP\\SETUP.LOG",
                                           "C:\\U V\\U.EXE"};
    const std::string launched =
        "\"C:\\My Tools\\REC.EXE\" \"C:\\My Source\\\" C:\\WINNT\\TEMP\\SETUP.LOG \"C:\\U "
        "V\\U.EXE\"";
    ASSERT_EQ(f.services->programs().run(launched, 1, true).error, 0u);

    std::vector<std::string> argv = {program.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> ptrs;
    // Taken after argv has its final size, since growing the vector could move the strings and
    // leave these pointers dangling.
    for (auto& a : argv)
        ptrs.push_back(a.data());
    ptrs.push_back(nullptr);
    pid_t pid = -1;
    ASSERT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, nullptr, ptrs.data(), environ), 0);
    int status = 0;
    // Waits for the child to end; otherwise its line could still be missing when the record is
    // read.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ::unsetenv("RECORD_COMMAND_LINE");

    const auto lines = installertest::readLines(record);
    ASSERT_EQ(lines.size(), 2u);
    for (const std::string& escaped : lines) {
        std::string_view rest;
        const std::string line = platform::unescapeField(escaped);
        platform::process::programName(line, &rest);
        // rest is a view that owns no characters, and NextCommandToken shortens the string it is
        // given, so it works on a copy.
        std::string text(rest);
        std::vector<std::string> tokens;
        for (int i = 0; i < 3; ++i) {
            bool failed = false;
            tokens.push_back(NextCommandToken(text, failed));
            EXPECT_FALSE(failed) << line;
        }
        EXPECT_EQ(tokens, args) << line;
        // Nothing may be left after three tokens, which rules out a fourth argument or stray text.
        EXPECT_EQ(text, "");
    }
}

}  // namespace
