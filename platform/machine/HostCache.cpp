#include "platform/machine/HostCache.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/common/AnsiText.h"
#include "platform/machine/WinPath.h"

namespace platform::machine {

namespace {

// Folders kept at most; past it the cache starts again (a listing each).
constexpr size_t kMaxFolders = 4096;

constexpr uint32_t kEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                             IN_MOVE_SELF | IN_ONLYDIR;

// Drops name from the set under key, and the set once it is empty.
void drop(std::unordered_map<std::string, std::set<std::string>>& m, const std::string& key,
          std::string_view name) {
    auto it = m.find(key);
    if (it == m.end())
        return;
    it->second.erase(std::string(name));
    if (it->second.empty())
        m.erase(it);
}

// File systems whose every change raises an inotify event on this host.
bool local(int fd) {
    struct statfs fs {};
    if (::fstatfs(fd, &fs) != 0)
        return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
        case EXT4_SUPER_MAGIC:
        case XFS_SUPER_MAGIC:
        case BTRFS_SUPER_MAGIC:
        case TMPFS_MAGIC:
        case F2FS_SUPER_MAGIC:
            return true;
        default:
            return false;
    }
}

}  // namespace

HostCache::HostCache() {
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
}

HostCache::~HostCache() {
    if (fd_ >= 0)
        ::close(fd_);
}

void HostCache::add(Folder& f, std::string_view name) {
    if (!addressable_ || !addressable_(name))
        return;
    // A name with a character Windows-1252 lacks has no long name that can
    // reach it (its alias holds a "~", which the cache leaves to listings).
    if (winpath::isAscii(name)) {
        f.folded[ansi::foldCase(name)].emplace(name);
        return;
    }
    bool exact = false;
    const std::string shown = winpath::windowsName(name, &exact);
    if (exact)
        f.folded[ansi::foldCase(shown)].emplace(name);
    else if (!ansi::isUtf8(name))
        f.raw[ansi::foldCase(name)].emplace(name);
}

void HostCache::remove(Folder& f, std::string_view name) {
    bool exact = false;
    const std::string shown = winpath::windowsName(name, &exact);
    if (exact)
        drop(f.folded, ansi::foldCase(shown), name);
    else
        drop(f.raw, ansi::foldCase(name), name);
}

void HostCache::forget(int wd, bool watched) {
    auto it = byWatch_.find(wd);
    if (it == byWatch_.end())
        return;
    for (const std::string& p : it->second.paths)
        watchOf_.erase(p);
    byWatch_.erase(it);
    if (watched)
        ::inotify_rm_watch(fd_, wd);
}

void HostCache::forgetAll() {
    for (auto& [wd, f] : byWatch_)
        ::inotify_rm_watch(fd_, wd);
    byWatch_.clear();
    watchOf_.clear();
}

void HostCache::drain() {
    alignas(inotify_event) char buf[16384];
    for (;;) {
        ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
            at += ssize_t(sizeof(inotify_event) + e->len);
            if (e->mask & IN_Q_OVERFLOW) {
                // Events were lost: nothing kept can be trusted.
                forgetAll();
                continue;
            }
            auto it = byWatch_.find(e->wd);
            if (it == byWatch_.end())
                continue;
            if (e->mask & IN_IGNORED) {
                forget(e->wd, false);
                continue;
            }
            if (e->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
                forget(e->wd, true);
                continue;
            }
            if (e->len == 0)
                continue;
            const std::string_view name(e->name, ::strnlen(e->name, e->len));
            if (e->mask & (IN_CREATE | IN_MOVED_TO))
                add(it->second, name);
            if (e->mask & (IN_DELETE | IN_MOVED_FROM))
                remove(it->second, name);
        }
    }
}

