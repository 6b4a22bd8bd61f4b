#pragma once
// File calls for crash tests of the log writer: the real calls, except that
// the power goes at the nth write or sync (counted together; the write is
// made, the sync is not). What each file got since its last sync is then
// dropped, kept or torn at random, and the process ends.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <utility>

#include "platform/common/PowerLoss.h"
#include "platform/setupkit/FileOps.h"

namespace platform::setupkit {

class PowerLossFileOps : public FileOps {
  public:
    // The exit status of a process whose power was cut.
    static constexpr int kPowerLossStatus = 42;

    // onCut runs after the files were damaged; by default the process ends
    // at once with kPowerLossStatus.
    PowerLossFileOps(int nth, uint64_t seed, std::function<void()> onCut = {});

    int open(const char* path, int flags, mode_t mode) override;
    ssize_t write(int fd, const void* buf, size_t count) override;
    int fdatasync(int fd) override;
    int fsync(int fd) override;
    int ftruncate(int fd, off_t length) override;
    int close(int fd) override;

    // Leaves each file as a disk might after losing power, then calls onCut.
    void cutPower();

  private:
    struct File {
        std::string path;
        UnsyncedFile model;
    };
    File* fileOf(int fd);
    bool powerGoesNow();
    bool synced(int fd, int rc);

    int nth_;
    int calls_ = 0;
    std::mt19937_64 rng_;
    std::function<void()> onCut_;
    std::map<std::pair<dev_t, ino_t>, File> files_;  // regular files, by identity
    std::map<int, File*> fds_;
};

}  // namespace platform::setupkit
