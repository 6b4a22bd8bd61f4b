// The machine's changes to files and folders: making and removing folders,
// deleting, moving, copying and writing files, each written through a
// temporary file and a rename so a failure leaves the old file as it was.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/common/FileWrite.h"
#include "platform/machine/HostMachine.h"
#include "platform/machine/HostProgram.h"

namespace platform::machine {

using winpath::Qualified;
using namespace host;

// The probe takes an exclusive lock without waiting, so a shared or exclusive lock held through
// any other open of the file makes it busy. A file that cannot be opened counts as not in use, and
// O_NONBLOCK keeps the open of a FIFO from hanging.
bool HostMachine::inUse(const fs::path& hostPath) const {
    int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    // A lock that was obtained goes with the close below, so the answer holds only for that
    // moment.
    bool busy = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return busy;
}

// Read-only means that no write bit is set for anyone: 0444 is refused, 0644 passes. This is
// tested before the lock, so a file both read-only and in use reports access denied.
uint32_t HostMachine::checkModifiable(const std::string& host, const struct stat& st) const {
    if ((st.st_mode & 0222) == 0)
        return ERROR_ACCESS_DENIED;
    if (inUse(host))
        return ERROR_SHARING_VIOLATION;
    return ERROR_SUCCESS;
}

// Locates the drive, then walks all the parts to a host path. The walk comes before the read-only
// test, so a missing name on a read-only drive gives the walk's error. No parts means the root of
// a drive, which callers may not delete or move.
uint32_t HostMachine::resolveExisting(std::string_view winPath, std::string& host,
                                      const DriveRec*& d, Qualified& q) const {
    std::string canon;
    uint32_t rc = locate(winPath, q, d, canon);
    if (rc != ERROR_SUCCESS)
        return rc;
    rc = walk(canon, q.parts, q.parts.size(), true, host, nullptr);
    if (rc != ERROR_SUCCESS)
        return rc;
    if (d->d.readOnly || q.parts.empty())
        return ERROR_ACCESS_DENIED;
    return ERROR_SUCCESS;
}

uint32_t HostMachine::createDirectory(std::string_view winPath) {
    HostPath p = resolveForWrite(winPath);
    if (!p.ok())
        return p.error;
    // lstat does not follow links, so a dangling link also counts as an existing name.
    struct stat st;
    if (::lstat(p.path.c_str(), &st) == 0)
        return ERROR_ALREADY_EXISTS;
    if (::mkdir(p.path.c_str(), 0755) != 0)
        return fromErrno(errno);
    return ERROR_SUCCESS;
}

uint32_t HostMachine::removeDirectory(std::string_view winPath) {
    std::string host;
    const DriveRec* d = nullptr;
    Qualified q;
    uint32_t rc = resolveExisting(winPath, host, d, q);
    if (rc != ERROR_SUCCESS)
        return rc;
    struct stat st;
    if (::lstat(host.c_str(), &st) != 0)
        return fromErrno(errno);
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
    if (::rmdir(host.c_str()) != 0) {
        // Kept at once, because the clean-up changes errno; if the second rmdir fails too, the
        // first error is the one reported.
        const int e = errno;
        // Holding only what writers killed before their rename left behind
        // (our temporary files, which no Windows path names), the folder is
        // empty to Windows: they go with it.
        if ((e != ENOTEMPTY && e != EEXIST) || !dropStaleTemporaries(host) ||
            ::rmdir(host.c_str()) != 0)
            return (e == EEXIST || e == ENOTEMPTY) ? ERROR_DIR_NOT_EMPTY : fromErrno(e);
    }
    return ERROR_SUCCESS;
}

// Works in two passes: the names are gathered first and nothing is deleted until every entry has
// proved to be a temporary file. One other entry leaves the folder untouched. An empty list also
// gives false, as there is nothing whose removal could make a second rmdir succeed.
bool HostMachine::dropStaleTemporaries(const std::string& dir) {
    DIR* d = ::opendir(dir.c_str());
    if (!d)
        return false;
    std::vector<std::string> stale;
    bool onlyThose = true;
    while (dirent* e = ::readdir(d)) {
        const std::string_view n = e->d_name;
        if (n == "." || n == "..")
            continue;
        if (!isTempFileName(n)) {
            onlyThose = false;
            break;
        }
        stale.emplace_back(n);
    }
    ::closedir(d);
    if (!onlyThose || stale.empty())
        return false;
    // Stops at the first file that cannot be dropped; those before it are already gone.
    for (const std::string& n : stale)
        if (!dropAbandonedTempFile(dir + "/" + n))
            return false;
    return true;
}

std::vector<std::string> HostMachine::currentDirs() const {
    std::vector<std::string> out{cwd_.current};
    for (const auto& [letter, dir] : cwd_.perDrive)
        out.push_back(dir);
    return out;
}

uint32_t HostMachine::deleteFile(std::string_view winPath) {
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
    // unlink removes the link itself, while the lock probe would open the file it points to, so a
    // link skips both checks.
    if (!S_ISLNK(st.st_mode)) {
        rc = checkModifiable(host, st);
        if (rc != ERROR_SUCCESS)
            return rc;
    }
    if (::unlink(host.c_str()) != 0)
        return fromErrno(errno);
    return ERROR_SUCCESS;
}

// Copies bytes, mode and times into a temporary file, which takes the name dst only at the commit.
// It makes no check of an existing dst, so callers decide beforehand whether it may be replaced.
uint32_t HostMachine::copyContents(const std::string& src, const std::string& dst) {
    int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return fromErrno(errno);
    // Taken before the first read, so the access time copied is the one from before this copy.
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
    // A block at a time, small enough not to count in what the program holds.
    std::vector<char> buf(1 << 16);
    int err = 0;
    while (true) {
        ssize_t n = ::read(in, buf.data(), buf.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Saved before the close below, which may overwrite errno.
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
    if (err)
        return fromErrno(err);
    // Set after the last write, which would otherwise move the modification time, and before the
    // commit, so the file never shows under its final name with other times or mode.
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::fchmod(tmp.fd(), st.st_mode & 07777) != 0 || ::futimens(tmp.fd(), times) != 0)
        return fromErrno(errno);
    err = tmp.commit(dst);
    return fromErrno(err);
}

// Tries a rename first and falls back to copy and delete between file systems. Unlike deleteFile
// it does not test the write bits of the source, so a read-only file can be moved.
uint32_t HostMachine::moveFile(std::string_view from, std::string_view to) {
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
    if (!S_ISLNK(ss.st_mode) && inUse(src))
        return ERROR_SHARING_VIOLATION;
    std::string target = dst.path.string();
    if (::lstat(target.c_str(), &ds) == 0) {
        // Another file in the way is never replaced; its write bits only choose which error is
        // given.
        if (ds.st_dev != ss.st_dev || ds.st_ino != ss.st_ino)
            return (ds.st_mode & 0222) == 0 ? ERROR_ACCESS_DENIED : ERROR_ALREADY_EXISTS;
        // The same file under another case: rename to the name as given.
        Qualified tq;
        winpath::qualify(to, cwd_, tq);
        // Moving "readme.txt" to "README.TXT" finds the source itself as the target. The last part
        // as typed replaces the name found, since renaming a file to its present name would change
        // nothing.
        target = (dst.path.parent_path() / tq.parts.back()).string();
    }
    if (::rename(src.c_str(), target.c_str()) == 0)
        return ERROR_SUCCESS;
    if (errno != EXDEV)
        return fromErrno(errno);
    // Only a regular file can be carried over by copying its contents; a folder or a link stops
    // here.
    if (!S_ISREG(ss.st_mode))
        return ERROR_NOT_SAME_DEVICE;
    rc = copyContents(src, target);
    if (rc != ERROR_SUCCESS)
        return rc;
    // The source goes only once the copy is committed; if this fails, both files remain and the
    // error is returned.
    if (::unlink(src.c_str()) != 0)
        return fromErrno(errno);
    return ERROR_SUCCESS;
}

uint32_t HostMachine::copyFile(std::string_view from, std::string_view to, bool failIfExists) {
    HostPath src = resolve(from);
    if (!src.ok())
        return src.error;
    struct stat ss, ds;
    // stat follows links, so copying a link copies the contents of the file it leads to.
    if (::stat(src.path.c_str(), &ss) != 0)
        return fromErrno(errno);
    if (!S_ISREG(ss.st_mode))
        return ERROR_ACCESS_DENIED;
    HostPath dst = resolveForWrite(to);
    if (!dst.ok())
        return dst.error;
    if (::stat(dst.path.c_str(), &ds) == 0) {
        // Tested first, so with failIfExists even a folder in the way reports that the file
        // exists.
        if (failIfExists)
            return ERROR_FILE_EXISTS;
        if (S_ISDIR(ds.st_mode))
            return ERROR_ACCESS_DENIED;
        // Device and inode are compared rather than paths, which also catches the same file
        // reached by another spelling or a link.
        if (ds.st_dev == ss.st_dev && ds.st_ino == ss.st_ino)
            return ERROR_SHARING_VIOLATION;
        uint32_t rc = checkModifiable(dst.path.string(), ds);
        if (rc != ERROR_SUCCESS)
            return rc;
    }
    return copyContents(src.path.string(), dst.path.string());
}

uint32_t HostMachine::writeFile(std::string_view winPath, std::string_view data) {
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
        // The commit puts a new file in place of the old one, so the old permissions must be
        // carried over: a file of 0600 stays 0600 instead of becoming 0644.
        mode = st.st_mode & 07777;
    }
    TempFile tmp(p.path);
    if (!tmp.ok())
        return fromErrno(tmp.error());
    if (!writeAll(tmp.fd(), data.data(), data.size()))
        return fromErrno(errno);
    // fchmod ignores the umask, so a new file gets exactly 0644.
    if (::fchmod(tmp.fd(), mode) != 0)
        return fromErrno(errno);
    return fromErrno(tmp.commit(p.path));
}

// The source is a plain host path and only the target is resolved through the machine.
// copyContents carries the mode over, so an executable binary stays executable.
uint32_t installHostProgram(const Machine& machine, const fs::path& binary,
                            std::string_view winPath) {
    HostPath dst = machine.resolveForWrite(winPath);
    if (!dst.ok())
        return dst.error;
    struct stat st;
    if (::stat(binary.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return ERROR_FILE_NOT_FOUND;
    if (::stat(dst.path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return ERROR_ACCESS_DENIED;
    return HostMachine::copyContents(binary.string(), dst.path.string());
}

}  // namespace platform::machine
