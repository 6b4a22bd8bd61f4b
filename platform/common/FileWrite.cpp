#include "platform/common/FileWrite.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace platform {

bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0) {
            // Nothing written and no error: give up rather than spin.
            errno = EIO;
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

TempFile::TempFile(const std::filesystem::path& target) {
    const std::string tmpl = (target.parent_path() / kTempFilePrefix).string() + "XXXXXX";
    for (int tries = 0; tries < 100; ++tries) {
        buf_.assign(tmpl.begin(), tmpl.end());
        buf_.push_back('\0');
        fd_ = ::mkostemp(buf_.data(), O_CLOEXEC);
        if (fd_ < 0) {
            err_ = errno;
            return;
        }
        // Held while it is written: a file left by a writer that was killed
        // is told from one still at work by this lock (it goes with the fd).
        // A sweep of abandoned files (dropAbandonedTempFile) that came upon
        // the new file before it was locked holds it or has deleted it; then
        // another name is made. Where the host has no such locks, no sweep
        // takes the file either.
        struct stat st {};
        const bool locked = ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
        if (locked ? ::fstat(fd_, &st) != 0 || st.st_nlink > 0 : errno != EWOULDBLOCK) {
            created_ = true;
            return;
        }
        ::close(fd_);
        fd_ = -1;
    }
    err_ = EAGAIN;
}

TempFile::~TempFile() {
    const int saved = errno;  // callers report the errno of what failed, not of this cleanup
    if (fd_ >= 0)
        ::close(fd_);
    if (created_ && !committed_)
        ::unlink(buf_.data());
    errno = saved;
}

int TempFile::commit(const std::filesystem::path& target) {
    if (::fsync(fd_) != 0)
        return errno;
    // Renamed while still locked, so that no sweep of abandoned files takes
    // it between; its data is synced, so the close that follows loses nothing.
    if (::rename(buf_.data(), target.c_str()) != 0)
        return errno;
    committed_ = true;
    ::close(fd_);
    fd_ = -1;
    // The rename itself is made durable with the folder.
    const std::filesystem::path folder =
        target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return 0;
}

bool replaceFile(const std::filesystem::path& path, std::string_view data, mode_t mode) {
    TempFile tmp(path);
    if (!tmp.ok()) {
        errno = tmp.error();
        return false;
    }
    // mkostemp creates the file with mode 0600, so the wanted mode is set before the file appears
    // under its final name.
    if (!writeAll(tmp.fd(), data) || ::fchmod(tmp.fd(), mode) != 0)
        return false;
    if (int e = tmp.commit(path)) {
        errno = e;
        return false;
    }
    return true;
}

bool isTempFileName(std::string_view name) {
    return name.rfind(kTempFilePrefix, 0) == 0;
}

bool dropAbandonedTempFile(const std::filesystem::path& path) {
    // A writer still at work holds its file locked (TempFile).
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st {};
    const bool free =
        ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    const bool gone = free && ::unlink(path.c_str()) == 0;
    ::close(fd);
    return gone;
}

size_t dropAbandonedTempFiles(const std::filesystem::path& dir) {
    size_t dropped = 0;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec))
        if (isTempFileName(e.path().filename().native()) && dropAbandonedTempFile(e.path()))
            ++dropped;
    return dropped;
}

}  // namespace platform
