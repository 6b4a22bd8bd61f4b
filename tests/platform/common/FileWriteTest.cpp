/*
 * Drives replaceFile through a first write, an overwrite and two failures, checking content, mode
 * and errno. The steps build on each other in one temporary folder, and a final listing shows that
 * neither success nor failure left an extra file there.
 */
#include "platform/common/FileWrite.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(FileWrite, AReplacedFileHoldsTheNewTextOrTheOldAndNoTemporaryFileStays) {
    char t[] = "/tmp/pw-filewrite-XXXXXX";
    ASSERT_TRUE(mkdtemp(t));
    const fs::path dir = t;
    const fs::path file = dir / "list.txt";

    ASSERT_TRUE(platform::replaceFile(file, "first\n", 0600));
    EXPECT_EQ(contents(file), "first\n");
    ASSERT_TRUE(platform::replaceFile(file, std::string(100000, 'x')));
    EXPECT_EQ(contents(file), std::string(100000, 'x'));
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The first write asked for 0600 and the second gave no mode, so the replaced file takes the
    // default and does not inherit the old permissions.
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    // A rename that fails (a folder in the file's place): the folder stays as
    // it was, errno says why, and the temporary file goes.
    fs::create_directories(dir / "taken" / "inside");
    // Cleared first, so the value checked afterwards must come from this call.
    errno = 0;
    EXPECT_FALSE(platform::replaceFile(dir / "taken", "second\n"));
    EXPECT_EQ(errno, EISDIR);
    EXPECT_TRUE(fs::is_directory(dir / "taken" / "inside"));
    EXPECT_EQ(contents(file), std::string(100000, 'x'));

    errno = 0;
    EXPECT_FALSE(platform::replaceFile(dir / "missing" / "x", "x"));
    EXPECT_EQ(errno, ENOENT);
    // Counts every entry apart from the two expected names, so a temporary file is noticed
    // whatever it is called.
    int names = 0;
    for (const auto& e : fs::directory_iterator(dir))
        names += e.path().filename() == "list.txt" || e.path().filename() == "taken" ? 0 : 1;
    EXPECT_EQ(names, 0);
    fs::remove_all(dir);
}

}  // namespace
