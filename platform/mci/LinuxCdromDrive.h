#pragma once
// A real CD drive through the Linux CD-ROM ioctl interface. The ioctl calls go
// through CdromDevice so that tests can record and answer them.
#include <memory>
#include <string>

#include "platform/mci/CdDrive.h"

namespace platform::mci {

// The system calls the drive makes: open a device node, ioctl on it, close it.
class CdromDevice {
  public:
    virtual ~CdromDevice() = default;
    // Opens path with flags (open(2) flags). Returns 0, or -errno on failure.
    virtual int open(const std::string& path, int flags) = 0;
    // ioctl(2) on the open node; arg is the request's pointer (or value).
    // Returns the ioctl's non-negative result, or -errno on failure.
    virtual int ioctl(unsigned long request, void* arg) = 0;
    // Closes the node when open. Never fails.
    virtual void close() = 0;
};

// The real system calls.
std::unique_ptr<CdromDevice> systemCdromDevice();

class LinuxCdromDrive final : public CdDrive {
  public:
    LinuxCdromDrive(std::string devicePath, std::unique_ptr<CdromDevice> device);
    ~LinuxCdromDrive() override;

    uint32_t open() override;
    void close() override;
    std::string openFailure() const override { return openFailure_; }
    uint32_t status(DriveStatus& out) override;
    uint32_t readToc(Toc& out) override;
    uint32_t play(uint32_t from, uint32_t to) override;
    uint32_t stop() override;
    uint32_t pause() override;
    uint32_t resume() override;
    uint32_t seek(uint32_t position) override;
    uint32_t openDoor() override;
    uint32_t closeDoor() override;

    // Reads count audio sectors (2,352 bytes each) from frame address frame
    // into out with CDROMREADAUDIO, trying a failing read a few times before
    // giving kDriveError (kNoDisc without a disc). Safe to call from another
    // thread than the other methods: it touches nothing but the device.
    uint32_t readAudio(uint32_t frame, uint32_t count, uint8_t* out);
    static constexpr int kReadAttempts = 3;

  private:
    // Forgets what is known about the disc (after a change of disc or door).
    void forgetDisc();
    uint32_t loadToc();
    // The position of an idle drive: where play last stopped, else the first track.
    uint32_t parkedPosition();

    std::string path_;
    std::unique_ptr<CdromDevice> device_;
    bool isOpen_ = false;
    std::string openFailure_;

    bool tocKnown_ = false;
    Toc toc_;
    // What this drive last asked of the hardware: a play that has not been
    // stopped yet ends at playEnd_; an idle drive is parked at parked_ (0: unknown).
    bool playing_ = false;
    uint32_t playEnd_ = 0;
    uint32_t parked_ = 0;
};

}  // namespace platform::mci
