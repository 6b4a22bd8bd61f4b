/*
 * Places a SQLite VFS in front of the default one and passes nearly every call on to it, stepping
 * in at writes, truncates, syncs, opens and deletes. Each open file carries a pointer to its
 * FaultVfs, whose counters decide whether a call returns an I/O error before the real file is
 * touched. In power-loss mode the file also points to a model kept per path, which is told of each
 * change before it is made and cleared by a successful sync. When the counted call arrives,
 * cutPower rewrites the files on disk from those models. Arm that mode before opening files, since
 * files opened earlier have no model.
 */
#include "platform/registry/FaultVfs.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdio>

namespace platform::registry {

namespace {

// SQLite only knows a pointer to the base, so base must stay the first member for the casts to
// hold. The followed pointer is null for a file that is not tracked.
struct FaultFile {
    sqlite3_file base;
    FaultVfs* owner;
    sqlite3_file* real;
    FaultVfs::Followed* followed;  // power-loss mode: the file's unsynced writes
};

// As in FaultFile, vfs must come first because SQLite hands back its address.
struct VfsData {
    sqlite3_vfs vfs;
    sqlite3_vfs* real;
    FaultVfs* owner;
};

// The real file's object lives in the same allocation, right after FaultFile, rounded up to 16
// bytes for alignment: a size of 32 stays 32, 40 would become 48.
constexpr size_t kRealOffset = (sizeof(FaultFile) + 15) & ~size_t(15);

sqlite3_file* realOf(sqlite3_file* f) {
    return reinterpret_cast<FaultFile*>(f)->real;
}
FaultVfs* ownerOf(sqlite3_file* f) {
    return reinterpret_cast<FaultFile*>(f)->owner;
}

// Closing is not a sync: the Followed entry stays in the owner's map, so unsynced writes of a
// closed file can still be lost in a later cut.
int xClose(sqlite3_file* f) {
    return realOf(f)->pMethods->xClose(realOf(f));
}
int xRead(sqlite3_file* f, void* buf, int n, sqlite3_int64 off) {
    return realOf(f)->pMethods->xRead(realOf(f), buf, n, off);
}
FaultVfs::Followed* followedOf(sqlite3_file* f) {
    return reinterpret_cast<FaultFile*>(f)->followed;
}

int xWrite(sqlite3_file* f, const void* buf, int n, sqlite3_int64 off) {
    if (ownerOf(f)->shouldFail(FaultVfs::Op::Write))
        return SQLITE_IOERR_WRITE;
    if (FaultVfs::Followed* fw = followedOf(f)) {
        // The model must see the file before the real write, while the old bytes and the old size
        // can still be read.
        ownerOf(f)->beforeWrite(fw, realOf(f), off, n);
        int rc = realOf(f)->pMethods->xWrite(realOf(f), buf, n, off);
        if (ownerOf(f)->powerGoesNow())
            ownerOf(f)->cutPower();
        return rc;
    }
    return realOf(f)->pMethods->xWrite(realOf(f), buf, n, off);
}
int xTruncate(sqlite3_file* f, sqlite3_int64 size) {
    if (ownerOf(f)->shouldFail(FaultVfs::Op::Truncate))
        return SQLITE_IOERR_TRUNCATE;
    // Told beforehand too, as a shrinking truncate destroys the tail. A truncate does not advance
    // the power-loss count.
    if (FaultVfs::Followed* fw = followedOf(f))
        ownerOf(f)->beforeTruncate(fw, realOf(f), size);
    return realOf(f)->pMethods->xTruncate(realOf(f), size);
}
int xSync(sqlite3_file* f, int flags) {
    if (ownerOf(f)->shouldFail(FaultVfs::Op::Sync))
        return SQLITE_IOERR_FSYNC;
    FaultVfs::Followed* fw = followedOf(f);
    // The power goes before the sync has made anything durable.
    if (fw && ownerOf(f)->powerGoesNow())
        ownerOf(f)->cutPower();
    int rc = realOf(f)->pMethods->xSync(realOf(f), flags);
    // A failed sync leaves the writes marked as unsynced, so a later cut can still damage them.
    if (fw && rc == SQLITE_OK)
        ownerOf(f)->afterSync(fw);
    return rc;
}
int xFileSize(sqlite3_file* f, sqlite3_int64* size) {
    return realOf(f)->pMethods->xFileSize(realOf(f), size);
}
int xLock(sqlite3_file* f, int l) {
    return realOf(f)->pMethods->xLock(realOf(f), l);
}
int xUnlock(sqlite3_file* f, int l) {
    return realOf(f)->pMethods->xUnlock(realOf(f), l);
}
int xCheckReservedLock(sqlite3_file* f, int* out) {
    return realOf(f)->pMethods->xCheckReservedLock(realOf(f), out);
}
int xFileControl(sqlite3_file* f, int op, void* arg) {
    return realOf(f)->pMethods->xFileControl(realOf(f), op, arg);
}
int xSectorSize(sqlite3_file* f) {
    return realOf(f)->pMethods->xSectorSize(realOf(f));
}
int xDeviceCharacteristics(sqlite3_file* f) {
    return realOf(f)->pMethods->xDeviceCharacteristics(realOf(f));
}
// The shared-memory calls go straight through, so changes to the mapped WAL index are neither
// counted nor followed.
int xShmMap(sqlite3_file* f, int page, int size, int extend, void volatile** p) {
    return realOf(f)->pMethods->xShmMap(realOf(f), page, size, extend, p);
}
int xShmLock(sqlite3_file* f, int offset, int n, int flags) {
    return realOf(f)->pMethods->xShmLock(realOf(f), offset, n, flags);
}
void xShmBarrier(sqlite3_file* f) {
    realOf(f)->pMethods->xShmBarrier(realOf(f));
}
int xShmUnmap(sqlite3_file* f, int deleteFlag) {
    return realOf(f)->pMethods->xShmUnmap(realOf(f), deleteFlag);
}
int xFetch(sqlite3_file* f, sqlite3_int64 off, int n, void** p) {
    return realOf(f)->pMethods->xFetch(realOf(f), off, n, p);
}
int xUnfetch(sqlite3_file* f, sqlite3_int64 off, void* p) {
    return realOf(f)->pMethods->xUnfetch(realOf(f), off, p);
}

// Entries are matched by position with sqlite3_io_methods. The leading 3 tells SQLite that the
// shared-memory and fetch methods are present.
const sqlite3_io_methods kMethods = {
    3,
    xClose,
    xRead,
    xWrite,
    xTruncate,
    xSync,
    xFileSize,
    xLock,
    xUnlock,
    xCheckReservedLock,
    xFileControl,
    xSectorSize,
    xDeviceCharacteristics,
    xShmMap,
    xShmLock,
    xShmBarrier,
    xShmUnmap,
    xFetch,
    xUnfetch,
};

sqlite3_vfs* realVfs(sqlite3_vfs* v) {
    return reinterpret_cast<VfsData*>(v)->real;
}

int vOpen(sqlite3_vfs* v, const char* name, sqlite3_file* f, int flags, int* outFlags) {
    auto* data = reinterpret_cast<VfsData*>(v);
    auto* ff = reinterpret_cast<FaultFile*>(f);
    ff->owner = data->owner;
    ff->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(f) + kRealOffset);
    ff->followed = data->owner->follow(name);
    int rc = data->real->xOpen(data->real, name, ff->real, flags, outFlags);
    // SQLite calls xClose only when pMethods is set.
    ff->base.pMethods = ff->real->pMethods ? &kMethods : nullptr;
    return rc;
}
int vDelete(sqlite3_vfs* v, const char* name, int syncDir) {
    reinterpret_cast<VfsData*>(v)->owner->forget(name);
    return realVfs(v)->xDelete(realVfs(v), name, syncDir);
}
int vAccess(sqlite3_vfs* v, const char* name, int flags, int* out) {
    return realVfs(v)->xAccess(realVfs(v), name, flags, out);
}
int vFullPathname(sqlite3_vfs* v, const char* name, int n, char* out) {
    return realVfs(v)->xFullPathname(realVfs(v), name, n, out);
}
void* vDlOpen(sqlite3_vfs* v, const char* name) {
    return realVfs(v)->xDlOpen(realVfs(v), name);
}
void vDlError(sqlite3_vfs* v, int n, char* msg) {
    realVfs(v)->xDlError(realVfs(v), n, msg);
}
void (*vDlSym(sqlite3_vfs* v, void* h, const char* sym))(void) {
    return realVfs(v)->xDlSym(realVfs(v), h, sym);
}
void vDlClose(sqlite3_vfs* v, void* h) {
    realVfs(v)->xDlClose(realVfs(v), h);
}
int vRandomness(sqlite3_vfs* v, int n, char* out) {
    return realVfs(v)->xRandomness(realVfs(v), n, out);
}
int vSleep(sqlite3_vfs* v, int us) {
    return realVfs(v)->xSleep(realVfs(v), us);
}
int vCurrentTime(sqlite3_vfs* v, double* t) {
    return realVfs(v)->xCurrentTime(realVfs(v), t);
}
int vGetLastError(sqlite3_vfs* v, int n, char* msg) {
    return realVfs(v)->xGetLastError(realVfs(v), n, msg);
}
int vCurrentTimeInt64(sqlite3_vfs* v, sqlite3_int64* t) {
    return realVfs(v)->xCurrentTimeInt64(realVfs(v), t);
}

// Gives each instance its own VFS name, starting with pw-fault-1, so that several can be
// registered at once.
std::atomic<int> counter{0};

}  // namespace

