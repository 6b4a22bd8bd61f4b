#pragma once
// The file operations through which VerInstallFileA changes the disk, as a
// seam: tests pass a FaultyFileOps that makes the Nth write, rename, fsync or link
// fail, and check that each failure leaves the destination whole.
#include <sys/types.h>

#include <cstdint>

namespace platform::version {

class FileOps {
  public:
    virtual ~FileOps() = default;
    // write(2); -1 with errno on failure.
    virtual ssize_t write(int fd, const void* data, size_t len);
    // copy_file_range(2) from the current offsets of in and out; -1 with errno.
    virtual ssize_t copyFileRange(int in, int out, size_t len);
    // fsync(2); -1 with errno.
    virtual int fsync(int fd);
    // rename(2); -1 with errno.
    virtual int rename(const char* from, const char* to);
    // link(2); -1 with errno.
    virtual int link(const char* from, const char* to);
};

// The real operations (stateless, shared).
FileOps& realFileOps();

// Real operations, except that the Nth call of one kind fails with a chosen
// errno. Every copyFileRange and write call counts as a write.
class FaultyFileOps : public FileOps {
  public:
    enum class Op { Write, Rename, Fsync, Link };

    // Makes call number n (1-based) of op fail with err; 0 fails nothing.
    void failAt(Op op, uint64_t n, int err);
    // Makes copyFileRange report that it is not supported, so writes are used.
    void disableCopyFileRange(bool off = true) { noCopyRange_ = off; }
    // True once the chosen call has failed.
    bool fired() const { return fired_; }
    uint64_t calls(Op op) const { return counts_[static_cast<int>(op)]; }

    ssize_t write(int fd, const void* data, size_t len) override;
    ssize_t copyFileRange(int in, int out, size_t len) override;
    int fsync(int fd) override;
    int rename(const char* from, const char* to) override;
    int link(const char* from, const char* to) override;

  private:
    bool hit(Op op);
    Op op_ = Op::Write;
    uint64_t at_ = 0;
    int err_ = 0;
    bool fired_ = false;
    bool noCopyRange_ = false;
    uint64_t counts_[4] = {0, 0, 0, 0};
};

}  // namespace platform::version
