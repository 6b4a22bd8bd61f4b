/*
 * Presents folders of the host as the drives and shares of a Windows machine and carries out file
 * operations on them, answering with Windows error codes. Machine::open reads machine.ini, writing
 * a default one when it is missing or blank, and fills a HostMachine with settings, drives and
 * current directories. A path then goes through three stages: it is qualified against the current
 * directories, locate finds its drive and host folder, and walk follows its components to a host
 * path. Changes first pass resolveForWrite or resolveExisting, and new file contents arrive
 * through TempFile, so a target is replaced whole or not at all.
 */
#include "platform/machine/Machine.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/machine/AliasStore.h"
#include "platform/machine/Ini.h"
#include "platform/machine/Media.h"
#include "platform/machine/WinPath.h"

namespace platform::machine {

namespace fs = std::filesystem;
using winpath::iequals;
using winpath::Qualified;
using winpath::upper;

namespace {

// What fromErrno answers for an errno value that has no closer Windows code.
constexpr uint32_t ERROR_GEN_FAILURE = 31;

// Translates errno into the Windows code that callers return. Zero gives success, so the result of
// TempFile::commit can be passed in directly. Callers that must close a descriptor first save
// errno, since close may change it.
uint32_t fromErrno(int e) {
    switch (e) {
        case 0:
            return ERROR_SUCCESS;
        case ENOENT:
            return ERROR_FILE_NOT_FOUND;
        case ENOTDIR:
            return ERROR_PATH_NOT_FOUND;
        // These all mean that the host refuses the request itself. EINVAL belongs here because
        // rename reports it when a folder would be moved below itself.
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
        case ELOOP:
        case EINVAL:
            return ERROR_ACCESS_DENIED;
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return ERROR_DISK_FULL;
        case EEXIST:
            return ERROR_ALREADY_EXISTS;
        case ENOTEMPTY:
            return ERROR_DIR_NOT_EMPTY;
        case ETXTBSY:
        case EBUSY:
            return ERROR_SHARING_VIOLATION;
        case ENAMETOOLONG:
            return ERROR_FILENAME_EXCED_RANGE;
        case EXDEV:
            return ERROR_NOT_SAME_DEVICE;
        default:
            return ERROR_GEN_FAILURE;
    }
}

// Changes ASCII letters only, so the result does not depend on the host's locale and other bytes
// stay as they are.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return out;
}

std::string withSlash(std::string s) {
    if (s.empty() || s.back() != '\\')
        s += '\\';
    return s;
}

// The length test keeps the backslash of a drive root: "C:\WINNT\" becomes "C:\WINNT", but "C:\"
// with its three characters stays.
std::string withoutSlash(std::string s) {
    if (s.size() > 3 && s.back() == '\\')
        s.pop_back();
    return s;
}

// True when path equals dir or lies below it (both canonical).
bool within(const std::string& path, const std::string& dir) {
    if (path == dir)
        return true;
    // The added slash makes the comparison stop at a component border, so "/a/bc" does not count
    // as below "/a/b". dir must not be empty, because its last character is read.
    std::string prefix = dir.back() == '/' ? dir : dir + "/";
    return path.compare(0, prefix.size(), prefix) == 0;
}

// Gives nothing when a part of the path is missing or cannot be reached, which includes a dangling
// link. realpath allocates the result, so it is copied and freed here.
std::optional<std::string> realPath(const fs::path& p) {
    char* r = ::realpath(p.c_str(), nullptr);
    if (!r)
        return std::nullopt;
    std::string out(r);
    std::free(r);
    return out;
}

// write may take only part of the data or be interrupted by a signal, so this loops until
// everything is written. On false, errno still holds the reason and the callers read it at once.
bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

// A temporary file beside target, removed again unless committed by rename.
class TempFile {
  public:
    // The file is made in the target's own folder because rename cannot cross file systems.
    // mkostemp replaces the X characters in place, so it needs a writable buffer ending in a zero
    // byte.
    explicit TempFile(const fs::path& target) {
        std::string tmpl = (target.parent_path() / ".pwtmp-XXXXXX").string();
        buf_.assign(tmpl.begin(), tmpl.end());
        buf_.push_back('\0');
        fd_ = ::mkostemp(buf_.data(), O_CLOEXEC);
        if (fd_ < 0)
            err_ = errno;
        // Kept apart from fd_, because commit gives the descriptor up before the rename; if that
        // fails, the destructor must still know that there is a file to delete.
        created_ = fd_ >= 0;
    }
    ~TempFile() {
        if (fd_ >= 0)
            ::close(fd_);
        if (created_ && !committed_)
            ::unlink(buf_.data());
    }
    int fd() const { return fd_; }
    int error() const { return err_; }
    bool ok() const { return fd_ >= 0; }
    // Closes the file after an fsync and renames it onto target.
    int commit(const fs::path& target) {
        // The data must reach the disk before the rename, or a crash could leave the target's name
        // on an incomplete file.
        if (::fsync(fd_) != 0)
            return errno;
        // fd_ is cleared before the close so that the destructor cannot close the same descriptor
        // number a second time.
        int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0)
            return errno;
        if (::rename(buf_.data(), target.c_str()) != 0)
            return errno;
        // From here on the temporary name is gone, and the destructor must not unlink it.
        committed_ = true;
        // The rename itself is made durable with the folder.
        int dir = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // A failure here is not reported, since the target already has its new contents.
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
        return 0;
    }

  private:
    // The path of the temporary file, with a zero byte at its end.
    std::vector<char> buf_;
    int fd_ = -1;
    int err_ = 0;
    bool created_ = false;
    bool committed_ = false;
};

}  // namespace

// One drive or share as machine.ini describes it. d.root ends in a backslash and key does not:
// "C:\" beside "C:".
struct DriveRec {
    Drive d;
    std::string key;  // "C:" or "\\SERVER\SHARE", upper case
};

// The working machine behind the Machine interface. Machine::open and its helpers fill the fields
// directly; afterwards the methods here assign only cwd_, through setCurrentDirectory.
class HostMachine final : public Machine {
  public:
    fs::path root_;
    std::string platform_ = "nt4";
    bool newShell_ = true, programManager_ = false;
    std::string windowsDir_, systemDir_, startMenu_;
    std::vector<std::pair<std::string, std::string>> env_;
    std::vector<std::string> rpc_, readOnlyKeys_;
    std::vector<DriveRec> drives_;
    // The current directory and the one remembered for each drive letter, both stored with a
    // trailing backslash.
    winpath::CurrentDirs cwd_;
    // The machine root with its links resolved, so that aliasesOf can compare it with the
    // canonical folders that walk produces.
    std::string rootCanon_;
    // Starts with an empty path so that the pointer is not null before open puts the store of the
    // real root in its place.
    std::unique_ptr<AliasStore> aliases_ = std::make_unique<AliasStore>(fs::path());

    const fs::path& root() const override { return root_; }
    fs::path registryFile() const override { return root_ / "registry.db"; }
    std::string platform() const override { return platform_; }
    bool newShell() const override { return newShell_; }
    bool programManagerRunning() const override { return programManager_; }
    std::string windowsDirectory() const override { return windowsDir_; }
    std::string systemDirectory() const override { return systemDir_; }
    std::string startMenuProgramsFolder() const override { return startMenu_; }
    std::optional<std::string> environmentVariable(std::string_view name) const override {
        for (const auto& [k, v] : env_)
            if (iequals(k, name))
                return v;
        return std::nullopt;
    }
    std::vector<std::string> rpcProtocolSequences() const override { return rpc_; }
    std::vector<std::string> readOnlyRegistryKeys() const override { return readOnlyKeys_; }
    // Passes each record through currentMedium instead of returning it as stored, so a changed
    // medium shows up without reopening the machine.
    std::vector<Drive> drives() const override {
        std::vector<Drive> out;
        for (const DriveRec& r : drives_)
            out.push_back(currentMedium(root_, r.d));
        return out;
    }

