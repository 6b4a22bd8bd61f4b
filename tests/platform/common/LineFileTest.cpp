/*
 * Checks records kept as lines of tab-separated fields: escaping a field, splitting a line back,
 * appending from several processes at once, and the trace that writes such lines. The files lie in
 * the temp folder under names that carry the process id. Each is removed before use because the
 * writers append, and leftovers would change what is read back.
 */
#include "platform/common/LineFile.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/common/Trace.h"

namespace {

TEST(LineFile, EscapesAndSplitsBackToTheSameFields) {
    const std::vector<std::string> fields = {"a\\b", "tab\there", "line\nfeed", "", "\\t literal"};
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i)
        line.append(i ? "\t" : "").append(platform::escapeField(fields[i]));
    // A raw newline inside a field would end the record early for a reader that uses getline.
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_EQ(platform::splitFields(line), fields);
    EXPECT_EQ(platform::escapeField("x\\y\tz\n"), "x\\\\y\\tz\\n");
}

TEST(LineFile, ConcurrentWritersNeverInterleaveLines) {
    auto path =
        std::filesystem::temp_directory_path() / ("pw-linefile-" + std::to_string(getpid()));
    std::filesystem::remove(path);
    const int writers = 4, lines = 200;
    for (int w = 0; w < writers; ++w) {
        if (fork() == 0) {
            std::string big(300, char('a' + w));
            for (int i = 0; i < lines; ++i)
                platform::appendFields(path, {"w", big, std::to_string(i)});
            // _exit ends the child here, so it does not go on to run the parent's checks and the
            // remaining tests.
            _exit(0);
        }
    }
    for (int w = 0; w < writers; ++w)
        wait(nullptr);
    std::ifstream in(path);
    std::string l;
    int count = 0;
    while (std::getline(in, l)) {
        auto f = platform::splitFields(l);
        ASSERT_EQ(f.size(), 3u) << l;
        // Each writer fills its field with a letter of its own, so a line mixed from two writers
        // cannot equal 300 copies of its first letter.
        EXPECT_EQ(f[1], std::string(300, f[1][0]));
        ++count;
    }
    // 4 writers times 200 lines make 800; a lost or split line changes the count.
    EXPECT_EQ(count, writers * lines);
    std::filesystem::remove(path);
}

TEST(Trace, WritesKindFirstAndNothingWhenOff) {
    auto path = std::filesystem::temp_directory_path() / ("pw-trace-" + std::to_string(getpid()));
    std::filesystem::remove(path);
    platform::Trace off;
    off.write("mci", {"x"});
    EXPECT_FALSE(std::filesystem::exists(path));
    platform::Trace on(path.string());
    on.write("aux", {"set", "0", platform::hexWord(0x7fff7fff), "0"});
    std::ifstream in(path);
    std::string l;
    std::getline(in, l);
    EXPECT_EQ(l, "aux\tset\t0\t0x7fff7fff\t0");
    std::filesystem::remove(path);
}

}  // namespace