FaultVfs::FaultVfs() : name_("pw-fault-" + std::to_string(++counter)) {
    auto* data = new VfsData{};
    data->real = sqlite3_vfs_find(nullptr);
    data->owner = this;
    sqlite3_vfs& v = data->vfs;
    v.iVersion = 2;
    // SQLite allocates this many bytes per file, which must hold FaultFile, its padding and the
    // real VFS's own file object.
    v.szOsFile = int(kRealOffset) + data->real->szOsFile;
    v.mxPathname = data->real->mxPathname;
    // SQLite keeps this pointer, so name_ must not change while the VFS is registered.
    v.zName = name_.c_str();
    v.xOpen = vOpen;
    v.xDelete = vDelete;
    v.xAccess = vAccess;
    v.xFullPathname = vFullPathname;
    v.xDlOpen = vDlOpen;
    v.xDlError = vDlError;
    v.xDlSym = vDlSym;
    v.xDlClose = vDlClose;
    v.xRandomness = vRandomness;
    v.xSleep = vSleep;
    v.xCurrentTime = vCurrentTime;
    v.xGetLastError = vGetLastError;
    v.xCurrentTimeInt64 = vCurrentTimeInt64;
    vfs_ = &data->vfs;
    // The 0 leaves the default VFS as it is: only connections that ask for this name come through
    // here.
    sqlite3_vfs_register(vfs_, 0);
}

