#pragma once
// What the machine learns of host folders and keeps between calls, each kept
// only while it provably still holds:
// - the names of a folder, so that a Windows name that does not exist in it
//   costs no listing: a folder listed once is watched with inotify and its
//   names follow the events (which the kernel queues before the change
//   returns, so every change made before a lookup is seen by it). Only
//   folders on local file systems are kept; a network or user-space file
//   system can change without events.
// - the canonical form of a drive's host folder, checked against the folder
//   it names by two stats instead of a walk through every link.
// Safe to call from several threads at once.
#include <sys/stat.h>
#include <sys/types.h>

#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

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
    // caller then lists it itself. dirStat, when given, is a stat of dir the
    // caller has just made (it saves making another).
    Found find(const std::string& dir, std::string_view name, std::string& real,
               const struct stat* dirStat = nullptr);

    // realpath() of a host folder, or nullopt when it cannot be resolved.
    std::optional<std::string> canonical(const std::string& path);

    // The names a listing of the machine shows.
    using Filter = bool (*)(std::string_view name);
    void setFilter(Filter f) { addressable_ = f; }

  private:
    struct Folder {
        dev_t dev = 0;
        ino_t ino = 0;
        std::vector<std::string> paths;
        // ansi::foldCase of the Windows name -> host names
        std::unordered_map<std::string, std::set<std::string>> folded;
        // ansi::foldCase of the raw bytes -> host names that are not UTF-8
        std::unordered_map<std::string, std::set<std::string>> raw;
    };
    struct Canon {
        std::string canon;
        dev_t dev = 0;
        ino_t ino = 0;
    };
    void drain();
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
};

}  // namespace platform::machine
