#include "platform/instance/SingleInstance.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "tests/support/TestSupport.h"

namespace {

using namespace platform::instance;
namespace fs = std::filesystem;

// Each test gets its own runtime, settings and cache folders, so tests never
// meet a real player's lock.
class InstanceLockTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/pw-instance-XXXXXX";
        base_ = mkdtemp(tmpl);
        // Only the runtime folder is made here, open to its owner alone. The settings and cache
        // folders do not exist yet and are left for the lock to make when it needs them.
        runtime_ = base_ / "runtime";
        fs::create_directory(runtime_);
        fs::permissions(runtime_, fs::perms::owner_all);
        setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (base_ / "config").c_str(), 1);
        setenv("XDG_CACHE_HOME", (base_ / "cache").c_str(), 1);
    }
    void TearDown() override {
        unsetenv("XDG_RUNTIME_DIR");
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("XDG_CACHE_HOME");
        fs::remove_all(base_);
    }
    fs::path base_, runtime_;
};

// Runs body in a child process and gives back its exit code.
int inChild(const std::function<int()>& body) {
    // The child gets a copy of the parent's memory, so the body may use the caller's variables,
    // but its changes to them are not seen here. Only the exit code comes back.
    pid_t pid = fork();
    if (pid == 0)
        _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal gives 100 plus its number, 109 for signal 9, which keeps it apart
    // from the small codes the bodies return.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

// Turns the outcome into an exit code: 0 took the lock, 1 found it held, 2 failed for another
// reason.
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

    // Destroying the lock object is what lets go; the file itself is not removed.
    first.reset();
    EXPECT_EQ(inChild(childOutcome), 0);
    EXPECT_TRUE(fs::exists(runtime_ / "Plinkwell.lock")) << "the file stays for the next start";
}

TEST_F(InstanceLockTest, HolderThatCrashesLeavesNoStaleLock) {
    // The pipe tells the parent when the child holds the lock. Without it the parent might try
    // first and take the lock itself.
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
    // Blocks until the child has reported, and gets y only if the lock was taken.
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    EXPECT_EQ(acquireInstanceLock("Plinkwell"), nullptr);
    kill(holder, SIGKILL);
    // Waits until the killed process is gone, so that its lock has been released before the next
    // attempt.
    waitpid(holder, nullptr, 0);
    EXPECT_NE(acquireInstanceLock("Plinkwell"), nullptr);
    close(ready[0]);
    close(ready[1]);
}

TEST_F(InstanceLockTest, LockFileThatIsASymlinkIsNeverFollowed) {
    fs::path target = runtime_ / "elsewhere";
    // The target does not exist, so following the link while creating the lock file would make it
    // appear.
    fs::create_symlink(target, runtime_ / "Plinkwell.lock");
    LockFailure why = LockFailure::None;
    // The runtime folder cannot hold the lock: the settings folder does.
    auto lock = acquireInstanceLock("Plinkwell", &why);
    EXPECT_NE(lock, nullptr);
    EXPECT_FALSE(fs::exists(target));
    EXPECT_TRUE(fs::exists(base_ / "config" / "Plinkwell" / "Plinkwell.lock"));
    // The application name becomes part of a path; these names are empty, stand for a folder or
    // contain a slash, and none may yield a lock file.
    for (std::string bad : {"", ".", "..", "a/b", "../Plinkwell"}) {
        EXPECT_EQ(acquireInstanceLock(bad, &why), nullptr) << bad;
        EXPECT_EQ(why, LockFailure::CannotMake) << bad;
    }
}

