/*
 * Runs readDataFile over a table of paths and size bounds, comparing status, text and problem
 * message for each, then checks the helpers that word sizes and text for messages. The files live
 * in a fresh temporary folder that is removed at the end.
 */
#include "platform/common/DataFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace {

using platform::DataRead;

TEST(DataFile, ReadsRegularFilesUpToTheBoundAndRefusesTheRest) {
    char t[] = "/tmp/pw-data-XXXXXX";
    ASSERT_TRUE(mkdtemp(t));
    const std::string dir = t;
    std::ofstream(dir + "/ten") << "0123456789";
    std::ofstream(dir + "/empty");
    // Nothing ever writes to this pipe, so a plain blocking open for reading would hang the test.
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
    const struct {
        std::string path;
        size_t bound;
        DataRead status;
        std::string text, problem;
    } table[] = {
        {dir + "/ten", 10, DataRead::kOk, "0123456789", ""},
        {dir + "/ten", 9, DataRead::kTooLarge, "", "it is larger than 9 bytes"},
        {dir + "/empty", 0, DataRead::kOk, "", ""},
        {dir + "/none", 10, DataRead::kMissing, "", "it does not exist"},
        {dir + "/ten/under", 10, DataRead::kMissing, "", "it does not exist"},
        {dir + "/fifo", 10, DataRead::kNotRegular, "", "it is not a regular file"},
        {dir, 10, DataRead::kNotRegular, "", "it is not a regular file"},
        {"/dev/zero", 1 << 20, DataRead::kNotRegular, "", "it is not a regular file"},
    };
    // The bound is inclusive: ten bytes pass with 10 and fail with 9, and then no partial text is
    // returned. A path that runs through a regular file counts as missing.
    for (const auto& c : table) {
        const platform::DataFile f = platform::readDataFile(c.path, c.bound);
        EXPECT_EQ(f.status, c.status) << c.path;
        EXPECT_EQ(f.text, c.text) << c.path;
        EXPECT_EQ(f.problem(), c.problem) << c.path;
    }
    EXPECT_EQ(platform::byteCount(1 << 20), "1 MiB");
    EXPECT_EQ(platform::shownText(std::string(100, 'a') + "\n", 3), "aaa...");
    EXPECT_EQ(platform::shownText("a\tb"), "a?b");
    std::filesystem::remove_all(dir);
}

}  // namespace
