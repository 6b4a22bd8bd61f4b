#include "platform/machine/MachineFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace platform::machine {

namespace {

// Errors without a case of their own, such as EIO or ELOOP, come out as ERROR_ACCESS_DENIED.
uint32_t ioError(int e) {
    switch (e) {
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return ERROR_DISK_FULL;
        case ENOENT:
            return ERROR_FILE_NOT_FOUND;
        case ENOTDIR:
            return ERROR_PATH_NOT_FOUND;
        case ETXTBSY:
        case EBUSY:
            return ERROR_SHARING_VIOLATION;
        default:
            return ERROR_ACCESS_DENIED;
    }
}

// The file a resolved path names: a final link (already checked to stay
// inside its drive) is replaced by its target, so the file can be opened
// without following links.
std::string target(const HostPath& h) {
    const std::filesystem::path& p = h.path;
    if (h.seen != HostPath::Seen::Link && h.seen != HostPath::Seen::Unknown)
        return p.string();
    struct stat st;
    if (::lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* r = ::realpath(p.c_str(), nullptr)) {
            std::string out(r);
            std::free(r);
            return out;
        }
    }
    return p.string();
}

}  // namespace

MachineFile& MachineFile::operator=(MachineFile&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = other.fd_;
        writing_ = other.writing_;
        other.fd_ = -1;
    }
    return *this;
}

uint32_t MachineFile::read(void* buffer, uint32_t size, uint32_t* done) {
    if (done)
        *done = 0;
    if (fd_ < 0)
        return ERROR_INVALID_PARAMETER;
    ssize_t n;
    do {
        n = ::read(fd_, buffer, size);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        return ioError(errno);
    if (done)
        *done = uint32_t(n);
    return ERROR_SUCCESS;
}

uint32_t MachineFile::write(std::string_view data) {
    if (fd_ < 0)
        return ERROR_INVALID_PARAMETER;
    // One write call may take only part of the data, so the loop drops what was taken and goes on.
    // After an error the bytes already written stay in the file.
    while (!data.empty()) {
        ssize_t n = ::write(fd_, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return ioError(errno);
        }
        data.remove_prefix(size_t(n));
    }
    return ERROR_SUCCESS;
}

uint32_t MachineFile::seek(uint64_t offset) {
    if (fd_ < 0)
        return ERROR_INVALID_PARAMETER;
    if (::lseek(fd_, off_t(offset), SEEK_SET) < 0)
        return ioError(errno);
    return ERROR_SUCCESS;
}

uint32_t MachineFile::truncate(uint64_t length) {
    if (fd_ < 0)
        return ERROR_INVALID_PARAMETER;
    int rc;
    do {
        rc = ::ftruncate(fd_, off_t(length));
    } while (rc != 0 && errno == EINTR);
    return rc == 0 ? ERROR_SUCCESS : ioError(errno);
}

uint64_t MachineFile::size(uint32_t* error) const {
    struct stat st;
    uint32_t rc = fd_ < 0                  ? ERROR_INVALID_PARAMETER
                  : ::fstat(fd_, &st) != 0 ? ioError(errno)
                                           : ERROR_SUCCESS;
    if (error)
        *error = rc;
    return rc == ERROR_SUCCESS ? uint64_t(st.st_size) : 0;
}

uint32_t MachineFile::close(bool flush) {
    if (fd_ < 0)
        return ERROR_SUCCESS;
    int fd = fd_;
    fd_ = -1;
    struct stat st;
    uint32_t rc = ERROR_SUCCESS;
    // Only a file opened for writing has anything to flush; both openers
    // refuse anything but a regular file.
    if (flush && writing_ && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::fsync(fd) != 0)
        rc = ioError(errno);
    writing_ = false;
    if (::close(fd) != 0 && rc == ERROR_SUCCESS)
        rc = ioError(errno);
    return rc;
}

uint32_t openForRead(const Machine& m, std::string_view winPath, MachineFile& out) {
    out.close();
    HostPath p = m.resolve(winPath);
    if (!p.ok())
        return p.error;
    // Opened without blocking, so a FIFO in a file's place is refused at once
    // instead of waiting for a writer; reads of a regular file never block.
    int fd = ::open(target(p).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return ioError(errno);
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return ERROR_ACCESS_DENIED;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    out.fd_ = fd;
    return ERROR_SUCCESS;
}

uint32_t openForWrite(Machine& m, std::string_view winPath, bool append, MachineFile& out) {
    out.close();
    HostPath p = m.resolveForWrite(winPath);
    if (!p.ok())
        return p.error;
    std::string host = target(p);
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (append ? O_APPEND : O_TRUNC);
    int fd = -1;
    // A name the resolution saw missing is made new; one that has appeared
    // since is checked as any existing file is.
    if (p.seen == HostPath::Seen::Missing) {
        fd = ::open(host.c_str(), flags | O_EXCL, 0644);
        if (fd < 0 && errno != EEXIST)
            return ioError(errno);
    }
    if (fd < 0) {
        struct stat st;
        if (::stat(host.c_str(), &st) == 0) {
            if (!S_ISREG(st.st_mode) || (st.st_mode & 0222) == 0)
                return ERROR_ACCESS_DENIED;
            if (m.inUse(host))
                return ERROR_SHARING_VIOLATION;
        }
        fd = ::open(host.c_str(), flags, 0644);
        if (fd < 0)
            return ioError(errno);
    }
    out.fd_ = fd;
    out.writing_ = true;
    return ERROR_SUCCESS;
}

}  // namespace platform::machine
