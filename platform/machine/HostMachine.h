#pragma once
// The machine over host folders, shared by the files that implement it:
// Machine.cpp (resolution, names, listings, drives and free space),
// FileOperations.cpp (changes to files and folders) and MachineIni.cpp
// (machine.ini and Machine::open). Not for use outside this library.
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/common/FileWrite.h"
#include "platform/machine/AliasStore.h"
#include "platform/machine/HostCache.h"
#include "platform/machine/HostFolders.h"
#include "platform/machine/Machine.h"
#include "platform/machine/WinPath.h"

namespace platform::machine {

namespace fs = std::filesystem;

namespace host {

// The Windows error code for an errno value.
uint32_t fromErrno(int e);
std::string lower(std::string_view s);
std::string withSlash(std::string s);
std::string withoutSlash(std::string s);

}  // namespace host

struct DriveRec {
    Drive d;
    std::string key;  // "C:" or "\\SERVER\SHARE", upper case
};

class HostMachine final : public Machine {
  public:
    using Qualified = winpath::Qualified;

    // Loaded from machine.ini by Machine::open (MachineIni.cpp).
    fs::path root_;
    std::string platform_ = "nt4";
    bool newShell_ = true, programManager_ = false;
    uint16_t language_ = 0x0409;  // US English
    std::string windowsDir_, systemDir_, startMenu_;
    std::vector<std::pair<std::string, std::string>> env_;
    std::vector<std::string> rpc_, readOnlyKeys_;
    std::vector<DriveRec> drives_;
    winpath::CurrentDirs cwd_;
    std::string rootCanon_;
    std::unique_ptr<AliasStore> aliases_ = std::make_unique<AliasStore>(fs::path());
    std::unique_ptr<HostCache> cache_ = newCache();
    static std::unique_ptr<HostCache> newCache();

    // The medium a drive holds now (currentMedium), kept while the medium
    // file, the folder it names and the machine root are the files they
    // were: three stats at an access instead of reading the file and
    // resolving both paths again. A drive that is not ready is read again.
    Drive medium(const DriveRec& r) const;
    struct MediumSeen {
        struct stat file {
        }, folder{}, root{};
        Drive now;
    };
    mutable std::mutex mediaMutex_;
    mutable std::vector<std::pair<std::string, MediumSeen>> media_;  // by drive key

    // The rest is in Machine.cpp unless marked: configuration, qualification
    // and drives first.
    const fs::path& root() const override { return root_; }
    fs::path registryFile() const override { return root_ / "registry.db"; }
    std::string platform() const override { return platform_; }
    bool newShell() const override { return newShell_; }
    uint16_t language() const override { return language_; }
    bool programManagerRunning() const override { return programManager_; }
    std::string windowsDirectory() const override { return windowsDir_; }
    std::string systemDirectory() const override { return systemDir_; }
    std::string startMenuProgramsFolder() const override { return startMenu_; }
    std::optional<std::string> environmentVariable(std::string_view name) const override;
    std::vector<std::string> rpcProtocolSequences() const override { return rpc_; }
    std::vector<std::string> readOnlyRegistryKeys() const override { return readOnlyKeys_; }
    std::vector<Drive> drives() const override;
    const DriveRec* findDrive(const std::string& key) const;
    std::optional<Drive> driveOf(std::string_view winPath) const override;
    std::string currentDirectory() const override { return host::withSlash(cwd_.current); }
    uint32_t qualify(std::string_view winPath, std::string& qualified) const override;
    DriveType driveType(std::string_view rootPath) const override;

    // Resolution of Windows paths to host paths.

    // Qualifies winPath and finds its drive, which must be ready; canon is
    // the canonical host folder of the drive.
    uint32_t locate(std::string_view winPath, Qualified& q, const DriveRec*& drive,
                    std::string& canon) const;

    // The names of a host folder that a Windows path can address, in byte order.
    static bool readNames(const std::string& dir, std::vector<std::string>& names);
    // A name a Windows path can address: none that Windows cannot hold, and
    // none of our own files being written.
    static bool addressable(std::string_view name);
    // Without the exact name: the first name of the host folder dir that
    // answers component without regard to case (winpath::matchName), from
    // the kept names of the folder.
    // Unknown when the folder is not kept, or when component may be an alias
    // (only generated aliases differ from their names, and they hold a "~").
    HostCache::Found findFolded(const std::string& dir, std::string_view component,
                                std::string& real, const struct stat* dirStat = nullptr) const;

    // Short names of every entry of the host folder dir, parallel to names.
    // Folders below the machine root are keyed relative to it, so the
    // aliases move with the machine.
    std::vector<std::string> aliasesOf(const std::string& dir,
                                       const std::vector<std::string>& names) const;

