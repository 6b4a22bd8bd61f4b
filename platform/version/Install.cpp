#include "platform/version/Install.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <random>
#include <vector>

#include "platform/common/ContentDigest.h"
#include "platform/version/PeVersion.h"

namespace platform::version {

namespace {

constexpr size_t kCopyChunk = size_t(1) << 30;   // per copy_file_range call
constexpr size_t kBufferSize = size_t(1) << 20;  // per write when copying by hand

// A file descriptor closed on scope exit.
struct Fd {
    // -1 means nothing is held. Copying is disabled because two owners would close the same number
    // twice.
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0)
            ::close(fd);
        // Clearing the number lets the destructor run after a reset without closing a descriptor
        // opened since under the same number.
        fd = -1;
    }
};

// Result bit for a failure to create, write or sync the temporary file.
uint32_t writeFailure(int e) {
    switch (e) {
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return VIF_OUTOFSPACE;
        case EROFS:
            return VIF_WRITEPROT;
        case EACCES:
        case EPERM:
            return VIF_ACCESSVIOLATION;
        case ENOMEM:
            return VIF_OUTOFMEMORY;
        default:
            return VIF_CANNOTCREATE;
    }
}

// Result bit for a failure to rename the temporary file over the destination.
uint32_t renameFailure(int e) {
    switch (e) {
        case EACCES:
        case EPERM:
            return VIF_ACCESSVIOLATION;
        case EBUSY:
        case ETXTBSY:
            return VIF_FILEINUSE;
        case EROFS:
            return VIF_WRITEPROT;
        case ENOSPC:
        case EDQUOT:
            return VIF_OUTOFSPACE;
        // A directory seen at the start is refused before the rename, so EISDIR means one has
        // appeared at the name since.
        case EISDIR:
        case ENOTEMPTY:
        case EEXIST:
            return VIF_CANNOTDELETE;
        case ENOMEM:
            return VIF_OUTOFMEMORY;
        default:
            return VIF_CANNOTRENAME;
    }
}

// Four hex digits come from the low 16 bits, lowest first: 0x1234ABCD gives VERDCBA.TMP. The form
// has to stay one that isInstallTempName accepts, or a kept copy could not be taken up again.
std::string tempCandidate(std::mt19937& rng) {
    static const char hex[] = "0123456789ABCDEF";
    std::string name = "VER";
    uint32_t v = rng();
    for (int i = 0; i < 4; ++i)
        name.push_back(hex[(v >> (4 * i)) & 0xF]);
    return name + ".TMP";
}

// Copies all of in to out from their current offsets, and hashes what it
// copies into digest when given. 0 or a result bit.
uint32_t copyData(int in, int out, FileOps& ops, ContentDigest* digest = nullptr,
                  uint64_t sizeHint = 0) {
    bool useRange = digest == nullptr;
    for (; useRange;) {
        ssize_t n = ops.copyFileRange(in, out, kCopyChunk);
        if (n > 0)
            continue;
        if (n == 0)
            return 0;
        if (errno == EINTR)
            continue;
        if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
            errno == ENOTSUP) {
            useRange = false;
            break;
        }
        // EIO and EBADF can come from either end; the source was readable at open.
        return writeFailure(errno);
    }
    if (!useRange) {
        // A small file in one read (and the read that finds its end).
        const size_t size = sizeHint && sizeHint < kBufferSize ? size_t(sizeHint) + 1 : kBufferSize;
        std::unique_ptr<char[]> buf(new char[size]);
        for (;;) {
            ssize_t n = ::read(in, buf.get(), size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return VIF_CANNOTREADSRC;
            if (n == 0)
                return 0;
            if (digest)
                digest->update(buf.get(), static_cast<size_t>(n));
            size_t done = 0;
            while (done < static_cast<size_t>(n)) {
                ssize_t w = ops.write(out, buf.get() + done, static_cast<size_t>(n) - done);
                if (w < 0 && errno == EINTR)
                    continue;
                if (w < 0)
                    return writeFailure(errno);
                if (w == 0)
                    return VIF_OUTOFSPACE;
                done += static_cast<size_t>(w);
            }
        }
    }
    return 0;
}

