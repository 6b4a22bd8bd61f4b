#include "platform/machine/HostCache.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/epoll.h>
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
// Dependents of the chain watches at most (answers dropped and kept again
// leave theirs behind); past it the chains start again.
constexpr size_t kMaxDependents = 65536;

// IN_ONLYDIR is not an event: it makes adding the watch fail on anything but a folder. IN_IGNORED,
// IN_UNMOUNT and IN_Q_OVERFLOW arrive without being asked for.
constexpr uint32_t kEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                             IN_MOVE_SELF | IN_ONLYDIR;

bool localType(const struct statfs& fs) {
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

// File systems whose every change raises an inotify event on this host.
bool local(int fd) {
    struct statfs fs {};
    return ::fstatfs(fd, &fs) == 0 && localType(fs);
}

// An absolute path without empty, "." or ".." components, and without a
// trailing slash: the form realpath() gives.
bool plainAbsolute(const std::string& p) {
    if (p.size() < 2 || p[0] != '/' || p.back() == '/')
        return false;
    size_t at = 1;
    while (at <= p.size()) {
        size_t end = p.find('/', at);
        if (end == std::string::npos)
            end = p.size();
        const std::string_view c(p.data() + at, end - at);
        if (c.empty() || c == "." || c == "..")
            return false;
        at = end + 1;
    }
    return true;
}

// The name a Windows component is looked up by in its folder, when only a
// name equal to it without regard to ASCII case can answer it; empty when
// any name may (an alias, or a name the host spells otherwise).
std::string foldedChild(const std::string& component) {
    if (component.find('~') != std::string::npos || !winpath::isAscii(component) ||
        winpath::hostName(component) != component)
        return std::string();
    return component;
}

bool equalsAsciiNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z')
            x = char(x - 32);
        if (y >= 'a' && y <= 'z')
            y = char(y - 32);
        if (x != y)
            return false;
    }
    return true;
}

}  // namespace

HostCache::HostCache() {
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    chainFd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // One wait without blocking tells which of the two has events.
    epollFd_ = ::epoll_create1(EPOLL_CLOEXEC);
    for (int fd : {fd_, chainFd_}) {
        struct epoll_event e {};
        e.events = EPOLLIN;
        e.data.fd = fd;
        if (fd >= 0 && epollFd_ >= 0 && ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &e) != 0) {
            ::close(epollFd_);
            epollFd_ = -1;
        }
    }
}

void HostCache::drainAll() {
    if (epollFd_ < 0) {
        drain();
        drainChain();
        return;
    }
    struct epoll_event ready[2];
    int n;
    do {
        n = ::epoll_wait(epollFd_, ready, 2, 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        drain();
        drainChain();
        return;
    }
    for (int i = 0; i < n; ++i) {
        if (ready[i].data.fd == fd_)
            drain();
        else
            drainChain();
    }
}

HostCache::~HostCache() {
    if (fd_ >= 0)
        ::close(fd_);
    if (chainFd_ >= 0)
        ::close(chainFd_);
    if (epollFd_ >= 0)
        ::close(epollFd_);
}

std::string HostCache::windowsKey(std::string_view name) {
    if (winpath::isAscii(name))
        return ansi::foldCase(name);
    return ansi::foldCase(winpath::windowsName(name, nullptr));
}

std::string HostCache::rawKey(std::string_view name) {
    return ansi::foldCase(name);
}

void HostCache::add(Folder& f, std::string_view name) {
    if (!addressable_ || !addressable_(name))
        return;
    // A name with a character Windows-1252 lacks has no long name that can
    // reach it (its alias holds a "~", which the cache leaves to listings).
    if (winpath::isAscii(name)) {
        f.folded.add(ansi::foldCase(name), name);
        return;
    }
    bool exact = false;
    const std::string shown = winpath::windowsName(name, &exact);
    if (exact)
        f.folded.add(ansi::foldCase(shown), name);
    else if (!ansi::isUtf8(name))
        f.raw.add(ansi::foldCase(name), name);
}

void HostCache::remove(Folder& f, std::string_view name) {
    bool exact = false;
    const std::string shown = winpath::windowsName(name, &exact);
    if (exact)
        f.folded.remove(ansi::foldCase(shown), name);
    else
        f.raw.remove(ansi::foldCase(name), name);
}

// watched is false when the kernel has already dropped the watch. The folder's paths go too, or
// find would look up a descriptor that byWatch_ no longer holds.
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
    // Each removal queues an IN_IGNORED event, which drain later skips because the descriptor is
    // no longer in byWatch_.
    for (auto& [wd, f] : byWatch_)
        ::inotify_rm_watch(fd_, wd);
    byWatch_.clear();
    watchOf_.clear();
}

