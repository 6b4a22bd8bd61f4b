#include "platform/machine/SetupLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace platform::machine {

namespace fs = std::filesystem;

namespace {

int held = -1;

bool sameFile(int fd, const fs::path& path) {
    struct stat a {
    }, b{};
    return ::fstat(fd, &a) == 0 && ::stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

// The holder's process id as it wrote it into the lock file (0 when none).
pid_t holderOf(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return 0;
    char buf[32] = {};
    const ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
    ::close(fd);
    if (n <= 0)
        return 0;
    return static_cast<pid_t>(std::strtol(buf, nullptr, 10));
}

// Names this process as the holder, in the file and for its children.
void nameHolder(int fd) {
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) == 0 && ::pwrite(fd, pid.data(), pid.size(), 0) < 0) {
        // The name only lets waited-for children borrow the lock; the lock
        // itself holds without it.
    }
    ::setenv(kSetupLockOwnerVariable, std::to_string(::getpid()).c_str(), 1);
}

// A lock handed over by the starter: its descriptor names the lock file and
// this process shares the starter's hold on it.
int handedLock(const fs::path& path) {
    const char* v = std::getenv(kSetupLockHandedVariable);
    if (!v || !*v)
        return -1;
    char* end = nullptr;
    const long fd = std::strtol(v, &end, 10);
    ::unsetenv(kSetupLockHandedVariable);
    if (*end || fd < 3 || fd > 1 << 20)
        return -1;
    const int d = static_cast<int>(fd);
    if (::fcntl(d, F_GETFD) < 0 || !sameFile(d, path) || ::flock(d, LOCK_EX | LOCK_NB) != 0)
        return -1;
    ::fcntl(d, F_SETFD, FD_CLOEXEC);
    return d;
}

// The lock is held by this process's parent, which waits for it.
bool heldByParent(const fs::path& path) {
    const char* v = std::getenv(kSetupLockOwnerVariable);
    if (!v || !*v)
        return false;
    const pid_t parent = ::getppid();
    return std::strtol(v, nullptr, 10) == parent && parent > 1 && holderOf(path) == parent;
}

}  // namespace

int SetupLock::heldDescriptor() {
    return held;
}

SetupLock::~SetupLock() {
    if (fd_ >= 0) {
        if (held == fd_)
            held = -1;
        ::close(fd_);
    }
}

std::unique_ptr<SetupLock> SetupLock::take(const fs::path& root, const Ask& ask, std::string* error,
                                           int waitMilliseconds) {
    const fs::path path = root / kSetupLockFile;
    if (int fd = handedLock(path); fd >= 0) {
        nameHolder(fd);
        held = fd;
        return std::unique_ptr<SetupLock>(new SetupLock(fd));
    }
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        if (error)
            *error = "cannot open " + path.string() + ": " + std::strerror(errno);
        return nullptr;
    }
    for (;;) {
        // Checked every 20 ms for a bounded time, then the user is asked.
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMilliseconds);
        for (;;) {
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                nameHolder(fd);
                held = fd;
                return std::unique_ptr<SetupLock>(new SetupLock(fd));
            }
            if (errno != EWOULDBLOCK && errno != EINTR) {
                if (error)
                    *error = "cannot lock " + path.string() + ": " + std::strerror(errno);
                ::close(fd);
                return nullptr;
            }
            if (heldByParent(path)) {
                ::close(fd);
                return std::unique_ptr<SetupLock>(new SetupLock(-1));
            }
            if (std::chrono::steady_clock::now() >= until)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!ask || !ask()) {
            if (error)
                *error = kSetupLockBusyText;
            ::close(fd);
            return nullptr;
        }
    }
}

}  // namespace platform::machine