// The summary of a file's version resource; nullopt when it has none.
std::optional<VersionSummary> versionOf(const std::filesystem::path& p, uint16_t language) {
    auto res = readFileVersionResource(p, nullptr, language);
    if (!res)
        return std::nullopt;
    return summarize(*res, language);
}

uint32_t compareVersions(const std::optional<VersionSummary>& src,
                         const std::optional<VersionSummary>& dst) {
    // A file without a version never replaces one that has a version: the
    // source counts as older, so only a forced install puts it there.
    const bool dstVersioned = dst && dst->fixed;
    if ((!src || !src->fixed) && dstVersioned)
        return VIF_SRCOLD | VIF_MISMATCH;
    if (!src || !dst)
        return 0;
    uint32_t bits = 0;
    if (src->fixed && dst->fixed) {
        const uint64_t s =
            (uint64_t(src->fixed->dwFileVersionMS) << 32) | src->fixed->dwFileVersionLS;
        const uint64_t d =
            (uint64_t(dst->fixed->dwFileVersionMS) << 32) | dst->fixed->dwFileVersionLS;
        if (d > s)
            bits |= VIF_SRCOLD;
        if (src->fixed->dwFileType != dst->fixed->dwFileType)
            bits |= VIF_DIFFTYPE;
    }
    if (src->language && dst->language && *src->language != *dst->language)
        bits |= VIF_DIFFLANG;
    if (src->codePage && dst->codePage && *src->codePage != *dst->codePage)
        bits |= VIF_DIFFCODEPG;
    if (bits)
        bits |= VIF_MISMATCH;
    return bits;
}