namespace {

// Hands each event queued on the inotify descriptor fd to f, until none is
// left (the descriptor does not block).
template <class F>
void readEvents(int fd, F&& f) {
    alignas(inotify_event) char buf[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
            at += ssize_t(sizeof(inotify_event) + e->len);
            f(*e);
        }
    }
}

}  // namespace

void HostCache::drain() {
    readEvents(fd_, [this](const inotify_event& e) {
        if (e.mask & IN_Q_OVERFLOW) {
            // Events were lost: nothing kept can be trusted.
            forgetAll();
            return;
        }
        auto it = byWatch_.find(e.wd);
        if (it == byWatch_.end())
            return;
        if (e.mask & IN_IGNORED) {
            forget(e.wd, false);
            return;
        }
        if (e.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
            forget(e.wd, true);
            return;
        }
        if (e.len == 0)
            return;
        const std::string_view name(e.name, ::strnlen(e.name, e.len));
        if (e.mask & (IN_CREATE | IN_MOVED_TO))
            add(it->second, name);
        if (e.mask & (IN_DELETE | IN_MOVED_FROM))
            remove(it->second, name);
    });
}

HostCache::Folder* HostCache::load(const std::string& dir, dev_t dev, ino_t ino) {
    if (byWatch_.size() >= kMaxFolders)
        forgetAll();
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0)
        return nullptr;
    struct stat st {};
    // The path may have come to name another folder since the stat that gave dev and ino.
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
        // The kernel gives back the same descriptor for a folder it already watches, so the names
        // are kept once and only the path is added.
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
    // readdir returns null both at the end and on an error, and only errno tells them apart. A
    // listing cut short is dropped, since a name lacking from it would be answered with No.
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
    // The events were read by canonical(), which every look follows.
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
    const std::string* found = f->folded.least(key);
    if (!found)
        found = f->raw.least(key);
    if (!found)
        return Found::No;
    real = *found;
    return Found::Yes;
}

void HostCache::invalidate(const Dependent& d) {
    if (d.folder) {
        folders_.erase(d.key);
        return;
    }
    auto it = canon_.find(d.key);
    if (it == canon_.end() || !it->second.watched)
        return;
    watchedCanons_.erase(it->second.canon);
    canon_.erase(it);
    // What was walked below the old form may lie elsewhere now.
    folders_.clear();
}

void HostCache::dropChainWatch(int wd, bool watched) {
    auto p = chainPathOf_.find(wd);
    if (p != chainPathOf_.end()) {
        chainWatchOf_.erase(p->second.path);
        chainPathOf_.erase(p);
    }
    auto d = dependents_.find(wd);
    if (d != dependents_.end()) {
        dependentCount_ -= d->second.size();
        dependents_.erase(d);
    }
    if (watched)
        ::inotify_rm_watch(chainFd_, wd);
}

void HostCache::forgetChains() {
    ++chainResets_;
    for (const auto& [wd, path] : chainPathOf_)
        ::inotify_rm_watch(chainFd_, wd);
    chainPathOf_.clear();
    chainWatchOf_.clear();
    dependents_.clear();
    dependentCount_ = 0;
    folders_.clear();
    for (auto it = canon_.begin(); it != canon_.end();)
        it = it->second.watched ? canon_.erase(it) : std::next(it);
    watchedCanons_.clear();
}