// The runtime folder may not exist yet when the first player starts (Qt makes
// it later). Whoever makes it first, both players meet on one lock there.
TEST_F(InstanceLockTest, RuntimeFolderNotYetMadeIsOnePlaceWhoeverMakesItFirst) {
    for (bool qtFirst : {false, true}) {
        SCOPED_TRACE(qtFirst ? "Qt makes the folder first" : "the player locks first");
        const fs::path runtime = base_ / ("late-runtime-" + std::to_string(qtFirst)) / "run";
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        if (qtFirst) {
            fs::create_directories(runtime);
            fs::permissions(runtime, fs::perms::owner_all);
        }
        auto first = acquireInstanceLock("Plinkwell");
        ASSERT_NE(first, nullptr);
        EXPECT_TRUE(fs::exists(runtime / "Plinkwell.lock"));
        struct stat st {};
        ASSERT_EQ(stat(runtime.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_FALSE(fs::exists(base_ / "config" / "Plinkwell" / "Plinkwell.lock"));
        // The second start finds the folder made and the lock held there.
        EXPECT_EQ(inChild(childOutcome), 1);
    }
}

// Makes a folder that is not the user's own: another user's where the test
// runs as root, else one the user cannot write.
void makeForeignFolder(const fs::path& p) {
    // The helper returns void because ASSERT_EQ needs that. Root ignores permission bits, so for
    // root the owner is changed, while for others the write permission is taken away.
    fs::create_directories(p);
    if (getuid() == 0)
        ASSERT_EQ(chown(p.c_str(), 65534, 65534), 0);
    else
        fs::permissions(p, fs::perms::owner_read | fs::perms::owner_exec);
}

// The lock's last resort: only when no folder of the user's can hold it.
TEST(InstanceLockTmp, PrivateFolderUnderTmpIsMadeAndChecked) {
    unsetenv("XDG_RUNTIME_DIR");
    setenv("XDG_CONFIG_HOME", "/dev/null/config", 1);
    setenv("XDG_CACHE_HOME", "/dev/null/cache", 1);
    const std::string app = "pw-instance-test-" + std::to_string(getpid());
    const fs::path folder = "/tmp/" + app + "-" + std::to_string(getuid());
    fs::remove_all(folder);
    ASSERT_EQ(instanceLockFolders(app),
              (std::vector<std::string>{"/dev/null/config/" + app, "/dev/null/cache/" + app,
                                        folder.string()}));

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

    // A lock file another user planted while the folder was open is no lock
    // of ours: holding it must not keep the player from ever starting (only
    // root can set one up here).
    if (getuid() == 0) {
        const fs::path planted = folder / (app + ".lock");
        fs::remove(planted);
        const int theirs = open(planted.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        ASSERT_GE(theirs, 0);
        ASSERT_EQ(fchown(theirs, 65534, 65534), 0);
        ASSERT_EQ(fchmod(theirs, 0666), 0);
        ASSERT_EQ(flock(theirs, LOCK_EX | LOCK_NB), 0);  // as their process would hold it
        chmod(folder.c_str(), 0777);
        LockFailure why = LockFailure::None;
        auto lock = acquireInstanceLock(app, &why);
        EXPECT_NE(lock, nullptr);
        EXPECT_EQ(why, LockFailure::None);
        struct stat file {};
        ASSERT_EQ(lstat(planted.c_str(), &file), 0);
        EXPECT_EQ(file.st_uid, getuid());
        EXPECT_EQ(inChild([&] { return acquireInstanceLock(app) ? 0 : 1; }), 1);
        close(theirs);
    }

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
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_CACHE_HOME");
}

TEST_F(InstanceLockTest, OneInstanceEvenWhereTheUsualFoldersCannotHoldTheLock) {
    const std::string app = "pw-instance-test-" + std::to_string(getpid());
    const fs::path tmpFolder = "/tmp/" + app + "-" + std::to_string(getuid());
    const fs::path foreign = base_ / "foreign";
    makeForeignFolder(foreign);
    // The settings folder's lock, expected in each case but the last.
    const fs::path config = base_ / "config" / app / (app + ".lock");
    // One arrangement of unusable folders, and the file that should hold the lock in spite of it.
    struct Case {
        const char* what;
        std::function<void()> arrange;
        fs::path lockFile;
    };
    const Case cases[] = {
        {"runtime folder not the user's", [&] { setenv("XDG_RUNTIME_DIR", foreign.c_str(), 1); },
         config},
        {"runtime folder a link to a folder not the user's",
         [&] {
             fs::create_directory_symlink(foreign, base_ / "link");
             setenv("XDG_RUNTIME_DIR", (base_ / "link").c_str(), 1);
         },
         config},
        {"no runtime folder, and another user's folder under /tmp",
         [&] {
             unsetenv("XDG_RUNTIME_DIR");
             makeForeignFolder(tmpFolder);
         },
         config},
        {"no runtime folder, and a link under /tmp",
         [&] {
             unsetenv("XDG_RUNTIME_DIR");
             fs::create_directory_symlink(foreign, tmpFolder);
         },
         config},
        {"nor a settings folder",
         [&] {
             setenv("XDG_RUNTIME_DIR", foreign.c_str(), 1);
             makeForeignFolder(base_ / "foreign-config" / app);
             setenv("XDG_CONFIG_HOME", (base_ / "foreign-config").c_str(), 1);
         },
         base_ / "cache" / app / (app + ".lock")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Runs on top of the fixture's folders, and the clean-up at the end of the loop prepares
        // the next case.
        c.arrange();
        auto first = acquireInstanceLock(app);
        EXPECT_NE(first, nullptr);
        EXPECT_TRUE(fs::exists(c.lockFile));
        // A null lock is not enough here: code 1 means that the second instance chose the same
        // file and found it held, while 2 would mean that it could not make a lock.
        EXPECT_EQ(inChild([&] {
                      LockFailure why = LockFailure::None;
                      return acquireInstanceLock(app, &why)
                                 ? 0
                                 : (why == LockFailure::HeldElsewhere ? 1 : 2);
                  }),
                  1)
            << "a second instance must be turned away";
        // The folder that is not the user's must stay empty, whether it was reached directly or
        // through a link.
        EXPECT_TRUE(fs::is_empty(foreign));
        EXPECT_FALSE(fs::exists(base_ / "foreign-config" / app / (app + ".lock")));
        // Let go before the folders are removed, or the lock would still be held on a deleted
        // file.
        first.reset();
        fs::remove_all(tmpFolder);
        // Most cases make no link; removing a path that does not exist is no error.
        fs::remove(base_ / "link");
        fs::remove_all(base_ / "config");
        fs::remove_all(base_ / "cache");
        // The last case points this variable elsewhere, so it is set back for whatever follows.
        setenv("XDG_CONFIG_HOME", (base_ / "config").c_str(), 1);
    }
    // Nowhere at all: the instance starts without a lock and says so.
    setenv("XDG_RUNTIME_DIR", foreign.c_str(), 1);
    setenv("XDG_CONFIG_HOME", "/dev/null/config", 1);
    setenv("XDG_CACHE_HOME", "/dev/null/cache", 1);
    // Blocks the last resort too: the private folder under /tmp now exists but is not the user's.
    makeForeignFolder(tmpFolder);
    LockFailure why = LockFailure::None;
    std::string err =
        testsupport::stderrOf([&] { EXPECT_EQ(acquireInstanceLock(app, &why), nullptr); });
    EXPECT_EQ(why, LockFailure::CannotMake);
    // The caller gets no lock object, so the reason and this message are what tell it apart from
    // an instance that is already running.
    EXPECT_NE(err.find("starting without it"), std::string::npos) << err;
    fs::remove_all(tmpFolder);
}

}  // namespace
