#include "platform/common/FileWrite.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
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

// A sweep of abandoned temporary files in another process (the removal
// utility's, a folder's removal) while a writer replaces a file beside them
// again and again: the one a writer killed long ago goes, and no write of the
// writer at work ever loses its temporary file to the sweep.
TEST(FileWrite, ASweepOfAbandonedTemporaryFilesNeverTakesOneAWriterIsAt) {
    char t[] = "/tmp/pw-filewrite-XXXXXX";
    ASSERT_TRUE(mkdtemp(t));
    const fs::path dir = t;
    const fs::path abandoned = dir / (std::string(platform::kTempFilePrefix) + "Old123");
    std::ofstream(abandoned) << "half a file";
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t sweeper = ::fork();
    ASSERT_GE(sweeper, 0);
    if (sweeper == 0) {
        ::close(ready[0]);
        platform::dropAbandonedTempFiles(dir);
        const char c = 'r';
        if (::write(ready[1], &c, 1) != 1)
            ::_exit(1);
        for (;;)
            platform::dropAbandonedTempFiles(dir);
    }
    ::close(ready[1]);
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    EXPECT_FALSE(fs::exists(abandoned));

    int failed = 0, lastError = 0;
    std::string last;
    for (int i = 0; i < 1000; ++i) {
        last = "Volume=" + std::to_string(i) + "\n";
        if (!platform::replaceFile(dir / "PLINKWEL.INI", last)) {
            ++failed;
            lastError = errno;
        }
    }
    ::kill(sweeper, SIGKILL);
    ::waitpid(sweeper, nullptr, 0);
    EXPECT_EQ(failed, 0) << "the last failure: " << std::strerror(lastError);
    EXPECT_EQ(contents(dir / "PLINKWEL.INI"), last);
    fs::remove_all(dir);
}

}  // namespace
