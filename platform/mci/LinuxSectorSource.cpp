/*
 * Serves a real drive's table of contents and audio sectors to more than one thread. A successful
 * readToc(), which discState() also calls, stores the table that readAudio() checks its range
 * against; without one, reads give kNoDisc. driveMutex_ orders the other calls to the drive and
 * mutex_ guards the stored table.
 */
#include "platform/mci/LinuxSectorSource.h"

#include "platform/mci/MciError.h"

namespace platform::mci {

LinuxSectorSource::LinuxSectorSource(std::unique_ptr<LinuxCdromDrive> drive)
    : drive_(std::move(drive)) {}

void LinuxSectorSource::forget() {
    std::lock_guard<std::mutex> lk(mutex_);
    known_ = false;
}

uint32_t LinuxSectorSource::open() {
    std::lock_guard<std::mutex> dl(driveMutex_);
    return drive_->open();
}

void LinuxSectorSource::close() {
    // Cleared before waiting for the drive, so new reads are refused at once.
    forget();
    std::lock_guard<std::mutex> dl(driveMutex_);
    drive_->close();
}

uint32_t LinuxSectorSource::discState(DiscState& out) {
    out = DiscState();
    if (reading_.load() > 0) {
        std::lock_guard<std::mutex> lk(mutex_);
        if (known_) {
            out.mediaPresent = out.readable = true;
            return err::kNone;
        }
    }
    DriveStatus s;
    uint32_t r;
    {
        std::lock_guard<std::mutex> dl(driveMutex_);
        r = drive_->status(s);
    }
    if (r != err::kNone)
        return r;
    out.doorOpen = s.mode == DriveMode::kOpen;
    out.mediaPresent = s.mediaPresent;
    if (s.mode == DriveMode::kOpen || s.mode == DriveMode::kNotReady) {
        forget();
        return err::kNone;
    }
    // driveMutex_ must be free here, because readToc() locks it itself.
    Toc toc;
    out.readable = readToc(toc) == err::kNone;
    return err::kNone;
}

uint32_t LinuxSectorSource::readToc(Toc& out) {
    if (reading_.load() > 0) {
        std::lock_guard<std::mutex> lk(mutex_);
        if (known_) {
            out = toc_;
            return err::kNone;
        }
    }
    uint32_t r;
    {
        std::lock_guard<std::mutex> dl(driveMutex_);
        r = drive_->readToc(out);
    }
    std::lock_guard<std::mutex> lk(mutex_);
    // A failed read of the table also stops audio reads until one succeeds.
    known_ = r == err::kNone;
    if (known_)
        toc_ = out;
    return r;
}

uint32_t LinuxSectorSource::readAudio(uint32_t frame, uint32_t count, uint8_t* out) {
    {
        std::lock_guard<std::mutex> lk(mutex_);
        if (!known_)
            return err::kNoDisc;
        if (count == 0 || frame < toc_.starts.front() || frame >= toc_.leadOut ||
            count > toc_.leadOut - frame)
            return err::kBadPosition;
        ++reading_;
    }
    // No lock is held during the read; reading_ makes discState() and readToc() answer from the
    // stored table meanwhile.
    uint32_t r = drive_->readAudio(frame, count, out);
    --reading_;
    return r;
}

uint32_t LinuxSectorSource::openDoor() {
    forget();
    std::lock_guard<std::mutex> dl(driveMutex_);
    return drive_->openDoor();
}

uint32_t LinuxSectorSource::closeDoor() {
    forget();
    std::lock_guard<std::mutex> dl(driveMutex_);
    return drive_->closeDoor();
}

}  // namespace platform::mci