// Copies the source straight into an empty destination (the empty file the
// installer makes before an install stands there): it holds nothing to keep
// and no version to compare, and the copy spares a temporary file, a rename
// and a file freed per install. A failed copy empties it again. nullopt when
// the destination is not such a file after all: the temporary-file way then
// gives its answer.
std::optional<InstallResult> intoEmpty(const InstallRequest& rq, const std::filesystem::path& dest,
                                       const struct stat& dstSt, int src, const struct stat& srcSt,
                                       const std::optional<std::string>& knownDigest,
                                       FileOps& ops) {
    if (rq.inUse && rq.inUse(dest))
        return std::nullopt;
    Fd out(::open(dest.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    struct stat st {};
    if (out.fd < 0 || ::fstat(out.fd, &st) != 0 || st.st_dev != dstSt.st_dev ||
        st.st_ino != dstSt.st_ino || !S_ISREG(st.st_mode) || st.st_size != 0 || st.st_nlink != 1)
        return std::nullopt;
    // In use is held with flock() by another open file: the lock taken here
    // tells so without another open, and holds the file while it is written
    // (it goes with the close).
    if (!rq.inUse && ::flock(out.fd, LOCK_EX | LOCK_NB) != 0)
        return std::nullopt;
    InstallResult result;
    if (rq.freeBytes && *rq.freeBytes < static_cast<uint64_t>(srcSt.st_size)) {
        result.bits = VIF_OUTOFSPACE;
        return result;
    }
    std::optional<ContentDigest> digest;
    if (rq.digest && !knownDigest)
        digest.emplace();
    uint32_t bits = copyData(src, out.fd, ops, digest ? &*digest : nullptr,
                             static_cast<uint64_t>(srcSt.st_size));
    if (!bits) {
        // The source's time of last change, as a copy keeps it; a program stays runnable.
        const struct timespec times[2] = {srcSt.st_atim, srcSt.st_mtim};
        ::futimens(out.fd, times);
        if ((srcSt.st_mode & 0111) && (st.st_mode & 0111) != (srcSt.st_mode & 0111))
            ::fchmod(out.fd, (st.st_mode & 07777) | (srcSt.st_mode & 0111));
        if (ops.fsync(out.fd) != 0)
            bits = writeFailure(errno);
    }
    // The file as it stands once written: what its digest belongs to.
    struct stat written {};
    if (!bits && (digest || knownDigest) && ::fstat(out.fd, &written) == 0)
        rememberWrittenDigest(written, digest ? digest->text() : *knownDigest);
    if (bits) {
        const struct timespec was[2] = {st.st_atim, st.st_mtim};
        if (::ftruncate(out.fd, 0) == 0)
            ::futimens(out.fd, was);
        result.bits = bits;
        return result;
    }
    const int closed = ::close(out.fd);
    out.fd = -1;
    if (closed != 0) {
        result.bits = writeFailure(errno);
        // Emptied again as best it can be: the close's failure is what is reported.
        [[maybe_unused]] const int emptied = ::truncate(dest.c_str(), 0);
        return result;
    }
    if (rq.deferFolderSync)
        result.folderSyncDeferred = true;
    else
        result.bits = syncFolder(rq.destDir, ops);
    return result;
}

// What a copy of the source at the destination is given besides its data
// and times: its permission bits, owner and group.
struct Ownership {
    mode_t mode;
    uid_t uid;
    gid_t gid;
};

// True when the file may carry extended attributes (an access list, a
// label): a link would give the installed file the source's instead of the
// ones a copy gets.
bool hasExtendedAttributes(int fd) {
    const ssize_t n = ::flistxattr(fd, nullptr, 0);
    return n > 0 || (n < 0 && errno != ENOTSUP);
}

// What a new temporary file in dir gets, learnt from an unnamed file made
// there as the copy makes its file (the umask, a set-group-ID folder and a
// default access list all have their say); nullopt when that cannot be told.
std::optional<Ownership> newFileOwnership(const std::filesystem::path& dir,
                                          const struct stat& srcSt) {
    const mode_t mode = 0666 | (srcSt.st_mode & 0111);
    Fd probe(::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
    struct stat st {};
    if (probe.fd < 0 || ::fstat(probe.fd, &st) != 0 || hasExtendedAttributes(probe.fd))
        return std::nullopt;
    return Ownership{mode_t(st.st_mode & 07777), st.st_uid, st.st_gid};
}

// What the empty file standing at the destination keeps when intoEmpty fills
// it: its own bits, with the source's execute bits added.
std::optional<Ownership> emptyFileOwnership(const std::filesystem::path& dest,
                                            const struct stat& dstSt, const struct stat& srcSt) {
    const ssize_t n = ::llistxattr(dest.c_str(), nullptr, 0);
    if (n > 0 || (n < 0 && errno != ENOTSUP))
        return std::nullopt;
    mode_t mode = dstSt.st_mode & 07777;
    if ((srcSt.st_mode & 0111) && (dstSt.st_mode & 0111) != (srcSt.st_mode & 0111))
        mode |= srcSt.st_mode & 0111;
    return Ownership{mode, dstSt.st_uid, dstSt.st_gid};
}

struct Linked {
    std::string name;  // the temporary file; empty when it could not be linked
    struct stat st {};
    uint32_t bits = 0;  // a failed sync of the linked data: reported as a copy's
};

// The source given a name in destDir as the temporary file, by a hard link
// instead of a copy, with the permission bits and group a copy would have,
// and synced. Nothing made (an empty name) when it cannot be linked: another
// file system, a source that has other names, attributes a copy would not
// keep, or any failure of the link or of the fixing of its bits; the caller
// copies then.
Linked linkAsTemp(const InstallRequest& rq, int src, const struct stat& srcSt,
                  const struct stat& dirSt, const Ownership& want, FileOps& ops) {
    Linked linked;
    if (!S_ISREG(srcSt.st_mode) || srcSt.st_nlink != 1 || srcSt.st_dev != dirSt.st_dev ||
        srcSt.st_uid != want.uid || hasExtendedAttributes(src))
        return linked;
    std::random_device seed;
    std::mt19937 rng(seed() ^ static_cast<uint32_t>(::getpid()));
    std::string name;
    for (int attempt = 0; attempt < 256 && name.empty(); ++attempt) {
        std::string candidate = tempCandidate(rng);
        if (ops.link(rq.source.c_str(), (rq.destDir / candidate).c_str()) == 0)
            name = candidate;
        else if (errno != EEXIST)
            return linked;
    }
    if (name.empty())
        return linked;
    const std::filesystem::path tempPath = rq.destDir / name;
    Fd fd(::open(tempPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    struct stat st {};
    // The source's name may have been given to another file since it was opened.
    bool usable = fd.fd >= 0 && ::fstat(fd.fd, &st) == 0 && st.st_dev == srcSt.st_dev &&
                  st.st_ino == srcSt.st_ino && st.st_size == srcSt.st_size;
    if (usable && st.st_gid != want.gid)
        usable = ::fchown(fd.fd, static_cast<uid_t>(-1), want.gid) == 0;
    if (usable && (st.st_mode & 07777) != want.mode)
        usable = ::fchmod(fd.fd, want.mode) == 0;
    if (usable && ops.fsync(fd.fd) != 0) {
        linked.bits = writeFailure(errno);
        usable = false;
    }
    if (usable && ::fstat(fd.fd, &linked.st) != 0)
        usable = false;
    if (!usable) {
        ::unlink(tempPath.c_str());
        return linked;
    }
    linked.name = name;
    return linked;
}

InstallResult install(const InstallRequest& rq, FileOps& ops) {
    namespace fs = std::filesystem;
    InstallResult result;
    auto failed = [&](uint32_t bits) {
        result.bits |= bits;
        return result;
    };

    // The source.
    Fd src(::open(rq.source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (src.fd < 0)
        return failed(VIF_CANNOTREADSRC);
    struct stat srcSt {};
    if (::fstat(src.fd, &srcSt) != 0 || !S_ISREG(srcSt.st_mode))
        return failed(VIF_CANNOTREADSRC);

    // The destination folder and the file now in use.
    struct stat dirSt {};
    if (::stat(rq.destDir.c_str(), &dirSt) != 0 || !S_ISDIR(dirSt.st_mode))
        return failed(rq.driveReadOnly ? VIF_WRITEPROT : VIF_CANNOTCREATE);
    if (rq.driveReadOnly)
        return failed(VIF_WRITEPROT);
    const fs::path dest = rq.destDir / rq.destName;
    struct stat dstSt {};
    bool destExists = false;
    if (::lstat(dest.c_str(), &dstSt) == 0)
        destExists = true;
    else if (errno != ENOENT)
        return failed(VIF_CANNOTREADDST);

    fs::path current;
    bool currentElsewhere = false;
    if (!rq.currentDir.empty()) {
        struct stat curDirSt {};
        if (::stat(rq.currentDir.c_str(), &curDirSt) == 0 &&
            (curDirSt.st_dev != dirSt.st_dev || curDirSt.st_ino != dirSt.st_ino)) {
            fs::path c = rq.currentDir / rq.destName;
            struct stat cSt {};
            if (::lstat(c.c_str(), &cSt) == 0) {
                current = c;
                currentElsewhere = true;
            }
        }
    }
    const fs::path compared = currentElsewhere ? current : (destExists ? dest : fs::path());

    std::optional<VersionSummary> dstVersion;
    if (!(rq.flags & VIFF_FORCEINSTALL) && !compared.empty()) {
        // A symbolic link is replaced, never followed: it may lead anywhere.
        // An empty file holds no version resource.
        struct stat cmpSt {};
        if ((currentElsewhere ? ::lstat(compared.c_str(), &cmpSt) == 0 : (cmpSt = dstSt, true)) &&
            S_ISREG(cmpSt.st_mode) && cmpSt.st_size > 0) {
            Fd probe(::open(compared.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
            if (probe.fd < 0)
                return failed(VIF_CANNOTREADDST);
            if (auto res = readFileVersionResource(probe.fd, nullptr, rq.language))
                dstVersion = summarize(*res, rq.language);
        }
    }

    // The empty file the installer makes before an install (see intoEmpty).
    const bool emptyDest = destExists && !currentElsewhere && rq.previousTemp.empty() &&
                           S_ISREG(dstSt.st_mode) && dstSt.st_size == 0 && dstSt.st_nlink == 1 &&
                           (dstSt.st_mode & 0222) != 0;
    // A source this process wrote, with the digest it worked out as it wrote
    // it: a copy of it needs no hashing.
    std::optional<std::string> knownDigest;
    if (rq.digest)
        knownDigest = writtenDigest(srcSt);

    // The temporary copy: the source itself when it may be linked, the one an
    // earlier call left, or a new one.
    std::string tempName;
    std::optional<std::string> tempDigest;  // of the temporary file's content, when known
    struct stat tempSt {};
    if (rq.linkSource && rq.previousTemp.empty()) {
        if (rq.freeBytes && *rq.freeBytes < static_cast<uint64_t>(srcSt.st_size))
            return failed(VIF_OUTOFSPACE);
        const std::optional<Ownership> want = emptyDest ? emptyFileOwnership(dest, dstSt, srcSt)
                                                        : newFileOwnership(rq.destDir, srcSt);
        if (want) {
            Linked linked = linkAsTemp(rq, src.fd, srcSt, dirSt, *want, ops);
            if (linked.bits)
                return failed(linked.bits);
            tempName = linked.name;
            tempSt = linked.st;
            tempDigest = knownDigest;
        }
    }

    if (tempName.empty() && emptyDest) {
        if (auto done = intoEmpty(rq, dest, dstSt, src.fd, srcSt, knownDigest, ops))
            return *done;
    }

    if (tempName.empty() && isInstallTempName(rq.previousTemp)) {
        struct stat tSt {};
        fs::path t = rq.destDir / rq.previousTemp;
        if (::lstat(t.c_str(), &tSt) == 0 && S_ISREG(tSt.st_mode) && tSt.st_size == srcSt.st_size) {
            tempName = rq.previousTemp;
            // The digest it was left with, while it is unchanged.
            if (rq.digest && (tempDigest = writtenDigest(tSt)))
                tempSt = tSt;
        }
    }
    if (tempName.empty()) {
        if (rq.freeBytes && *rq.freeBytes < static_cast<uint64_t>(srcSt.st_size))
            return failed(VIF_OUTOFSPACE);
        std::random_device seed;
        std::mt19937 rng(seed() ^ static_cast<uint32_t>(::getpid()));
        Fd tmp;
        const mode_t mode = 0666 | (srcSt.st_mode & 0111);  // keeps programs runnable
        for (int attempt = 0; attempt < 256 && tmp.fd < 0; ++attempt) {
            std::string name = tempCandidate(rng);
            int fd = ::open((rq.destDir / name).c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
            if (fd >= 0) {
                tmp.fd = fd;
                tempName = name;
            } else if (errno != EEXIST) {
                return failed(writeFailure(errno));
            }
        }
        if (tmp.fd < 0)
            return failed(VIF_CANNOTCREATE);
        const fs::path tempPath = rq.destDir / tempName;
        std::optional<ContentDigest> digest;
        if (rq.digest && !knownDigest)
            digest.emplace();
        uint32_t bits = copyData(src.fd, tmp.fd, ops, digest ? &*digest : nullptr,
                                 static_cast<uint64_t>(srcSt.st_size));
        if (!bits) {
            // The installed file keeps the source's time of last change, as a copy does.
            struct timespec times[2] = {srcSt.st_atim, srcSt.st_mtim};
            ::futimens(tmp.fd, times);
            if (ops.fsync(tmp.fd) != 0)
                bits = writeFailure(errno);
        }
        if (!bits && rq.digest && ::fstat(tmp.fd, &tempSt) == 0)
            tempDigest = digest ? digest->text() : *knownDigest;
        int closed = ::close(tmp.fd);
        tmp.fd = -1;
        if (!bits && closed != 0)
            bits = writeFailure(errno);
        if (bits) {
            ::unlink(tempPath.c_str());
            return failed(bits);
        }
    }
    const fs::path tempPath = rq.destDir / tempName;
    auto keepTemp = [&](uint32_t bits) {
        result.bits |= bits | VIF_TEMPFILE;
        result.tempName = tempName;
        // Kept for a later call that installs this temporary file after all.
        if (tempDigest)
            rememberWrittenDigest(tempSt, *tempDigest);
        return result;
    };

    if (!(rq.flags & VIFF_FORCEINSTALL)) {
        if (uint32_t bits = compareVersions(versionOf(tempPath, rq.language), dstVersion))
            return keepTemp(bits);
    }

    // Replacing the destination.
    if (destExists) {
        if (S_ISDIR(dstSt.st_mode))
            return keepTemp(VIF_CANNOTDELETE);
        auto inUse = rq.inUse ? rq.inUse : heldByFlock;
        if (S_ISREG(dstSt.st_mode)) {
            if ((dstSt.st_mode & 0222) == 0)
                return keepTemp(VIF_WRITEPROT);
            if (inUse(dest))
                return keepTemp(VIF_FILEINUSE);
            // A program that is running cannot be written (ETXTBSY).
            Fd w(::open(dest.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
            if (w.fd < 0 && errno == ETXTBSY)
                return keepTemp(VIF_FILEINUSE);
        }
    }
    if (ops.rename(tempPath.c_str(), dest.c_str()) != 0)
        return keepTemp(renameFailure(errno));
    // Renamed, the file is the one written when it is still that inode.
    struct stat renamed {};
    if (tempDigest && ::lstat(dest.c_str(), &renamed) == 0 && renamed.st_dev == tempSt.st_dev &&
        renamed.st_ino == tempSt.st_ino && renamed.st_size == tempSt.st_size)
        rememberWrittenDigest(renamed, *tempDigest);
    if (uint32_t bits = syncFolder(rq.destDir, ops))
        return failed(bits);

    if (currentElsewhere && !(rq.flags & VIFF_DONTDELETEOLD)) {
        if (::unlink(current.c_str()) != 0 || syncFolder(rq.currentDir, ops) != 0)
            result.bits |= VIF_CANNOTDELETECUR;
    }
    return result;
}

}  // namespace

uint32_t syncFolder(const std::filesystem::path& dir, FileOps& ops) {
    // A new or renamed entry belongs to the folder, so the file's own fsync does not cover it.
    Fd d(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (d.fd < 0)
        return VIF_CANNOTRENAME;
    if (ops.fsync(d.fd) != 0)
        return VIF_CANNOTRENAME;
    return 0;
}

bool isInstallTempName(std::string_view name) {
    // Three letters, four hex digits and .TMP make 11 characters: VER0A9F.TMP and ver0a9f.tmp
    // pass, VER0A9G.TMP does not.
    if (name.size() != 11)
        return false;
    auto up = [](char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; };
    if (up(name[0]) != 'V' || up(name[1]) != 'E' || up(name[2]) != 'R')
        return false;
    for (int i = 3; i < 7; ++i) {
        char c = up(name[i]);
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return name[7] == '.' && up(name[8]) == 'T' && up(name[9]) == 'M' && up(name[10]) == 'P';
}

bool heldByFlock(const std::filesystem::path& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.fd < 0)
        return false;
    // An exclusive lock conflicts with shared and exclusive holders alike, and LOCK_NB makes the
    // attempt return at once. Getting the lock proves that nobody held it, and it is given back.
    if (::flock(fd.fd, LOCK_EX | LOCK_NB) == 0) {
        ::flock(fd.fd, LOCK_UN);
        return false;
    }
    // Other errors, like a file that cannot be opened, count as not in use.
    return errno == EWOULDBLOCK;
}

InstallResult installFile(const InstallRequest& request, FileOps& ops) {
    // Paths, strings and the copy buffer allocate, so running out of memory is turned into a
    // result bit here.
    try {
        return install(request, ops);
    } catch (const std::bad_alloc&) {
        return InstallResult{VIF_OUTOFMEMORY, {}};
    }
}

}  // namespace platform::version
