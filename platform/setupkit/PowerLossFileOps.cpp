/*
 * Passes file calls on to the real ones while counting writes and syncs, and at the chosen count
 * damages the files as a loss of power might. open() ties each descriptor of a regular file to a
 * model shared by all opens of that file; write() and ftruncate() tell the model what is about to
 * change, and a successful sync clears it. cutPower() then applies the damage the model draws to
 * each file with unsynced changes.
 */
#include "platform/setupkit/PowerLossFileOps.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace platform::setupkit {

PowerLossFileOps::PowerLossFileOps(int nth, uint64_t seed, std::function<void()> onCut)
    : nth_(nth), rng_(seed), onCut_(std::move(onCut)) {}

int PowerLossFileOps::open(const char* path, int flags, mode_t mode) {
    int fd = FileOps::open(path, flags, mode);
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        // Keyed by device and inode, so opening a file twice gives one model. Map entries do not
        // move, which keeps the pointers in fds_ valid as more files are added.
        File& f = files_[{st.st_dev, st.st_ino}];
        if (f.path.empty())
            f.path = path;
        fds_[fd] = &f;
    }
    return fd;
}

PowerLossFileOps::File* PowerLossFileOps::fileOf(int fd) {
    auto it = fds_.find(fd);
    return it == fds_.end() ? nullptr : it->second;
}

// Counts from 1 and matches once; an nth of 0 cuts nothing.
bool PowerLossFileOps::powerGoesNow() {
    return ++calls_ == nth_;
}

ssize_t PowerLossFileOps::write(int fd, const void* buf, size_t count) {
    File* f = fileOf(fd);
    if (!f)
        return FileOps::write(fd, buf, count);
    struct stat st {};
    ::fstat(fd, &st);
    const int flags = ::fcntl(fd, F_GETFL);
    // An append write lands at the end of the file wherever the descriptor's position is. The
    // model needs the true offset before the write, while the old bytes can still be read.
    const off_t at = (flags & O_APPEND) ? st.st_size : ::lseek(fd, 0, SEEK_CUR);
    f->model.beforeWrite(at, count, st.st_size, [fd](int64_t off, void* out, size_t n) {
        return ::pread(fd, out, n, off) == ssize_t(n);
    });
    ssize_t n = FileOps::write(fd, buf, count);
    // The write reached the disk's cache: the cut may tear it.
    if (powerGoesNow())
        cutPower();
    return n;
}

// A failed sync leaves the changes at risk.
bool PowerLossFileOps::synced(int fd, int rc) {
    if (File* f = fileOf(fd); f && rc == 0)
        f->model.synced();
    return rc == 0;
}

int PowerLossFileOps::fdatasync(int fd) {
    // The cut comes before the real sync, so everything since the previous one can still be lost.
    if (powerGoesNow())
        cutPower();
    int rc = FileOps::fdatasync(fd);
    synced(fd, rc);
    return rc;
}

int PowerLossFileOps::fsync(int fd) {
    if (powerGoesNow())
        cutPower();
    int rc = FileOps::fsync(fd);
    synced(fd, rc);
    return rc;
}

int PowerLossFileOps::ftruncate(int fd, off_t length) {
    if (File* f = fileOf(fd)) {
        struct stat st {};
        ::fstat(fd, &st);
        f->model.beforeResize(length, st.st_size, [fd](int64_t off, void* out, size_t n) {
            return ::pread(fd, out, n, off) == ssize_t(n);
        });
    }
    return FileOps::ftruncate(fd, length);
}

// The number may be reused by a later open, so its entry must go; the entry in files_ stays for
// cutPower().
int PowerLossFileOps::close(int fd) {
    // Closing syncs nothing: the file's unsynced data stays at risk.
    fds_.erase(fd);
    return FileOps::close(fd);
}

void PowerLossFileOps::cutPower() {
    for (auto& [id, f] : files_) {
        if (!f.model.dirty())
            continue;
        // The file may be closed by now, and on Linux pwrite() on an O_APPEND descriptor ignores
        // the offset, so a fresh one is opened.
        int fd = ::open(f.path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st {};
        if (::fstat(fd, &st) == 0) {
            // The log is appended to in order: its tail may be cut or zeroed,
            // but sectors do not arrive out of order.
            const UnsyncedFile::Damage d = f.model.cut(rng_, st.st_size, false);
            for (const auto& [off, bytes] : d.writes)
                [[maybe_unused]] ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), off);
            [[maybe_unused]] int rc = ::ftruncate(fd, d.size);
            // Without a slash rfind gives npos, and npos + 1 is 0: the whole path is printed.
            const size_t slash = f.path.rfind('/');
            std::fprintf(stderr, "power cut: %s %s\n", f.path.substr(slash + 1).c_str(), d.how);
        }
        ::close(fd);
    }
    if (onCut_)
        onCut_();
    else
        ::_exit(kPowerLossStatus);
}

}  // namespace platform::setupkit