void HostCache::drainChain() {
    if (chainFd_ < 0)
        return;
    readEvents(chainFd_, [this](const inotify_event& e) {
        if (e.mask & IN_Q_OVERFLOW) {
            forgetChains();
            return;
        }
        if (auto w = chainPathOf_.find(e.wd); w != chainPathOf_.end())
            ++w->second.events;
        auto it = dependents_.find(e.wd);
        const bool self = e.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT);
        if (it != dependents_.end()) {
            const std::string_view name(e.name, e.len ? ::strnlen(e.name, e.len) : 0);
            // Copied: invalidating a kept form may start the chains again.
            const std::vector<Dependent> ds = it->second;
            for (const Dependent& d : ds) {
                const bool named = d.folded ? (d.child.empty() || !winpath::isAscii(name) ||
                                               equalsAsciiNoCase(name, d.child))
                                            : name == d.child;
                if (self || (e.len && named))
                    invalidate(d);
            }
        }
        if (self)
            dropChainWatch(e.wd, !(e.mask & IN_IGNORED));
    });
}

int HostCache::watchChain(const std::string& dir, const struct stat* dirStat) {
    if (chainFd_ < 0)
        return -1;
    auto known = chainWatchOf_.find(dir);
    if (known != chainWatchOf_.end()) {
        // The path may name another folder now: a folder above it renamed
        // away, and the path made again, raises no event on this watch.
        const int was = known->second;
        const ChainWatch& w = chainPathOf_.at(was);
        int now = -1;
        if (dirStat) {
            if (dirStat->st_dev == w.dev && dirStat->st_ino == w.ino)
                return was;
        } else if ((now = ::inotify_add_watch(chainFd_, dir.c_str(), kEvents | IN_DONT_FOLLOW)) ==
                   was) {
            return was;
        }
        // What was kept under the watch is not known to hold any longer.
        const auto d = dependents_.find(was);
        const std::vector<Dependent> ds =
            d != dependents_.end() ? d->second : std::vector<Dependent>();
        dropChainWatch(was, true);
        for (const Dependent& dep : ds)
            invalidate(dep);
        // Placed again below once the folder is known to be local.
        if (now >= 0 && chainPathOf_.find(now) == chainPathOf_.end())
            ::inotify_rm_watch(chainFd_, now);
    }
    if (chainWatchOf_.size() >= kMaxFolders || dependentCount_ >= kMaxDependents)
        forgetChains();
    // The watch goes on the folder opened (not on a link in its place), so
    // that the stat kept beside it is the watched folder's.
    const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dfd < 0)
        return -1;
    struct stat st {};
    if (::fstat(dfd, &st) != 0 || !local(dfd)) {
        ::close(dfd);
        return -1;
    }
    const std::string self = "/proc/self/fd/" + std::to_string(dfd);
    const int wd = ::inotify_add_watch(chainFd_, self.c_str(), kEvents);
    ::close(dfd);
    if (wd < 0)
        return -1;
    // The same folder under another path keeps the watch it has.
    auto p = chainPathOf_.find(wd);
    if (p != chainPathOf_.end())
        chainWatchOf_.erase(p->second.path);
    ChainWatch& w = chainPathOf_[wd];
    w.path = dir;
    w.dev = st.st_dev;
    w.ino = st.st_ino;
    chainWatchOf_[dir] = wd;
    return wd;
}

bool HostCache::watchAbove(const std::string& path, const std::string& key) {
    for (size_t cut = path.find('/', 1);; cut = path.find('/', cut + 1)) {
        const size_t end = cut == std::string::npos ? path.size() : cut;
        const size_t from = path.rfind('/', end - 1);
        const std::string parent = from == 0 ? "/" : path.substr(0, from);
        const int wd = watchChain(parent);
        if (wd < 0)
            return false;
        dependents_[wd].push_back({false, false, key, path.substr(from + 1, end - from - 1)});
        ++dependentCount_;
        if (cut == std::string::npos)
            return true;
    }
}

