/*
 * Checks that a trace which cannot write its file complains once on standard error and lets the
 * caller carry on. A table pairs three unusable paths with the system's reason for each, and a
 * writable path then shows the silent case.
 */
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

}  // namespace
