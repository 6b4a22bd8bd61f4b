#pragma once
// What the machine learns of host folders and keeps between calls, each kept
// only while it provably still holds:
// - the names of a folder, so that a Windows name that does not exist in it
//   costs no listing: a folder listed once is watched with inotify and its
//   names follow the events (which the kernel queues before the change
//   returns, so every change made before a lookup is seen by it). Only
//   folders on local file systems are kept; a network or user-space file
//   system can change without events.
// - the canonical form of a drive's host folder. When the folder's path
//   holds no link, every folder above it is watched for a change of the
//   name below it, and the form is kept until one comes; otherwise it is
//   checked against the folder it names by two stats instead of a walk
//   through every link.
// - the host folder a Windows folder path resolved to, when no link was on
//   the way: every folder from the drive's folder down is watched for a
//   change of a name that may answer the next component, and the answer is
//   kept until one comes (or the drive's form changes).
// Watches only go on folders of local file systems, whose every change of a
// name raises an event. A file system mounted over a folder raises none; only
// the superuser can do that, and it can change the files as well.
// Safe to call from several threads at once.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/machine/FoldedNames.h"

namespace platform::machine {

class HostCache {
  public:
    HostCache();
    ~HostCache();
    HostCache(const HostCache&) = delete;
    HostCache& operator=(const HostCache&) = delete;

    enum class Found { Yes, No, Unknown };
    // Of the names of the host folder dir that pass addressable, the first
    // in byte order whose Windows name is the Windows name name without
    // regard to case, else the first that is not UTF-8 and whose raw bytes
    // are name without regard to case (winpath::matchName), into real.
    // Unknown when the folder is not kept (cannot be watched or read): the
    // caller then lists it itself. As of the last canonical() (which reads
    // the events): the machine calls it first for every path it looks up. dirStat, when given, is a
    // stat of dir the caller has just made (it saves making another).
    Found find(const std::string& dir, std::string_view name, std::string& real,
               const struct stat* dirStat = nullptr);

    // realpath() of a host folder, or nullopt when it cannot be resolved.
    // Reads the events of every watch first.
    std::optional<std::string> canonical(const std::string& path);

    // A folder the walk resolved, kept under key (the drive's canonical
    // folder and the Windows components, see HostMachine::walk): its host
    // path, its stat and the watches it was found under (with the events
    // seen on them now). False when it is not kept or no longer holds, as of
    // the last canonical() (which reads the events).
    struct Watch {
        int wd = -1;
        uint64_t events = 0;  // the events seen on it when it was placed or looked at
    };
    bool keptFolder(const std::string& key, std::string& host, struct stat& st,
                    std::vector<Watch>& watches);
    // A watch on the host folder dir for the walk, placed before the walk
    // looks up a name in it; nullopt when the folder cannot be watched (then
    // nothing the walk finds below it is kept). dirStat, when given, is a
    // stat of dir the walk has made (it tells a watch kept for the path that
    // is on another folder now without a look).
    std::optional<Watch> watchFolder(const std::string& dir, const struct stat* dirStat = nullptr);
    // What the walk found under key below the drive's canonical folder canon,
    // once every folder on the way was watched (watches[i] on the folder
    // where components[i] was looked up). Not kept when an event on one of
    // them was read in the meantime.
    void keepFolder(const std::string& canon, const std::string& key, const std::string& host,
                    const struct stat& st, const std::vector<Watch>& watches,
                    const std::vector<std::string>& components);

    // The names a listing of the machine shows.
    using Filter = bool (*)(std::string_view name);
    void setFilter(Filter f) { addressable_ = f; }

  private:
    // The keys the kept names of a folder are found by: the folded Windows
    // name, or for a name that is not UTF-8 its folded bytes.
    static std::string windowsKey(std::string_view name);
    static std::string rawKey(std::string_view name);
    struct Folder {
        dev_t dev = 0;
        ino_t ino = 0;
        std::vector<std::string> paths;
        FoldedNames folded{&windowsKey};
        FoldedNames raw{&rawKey};
    };
    struct Canon {
        std::string canon;
        dev_t dev = 0;
        ino_t ino = 0;
        bool watched = false;  // kept while no event says otherwise
    };
    struct Kept {
        std::string host;
        struct stat st {};
        std::vector<int> watches;
    };
    // What an event in a watched folder may change: the kept canonical form
    // (folder true: a kept folder) under key, when the event names child
    // (exactly, or as a Windows name may answer it when folded).
    struct Dependent {
        bool folder = false;
        bool folded = false;
        std::string key;
        std::string child;
    };
    void drain();
    void drainChain();
    void drainAll();
    int watchChain(const std::string& dir, const struct stat* dirStat = nullptr);
    void forgetChains();
    void invalidate(const Dependent& d);
    void dropChainWatch(int wd, bool watched);
    bool watchAbove(const std::string& path, const std::string& key);
    Folder* load(const std::string& dir, dev_t dev, ino_t ino);
    void forget(int wd, bool watched);
    void forgetAll();
    void add(Folder& f, std::string_view name);
    void remove(Folder& f, std::string_view name);

    std::mutex mu_;
    int fd_ = -1;
    Filter addressable_ = nullptr;
    std::unordered_map<int, Folder> byWatch_;
    std::unordered_map<std::string, int> watchOf_;
    std::unordered_map<std::string, Canon> canon_;
    // The watches of drive folders' paths and of walked folders, on an
    // inotify descriptor of their own (the names' watches come and go).
    int chainFd_ = -1;
    int epollFd_ = -1;
    std::unordered_map<std::string, int> chainWatchOf_;
    struct ChainWatch {
        std::string path;
        uint64_t events = 0;
        dev_t dev = 0;  // the folder watched
        ino_t ino = 0;
    };
    std::unordered_map<int, ChainWatch> chainPathOf_;
    std::set<std::string> watchedCanons_;  // canonical forms kept by their watches
    std::unordered_map<int, std::vector<Dependent>> dependents_;
    size_t dependentCount_ = 0;
    uint64_t chainResets_ = 0;  // times forgetChains() ran
    std::unordered_map<std::string, Kept> folders_;
};

}  // namespace platform::machine
