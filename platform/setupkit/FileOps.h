#pragma once
// The few POSIX file calls the log writer makes, behind an interface so that
// tests can make the Nth write, sync or truncate fail. Every call has the
// POSIX contract: -1 with errno set on failure.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

namespace platform::setupkit {

class FileOps {
  public:
    virtual ~FileOps() = default;
    virtual int open(const char* path, int flags, mode_t mode);
    virtual ssize_t pread(int fd, void* buf, size_t count, off_t offset);
    virtual ssize_t write(int fd, const void* buf, size_t count);
    // Flushes a file's data (each log line).
    virtual int fdatasync(int fd);
    // Flushes a directory, so that a newly created log file's name is durable.
    virtual int fsync(int fd);
    virtual int ftruncate(int fd, off_t length);
    virtual int fstat(int fd, struct stat* st);
    virtual int close(int fd);
};

// The real calls.
FileOps& systemFileOps();

}  // namespace platform::setupkit
