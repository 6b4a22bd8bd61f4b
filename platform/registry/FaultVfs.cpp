#include "platform/registry/FaultVfs.h"

#include <sqlite3.h>

#include <atomic>
#include <cstddef>

namespace platform::registry {

namespace {

struct FaultFile {
    sqlite3_file base;
    FaultVfs* owner;
    sqlite3_file* real;
};

struct VfsData {
    sqlite3_vfs vfs;
    sqlite3_vfs* real;
    FaultVfs* owner;
};

constexpr size_t kRealOffset = (sizeof(FaultFile) + 15) & ~size_t(15);

sqlite3_file* realOf(sqlite3_file* f) {
    return reinterpret_cast<FaultFile*>(f)->real;
}
FaultVfs* ownerOf(sqlite3_file* f) {
    return reinterpret_cast<FaultFile*>(f)->owner;
}

int xClose(sqlite3_file* f) {
    return realOf(f)->pMethods->xClose(realOf(f));
}
int xRead(sqlite3_file* f, void* buf, int n, sqlite3_int64 off) {
    return realOf(f)->pMethods->xRead(realOf(f), buf, n, off);
}
int xWrite(sqlite3_file* f, const void* buf, int n, sqlite3_int64 off) {
    if (ownerOf(f)->shouldFail(FaultVfs::Op::Write))
        return SQLITE_IOERR_WRITE;
    return realOf(f)->pMethods->xWrite(realOf(f), buf, n, off);
}
int xTruncate(sqlite3_file* f, sqlite3_int64 size) {
    if (ownerOf(f)->shouldFail(FaultVfs::Op::Truncate))
        return SQLITE_IOERR_TRUNCATE;
    return realOf(f)->pMethods->xTruncate(realOf(f), size);
}
int xSync(sqlite3_file* f, int flags) {
    if (ownerOf(f)->shouldFail(FaultVfs::Op::Sync))
        return SQLITE_IOERR_FSYNC;
    return realOf(f)->pMethods->xSync(realOf(f), flags);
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
    int rc = data->real->xOpen(data->real, name, ff->real, flags, outFlags);
    // SQLite calls xClose only when pMethods is set.
    ff->base.pMethods = ff->real->pMethods ? &kMethods : nullptr;
    return rc;
}
int vDelete(sqlite3_vfs* v, const char* name, int syncDir) {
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

std::atomic<int> counter{0};

}  // namespace

FaultVfs::FaultVfs() : name_("pw-fault-" + std::to_string(++counter)) {
    auto* data = new VfsData{};
    data->real = sqlite3_vfs_find(nullptr);
    data->owner = this;
    sqlite3_vfs& v = data->vfs;
    v.iVersion = 2;
    v.szOsFile = int(kRealOffset) + data->real->szOsFile;
    v.mxPathname = data->real->mxPathname;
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
    sqlite3_vfs_register(vfs_, 0);
}

FaultVfs::~FaultVfs() {
    sqlite3_vfs_unregister(vfs_);
    delete reinterpret_cast<VfsData*>(vfs_);
}

void FaultVfs::failAt(Op op, int nth, bool persistent) {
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