FaultVfs::~FaultVfs() {
    sqlite3_vfs_unregister(vfs_);
    delete reinterpret_cast<VfsData*>(vfs_);
}

void FaultVfs::failAt(Op op, int nth, bool persistent) {
    // Must run before nth_ is set, because it zeroes it.
    clear();
    op_ = op;
    nth_ = nth;
    persistent_ = persistent;
}

void FaultVfs::clear() {
    nth_ = 0;
    fired_ = false;
    calls_[0] = calls_[1] = calls_[2] = 0;
}

// The same seed restarts the same random sequence, and cutPower visits files in path order, so a
// run with the same calls can be repeated.
void FaultVfs::powerLossAt(int nth, uint64_t seed, std::function<void()> onCut) {
    powerNth_ = nth;
    powerCalls_ = 0;
    rng_.seed(seed);
    onCut_ = std::move(onCut);
}

// Handles opened on one path share one entry, so their unsynced writes land in one model. SQLite
// passes a null name for some temporary files, which have no path to reopen and are not followed.
FaultVfs::Followed* FaultVfs::follow(const char* name) {
    if (powerNth_ == 0 || !name)
        return nullptr;
    auto& f = followed_[name];
    if (!f) {
        f = std::make_unique<Followed>();
        f->path = name;
    }
    return f.get();
}

