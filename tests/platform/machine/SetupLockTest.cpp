// The machine's setup lock between processes: the second waits and asks,
// Cancel gives up, a lock handed to a child leaves no moment free, and a
// child the holder waits for goes on under the holder's lock.
#include "platform/machine/SetupLock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using platform::machine::SetupLock;

struct SetupLockTest : ::testing::Test {
    fs::path root;
    void SetUp() override {
        char tmpl[] = "/tmp/pw-setuplock-XXXXXX";
        root = ::mkdtemp(tmpl);
    }
    void TearDown() override { fs::remove_all(root); }

    // A process that takes the lock, says so on a pipe, and holds it until
    // told to end (or, when it cannot take it without asking, ends with 1).
    struct Holder {
        pid_t pid = -1;
        int toChild = -1, fromChild = -1;
        void release() {
            if (toChild >= 0) {
                ::close(toChild);
                toChild = -1;
            }
        }
        int wait() {
            release();
            int status = 0;
            ::waitpid(pid, &status, 0);
            return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
        }
    };
    Holder hold(const std::function<std::unique_ptr<SetupLock>()>& take) {
        int down[2], up[2];
        EXPECT_EQ(::pipe(down), 0);
        EXPECT_EQ(::pipe(up), 0);
        Holder h;
        h.pid = ::fork();
        if (h.pid == 0) {
            ::close(down[1]);
            ::close(up[0]);
            auto lock = take();
            const char c = lock ? 'y' : 'n';
            (void)!::write(up[1], &c, 1);
            if (!lock)
                _exit(1);
            char x;
            (void)!::read(down[0], &x, 1);  // until the parent closes its end
            _exit(0);
        }
        ::close(down[0]);
        ::close(up[1]);
        h.toChild = down[1];
        h.fromChild = up[0];
        return h;
    }
    // Whether the holder took the lock (waits for its word).
    static bool took(Holder& h) {
        char c = 0;
        return ::read(h.fromChild, &c, 1) == 1 && c == 'y';
    }
    std::unique_ptr<SetupLock> takeWithoutAsking(const fs::path& r) {
        return SetupLock::take(
            r, [] { return false; }, nullptr, 50);
    }
};

TEST_F(SetupLockTest, TheSecondWaitsAsksAndGoesOnOnceTheFirstEnds) {
    Holder first = hold([&] { return takeWithoutAsking(root); });
    ASSERT_TRUE(took(first));

    // Cancel: the second gives up, with the box's text as the reason.
    int asked = 0;
    std::string error;
    EXPECT_EQ(SetupLock::take(
                  root,
                  [&] {
                      ++asked;
                      return false;
                  },
                  &error, 50),
              nullptr);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(error, platform::machine::kSetupLockBusyText);

    // Retry: it waits again and takes the lock once the first has ended.
    asked = 0;
    auto lock = SetupLock::take(
        root,
        [&] {
            if (++asked == 1)
                first.wait();
            return asked < 5;
        },
        &error, 50);
    ASSERT_NE(lock, nullptr) << error;
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(lock->borrowed());
    EXPECT_EQ(SetupLock::heldDescriptor(), lock->descriptor());
}

TEST_F(SetupLockTest, AHandedOverLockLeavesNoMomentFree) {
    auto lock = takeWithoutAsking(root);
    ASSERT_NE(lock, nullptr);
    // The child gets the lock's open file, as the launcher hands it over.
    const int fd = ::dup(lock->descriptor());
    ASSERT_GE(fd, 3);
    ::setenv(platform::machine::kSetupLockHandedVariable, std::to_string(fd).c_str(), 1);
    Holder utility = hold([&] { return takeWithoutAsking(root); });
    ::unsetenv(platform::machine::kSetupLockHandedVariable);
    ::close(fd);
    ASSERT_TRUE(took(utility)) << "the handed lock is taken at once";
    lock.reset();  // the starter ends

    Holder other = hold([&] { return takeWithoutAsking(root); });
    EXPECT_FALSE(took(other)) << "nothing slips in while the utility holds it";
    EXPECT_EQ(other.wait(), 1);
    EXPECT_EQ(utility.wait(), 0);
    EXPECT_NE(takeWithoutAsking(root), nullptr) << "free once the utility has ended";
}

TEST_F(SetupLockTest, AChildTheHolderWaitsForGoesOnUnderItsLock) {
    auto lock = takeWithoutAsking(root);
    ASSERT_NE(lock, nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        auto borrowed = takeWithoutAsking(root);
        _exit(borrowed && borrowed->borrowed() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