std::optional<std::string> HostCache::canonical(const std::string& path) {
    std::lock_guard<std::mutex> lock(mu_);
    drainAll();
    struct stat now {
    }, atCanon{};
    auto it = canon_.find(path);
    if (it != canon_.end() && it->second.watched)
        return it->second.canon;
    // Still valid while the path and its canonical form both name the
    // folder they named when it was worked out.
    // (A path that was canonical already needs the one stat.)
    if (it != canon_.end() && ::stat(path.c_str(), &now) == 0 && now.st_dev == it->second.dev &&
        now.st_ino == it->second.ino &&
        (it->second.canon == path ||
         (::stat(it->second.canon.c_str(), &atCanon) == 0 && atCanon.st_dev == now.st_dev &&
          atCanon.st_ino == now.st_ino)))
        return it->second.canon;
    // A path that is its own canonical form is watched from the root down
    // before it is resolved, so a change made after the resolution is seen.
    bool watched = false;
    if (plainAbsolute(path)) {
        const uint64_t resets = chainResets_;
        watched = watchAbove(path, path);
        // Watches started again part way (past their bound) took those
        // placed above with them: the folders are watched once more.
        if (watched && chainResets_ != resets) {
            const uint64_t again = chainResets_;
            watched = watchAbove(path, path) && chainResets_ == again;
        }
    }
    char* r = ::realpath(path.c_str(), nullptr);
    if (!r)
        return std::nullopt;
    std::string out(r);
    std::free(r);
    struct stat st {};
    if (::stat(out.c_str(), &st) == 0) {
        const bool keptByWatch = watched && out == path && S_ISDIR(st.st_mode);
        if (!keptByWatch && it != canon_.end() && it->second.watched)
            watchedCanons_.erase(it->second.canon);
        // After the last look at it: the clear takes the entry it names.
        if (canon_.size() >= kMaxFolders) {
            canon_.clear();
            watchedCanons_.clear();
            folders_.clear();
        }
        canon_[path] = Canon{out, st.st_dev, st.st_ino, keptByWatch};
        if (keptByWatch)
            watchedCanons_.insert(out);
    }
    return out;
}

bool HostCache::keptFolder(const std::string& key, std::string& host, struct stat& st,
                           std::vector<Watch>& watches) {
    std::lock_guard<std::mutex> lock(mu_);
    // The events were read by canonical(), which every walk follows.
    auto it = folders_.find(key);
    if (it == folders_.end())
        return false;
    watches.clear();
    for (int wd : it->second.watches) {
        auto p = chainPathOf_.find(wd);
        if (p == chainPathOf_.end())
            return false;
        watches.push_back(Watch{wd, p->second.events});
    }
    host = it->second.host;
    st = it->second.st;
    return true;
}

std::optional<HostCache::Watch> HostCache::watchFolder(const std::string& dir,
                                                       const struct stat* dirStat) {
    std::lock_guard<std::mutex> lock(mu_);
    const int wd = watchChain(dir, dirStat);
    if (wd < 0)
        return std::nullopt;
    return Watch{wd, chainPathOf_[wd].events};
}

void HostCache::keepFolder(const std::string& canon, const std::string& key,
                           const std::string& host, const struct stat& st,
                           const std::vector<Watch>& watches,
                           const std::vector<std::string>& components) {
    std::lock_guard<std::mutex> lock(mu_);
    // Events still queued are applied by the next look, after these; one
    // read since a watch was placed may have changed what the walk found.
    if (!watchedCanons_.count(canon) || watches.size() != components.size())
        return;
    for (const Watch& w : watches) {
        auto p = chainPathOf_.find(w.wd);
        if (p == chainPathOf_.end() || p->second.events != w.events)
            return;
    }
    if (folders_.size() >= kMaxFolders)
        folders_.clear();
    for (size_t i = 0; i < watches.size(); ++i) {
        dependents_[watches[i].wd].push_back({true, true, key, foldedChild(components[i])});
        ++dependentCount_;
    }
    Kept k{host, st, {}};
    for (const Watch& w : watches)
        k.watches.push_back(w.wd);
    folders_[key] = std::move(k);
}

}  // namespace platform::machine