void FaultVfs::forget(const char* name) {
    // A deleted file has nothing left to lose; open handles keep their entry.
    if (!name)
        return;
    auto it = followed_.find(name);
    if (it != followed_.end())
        it->second->model.synced();
}

namespace {

// A short read is not SQLITE_OK, so it is reported as a failed read. The reader holds the raw file
// pointer and is valid only while that file is open.
UnsyncedFile::Reader readerOf(sqlite3_file* real) {
    return [real](int64_t off, void* buf, size_t n) {
        return real->pMethods->xRead(real, buf, int(n), off) == SQLITE_OK;
    };
}

int64_t sizeOf(sqlite3_file* real) {
    sqlite3_int64 size = 0;
    return real->pMethods->xFileSize(real, &size) == SQLITE_OK ? size : 0;
}

}  // namespace

void FaultVfs::beforeWrite(Followed* f, sqlite3_file* real, int64_t off, int n) {
    f->model.beforeWrite(off, size_t(n), sizeOf(real), readerOf(real));
}

void FaultVfs::beforeTruncate(Followed* f, sqlite3_file* real, int64_t size) {
    f->model.beforeResize(size, sizeOf(real), readerOf(real));
}

void FaultVfs::afterSync(Followed* f) {
    f->model.synced();
}

// The equality makes this true for one call only: with powerNth_ 3, the third write or sync cuts
// the power and the fourth does not. Nothing is counted while the mode is off.
bool FaultVfs::powerGoesNow() {
    return powerNth_ != 0 && ++powerCalls_ == powerNth_;
}

void FaultVfs::cutPower() {
    for (const auto& [name, f] : followed_) {
        if (!f->model.dirty())
            continue;
        // Opened afresh by path, because the handle that made the writes may be closed already.
        int fd = ::open(f->path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st {};
        if (::fstat(fd, &st) == 0) {
            const UnsyncedFile::Damage d = f->model.cut(rng_, st.st_size, true);
            // Without a slash, rfind gives npos and npos + 1 wraps to 0, so the whole path is
            // printed.
            const size_t slash = f->path.rfind('/');
            std::fprintf(stderr, "power cut: %s %s\n", f->path.substr(slash + 1).c_str(), d.how);
            for (const auto& [off, bytes] : d.writes)
                [[maybe_unused]] ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), off);
            // Comes after the writes, so that the file ends at exactly d.size even if one of them
            // reached past it.
            [[maybe_unused]] int rc = ::ftruncate(fd, d.size);
        }
        ::close(fd);
    }
    // If onCut_ returns, the interrupted SQLite call carries on. Otherwise _exit skips destructors
    // and exit handlers, so no connection can tidy up the damaged files.
    if (onCut_)
        onCut_();
    else
        ::_exit(kPowerLossStatus);
}

// Counts even when no failure is armed, so calls() can first measure a clean run. With nth 3,
// calls 1 and 2 pass and 3 fails; call 4 fails only if persistent.
bool FaultVfs::shouldFail(Op op) {
    int n = ++calls_[int(op)];
    if (nth_ == 0 || op != op_)
        return false;
    if (n == nth_ || (persistent_ && n > nth_)) {
        fired_ = true;
        return true;
    }
    return false;
}

}  // namespace platform::registry