    // The pointer leads into drives_, so it holds only while no drive is added. open loads the
    // drives before it hands the machine out.
    const DriveRec* findDrive(const std::string& key) const {
        for (const DriveRec& r : drives_)
            if (iequals(r.key, key))
                return &r;
        return nullptr;
    }

    // Looks only at the drive: the rest of the path need not exist, and a drive that is not ready
    // is still returned.
    std::optional<Drive> driveOf(std::string_view winPath) const override {
        Qualified q;
        if (winpath::qualify(winPath, cwd_, q) != ERROR_SUCCESS)
            return std::nullopt;
        const DriveRec* r = findDrive(q.rootKey());
        if (!r)
            return std::nullopt;
        return currentMedium(root_, r->d);
    }

    std::string currentDirectory() const override { return withSlash(cwd_.current); }

    // Works on the text of the path alone and does not check that its drive exists. On an error,
    // qualified is left empty.
    uint32_t qualify(std::string_view winPath, std::string& qualified) const override {
        Qualified q;
        uint32_t rc = winpath::qualify(winPath, cwd_, q);
        qualified = rc == ERROR_SUCCESS ? q.text() : std::string();
        return rc;
    }

    // Answers from the stored record, so a drive without a medium still reports its type. A path
    // below a root counts as no root.
    DriveType driveType(std::string_view rootPath) const override {
        std::string r(rootPath);
        for (char& c : r)
            if (c == '/')
                c = '\\';
        if (r.empty())
            r = "\\";  // the root of the current drive
        Qualified q;
        if (winpath::qualify(r, cwd_, q) != ERROR_SUCCESS)
            return DriveType::NoRootDir;
        // Only a root names a drive: "C:\", "C:" or "\\SERVER\SHARE\".
        bool isRoot = q.parts.empty() || (r.size() == 2 && r[1] == ':');
        if (!isRoot)
            return DriveType::NoRootDir;
        const DriveRec* d = findDrive(q.rootKey());
        return d ? d->d.type : DriveType::NoRootDir;
    }

    // Qualifies winPath and finds its drive, which must be ready; canon is
    // the canonical host folder of the drive.
    uint32_t locate(std::string_view winPath, Qualified& q, const DriveRec*& drive,
                    std::string& canon) const {
        // Every path operation starts here. The drive is looked up first and its medium second, so
        // an unknown drive and an empty one give different errors.
        uint32_t rc = winpath::qualify(winPath, cwd_, q);
        if (rc != ERROR_SUCCESS)
            return rc;
        drive = findDrive(q.rootKey());
        // An unknown share is reported as a network path that was not found, an unknown letter as
        // an invalid drive.
        if (!drive)
            return q.isUnc() ? ERROR_BAD_NETPATH : ERROR_INVALID_DRIVE;
        // A removable or CD-ROM drive holds the medium inserted now.
        const Drive now = currentMedium(root_, drive->d);
        if (!now.ready)
            return ERROR_NOT_READY;
        // walk compares link targets with this path, so it has to be free of links itself.
        auto c = realPath(now.host);
        if (!c)
            return ERROR_NOT_READY;
        // loadDrive refuses the host's root too, but the folder behind a drive can change after
        // loading, so the test is repeated for each path.
        if (*c == "/")
            return ERROR_ACCESS_DENIED;
        canon = *c;
        return ERROR_SUCCESS;
    }

    // The names of a host folder that a Windows path can address, in byte order.
    static bool readNames(const std::string& dir, std::vector<std::string>& names) {
        // Lists one host folder. The names come out sorted because readdir promises no order, and
        // findName takes the first caseless match: with "README" and "Readme" present, "readme"
        // finds "README" each time.
        names.clear();
        DIR* d = ::opendir(dir.c_str());
        if (!d)
            return false;
        while (dirent* e = ::readdir(d)) {
            std::string_view n = e->d_name;
            if (n == "." || n == "..")
                continue;
            // Names Windows cannot hold, and our own files being written.
            if (!winpath::validComponent(n) || n.rfind(".pwtmp-", 0) == 0)
                continue;
            names.emplace_back(n);
        }
        ::closedir(d);
        std::sort(names.begin(), names.end());
        return true;
    }

    // Short names of every entry of the host folder dir, parallel to names.
    // Folders below the machine root are keyed relative to it, so the
    // aliases move with the machine.
    std::vector<std::string> aliasesOf(const std::string& dir,
                                       const std::vector<std::string>& names) const {
        // With the root at /m, the folder /m/drives/c gets the key "drives/c" and /m itself gets
        // "."; a folder outside the root keeps its full path. The added 1 skips the slash.
        std::string key = dir;
        if (!rootCanon_.empty() && within(dir, rootCanon_))
            key = dir.size() == rootCanon_.size() ? "." : dir.substr(rootCanon_.size() + 1);
        return aliases_->aliases(key, names);
    }

    // Finds component in names: the exact name, else the first name equal
    // without regard to case, else the one whose alias it is. -1 if none.
    static int findName(const std::vector<std::string>& names, std::string_view component,
                        const std::vector<std::string>* aliases) {
        // The first caseless match is only remembered, because an exact match may still follow
        // later in the list.
        int ci = -1;
        for (size_t i = 0; i < names.size(); ++i) {
            if (names[i] == component)
                return int(i);
            if (ci < 0 && iequals(names[i], component))
                ci = int(i);
        }
        // Aliases are tried only when no real name fits, so the alias of one file cannot hide
        // another file that really has that name.
        if (ci >= 0 || !aliases)
            return ci;
        // aliases runs parallel to names, so an index into one is valid for the other.
        for (size_t i = 0; i < aliases->size(); ++i)
            if (iequals((*aliases)[i], component))
                return int(i);
        return -1;
    }

    // One resolved component of a path, gathered by walk for the conversions between short and
    // long names.
    struct Step {
        std::string name;   // real name
        std::string alias;  // its 8.3 alias
    };

