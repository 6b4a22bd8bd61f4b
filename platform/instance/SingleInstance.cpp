#include "platform/instance/SingleInstance.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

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

const char* absoluteEnv(const char* name) {
    const char* d = std::getenv(name);
    return d && d[0] == '/' ? d : nullptr;
}

std::string homeDir() {
    if (const char* h = absoluteEnv("HOME"))
        return h;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/')
        return pw->pw_dir;
    return "";
}

// <base>/<app> below an XDG base folder of the user's ($XDG_CONFIG_HOME, else
// ~/.config); "" when there is no such base.
std::string userFolder(const char* variable, const char* fallback, const std::string& app) {
    if (const char* d = absoluteEnv(variable))
        return std::string(d) + "/" + app;
    const std::string home = homeDir();
    return home.empty() ? std::string() : home + "/" + fallback + "/" + app;
}

// Opens a folder of the user's own (following links, as the user's own
// folders may be links), making it and its parent when asked and absent.
int openOwnFolder(const std::string& path, bool make, std::string* why) {
    if (make) {
        // Every missing folder on the way, private to the user.
        for (size_t slash = path.find('/', 1); slash != std::string::npos;
             slash = path.find('/', slash + 1))
            ::mkdir(path.substr(0, slash).c_str(), 0700);
        ::mkdir(path.c_str(), 0700);
    }
    int dir = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        *why = "cannot open " + path + ": " + std::strerror(errno);
        return -1;
    }
    struct stat st {};
    if (::fstat(dir, &st) != 0 || st.st_uid != ::getuid()) {
        *why = path + " belongs to another user";
        ::close(dir);
        return -1;
    }
    return dir;
}

// The lock file in the folder under /tmp, which is ours and closed to others
// now but may have been open before: an entry someone else left there (their
// file, a second link to a file) is no lock of ours, and whoever holds it
// must not keep the player from starting. It is removed, unless it has just
// been replaced, and made anew.
int ownLockFile(int dir, const std::string& name, int fd) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() && st.st_nlink == 1)
        return fd;
    ::close(fd);
    struct stat there {};
    if (::fstatat(dir, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
        there.st_dev == st.st_dev && there.st_ino == st.st_ino)
        ::unlinkat(dir, name.c_str(), 0);
    fd = ::openat(dir, name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid())) {
        ::close(fd);
        errno = EPERM;
        return -1;
    }
    return fd;
}

// A place the lock may live.
struct Place {
    std::string folder;
    bool own;   // a folder of the user's (else the private folder under /tmp)
    bool make;  // made when absent
};

// The places in the order tried.
std::vector<Place> lockPlaces(const std::string& app) {
    std::vector<Place> places;
    // The runtime folder is made when absent, as Qt makes it (mode 0700):
    // whether the first player or Qt comes first, every start meets there,
    // instead of the first one locking in a fallback before the folder exists.
    if (const char* d = absoluteEnv("XDG_RUNTIME_DIR"))
        places.push_back({d, true, true});
    // The settings folder, then the cache folder: both the user's own.
    for (auto [variable, fallback] :
         {std::pair{"XDG_CONFIG_HOME", ".config"}, std::pair{"XDG_CACHE_HOME", ".cache"}}) {
        std::string f = userFolder(variable, fallback, app);
        if (!f.empty())
            places.push_back({f, true, true});
    }
    places.push_back({"/tmp/" + app + "-" + std::to_string(::getuid()), false, true});
    return places;
}

}  // namespace

std::vector<std::string> instanceLockFolders(const std::string& app) {
    std::vector<std::string> out;
    for (const Place& p : lockPlaces(app))
        out.push_back(p.folder);
    return out;
}

std::unique_ptr<InstanceLock> acquireInstanceLock(const std::string& app, LockFailure* failure) {
    LockFailure dummy;
    if (!failure)
        failure = &dummy;
    *failure = LockFailure::CannotMake;
    if (!plainName(app)) {
        std::fprintf(stderr, "single-instance lock for \"%s\": not a plain name\n", app.c_str());
        return nullptr;
    }
    // Every process of the user walks the same places in the same order and
    // takes the first where a lock file can be made, so they all meet on it.
    // A place that cannot hold one is passed over; a lock someone holds ends
    // the walk.
    std::string whys;
    const std::string name = app + ".lock";
    for (const Place& place : lockPlaces(app)) {
        std::string why;
        int dir = place.own ? openOwnFolder(place.folder, place.make, &why)
                            : openPrivateTmpFolder(place.folder, &why);
        int fd = -1;
        if (dir >= 0) {
            fd = ::openat(dir, name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd >= 0 && !place.own)
                fd = ownLockFile(dir, name, fd);
            if (fd < 0)
                why = "cannot open " + place.folder + "/" + name + ": " + std::strerror(errno);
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
            why = "cannot lock " + place.folder + "/" + name + ": " + std::strerror(err);
        }
        whys += "\n  " + why;
    }
    std::fprintf(stderr,
                 "single-instance lock for %s cannot be made anywhere; starting without it:%s\n",
                 app.c_str(), whys.c_str());
    return nullptr;
}

std::unique_ptr<InstanceLock> acquireInstanceLock(const std::string& app) {
    return acquireInstanceLock(app, nullptr);
}

}  // namespace platform::instance
