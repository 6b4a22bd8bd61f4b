#pragma once
// A real CD drive as a digital drive's disc: the table of contents and the
// door through LinuxCdromDrive, the sectors with its CDROMREADAUDIO reads.
#include <atomic>
#include <memory>
#include <mutex>

#include "platform/mci/LinuxCdromDrive.h"
#include "platform/mci/SectorSource.h"

namespace platform::mci {

class LinuxSectorSource final : public SectorSource {
  public:
    explicit LinuxSectorSource(std::unique_ptr<LinuxCdromDrive> drive);

    uint32_t open() override;
    void close() override;
    std::string openFailure() const override { return drive_->openFailure(); }
    uint32_t discState(DiscState& out) override;
    uint32_t readToc(Toc& out) override;
    uint32_t readAudio(uint32_t frame, uint32_t count, uint8_t* out) override;
    uint32_t openDoor() override;
    uint32_t closeDoor() override;

  private:
    void forget();

    std::unique_ptr<LinuxCdromDrive> drive_;
    // The drive's calls other than its audio reads, one at a time: the
    // reading thread asks for the table too (error-corrected reads do before
    // each read), and the drive keeps what it knows of the disc unguarded.
    std::mutex driveMutex_;
    std::mutex mutex_;  // the table reads are checked against
    bool known_ = false;
    Toc toc_;
    // Reads in progress. The kernel runs one request of a drive at a time,
    // so while a read is in progress the state known from before is given
    // instead of asking the drive and waiting for the read.
    std::atomic<int> reading_{0};
};

}  // namespace platform::mci
