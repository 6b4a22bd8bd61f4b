/*
 * Passes each operation to its system call; the faulty variant first counts the call in hit() and,
 * on the chosen one, returns -1 with errno set and leaves the disk untouched. failAt() arms a
 * single failure and restarts the counts, so it comes before the calls to be tested.
 */
#include "platform/version/FileOps.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace platform::version {

ssize_t FileOps::write(int fd, const void* data, size_t len) {
    return ::write(fd, data, len);
}

ssize_t FileOps::copyFileRange(int in, int out, size_t len) {
    // With null offsets the kernel advances both file positions, so repeated calls continue where
    // the last one stopped.
    return ::copy_file_range(in, nullptr, out, nullptr, len, 0);
}

int FileOps::fsync(int fd) {
    return ::fsync(fd);
}

int FileOps::rename(const char* from, const char* to) {
    return ::rename(from, to);
}

int FileOps::link(const char* from, const char* to) {
    return ::link(from, to);
}

FileOps& realFileOps() {
    static FileOps ops;
    return ops;
}

void FaultyFileOps::failAt(Op op, uint64_t n, int err) {
    op_ = op;
    at_ = n;
    err_ = err;
    fired_ = false;
    // After failAt(Op::Write, 3, ENOSPC) two writes go through and the third fails with ENOSPC.
    counts_[0] = counts_[1] = counts_[2] = counts_[3] = 0;
}

bool FaultyFileOps::hit(Op op) {
    uint64_t n = ++counts_[static_cast<int>(op)];
    // Equality makes the failure happen once: call n + 1 goes through again.
    if (at_ != 0 && op == op_ && n == at_) {
        fired_ = true;
        errno = err_;
        return true;
    }
    return false;
}

ssize_t FaultyFileOps::write(int fd, const void* data, size_t len) {
    if (hit(Op::Write))
        return -1;
    return FileOps::write(fd, data, len);
}

ssize_t FaultyFileOps::copyFileRange(int in, int out, size_t len) {
    // Refused before hit(), so these calls are not counted; EXDEV sends copyData to its read and
    // write loop.
    if (noCopyRange_) {
        errno = EXDEV;
        return -1;
    }
    if (hit(Op::Write))
        return -1;
    return FileOps::copyFileRange(in, out, len);
}

int FaultyFileOps::fsync(int fd) {
    if (hit(Op::Fsync))
        return -1;
    return FileOps::fsync(fd);
}

int FaultyFileOps::rename(const char* from, const char* to) {
    if (hit(Op::Rename))
        return -1;
    return FileOps::rename(from, to);
}

int FaultyFileOps::link(const char* from, const char* to) {
    if (hit(Op::Link))
        return -1;
    return FileOps::link(from, to);
}

}  // namespace platform::version