HostCache::Folder* HostCache::load(const std::string& dir, dev_t dev, ino_t ino) {
    if (byWatch_.size() >= kMaxFolders)
        forgetAll();
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0)
        return nullptr;
    struct stat st {};
    if (::fstat(dfd, &st) != 0 || st.st_dev != dev || st.st_ino != ino || !local(dfd)) {
        ::close(dfd);
        return nullptr;
    }
    // The watch goes on the folder opened, before it is listed: a change
    // made while the listing runs is an event applied afterwards.
    const std::string self = "/proc/self/fd/" + std::to_string(dfd);
    const int wd = ::inotify_add_watch(fd_, self.c_str(), kEvents);
    if (wd < 0) {
        ::close(dfd);
        return nullptr;
    }
    auto known = byWatch_.find(wd);
    if (known != byWatch_.end()) {
        // The same folder under another host path.
        ::close(dfd);
        known->second.paths.push_back(dir);
        watchOf_[dir] = wd;
        return &known->second;
    }
    DIR* d = ::fdopendir(dfd);
    if (!d) {
        ::close(dfd);
        ::inotify_rm_watch(fd_, wd);
        return nullptr;
    }
    Folder f;
    f.dev = dev;
    f.ino = ino;
    f.paths.push_back(dir);
    errno = 0;
    while (dirent* e = ::readdir(d)) {
        std::string_view n = e->d_name;
        if (n != "." && n != "..")
            add(f, n);
    }
    const bool complete = errno == 0;
    ::closedir(d);
    if (!complete) {
        ::inotify_rm_watch(fd_, wd);
        return nullptr;
    }
    watchOf_[dir] = wd;
    return &byWatch_.emplace(wd, std::move(f)).first->second;
}

HostCache::Found HostCache::find(const std::string& dir, std::string_view name, std::string& real,
                                 const struct stat* dirStat) {
    std::lock_guard<std::mutex> lock(mu_);
    if (fd_ < 0 || !addressable_)
        return Found::Unknown;
    drain();
    struct stat st {};
    if (dirStat)
        st = *dirStat;
    else if (::stat(dir.c_str(), &st) != 0)
        return Found::Unknown;
    if (!S_ISDIR(st.st_mode))
        return Found::Unknown;
    Folder* f = nullptr;
    auto w = watchOf_.find(dir);
    if (w != watchOf_.end()) {
        Folder& kept = byWatch_.at(w->second);
        // The path may lead to another folder now (one of its parents was
        // renamed or replaced, which raises no event here).
        if (kept.dev == st.st_dev && kept.ino == st.st_ino)
            f = &kept;
        else
            forget(w->second, true);
    }
    if (!f)
        f = load(dir, st.st_dev, st.st_ino);
    if (!f)
        return Found::Unknown;
    const std::string key = ansi::foldCase(name);
    auto it = f->folded.find(key);
    if (it == f->folded.end()) {
        it = f->raw.find(key);
        if (it == f->raw.end())
            return Found::No;
    }
    real = *it->second.begin();
    return Found::Yes;
}

std::optional<std::string> HostCache::canonical(const std::string& path) {
    struct stat now {
    }, atCanon{};
    {
        std::lock_guard<std::mutex> lock(mu_);
        auto it = canon_.find(path);
        // Still valid while the path and its canonical form both name the
        // folder they named when it was worked out.
        // (A path that was canonical already needs the one stat.)
        if (it != canon_.end() && ::stat(path.c_str(), &now) == 0 && now.st_dev == it->second.dev &&
            now.st_ino == it->second.ino &&
            (it->second.canon == path ||
             (::stat(it->second.canon.c_str(), &atCanon) == 0 && atCanon.st_dev == now.st_dev &&
              atCanon.st_ino == now.st_ino)))
            return it->second.canon;
    }
    char* r = ::realpath(path.c_str(), nullptr);
    if (!r)
        return std::nullopt;
    std::string out(r);
    std::free(r);
    struct stat st {};
    std::lock_guard<std::mutex> lock(mu_);
    if (::stat(out.c_str(), &st) == 0) {
        if (canon_.size() >= kMaxFolders)
            canon_.clear();
        canon_[path] = Canon{out, st.st_dev, st.st_ino};
    }
    return out;
}

}  // namespace platform::machine
