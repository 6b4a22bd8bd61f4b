#include "platform/instance/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform::instance {

namespace {

class FlockInstanceLock : public InstanceLock {
  public:
    explicit FlockInstanceLock(int fd) : fd_(fd) {}
    // Closing the file releases the lock. The file itself stays: removing it
    // would let a new start lock a fresh file while an old holder still runs.
    ~FlockInstanceLock() override { ::close(fd_); }

  private:
    int fd_;
};

bool plainName(const std::string& app) {
    return !app.empty() && app != "." && app != ".." && app.find('/') == std::string::npos &&
           app.find('\0') == std::string::npos;
}

// Opens the per-user folder under /tmp, making it when absent. Anyone can
// create names in /tmp, so the folder must be a real directory of ours that
// nobody else can write; a symbolic link is never followed.
int openPrivateTmpFolder(const std::string& path, std::string* why) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        *why = "cannot make " + path + ": " + std::strerror(errno);
        return -1;
    }
    int dir = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) {
        *why = path + " is a symbolic link or not a folder: " + std::strerror(errno);
        return -1;
    }
    struct stat st {};
    if (::fstat(dir, &st) != 0 || st.st_uid != ::getuid()) {
        *why = path + " belongs to another user";
        ::close(dir);
        return -1;
    }
    if ((st.st_mode & 077) != 0 && ::fchmod(dir, 0700) != 0) {
        *why = path + " is open to other users and cannot be closed: " + std::strerror(errno);
        ::close(dir);
        return -1;
    }
    return dir;
}

const char* runtimeDir() {
    const char* d = std::getenv("XDG_RUNTIME_DIR");
    return d && d[0] == '/' ? d : nullptr;
}

}  // namespace

std::string instanceLockFolder(const std::string& app) {
    if (const char* d = runtimeDir())
        return d;
    return "/tmp/" + app + "-" + std::to_string(::getuid());
}

std::unique_ptr<InstanceLock> acquireInstanceLock(const std::string& app, LockFailure* failure) {
    LockFailure dummy;
    if (!failure)
        failure = &dummy;
    *failure = LockFailure::CannotMake;
    std::string why;
    int dir = -1;
    if (!plainName(app)) {
        why = "\"" + app + "\" is not a plain name";
    } else if (const char* d = runtimeDir()) {
        dir = ::open(d, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0)
            why = std::string("cannot open ") + d + ": " + std::strerror(errno);
    } else {
        dir = openPrivateTmpFolder(instanceLockFolder(app), &why);
    }

    int fd = -1;
    if (dir >= 0) {
        const std::string name = app + ".lock";
        fd = ::openat(dir, name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            why = "cannot open " + name + ": " + std::strerror(errno);
        ::close(dir);
    }
    if (fd >= 0) {
        int rc;
        do {
            rc = ::flock(fd, LOCK_EX | LOCK_NB);
        } while (rc != 0 && errno == EINTR);
        if (rc == 0) {
            // The holder's process number, for whoever looks at the file.
            const std::string pid = std::to_string(::getpid()) + "\n";
            if (::ftruncate(fd, 0) == 0) {
                [[maybe_unused]] ssize_t n = ::pwrite(fd, pid.data(), pid.size(), 0);
            }
            *failure = LockFailure::None;
            return std::make_unique<FlockInstanceLock>(fd);
        }
        const int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK) {
            *failure = LockFailure::HeldElsewhere;
            return nullptr;
        }
        why = std::string("cannot lock: ") + std::strerror(err);
    }
    std::fprintf(stderr, "single-instance lock for %s: %s\n", app.c_str(), why.c_str());
    return nullptr;
}

std::unique_ptr<InstanceLock> acquireInstanceLock(const std::string& app) {
    return acquireInstanceLock(app, nullptr);
}

}  // namespace platform::instance