    // Finds the Windows name component in names (host names): the exact
    // name, else the first name equal without regard to case, else the first
    // whose raw bytes are the name (winpath::matchName), else the one whose
    // alias it is. -1 if none.
    static int findName(const std::vector<std::string>& names, std::string_view component,
                        const std::vector<std::string>* aliases);
    struct Step {
        std::string name;   // its Windows name (winpath::windowsName of the real name)
        std::string alias;  // its 8.3 alias
    };

    // Walks parts[0..n) below the drive folder. Intermediate symbolic links
    // are followed only when they stay inside the drive folder; a final link
    // is kept as it is after checking its target. Missing components give
    // 2 when the last of the whole path is missing, else 3. With steps,
    // each component's real name, and its alias unless aliases is false (a
    // long name then costs no listing of its folder: only a name in 8.3
    // form can be another's alias).
    // A walk without aliases starts from the deepest folder kept of the
    // path (HostCache::keptFolder) and keeps the folders it walks through;
    // hostStat, when given, gets the stat of the host path it ends at (its
    // st_mode 0 when none was made: the drive's folder itself).
    uint32_t walk(const std::string& canon, const std::vector<std::string>& parts, size_t n,
                  bool wholePath, std::string& host, std::vector<Step>* steps, bool aliases = true,
                  struct stat* hostStat = nullptr) const;
    // The key of the folder parts[0..n) of the drive whose canonical folder is canon.
    static std::string folderKey(const std::string& canon, const std::vector<std::string>& parts,
                                 size_t n);
    static HostPath::Seen seenOf(const struct stat& st);  // Unknown for st_mode 0
    HostPath resolve(std::string_view winPath) const override;
    HostPath resolveForWrite(std::string_view winPath) const override;

    // Resolves every component with its real name and (unless aliases is
    // false, when it is left empty) its alias.
    uint32_t steps(std::string_view winPath, Qualified& q, const DriveRec*& d,
                   std::vector<Step>& out, bool aliases = true) const;
    std::string rootText(const Qualified& q, const DriveRec& d) const;
    uint32_t namePath(std::string_view winPath, std::string& out, bool shortForm) const;
    uint32_t shortPathName(std::string_view winPath, std::string& shortPath) const override;
    uint32_t longPathName(std::string_view winPath, std::string& longPath) const override;

    // Listings and attributes.
    static uint32_t attrsOf(const struct stat& st, const DriveRec& d);
    uint32_t listDirectory(std::string_view pattern, std::vector<DirEntry>& out) const override;
    uint32_t attributes(std::string_view winPath, uint32_t& attributes) const override;

    // Changes to files and folders (FileOperations.cpp).
    bool inUse(const fs::path& hostPath) const override;

    // The checks before an existing file is replaced or removed.
    uint32_t checkModifiable(const std::string& host, const struct stat& st) const;

    // Resolves winPath for a change on its drive: the drive must be writable.
    uint32_t resolveExisting(std::string_view winPath, std::string& host, const DriveRec*& d,
                             Qualified& q) const;
    uint32_t createDirectory(std::string_view winPath) override;
    uint32_t removeDirectory(std::string_view winPath) override;
    // Deletes the temporary files of writers killed before their rename
    // (".pwtmp-" files no writer holds) when the host folder dir holds
    // nothing else; false when it holds anything else or one is in use.
    static bool dropStaleTemporaries(const std::string& dir);
    std::vector<std::string> currentDirs() const;
    uint32_t deleteFile(std::string_view winPath) override;

    // Copies the regular file src into a temporary file beside dst, with
    // its mode and change time, and renames it onto dst.
    static uint32_t copyContents(const std::string& src, const std::string& dst);
    uint32_t moveFile(std::string_view from, std::string_view to) override;
    uint32_t copyFile(std::string_view from, std::string_view to, bool failIfExists) override;
    uint32_t writeFile(std::string_view winPath, std::string_view data) override;

    // Free space, allocation units and the current directory.

    // The drive of a root or any path on it (empty text is the current
    // drive), and its host file system's figures in vfs unless machine.ini
    // gives the one asked for (free space, or the allocation unit).
    uint32_t driveStats(std::string_view rootPath, const DriveRec*& d, struct statvfs& vfs,
                        bool freeSpace) const;
    static int32_t clamp(uint64_t v) { return v > uint64_t(INT32_MAX) ? INT32_MAX : int32_t(v); }
    uint32_t freeSpace(std::string_view rootPath, int32_t& freeBytes) const override;
    uint32_t allocationUnit(std::string_view rootPath, int32_t& bytes) const override;
    uint32_t setCurrentDirectory(std::string_view winPath) override;
};

}  // namespace platform::machine
