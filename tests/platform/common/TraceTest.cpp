#include "platform/common/Trace.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/TestSupport.h"

namespace {

TEST(Trace, AFileThatCannotBeWrittenIsReportedOnceAndTheCallerGoesOn) {
    char t[] = "/tmp/pw-trace-XXXXXX";
    ASSERT_TRUE(mkdtemp(t));
    const std::string dir = t;
    const std::pair<std::string, std::string> table[] = {
        {dir, "Is a directory"},
        {"/dev/full", "No space left on device"},
        {dir + "/missing/trace.log", "No such file or directory"},
    };
    for (const auto& [path, reason] : table) {
        const platform::Trace trace(path);
        // Three writes through two Trace objects must give a single message, so the report is
        // remembered for the path and not for one object.
        const std::string err = testsupport::stderrOf([&] {
            trace.write("mci", {"open", "0"});
            trace.write("mci", {"close", "0"});
            platform::Trace(path).write("aux", {"again"});  // another handle on the same file
        });
        EXPECT_EQ(err, "platform trace: cannot write " + path + ": " + reason +
                           "; going on without it\n");
    }
    // A writable trace says nothing and gets its lines.
    const std::string good = dir + "/trace.log";
    EXPECT_EQ(testsupport::stderrOf([&] { platform::Trace(good).write("reg", {"x"}); }), "");
    std::ifstream in(good);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "reg\tx");
    std::filesystem::remove_all(dir);
}

// The trace is UTF-8: the Windows-1252 text of the machine's kinds is
// converted, text the other kinds carry (already UTF-8) is not.
TEST(Trace, WindowsTextIsWrittenAsUtf8) {
    char t[] = "/tmp/pw-trace-XXXXXX";
    ASSERT_TRUE(mkdtemp(t));
    const std::string path = std::string(t) + "/trace.log";
    const platform::Trace trace(path);
    const std::string ansiPath = "C:\\Caf\xE9\\\xC9T\xC9.TXT";  // Café\ÉTÉ.TXT
    for (const char* kind : {"reg", "file", "exec", "log", "dde"})
        trace.write(kind, {ansiPath, "\x80"});
    trace.write("tray", {"Caf\xC3\xA9"});  // a player's tip, UTF-8 already
    std::ifstream in(path);
    std::string line;
    for (const char* kind : {"reg", "file", "exec", "log", "dde"}) {
        std::getline(in, line);
        EXPECT_EQ(line,
                  std::string(kind) + "\tC:\\\\Caf\xC3\xA9\\\\\xC3\x89T\xC3\x89.TXT\t\xE2\x82\xAC");
    }
    std::getline(in, line);
    EXPECT_EQ(line, "tray\tCaf\xC3\xA9");
    std::filesystem::remove_all(t);
}

}  // namespace
