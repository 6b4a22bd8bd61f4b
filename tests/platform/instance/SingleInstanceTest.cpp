#include "platform/instance/SingleInstance.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>

namespace {

using namespace platform::instance;
namespace fs = std::filesystem;

// Each test gets its own runtime folder, so tests never meet a real player's lock.
class InstanceLockTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/pw-instance-XXXXXX";
        runtime_ = mkdtemp(tmpl);
        setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("XDG_RUNTIME_DIR");
        fs::remove_all(runtime_);
    }
    fs::path runtime_;
};

// Runs body in a child process and gives back its exit code.
int inChild(const std::function<int()>& body) {
    pid_t pid = fork();
    if (pid == 0)
        _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

int childOutcome() {
    LockFailure why = LockFailure::None;
    auto lock = acquireInstanceLock("Plinkwell", &why);
    return lock ? 0 : (why == LockFailure::HeldElsewhere ? 1 : 2);
}

TEST_F(InstanceLockTest, SecondProcessIsTurnedAwayUntilTheFirstLetsGo) {
    auto first = acquireInstanceLock("Plinkwell");
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(fs::exists(runtime_ / "Plinkwell.lock"));
    EXPECT_EQ(inChild(childOutcome), 1);
    // Another application name is another lock.
    EXPECT_EQ(inChild([] { return acquireInstanceLock("Other") ? 0 : 1; }), 0);
    // Even within one process the lock is taken only once.
    LockFailure why = LockFailure::None;
    EXPECT_EQ(acquireInstanceLock("Plinkwell", &why), nullptr);
    EXPECT_EQ(why, LockFailure::HeldElsewhere);

    first.reset();
    EXPECT_EQ(inChild(childOutcome), 0);
    EXPECT_TRUE(fs::exists(runtime_ / "Plinkwell.lock")) << "the file stays for the next start";
}

TEST_F(InstanceLockTest, HolderThatCrashesLeavesNoStaleLock) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t holder = fork();
    if (holder == 0) {
        auto lock = acquireInstanceLock("Plinkwell");
        char c = lock ? 'y' : 'n';
        [[maybe_unused]] ssize_t n = write(ready[1], &c, 1);
        pause();  // killed while holding the lock
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    EXPECT_EQ(acquireInstanceLock("Plinkwell"), nullptr);
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    EXPECT_NE(acquireInstanceLock("Plinkwell"), nullptr);
    close(ready[0]);
    close(ready[1]);
}

TEST_F(InstanceLockTest, LockFileThatIsASymlinkIsNeverFollowed) {
    fs::path target = runtime_ / "elsewhere";
    fs::create_symlink(target, runtime_ / "Plinkwell.lock");
    LockFailure why = LockFailure::None;
    EXPECT_EQ(acquireInstanceLock("Plinkwell", &why), nullptr);
    EXPECT_EQ(why, LockFailure::CannotMake);
    EXPECT_FALSE(fs::exists(target));
    for (std::string bad : {"", ".", "..", "a/b", "../Plinkwell"}) {
        EXPECT_EQ(acquireInstanceLock(bad, &why), nullptr) << bad;
        EXPECT_EQ(why, LockFailure::CannotMake) << bad;
    }
}

TEST(InstanceLockTmp, PrivateFolderUnderTmpIsMadeAndChecked) {
    unsetenv("XDG_RUNTIME_DIR");
    const std::string app = "pw-instance-test-" + std::to_string(getpid());
    const fs::path folder = "/tmp/" + app + "-" + std::to_string(getuid());
    fs::remove_all(folder);
    ASSERT_EQ(instanceLockFolder(app), folder.string());

    {
        auto lock = acquireInstanceLock(app);
        ASSERT_NE(lock, nullptr);
        struct stat st {};
        ASSERT_EQ(lstat(folder.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_EQ(st.st_uid, getuid());
        EXPECT_TRUE(fs::exists(folder / (app + ".lock")));
        EXPECT_EQ(inChild([&] { return acquireInstanceLock(app) ? 0 : 1; }), 1);
    }

    // A folder of ours left open to others is closed again before use.
    chmod(folder.c_str(), 0777);
    EXPECT_NE(acquireInstanceLock(app), nullptr);
    struct stat st {};
    stat(folder.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Someone else's symlink in its place is refused, and where it points stays untouched.
    fs::remove_all(folder);
    char tmpl[] = "/tmp/pw-instance-target-XXXXXX";
    fs::path target = mkdtemp(tmpl);
    fs::create_directory_symlink(target, folder);
    LockFailure why = LockFailure::None;
    EXPECT_EQ(acquireInstanceLock(app, &why), nullptr);
    EXPECT_EQ(why, LockFailure::CannotMake);
    EXPECT_TRUE(fs::is_empty(target));
    fs::remove(folder);
    fs::remove_all(target);

    // A folder owned by another user is refused (only root can set one up here).
    if (getuid() == 0) {
        fs::create_directory(folder);
        ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
        EXPECT_EQ(acquireInstanceLock(app, &why), nullptr);
        EXPECT_EQ(why, LockFailure::CannotMake);
        EXPECT_FALSE(fs::exists(folder / (app + ".lock")));
    }
    fs::remove_all(folder);
}

}  // namespace