    // Walks parts[0..n) below the drive folder. Intermediate symbolic links
    // are followed only when they stay inside the drive folder; a final link
    // is kept as it is after checking its target. Missing components give
    // 2 when the last of the whole path is missing, else 3.
    uint32_t walk(const std::string& canon, const std::vector<std::string>& parts, size_t n,
                  bool wholePath, std::string& host, std::vector<Step>* steps) const {
        // host moves down one component per round. With n equal to 0 the loop does not run and the
        // result is the drive folder itself.
        host = canon;
        std::vector<std::string> names;
        for (size_t i = 0; i < n; ++i) {
            const std::string& comp = parts[i];
            if (!winpath::validComponent(comp))
                return ERROR_INVALID_NAME;
            // The exact name wins, so it needs no listing of the folder.
            std::string exact = host == "/" ? "/" + comp : host + "/" + comp;
            struct stat st;
            // The shortcut must not be taken when steps are wanted, because aliasesOf then needs
            // the names of the whole folder and not just this one.
            if (!steps && ::lstat(exact.c_str(), &st) == 0) {
                names.assign(1, comp);
            } else if (!readNames(host, names)) {
                return ERROR_PATH_NOT_FOUND;
            }
            int idx = findName(names, comp, nullptr);
            std::vector<std::string> aliases;
            // Short names are worked out only when no real name matched or the caller collects
            // them, which saves the work for ordinary paths.
            if (idx < 0 || steps) {
                aliases = aliasesOf(host, names);
                if (idx < 0)
                    idx = findName(names, comp, &aliases);
            }
            bool last = i + 1 == n;
            // For "C:\A\B.TXT" walked as a whole, a missing B.TXT gives 2 and a missing A gives 3.
            // Callers that walk only the parent pass wholePath as false and get 3 in both places.
            if (idx < 0)
                return (last && wholePath) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
            if (steps)
                steps->push_back({names[size_t(idx)], aliases[size_t(idx)]});
            std::string next =
                host == "/" ? "/" + names[size_t(idx)] : host + "/" + names[size_t(idx)];
            // The entry may have gone since the folder was listed; that counts as missing, with
            // the same codes as above.
            if (::lstat(next.c_str(), &st) != 0)
                return (last && wholePath) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
            if (S_ISLNK(st.st_mode)) {
                auto target = realPath(next);
                // A dangling link may lead anywhere once its target appears.
                if (!target)
                    return ERROR_ACCESS_DENIED;
                // Without this test a link could lead a Windows path to host files outside the
                // drive.
                if (!within(*target, canon))
                    return ERROR_ACCESS_DENIED;
                if (!last) {
                    // The walk goes on from the canonical target, so host contains no links when
                    // the next component is added to it.
                    host = *target;
                    if (::stat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
                        return ERROR_PATH_NOT_FOUND;
                    continue;
                }
                // The link itself is returned, not its target, so that deleteFile and moveFile act
                // on the link. Callers that want the target use stat.
                host = next;
                return ERROR_SUCCESS;
            }
            // A file in the middle of a path, as in "C:\FILE.TXT\X", makes the path unfindable.
            if (!last && !S_ISDIR(st.st_mode))
                return ERROR_PATH_NOT_FOUND;
            host = next;
        }
        return ERROR_SUCCESS;
    }

    // For paths that must exist. path is set only on success, so on an error it stays empty.
    HostPath resolve(std::string_view winPath) const override {
        HostPath r;
        Qualified q;
        const DriveRec* d = nullptr;
        std::string canon, host;
        r.error = locate(winPath, q, d, canon);
        if (r.error == ERROR_SUCCESS)
            r.error = walk(canon, q.parts, q.parts.size(), true, host, nullptr);
        if (r.error == ERROR_SUCCESS)
            r.path = host;
        return r;
    }

    // For paths about to be written: the parent must exist, while the last component may be
    // missing. An existing entry is returned under its real name, so writing "readme.txt" where
    // "README.TXT" exists replaces that file and does not add a second one beside it.
    HostPath resolveForWrite(std::string_view winPath) const override {
        HostPath r;
        Qualified q;
        const DriveRec* d = nullptr;
        std::string canon, host;
        r.error = locate(winPath, q, d, canon);
        if (r.error != ERROR_SUCCESS)
            return r;
        if (d->d.readOnly) {
            r.error = ERROR_ACCESS_DENIED;
            return r;
        }
        // A drive root has no last component to look up. It is returned as it is, and the callers
        // then find an existing folder there and refuse.
        if (q.parts.empty()) {
            r.path = canon;
            return r;
        }
        // Only the parent is walked, so a component missing here gives 3 and not 2.
        r.error = walk(canon, q.parts, q.parts.size() - 1, false, host, nullptr);
        if (r.error != ERROR_SUCCESS)
            return r;
        struct stat st;
        // walk may have ended on a link or on a file. stat follows the link, and anything but a
        // folder cannot hold the new entry.
        if (::stat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            r.error = ERROR_PATH_NOT_FOUND;
            return r;
        }
        const std::string& last = q.parts.back();
        if (!winpath::validComponent(last)) {
            r.error = ERROR_INVALID_NAME;
            return r;
        }
        std::vector<std::string> names;
        // As in walk, an exact hit spares the listing of the folder.
        if (::lstat((host + "/" + last).c_str(), &st) == 0)
            names.assign(1, last);
        else
            readNames(host, names);
        int idx = findName(names, last, nullptr);
        if (idx < 0) {
            // A path may name an existing file by its short name; that file must be found, or a
            // new one would be made under the alias.
            auto aliases = aliasesOf(host, names);
            idx = findName(names, last, &aliases);
        }
        if (idx < 0) {
            // Nothing matched, so the new entry gets the name exactly as the caller spelled it.
            r.path = host + "/" + last;
            return r;
        }
        std::string existing = host + "/" + names[size_t(idx)];
        if (::lstat(existing.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            auto target = realPath(existing);
            // A dangling link is refused as well, since it cannot be told where its target would
            // lie.
            if (!target || !within(*target, canon)) {
                r.error = ERROR_ACCESS_DENIED;
                return r;
            }
        }
        r.path = existing;
        return r;
    }

    // Resolves every component with its real name and alias.
    uint32_t steps(std::string_view winPath, Qualified& q, const DriveRec*& d,
                   std::vector<Step>& out) const {
        std::string canon, host;
        uint32_t rc = locate(winPath, q, d, canon);
        if (rc != ERROR_SUCCESS)
            return rc;
        // Passing out makes walk list each folder on the way, which is slower than resolve but
        // yields the real names and aliases.
        return walk(canon, q.parts, q.parts.size(), true, host, &out);
    }

    // For a share this is the root from machine.ini without its final backslash, so the result
    // shows the share as configured and not as the caller typed it.
    std::string rootText(const Qualified& q, const DriveRec& d) const {
        if (q.isUnc())
            return d.d.root.substr(0, d.d.root.size() - 1);
        return q.root;
    }

    // Does both conversions: steps collects the real name and alias of each component, and one of
    // the two replaces the text given. The path must exist, and out is empty on an error.
    uint32_t namePath(std::string_view winPath, std::string& out, bool shortForm) const {
        Qualified q;
        const DriveRec* d = nullptr;
        std::vector<Step> st;
        uint32_t rc = steps(winPath, q, d, st);
        if (rc != ERROR_SUCCESS) {
            out.clear();
            return rc;
        }
        Qualified r = q;
        r.root = rootText(q, *d);
        // A successful walk adds one step per component, so the indexes of st and r.parts agree.
        for (size_t i = 0; i < st.size(); ++i)
            r.parts[i] = shortForm ? st[i].alias : st[i].name;
        out = r.text();
        return ERROR_SUCCESS;
    }

    uint32_t shortPathName(std::string_view winPath, std::string& shortPath) const override {
        return namePath(winPath, shortPath, true);
    }
    uint32_t longPathName(std::string_view winPath, std::string& longPath) const override {
        return namePath(winPath, longPath, false);
    }

    static uint32_t attrsOf(const struct stat& st, const DriveRec& d) {
        // Read-only means that nobody has a write bit on the host or that the whole drive is
        // read-only. A file of mode 0444 gets ARCHIVE and READONLY, while 0644 on a writable drive
        // gets ARCHIVE alone.
        uint32_t a = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
        if ((st.st_mode & 0222) == 0 || d.d.readOnly)
            a |= FILE_ATTRIBUTE_READONLY;
        return a;
    }

    uint32_t listDirectory(std::string_view pattern, std::vector<DirEntry>& out) const override {
        out.clear();
        Qualified q;
        const DriveRec* d = nullptr;
        std::string canon, host;
        uint32_t rc = locate(pattern, q, d, canon);
        if (rc != ERROR_SUCCESS)
            return rc;
        // "A:" alone, a root or a path ending in "\" lists the whole folder.
        bool driveOnly = pattern.size() == 2 && pattern[1] == ':';
        bool whole = driveOnly || q.parts.empty() || q.trailingSlash;
        // "C:\DIR\*.TXT" splits into the pattern "*.TXT" and one folder component, DIR. "C:\DIR\"
        // has no pattern, so "*" is used and all its components are folders.
        std::string pat = whole ? "*" : q.parts.back();
        size_t dirParts = whole ? q.parts.size() : q.parts.size() - 1;
        rc = walk(canon, q.parts, dirParts, false, host, nullptr);
        if (rc != ERROR_SUCCESS)
            return rc;
        struct stat st;
        if (::stat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return ERROR_PATH_NOT_FOUND;
        if (!winpath::validComponent(pat, true))
            return ERROR_INVALID_NAME;
        std::vector<std::string> names;
        if (!readNames(host, names))
            return fromErrno(errno);
        auto aliases = aliasesOf(host, names);
        std::vector<size_t> picked;
        // A pattern may match the real name or the alias. Both are tested in one condition, so an
        // entry that matches twice is still listed once.
        if (winpath::hasWildcards(pat)) {
            for (size_t i = 0; i < names.size(); ++i)
                if (winpath::wildcardMatch(pat, names[i]) ||
                    winpath::wildcardMatch(pat, aliases[i]))
                    picked.push_back(i);
        } else {
            // Without wildcards the entry is chosen as walk would choose it, and a missing one is
            // an error. A pattern that matches nothing gives success with an empty list.
            int idx = findName(names, pat, &aliases);
            if (idx < 0)
                return ERROR_FILE_NOT_FOUND;
            picked.push_back(size_t(idx));
        }
        for (size_t i : picked) {
            std::string p = host + "/" + names[i];
            // An entry deleted since the listing is left out and does not fail the whole call.
            if (::lstat(p.c_str(), &st) != 0)
                continue;
            if (S_ISLNK(st.st_mode)) {
                // Only links that stay inside the drive are shown.
                auto target = realPath(p);
                // The stat in this condition also replaces the link's data in st, so a listed link
                // shows the size, time and attributes of its target under its own name.
                if (!target || !within(*target, canon) || ::stat(p.c_str(), &st) != 0)
                    continue;
            }
            DirEntry e;
            e.name = names[i];
            e.shortName = aliases[i];
            e.attributes = attrsOf(st, *d);
            e.size = S_ISDIR(st.st_mode) ? 0 : uint64_t(st.st_size);
            e.lastWrite = int64_t(st.st_mtime);
            out.push_back(std::move(e));
        }
        return ERROR_SUCCESS;
    }

    uint32_t attributes(std::string_view winPath, uint32_t& attributes) const override {
        attributes = 0;
        Qualified q;
        const DriveRec* d = nullptr;
        std::string canon, host;
        uint32_t rc = locate(winPath, q, d, canon);
        if (rc == ERROR_SUCCESS)
            rc = walk(canon, q.parts, q.parts.size(), true, host, nullptr);
        if (rc != ERROR_SUCCESS)
            return rc;
        struct stat st;
        // stat follows a final link, so the attributes are those of its target, as in
        // listDirectory.
        if (::stat(host.c_str(), &st) != 0)
            return fromErrno(errno);
        attributes = attrsOf(st, *d);
        return ERROR_SUCCESS;
    }

    // Tests for a lock by trying to take one. A program that uses the file is expected to hold a
    // flock on it, shared or exclusive; either makes this attempt fail. A file that cannot be
    // opened counts as not in use.
    bool inUse(const fs::path& hostPath) const override {
        // O_NONBLOCK keeps the open from hanging on a named pipe that has no writer.
        int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            return false;
        // The lock belongs to this new open file, so one held elsewhere in the same process is
        // noticed too. If the attempt succeeds, the close below gives the lock up again.
        bool busy = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        ::close(fd);
        return busy;
    }

    // The checks before an existing file is replaced or removed.
    uint32_t checkModifiable(const std::string& host, const struct stat& st) const {
        // The mode bits are read directly, so a file without any write bit is refused even when
        // the host would let this user change it.
        if ((st.st_mode & 0222) == 0)
            return ERROR_ACCESS_DENIED;
        if (inUse(host))
            return ERROR_SHARING_VIOLATION;
        return ERROR_SUCCESS;
    }

    // Resolves winPath for a change on its drive: the drive must be writable.
    uint32_t resolveExisting(std::string_view winPath, std::string& host, const DriveRec*& d,
                             Qualified& q) const {
        std::string canon;
        uint32_t rc = locate(winPath, q, d, canon);
        if (rc != ERROR_SUCCESS)
            return rc;
        // The walk comes before the test for a read-only drive, so a missing file there is
        // reported as missing and not as access denied.
        rc = walk(canon, q.parts, q.parts.size(), true, host, nullptr);
        if (rc != ERROR_SUCCESS)
            return rc;
        // A path without components is the drive's root, which may be neither removed nor moved.
        if (d->d.readOnly || q.parts.empty())
            return ERROR_ACCESS_DENIED;
        return ERROR_SUCCESS;
    }

    // Makes one level only; the parent must exist, or resolveForWrite fails with 3.
    // ensureDirectory relies on ERROR_ALREADY_EXISTS to step over the levels that are there.
    uint32_t createDirectory(std::string_view winPath) override {
        HostPath p = resolveForWrite(winPath);
        if (!p.ok())
            return p.error;
        struct stat st;
        if (::lstat(p.path.c_str(), &st) == 0)
            return ERROR_ALREADY_EXISTS;
        if (::mkdir(p.path.c_str(), 0755) != 0)
            return fromErrno(errno);
        return ERROR_SUCCESS;
    }

    uint32_t removeDirectory(std::string_view winPath) override {
        std::string host;
        const DriveRec* d = nullptr;
        Qualified q;
        uint32_t rc = resolveExisting(winPath, host, d, q);
        if (rc != ERROR_SUCCESS)
            return rc;
        struct stat st;
        if (::lstat(host.c_str(), &st) != 0)
            return fromErrno(errno);
        // lstat does not follow links, so a link to a folder is refused here and its target is
        // left alone.
        if (!S_ISDIR(st.st_mode))
            return ERROR_DIRECTORY;
        rc = checkModifiable(host, st);
        if (rc != ERROR_SUCCESS)
            return rc;
        // A current directory of the machine is in use, as on Windows.
        for (const std::string& dir : currentDirs()) {
            HostPath cur = resolve(dir);
            if (cur.ok() && within(cur.path.string(), host))
                return ERROR_SHARING_VIOLATION;
        }
        // POSIX lets rmdir report a folder that is not empty as EEXIST or ENOTEMPTY. fromErrno
        // would turn the first into "already exists", so it is handled here.
        if (::rmdir(host.c_str()) != 0)
            return errno == EEXIST ? ERROR_DIR_NOT_EMPTY : fromErrno(errno);
        return ERROR_SUCCESS;
    }

    std::vector<std::string> currentDirs() const {
        std::vector<std::string> out{cwd_.current};
        for (const auto& [letter, dir] : cwd_.perDrive)
            out.push_back(dir);
        return out;
    }

    uint32_t deleteFile(std::string_view winPath) override {
        std::string host;
        const DriveRec* d = nullptr;
        Qualified q;
        uint32_t rc = resolveExisting(winPath, host, d, q);
        if (rc != ERROR_SUCCESS)
            return rc;
        struct stat st;
        if (::lstat(host.c_str(), &st) != 0)
            return fromErrno(errno);
        if (S_ISDIR(st.st_mode))
            return ERROR_ACCESS_DENIED;
        // For a link only the link is removed, so the mode and locks of its target do not matter.
        if (!S_ISLNK(st.st_mode)) {
            rc = checkModifiable(host, st);
            if (rc != ERROR_SUCCESS)
                return rc;
        }
        if (::unlink(host.c_str()) != 0)
            return fromErrno(errno);
        return ERROR_SUCCESS;
    }

    // Copies the regular file src into a temporary file beside dst, with
    // its mode and change time, and renames it onto dst.
    static uint32_t copyContents(const std::string& src, const std::string& dst) {
        int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
        if (in < 0)
            return fromErrno(errno);
        // fstat asks about the file already open, so mode and times belong to the very file whose
        // contents are read.
        struct stat st;
        if (::fstat(in, &st) != 0) {
            int e = errno;
            ::close(in);
            return fromErrno(e);
        }
        TempFile tmp(dst);
        if (!tmp.ok()) {
            ::close(in);
            return fromErrno(tmp.error());
        }
        // One buffer of 1 MiB serves the whole copy, so memory use does not grow with the file.
        std::vector<char> buf(1 << 20);
        int err = 0;
        while (true) {
            ssize_t n = ::read(in, buf.data(), buf.size());
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                err = errno;
                break;
            }
            if (n == 0)
                break;
            if (!writeAll(tmp.fd(), buf.data(), size_t(n))) {
                err = errno;
                break;
            }
        }
        ::close(in);
        // Every early return from here on leaves the removal of the unfinished copy to tmp's
        // destructor.
        if (err)
            return fromErrno(err);
        // The times are set after the last write, since writing would move the change time again.
        // The mode has to be set because mkostemp makes files that only their owner can use.
        struct timespec times[2] = {st.st_atim, st.st_mtim};
        if (::fchmod(tmp.fd(), st.st_mode & 07777) != 0 || ::futimens(tmp.fd(), times) != 0)
            return fromErrno(errno);
        err = tmp.commit(dst);
        return fromErrno(err);
    }

    // Renames in place where it can and copies only between file systems. Both ends must lie on
    // writable drives, because the source disappears from its own.
    uint32_t moveFile(std::string_view from, std::string_view to) override {
        std::string src;
        const DriveRec* d = nullptr;
        Qualified q;
        uint32_t rc = resolveExisting(from, src, d, q);
        if (rc != ERROR_SUCCESS)
            return rc;
        HostPath dst = resolveForWrite(to);
        if (!dst.ok())
            return dst.error;
        struct stat ss, ds;
        if (::lstat(src.c_str(), &ss) != 0)
            return fromErrno(errno);
        // Locks are checked on files and folders, but a link can be renamed without touching its
        // target.
        if (!S_ISLNK(ss.st_mode) && inUse(src))
            return ERROR_SHARING_VIOLATION;
        std::string target = dst.path.string();
        if (::lstat(target.c_str(), &ds) == 0) {
            // Device and inode together identify a file. Another existing file is not replaced: it
            // gives access denied when it has no write bit, else "already exists".
            if (ds.st_dev != ss.st_dev || ds.st_ino != ss.st_ino)
                return (ds.st_mode & 0222) == 0 ? ERROR_ACCESS_DENIED : ERROR_ALREADY_EXISTS;
            // The same file under another case: rename to the name as given.
            Qualified tq;
            // resolveForWrite answered with the name already on disk, and renaming a file to that
            // would change nothing. Moving "readme.txt" to "README.TXT" therefore takes the last
            // component from the text of to.
            winpath::qualify(to, cwd_, tq);
            target = (dst.path.parent_path() / tq.parts.back()).string();
        }
        if (::rename(src.c_str(), target.c_str()) == 0)
            return ERROR_SUCCESS;
        // Two drives may lie on different host file systems, where rename fails with EXDEV. Any
        // other failure is final.
        if (errno != EXDEV)
            return fromErrno(errno);
        // Only a regular file is carried across file systems; folders and links are refused.
        if (!S_ISREG(ss.st_mode))
            return ERROR_NOT_SAME_DEVICE;
        rc = copyContents(src, target);
        if (rc != ERROR_SUCCESS)
            return rc;
        // The source goes last, after the copy is complete on disk. If this fails, both files
        // exist and the caller gets the error.
        if (::unlink(src.c_str()) != 0)
            return fromErrno(errno);
        return ERROR_SUCCESS;
    }

    uint32_t copyFile(std::string_view from, std::string_view to, bool failIfExists) override {
        // resolve and not resolveExisting, because a file may be copied from a read-only drive.
        HostPath src = resolve(from);
        if (!src.ok())
            return src.error;
        struct stat ss, ds;
        if (::stat(src.path.c_str(), &ss) != 0)
            return fromErrno(errno);
        if (!S_ISREG(ss.st_mode))
            return ERROR_ACCESS_DENIED;
        HostPath dst = resolveForWrite(to);
        if (!dst.ok())
            return dst.error;
        if (::stat(dst.path.c_str(), &ds) == 0) {
            if (failIfExists)
                return ERROR_FILE_EXISTS;
            if (S_ISDIR(ds.st_mode))
                return ERROR_ACCESS_DENIED;
            // A copy onto itself is refused. The inode test also catches the same file reached
            // under another case, by its alias or through a link.
            if (ds.st_dev == ss.st_dev && ds.st_ino == ss.st_ino)
                return ERROR_SHARING_VIOLATION;
            uint32_t rc = checkModifiable(dst.path.string(), ds);
            if (rc != ERROR_SUCCESS)
                return rc;
        }
        return copyContents(src.path.string(), dst.path.string());
    }

    // Replaces the whole contents. A replaced file keeps its mode and a new one gets 0644; empty
    // data gives an empty file.
    uint32_t writeFile(std::string_view winPath, std::string_view data) override {
        HostPath p = resolveForWrite(winPath);
        if (!p.ok())
            return p.error;
        struct stat st;
        mode_t mode = 0644;
        if (::stat(p.path.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode))
                return ERROR_ACCESS_DENIED;
            uint32_t rc = checkModifiable(p.path.string(), st);
            if (rc != ERROR_SUCCESS)
                return rc;
            mode = st.st_mode & 07777;
        }
        TempFile tmp(p.path);
        if (!tmp.ok())
            return fromErrno(tmp.error());
        if (!writeAll(tmp.fd(), data.data(), data.size()))
            return fromErrno(errno);
        // fchmod sets the mode exactly, without the process's umask, and before the rename, so the
        // target does not appear with the temporary file's narrower mode.
        if (::fchmod(tmp.fd(), mode) != 0)
            return fromErrno(errno);
        return fromErrno(tmp.commit(p.path));
    }

    // The drive of a root or any path on it; empty text is the current drive.
    uint32_t driveStats(std::string_view rootPath, const DriveRec*& d, struct statvfs& vfs,
                        bool needStats) const {
        // The path is only used to find the drive, so its components need not exist. vfs is filled
        // only when needStats is set.
        Qualified q;
        std::string canon;
        std::string r(rootPath.empty() ? std::string_view(cwd_.current) : rootPath);
        uint32_t rc = locate(r, q, d, canon);
        if (rc != ERROR_SUCCESS)
            return rc;
        if (needStats && ::statvfs(canon.c_str(), &vfs) != 0)
            return fromErrno(errno);
        return ERROR_SUCCESS;
    }

    // The results are signed 32-bit numbers, so 3 GiB is reported as 2147483647 and does not turn
    // negative.
    static int32_t clamp(uint64_t v) { return v > uint64_t(INT32_MAX) ? INT32_MAX : int32_t(v); }

    uint32_t freeSpace(std::string_view rootPath, int32_t& freeBytes) const override {
        freeBytes = 0;
        const DriveRec* d = nullptr;
        struct statvfs vfs {};
        uint32_t rc = driveStatsFor(rootPath, d, vfs, /*freeSpace=*/true);
        if (rc != ERROR_SUCCESS)
            return rc;
        // FreeBytes of machine.ini wins over the host's figure. That is the number of blocks open
        // to ordinary users times the block size: 1000 blocks of 4096 bytes give 4096000.
        freeBytes = clamp(d->d.freeBytes ? *d->d.freeBytes
                                         : uint64_t(vfs.f_bavail) * uint64_t(vfs.f_frsize));
        return ERROR_SUCCESS;
    }

    uint32_t allocationUnit(std::string_view rootPath, int32_t& bytes) const override {
        bytes = 0;
        const DriveRec* d = nullptr;
        struct statvfs vfs {};
        uint32_t rc = driveStatsFor(rootPath, d, vfs, /*freeSpace=*/false);
        if (rc != ERROR_SUCCESS)
            return rc;
        // A file system may leave f_frsize at zero, and then f_bsize stands in for it.
        uint64_t unit = d->d.clusterSize ? *d->d.clusterSize
                                         : uint64_t(vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize);
        bytes = clamp(unit);
        return ERROR_SUCCESS;
    }

    // The first call finds the drive without asking the host for figures, because only the record
    // tells whether machine.ini fixes the value. The second call is made only when it does not.
    uint32_t driveStatsFor(std::string_view rootPath, const DriveRec*& d, struct statvfs& vfs,
                           bool freeSpace) const {
        uint32_t rc = driveStats(rootPath, d, vfs, false);
        if (rc != ERROR_SUCCESS)
            return rc;
        bool overridden = freeSpace ? d->d.freeBytes.has_value() : d->d.clusterSize.has_value();
        if (overridden)
            return ERROR_SUCCESS;
        return driveStats(rootPath, d, vfs, true);
    }

    // cwd_ is changed only after all checks have passed, so a failed call leaves the current
    // directory as it was.
    uint32_t setCurrentDirectory(std::string_view winPath) override {
        Qualified q;
        const DriveRec* d = nullptr;
        std::string canon, host;
        uint32_t rc = locate(winPath, q, d, canon);
        if (rc == ERROR_SUCCESS)
            rc = walk(canon, q.parts, q.parts.size(), true, host, nullptr);
        // walk reports a missing last component as a missing file, but here that component must be
        // a folder, so the code becomes 3.
        if (rc == ERROR_FILE_NOT_FOUND)
            rc = ERROR_PATH_NOT_FOUND;
        if (rc != ERROR_SUCCESS)
            return rc;
        struct stat st;
        if (::stat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return ERROR_DIRECTORY;
        q.trailingSlash = true;
        std::string dir = q.text();
        cwd_.current = dir;
        // A share has no letter, so it becomes the current directory without being remembered for
        // a drive.
        if (!q.isUnc())
            cwd_.perDrive[q.root[0]] = dir;
        return ERROR_SUCCESS;
    }
};

namespace {

// Carries the name of machine.ini and the caller's error text through the parsers. fail returns
// false so that a parser can report and leave in one statement.
struct Loader {
    std::string file;
    std::string* error;
    bool fail(const std::string& what) {
        if (error)
            *error = file + ": " + what;
        return false;
    }
};

std::string where(const IniDocument::Entry& e, std::string_view section) {
    return "line " + std::to_string(e.line) + ": [" + std::string(section) + "] " + e.key;
}

bool parseBool(Loader& L, const IniDocument::Entry* e, std::string_view section, bool& out) {
    // A missing key leaves out untouched, so the caller sets the default beforehand. An empty
    // value is not a missing key and is refused below.
    if (!e)
        return true;
    std::string v = lower(e->value);
    if (v == "1" || v == "true" || v == "yes") {
        out = true;
    } else if (v == "0" || v == "false" || v == "no") {
        out = false;
    } else {
        return L.fail(where(*e, section) + ": expected 0 or 1, got '" + e->value + "'");
    }
    return true;
}

bool parseNumber(Loader& L, const IniDocument::Entry* e, std::string_view section,
                 std::optional<uint64_t>& out) {
    if (!e || e->value.empty())
        return true;
    const std::string& v = e->value;
    // Nineteen digits are at most 9999999999999999999, which fits into 64 bits, so stoull cannot
    // overflow and throw.
    if (v.size() > 19 || v.find_first_not_of("0123456789") != std::string::npos)
        return L.fail(where(*e, section) + ": expected a decimal number, got '" + v + "'");
    out = std::stoull(v);
    return true;
}

// The known keys of each section kind; any other key is a mistake.
bool checkKeys(Loader& L, const IniDocument::Section& s, std::initializer_list<const char*> keys) {
    for (const auto& e : s.entries) {
        bool known = false;
        for (const char* k : keys)
            known = known || iequals(e.key, k);
        if (!known)
            return L.fail(where(e, s.name) + ": unknown key");
    }
    return true;
}

// A directory of the machine given in machine.ini ("C:\WINNT\"): qualified,
// with a trailing backslash.
bool parseDir(Loader& L, const IniDocument& ini, const char* key, const std::string& def,
              std::string& out) {
    const IniDocument::Entry* e = ini.entry("Machine", key);
    std::string v = e ? e->value : def;
    Qualified q;
    winpath::CurrentDirs none;
    // The third character must be a slash: "C:WINNT" depends on a current directory and is
    // refused, as are shares. The default applies only when the key is absent; an empty value is
    // an error.
    bool absolute = v.size() >= 3 && v[1] == ':' && (v[2] == '\\' || v[2] == '/');
    if (!absolute || winpath::qualify(v, none, q) != ERROR_SUCCESS || winpath::hasWildcards(v))
        return L.fail((e ? where(*e, "Machine") : std::string(key)) +
                      ": expected a full path such as C:\\DIR\\, got '" + v + "'");
    q.trailingSlash = true;
    out = q.text();
    return true;
}

// Items lose the blanks around them and empty ones are dropped: "a, b,,c" split at ',' gives a, b
// and c. Blanks inside an item stay.
std::vector<std::string> splitList(const std::string& v, char sep) {
    std::vector<std::string> out;
    std::stringstream ss(v);
    std::string item;
    while (std::getline(ss, item, sep)) {
        size_t b = item.find_first_not_of(" \t");
        if (b == std::string::npos)
            continue;
        size_t e = item.find_last_not_of(" \t");
        out.push_back(item.substr(b, e - b + 1));
    }
    return out;
}

// The machine.ini of a fresh machine: every key with its default.
std::string freshIni() {
    // These values repeat the defaults that open uses for nt4 when a key is absent, so a change to
    // one needs the same change in the other. FreeBytes and ClusterSize are left empty, which
    // means the host's own figures.
    return "; The installer's machine. Keys and defaults: README.md, \"The installer's machine\".\n"
           "[Machine]\n"
           "Platform=nt4\n"
           "NewShell=1\n"
           "ProgramManager=0\n"
           "WindowsDir=C:\\WINNT\\\n"
           "SystemDir=C:\\WINNT\\SYSTEM32\\\n"
           "StartMenuPrograms=C:\\WINNT\\Profiles\\All Users\\Start Menu\\Programs\\\n"
           "CurrentDirectory=C:\\\n"
           "\n"
           "[Environment]\n"
           "TMP=C:\\WINNT\\TEMP\n"
           "TEMP=C:\\WINNT\\TEMP\n"
           "windir=C:\\WINNT\n"
           "SystemRoot=C:\\WINNT\n"
           "OS=Windows_NT\n"
           "\n"
           "[Rpc]\n"
           "ProtocolSequences=ncacn_ip_tcp,ncacn_np,ncalrpc\n"
           "\n"
           "[Registry]\n"
           "ReadOnlyKeys=\n"
           "\n"
           "[Drive C]\n"
           "Folder=drives/c\n"
           "Type=fixed\n"
           "Ready=1\n"
           "ReadOnly=0\n"
           "FreeBytes=\n"
           "ClusterSize=\n";
}

// An empty file reads successfully as empty text, which open then treats like a missing one.
bool readFile(const fs::path& p, std::string& out) {
    std::ifstream in(p, std::ios::binary);
    if (!in)
        return false;
    std::stringstream ss;
    ss << in.rdbuf();
    out = ss.str();
    return !in.bad();
}

// Used for the first machine.ini. A failure part way leaves no half-written file that the next
// open would read.
bool writeFileAtomic(const fs::path& p, const std::string& data) {
    TempFile tmp(p);
    if (!tmp.ok())
        return false;
    if (!writeAll(tmp.fd(), data.data(), data.size()))
        return false;
    if (::fchmod(tmp.fd(), 0644) != 0)
        return false;
    return tmp.commit(p) == 0;
}

// Checks one [Drive X] or [Share ...] section and adds it to the machine. The record joins drives_
// only after everything about it has been accepted.
bool loadDrive(Loader& L, HostMachine& m, const IniDocument::Section& s, bool share) {
    DriveRec r;
    // "Drive" and "Share" both have five letters. "Drive C" leaves " C", and removing the leading
    // blank gives "C".
    std::string name = s.name.substr(share ? 5 : 5);
    size_t b = name.find_first_not_of(" \t");
    name = b == std::string::npos ? std::string() : name.substr(b);
    std::string defFolder;
    if (share) {
        Qualified q;
        winpath::CurrentDirs none;
        // The name must be the share's root and nothing more, so a folder below a share is
        // refused.
        if (winpath::qualify(name, none, q) != ERROR_SUCCESS || !q.isUnc() || !q.parts.empty())
            return L.fail("line " + std::to_string(s.line) + ": [" + s.name +
                          "]: expected a share such as [Share \\\\SERVER\\SHARE]");
        r.key = q.rootKey();
        r.d.root = q.root + "\\";
        r.d.type = DriveType::Remote;
        // The search starts behind the two leading backslashes. "\\SRV\APPS" gives the server SRV
        // and the share APPS, and with them the default folder shares/srv/apps.
        std::string server = q.root.substr(2, q.root.find('\\', 2) - 2);
        std::string shareName = q.root.substr(q.root.find('\\', 2) + 1);
        defFolder = "shares/" + lower(server) + "/" + lower(shareName);
        // Type is no known key of a share, since a share is always a remote drive.
        if (!checkKeys(L, s, {"Folder", "Ready", "ReadOnly", "FreeBytes", "ClusterSize"}))
            return false;
    } else {
        // "[Drive C:]" is accepted with the same meaning as "[Drive C]".
        if (!name.empty() && name.back() == ':')
            name.pop_back();
        if (name.size() != 1 || upper(name[0]) < 'A' || upper(name[0]) > 'Z')
            return L.fail("line " + std::to_string(s.line) + ": [" + s.name +
                          "]: expected a drive letter such as [Drive C]");
        char letter = upper(name[0]);
        r.key = std::string(1, letter) + ":";
        r.d.root = r.key + "\\";
        defFolder = "drives/" + lower(r.key.substr(0, 1));
        if (!checkKeys(L, s, {"Folder", "Type", "Ready", "ReadOnly", "FreeBytes", "ClusterSize"}))
            return false;
        for (const auto& e : s.entries) {
            if (!iequals(e.key, "Type"))
                continue;
            std::string t = lower(e.value);
            if (t == "fixed")
                r.d.type = DriveType::Fixed;
            else if (t == "removable")
                r.d.type = DriveType::Removable;
            else if (t == "remote")
                r.d.type = DriveType::Remote;
            else if (t == "cdrom")
                r.d.type = DriveType::CdRom;
            else if (t == "ramdisk")
                r.d.type = DriveType::RamDisk;
            else
                return L.fail(where(e, s.name) +
                              ": expected fixed, removable, remote, cdrom or ramdisk, got '" +
                              e.value + "'");
        }
    }
    // The INI parser merges sections of the same name, but "[Drive C]" and "[Drive C:]" differ
    // there and have the same key, so they are caught here.
    if (m.findDrive(r.key))
        return L.fail("line " + std::to_string(s.line) + ": [" + s.name + "] appears twice");
    auto entry = [&](const char* k) -> const IniDocument::Entry* {
        for (const auto& e : s.entries)
            if (iequals(e.key, k))
                return &e;
        return nullptr;
    };
    if (!parseBool(L, entry("Ready"), s.name, r.d.ready))
        return false;
    if (!parseBool(L, entry("ReadOnly"), s.name, r.d.readOnly))
        return false;
    std::optional<uint64_t> freeBytes, cluster;
    if (!parseNumber(L, entry("FreeBytes"), s.name, freeBytes))
        return false;
    if (!parseNumber(L, entry("ClusterSize"), s.name, cluster))
        return false;
    // The limit guards the conversion to 32 bits below. A value in cluster proves that the entry
    // exists, so the lookup for the message cannot give null.
    if (cluster && (*cluster == 0 || *cluster > UINT32_MAX))
        return L.fail(where(*entry("ClusterSize"), s.name) + ": expected 1 to 4294967295");
    r.d.freeBytes = freeBytes;
    if (cluster)
        r.d.clusterSize = uint32_t(*cluster);
    const IniDocument::Entry* folder = entry("Folder");
    // An empty Folder means the default one. A relative folder lies below the machine root, so it
    // moves along with the machine.
    std::string f = folder && !folder->value.empty() ? folder->value : defFolder;
    fs::path host = fs::path(f).is_absolute() ? fs::path(f) : m.root_ / f;
    r.d.host = host.lexically_normal();
    std::string label = "[" + s.name + "] Folder '" + f + "'";
    std::error_code ec;
    if (!fs::exists(r.d.host, ec)) {
        // A drive that is not ready needs no folder yet; it is accepted and nothing is made on the
        // host.
        if (!r.d.ready) {
            m.drives_.push_back(std::move(r));
            return true;
        }
        // Only a relative folder is made. An absolute one must exist already, so a mistyped path
        // gives an error and not a new empty folder.
        if (!fs::path(f).is_absolute())
            fs::create_directories(r.d.host, ec);
        if (!fs::is_directory(r.d.host, ec))
            return L.fail(label + ": the folder does not exist and cannot be made");
    }
    // The remaining tests use the canonical path, so a link is judged by the folder it leads to.
    auto canon = realPath(r.d.host);
    if (!canon || !fs::is_directory(*canon, ec))
        return L.fail(label + ": not a folder");
    if (*canon == "/")
        return L.fail(label + ": a drive may not map the host's root folder");
    auto rootCanon = realPath(m.root_);
    // Otherwise programs of the machine could reach machine.ini and registry.db by a Windows path.
    // With the root at /m, the folders /m and / are refused and /m/drives/c is accepted.
    if (rootCanon && within(*rootCanon, *canon))
        return L.fail(label + ": a drive folder may not hold the machine root");
    m.drives_.push_back(std::move(r));
    return true;
}

// Makes a directory of the machine and its missing parents when its drive
// is present, ready and writable.
void ensureDirectory(HostMachine& m, const std::string& winDir) {
    Qualified q;
    winpath::CurrentDirs none;
    if (winpath::qualify(winDir, none, q) != ERROR_SUCCESS)
        return;
    const DriveRec* d = m.findDrive(q.rootKey());
    // The directory is skipped without an error, so a machine with an empty or read-only drive
    // still opens.
    if (!d || !d->d.ready || d->d.readOnly)
        return;
    // Grows by one component per round, since createDirectory makes a single level: for
    // C:\WINNT\TEMP it makes C:\WINNT first and then TEMP in it.
    Qualified level{q.root, {}, true};
    for (const std::string& part : q.parts) {
        level.parts.push_back(part);
        uint32_t rc = m.createDirectory(level.text());
        if (rc != ERROR_SUCCESS && rc != ERROR_ALREADY_EXISTS)
            return;
    }
}

}  // namespace

// Builds a machine from its root folder, or returns null with *error set when error is given. The
// order matters: settings come first, then drives, then the checks that need the drives, and the
// folders are made last through the finished machine.
std::unique_ptr<Machine> Machine::open(const fs::path& root, std::string* error) {
    auto m = std::make_unique<HostMachine>();
    Loader L{(root / "machine.ini").string(), error};
    std::error_code ec;
    if (root.empty()) {
        L.fail("no machine root given");
        return nullptr;
    }
    fs::create_directories(root, ec);
    if (!fs::is_directory(root, ec)) {
        if (error)
            *error = root.string() + ": the machine root is not a folder and cannot be made";
        return nullptr;
    }
    // Made absolute so that a later change of the process's own working directory does not move
    // the machine.
    m->root_ = fs::absolute(root).lexically_normal();
    m->rootCanon_ = realPath(m->root_).value_or(m->root_.string());
    m->aliases_ = std::make_unique<AliasStore>(m->root_ / "shortnames");
    fs::path iniPath = m->root_ / "machine.ini";
    std::string text;
    bool present = fs::exists(iniPath, ec);
    if (present && !readFile(iniPath, text)) {
        L.fail("cannot be read");
        return nullptr;
    }
    // A file that is missing, empty or only blanks is replaced by the default one. Any other text
    // is kept and has to parse.
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) {
        text = freshIni();
        if (!writeFileAtomic(iniPath, text)) {
            L.fail("cannot be written");
            return nullptr;
        }
    }
    IniDocument ini;
    std::string perr;
    if (!ini.parse(text, &perr)) {
        L.fail(perr);
        return nullptr;
    }
    // Misspelled keys are reported instead of being ignored. [Environment] is not checked, because
    // its keys are free names, and sections with unknown names are passed over.
    for (const auto& s : ini.sections()) {
        if (iequals(s.name, "Machine") &&
            !checkKeys(L, s,
                       {"Platform", "NewShell", "ProgramManager", "WindowsDir", "SystemDir",
                        "StartMenuPrograms", "CurrentDirectory"}))
            return nullptr;
        if (iequals(s.name, "Rpc") && !checkKeys(L, s, {"ProtocolSequences"}))
            return nullptr;
        if (iequals(s.name, "Registry") && !checkKeys(L, s, {"ReadOnlyKeys"}))
            return nullptr;
    }
    if (const auto* e = ini.entry("Machine", "Platform")) {
        std::string p = lower(e->value);
        if (p != "nt4" && p != "win95" && p != "nt351") {
            L.fail(where(*e, "Machine") + ": expected nt4, win95 or nt351, got '" + e->value + "'");
            return nullptr;
        }
        m->platform_ = p;
    }
    bool win95 = m->platform_ == "win95";
    // Each default is set before its key is read, and the second depends on the first.
    // Platform=nt351 alone gives no new shell and a running Program Manager; with NewShell=1
    // added, both turn around.
    m->newShell_ = m->platform_ != "nt351";
    if (!parseBool(L, ini.entry("Machine", "NewShell"), "Machine", m->newShell_))
        return nullptr;
    m->programManager_ = !m->newShell_;
    if (!parseBool(L, ini.entry("Machine", "ProgramManager"), "Machine", m->programManager_))
        return nullptr;
    if (!parseDir(L, ini, "WindowsDir", win95 ? "C:\\WINDOWS\\" : "C:\\WINNT\\", m->windowsDir_))
        return nullptr;
    if (!parseDir(L, ini, "SystemDir", m->windowsDir_ + (win95 ? "SYSTEM\\" : "SYSTEM32\\"),
                  m->systemDir_))
        return nullptr;
    if (!parseDir(L, ini, "StartMenuPrograms",
                  m->windowsDir_ + (win95 ? "Start Menu\\Programs\\"
                                          : "Profiles\\All Users\\Start Menu\\Programs\\"),
                  m->startMenu_))
        return nullptr;
    std::string currentDir;
    if (!parseDir(L, ini, "CurrentDirectory", "C:\\", currentDir))
        return nullptr;

    // Environment: the defaults, then the file's values; an empty value unsets.
    std::string winNoSlash = withoutSlash(m->windowsDir_);
    std::vector<std::pair<std::string, std::string>> env = {
        {"TMP", winNoSlash + "\\TEMP"}, {"TEMP", winNoSlash + "\\TEMP"}, {"windir", winNoSlash}};
    if (!win95) {
        env.emplace_back("SystemRoot", winNoSlash);
        env.emplace_back("OS", "Windows_NT");
    }
    if (const auto* s = ini.section("Environment"))
        for (const auto& e : s->entries) {
            // Names are compared without case, so "Temp=" in the file changes the default TEMP and
            // does not add a second variable.
            auto it = std::find_if(env.begin(), env.end(),
                                   [&](const auto& kv) { return iequals(kv.first, e.key); });
            if (it != env.end())
                it->second = e.value;
            else
                env.emplace_back(e.key, e.value);
        }
    for (auto& kv : env)
        if (!kv.second.empty())
            m->env_.push_back(kv);

    // The default list applies only when the key is absent; an empty value gives a machine without
    // protocol sequences.
    m->rpc_ = splitList(
        ini.value("Rpc", "ProtocolSequences").value_or("ncacn_ip_tcp,ncacn_np,ncalrpc"), ',');
    m->readOnlyKeys_ = splitList(ini.value("Registry", "ReadOnlyKeys").value_or(""), ';');

    bool anyDrive = false;
    for (const auto& s : ini.sections()) {
        std::string n = lower(s.name);
        // The blank is part of the test, so a section named "Drives" is not taken for a drive.
        bool drive = n.rfind("drive ", 0) == 0, share = n.rfind("share ", 0) == 0;
        if (!drive && !share)
            continue;
        anyDrive = true;
        if (!loadDrive(L, *m, s, share))
            return nullptr;
    }
    // A file without any drive or share gets C: in its default folder. A single [Share ...]
    // section is enough to prevent that.
    if (!anyDrive) {
        IniDocument::Section c{"Drive C", 0, {}};
        if (!loadDrive(L, *m, c, false))
            return nullptr;
    }
    // This has to wait until the drives are loaded. The Start Menu folder is not checked here, and
    // ensureDirectory passes over it when its drive is missing.
    for (const char* key : {"WindowsDir", "SystemDir", "CurrentDirectory"}) {
        std::string dir = iequals(key, "WindowsDir")  ? m->windowsDir_
                          : iequals(key, "SystemDir") ? m->systemDir_
                                                      : currentDir;
        Qualified q;
        winpath::qualify(dir, m->cwd_, q);
        if (!m->findDrive(q.rootKey())) {
            L.fail(std::string("[Machine] ") + key + " " + dir +
                   " lies on no drive of the machine");
            return nullptr;
        }
    }
    // Each lettered drive starts at its root. Shares are skipped, as their root begins with a
    // backslash and has no letter.
    for (const DriveRec& r : m->drives_)
        if (!r.d.root.empty() && r.d.root[0] != '\\')
            m->cwd_.perDrive[r.d.root[0]] = r.d.root;
    m->cwd_.current = currentDir;
    // Overrides the root set above for this one drive. parseDir accepts only paths with a drive
    // letter, so the first character is that letter.
    m->cwd_.perDrive[currentDir[0]] = currentDir;

    // createDirectory resolves its path through the drives, so these calls must follow the loading
    // above.
    ensureDirectory(*m, m->windowsDir_);
    ensureDirectory(*m, m->systemDir_);
    // Either variable may have been unset in [Environment], and then there is no folder to make.
    for (const char* var : {"TMP", "TEMP"})
        if (auto v = m->environmentVariable(var))
            ensureDirectory(*m, *v);
    if (m->newShell_)
        ensureDirectory(*m, m->startMenu_);
    return m;
}

// The first setting that is present and not empty decides: MACHINE_ROOT as it stands, then a
// folder below XDG_DATA_HOME, then one below HOME. Without HOME the path is relative to the
// current directory.
fs::path Machine::defaultRoot() {
    if (const char* r = std::getenv("MACHINE_ROOT"); r && *r)
        return r;
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x)
        return fs::path(x) / "plinkwell-machine";
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : ".") / ".local/share/plinkwell-machine";
}

}  // namespace platform::machine
