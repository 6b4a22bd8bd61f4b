/*
 * Passes each call straight to the POSIX function of the same name, so results, short counts and
 * errno reach the caller unchanged and nothing is retried.
 */
#include "platform/setupkit/FileOps.h"

#include <fcntl.h>
#include <unistd.h>

namespace platform::setupkit {

int FileOps::open(const char* path, int flags, mode_t mode) {
    // Without the leading ::, the name would find this member and recurse.
    return ::open(path, flags, mode);
}
ssize_t FileOps::pread(int fd, void* buf, size_t count, off_t offset) {
    return ::pread(fd, buf, count, offset);
}
ssize_t FileOps::write(int fd, const void* buf, size_t count) {
    return ::write(fd, buf, count);
}
int FileOps::fdatasync(int fd) {
    return ::fdatasync(fd);
}
int FileOps::fsync(int fd) {
    return ::fsync(fd);
}
int FileOps::ftruncate(int fd, off_t length) {
    return ::ftruncate(fd, length);
}
int FileOps::fstat(int fd, struct stat* st) {
    return ::fstat(fd, st);
}
int FileOps::close(int fd) {
    return ::close(fd);
}

FileOps& systemFileOps() {
    static FileOps ops;
    return ops;
}

}  // namespace platform::setupkit
