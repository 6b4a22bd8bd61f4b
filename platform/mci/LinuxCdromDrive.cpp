/*
 * Plays and reads a CD through ioctl calls on the drive's device node, each made through
 * CdromDevice. stop(), pause(), resume() and seek() call status() first, which asks the drive for
 * its state and brings playing_ and parked_ up to date. Positions are frames counted with the
 * 150-frame lead-in; play() turns them into minutes, seconds and frames. Moving the door, or a
 * drive status without a disc, clears the stored table and positions through forgetDisc(). Apart
 * from readAudio(), the methods share unguarded fields and must run one at a time.
 */
#include "platform/mci/LinuxCdromDrive.h"

#include <fcntl.h>
#include <linux/cdrom.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/mci/MciError.h"

namespace platform::mci {

namespace {

// fd_ is atomic because readAudio() may use it on one thread while another closes the drive; -1
// means closed.
class SystemCdromDevice final : public CdromDevice {
  public:
    ~SystemCdromDevice() override { close(); }
    int open(const std::string& path, int flags) override {
        close();
        fd_ = ::open(path.c_str(), flags);
        return fd_ < 0 ? -errno : 0;
    }
    int ioctl(unsigned long request, void* arg) override {
        // readAudio() relies on -EBADF to stop retrying on a closed drive.
        if (fd_ < 0)
            return -EBADF;
        int r = ::ioctl(fd_.load(), request, arg);
        return r < 0 ? -errno : r;
    }
    void close() override {
        // exchange lets just one caller get the descriptor, so two closes at once cannot close it
        // twice.
        int fd = fd_.exchange(-1);
        if (fd >= 0)
            ::close(fd);
    }

  private:
    std::atomic<int> fd_{-1};
};

// A frame address from a TOC or sub-channel address in the format the drive
// answered in. Logical block addresses start after the 150-frame lead-in.
uint32_t framesOf(const cdrom_addr& a, unsigned format) {
    // Both formats give the same count: block 0 becomes 150, and 0:02:00 is 2 * 75 = 150.
    // Addresses below -150 become 0 rather than wrapping to a huge unsigned value.
    if (format == CDROM_LBA)
        return a.lba < -static_cast<int>(kLeadInFrames)
                   ? 0
                   : static_cast<uint32_t>(a.lba + int(kLeadInFrames));
    return a.msf.minute * kFramesPerMinute + a.msf.second * kFramesPerSecond + a.msf.frame;
}

void* slotArg() {
    return reinterpret_cast<void*>(static_cast<intptr_t>(CDSL_CURRENT));
}

std::string errnoText(int negErrno) {
    return std::strerror(-negErrno);
}

}  // namespace

std::unique_ptr<CdromDevice> systemCdromDevice() {
    return std::make_unique<SystemCdromDevice>();
}

LinuxCdromDrive::LinuxCdromDrive(std::string devicePath, std::unique_ptr<CdromDevice> device)
    : path_(std::move(devicePath)), device_(std::move(device)) {}

LinuxCdromDrive::~LinuxCdromDrive() {
    close();
}

uint32_t LinuxCdromDrive::open() {
    if (isOpen_)
        return err::kNone;
    openFailure_.clear();
    // O_NONBLOCK opens the node without a disc and without locking the door.
    int r = device_->open(path_, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (r == -ENOENT || r == -ENODEV || r == -ENXIO || r == -ENOTDIR) {
        openFailure_ = "No CD drive was found at " + path_ + " (" + errnoText(r) + ").";
        return err::kNoDrive;
    }
    if (r < 0) {
        openFailure_ = "The CD drive " + path_ + " cannot be opened: " + errnoText(r) + ".";
        return err::kCannotOpenDrive;
    }
    // Other nodes and files can be opened too, so this request tells whether a CD drive is behind
    // the path; a plain file answers ENOTTY.
    int caps = device_->ioctl(CDROM_GET_CAPABILITY, nullptr);
    if (caps < 0) {
        // Closed through device_, as isOpen_ is still false and close() would do nothing.
        device_->close();
        openFailure_ = (caps == -ENOTTY || caps == -EINVAL)
                           ? path_ + " is not a CD drive."
                           : "The CD drive " + path_ + " does not answer: " + errnoText(caps) + ".";
        return err::kCannotOpenDrive;
    }
    isOpen_ = true;
    forgetDisc();
    return err::kNone;
}

void LinuxCdromDrive::close() {
    if (!isOpen_)
        return;
    device_->close();
    isOpen_ = false;
    forgetDisc();
}

void LinuxCdromDrive::forgetDisc() {
    tocKnown_ = false;
    toc_ = Toc();
    playing_ = false;
    playEnd_ = 0;
    parked_ = 0;
}

uint32_t LinuxCdromDrive::parkedPosition() {
    if (parked_ != 0)
        return parked_;
    if (loadToc() == err::kNone)
        return toc_.starts.front();
    return kLeadInFrames;
}

// Asks for the drive status, then for the sub-channel when a disc may be present. Besides filling
// out, it notices that a play has ended and moves parked_, so a play's end is recorded only when a
// call comes through here.
uint32_t LinuxCdromDrive::status(DriveStatus& out) {
    out = DriveStatus();
    if (!isOpen_)
        return err::kDriveError;
    int ds = device_->ioctl(CDROM_DRIVE_STATUS, slotArg());
    if (ds == CDS_TRAY_OPEN) {
        forgetDisc();
        out.mode = DriveMode::kOpen;
        return err::kNone;
    }
    if (ds == CDS_NO_DISC || ds == CDS_DRIVE_NOT_READY) {
        forgetDisc();
        out.mode = DriveMode::kNotReady;
        return err::kNone;
    }
    // Drives that cannot tell their status are asked for the sub-channel alone.
    if (ds < 0 && ds != -ENOSYS && ds != -EINVAL && ds != -ENOTTY)
        return err::kDriveError;

    cdrom_subchnl sc{};
    sc.cdsc_format = CDROM_MSF;
    int r = device_->ioctl(CDROMSUBCHNL, &sc);
    if (r == -ENOMEDIUM) {
        forgetDisc();
        out.mode = DriveMode::kNotReady;
        return err::kNone;
    }
    if (r < 0)
        return err::kDriveError;

    out.mediaPresent = true;
    uint32_t at = framesOf(sc.cdsc_absaddr, sc.cdsc_format);
    switch (sc.cdsc_audiostatus) {
        case CDROM_AUDIO_PLAY:
            if (!playing_) {
                playing_ = true;  // started by someone else; its end is unknown
                playEnd_ = 0;
            }
            out.mode = DriveMode::kPlaying;
            out.position = at;
            return err::kNone;
        case CDROM_AUDIO_PAUSED:
            out.mode = DriveMode::kPaused;
            out.position = at;
            return err::kNone;
        case CDROM_AUDIO_ERROR:
            if (playing_)
                parked_ = at;
            playing_ = false;
            break;
        default:
            // Completed, or no play status at all: a play we started has run to its end.
            if (playing_)
                parked_ = playEnd_ ? playEnd_ : at;
            // After play(150, 4650) runs out, the drive is parked at 4650. Clearing playing_ keeps
            // the next status() from moving a position that seek() sets later.
            playing_ = false;
            break;
    }
    out.mode = DriveMode::kStopped;
    out.position = parkedPosition();
    return err::kNone;
}

// Keeps the table between calls, but the status request comes before the tocKnown_ test, so a
// stored table is not given once the drive reports the disc gone.
uint32_t LinuxCdromDrive::loadToc() {
    if (!isOpen_)
        return err::kDriveError;
    // The disc may have gone since the table was read; one status request tells.
    int ds = device_->ioctl(CDROM_DRIVE_STATUS, slotArg());
    if (ds == CDS_TRAY_OPEN || ds == CDS_NO_DISC || ds == CDS_DRIVE_NOT_READY) {
        forgetDisc();
        return err::kNoDisc;
    }
    if (tocKnown_)
        return err::kNone;

    cdrom_tochdr hdr{};
    int r = device_->ioctl(CDROMREADTOCHDR, &hdr);
    if (r == -ENOMEDIUM)
        return err::kNoDisc;
    if (r < 0)
        return err::kDriveError;
    if (hdr.cdth_trk0 < 1 || hdr.cdth_trk1 < hdr.cdth_trk0 || hdr.cdth_trk1 > kMaxTracks) {
        return err::kDriveError;
    }
    Toc toc;
    toc.firstTrack = hdr.cdth_trk0;
    // One round more than there are tracks: for tracks 1 to 12, t runs to 13 and the last round
    // asks for the lead-out, where the disc ends.
    for (unsigned t = hdr.cdth_trk0; t <= unsigned(hdr.cdth_trk1) + 1; ++t) {
        bool leadOut = t > hdr.cdth_trk1;
        cdrom_tocentry e{};
        e.cdte_track = static_cast<uint8_t>(leadOut ? CDROM_LEADOUT : t);
        e.cdte_format = CDROM_MSF;
        r = device_->ioctl(CDROMREADTOCENTRY, &e);
        if (r == -ENOMEDIUM)
            return err::kNoDisc;
        if (r < 0)
            return err::kDriveError;
        uint32_t at = framesOf(e.cdte_addr, e.cdte_format);
        if (leadOut) {
            toc.leadOut = at;
        } else {
            toc.starts.push_back(at);
            toc.control.push_back(static_cast<uint8_t>(e.cdte_ctrl & 0x0F));
        }
    }
    if (!toc.valid())
        return err::kDriveError;
    toc_ = std::move(toc);
    tocKnown_ = true;
    return err::kNone;
}

uint32_t LinuxCdromDrive::readToc(Toc& out) {
    uint32_t r = loadToc();
    if (r == err::kNone)
        out = toc_;
    return r;
}

uint32_t LinuxCdromDrive::play(uint32_t from, uint32_t to) {
    // The minute goes into one byte, hence the limit of 255. As from is less than to, its minute
    // fits too.
    if (from >= to || to / kFramesPerMinute > 255)
        return err::kBadPosition;
    cdrom_msf m{};
    // Frame 10000 becomes 2:13:25, because 10000 / 4500 = 2, 10000 / 75 = 133 with 133 % 60 = 13,
    // and 10000 % 75 = 25.
    m.cdmsf_min0 = static_cast<uint8_t>(from / kFramesPerMinute);
    m.cdmsf_sec0 = static_cast<uint8_t>(from / kFramesPerSecond % 60);
    m.cdmsf_frame0 = static_cast<uint8_t>(from % kFramesPerSecond);
    m.cdmsf_min1 = static_cast<uint8_t>(to / kFramesPerMinute);
    m.cdmsf_sec1 = static_cast<uint8_t>(to / kFramesPerSecond % 60);
    m.cdmsf_frame1 = static_cast<uint8_t>(to % kFramesPerSecond);
    int r = device_->ioctl(CDROMPLAYMSF, &m);
    if (r == -ENOMEDIUM)
        return err::kNoDisc;
    if (r < 0)
        return err::kDriveError;
    // Recorded only once the drive accepts the play; status() needs playEnd_ to know where a
    // finished play stopped.
    playing_ = true;
    playEnd_ = to;
    parked_ = from;
    return err::kNone;
}

uint32_t LinuxCdromDrive::stop() {
    DriveStatus s;
    if (uint32_t r = status(s))
        return r;
    if (s.mode == DriveMode::kOpen || s.mode == DriveMode::kNotReady)
        return err::kNoDisc;
    if (s.mode == DriveMode::kPlaying || s.mode == DriveMode::kPaused) {
        // The position is taken before the stop, so that later status() calls report where the
        // sound ended.
        parked_ = s.position;
        if (device_->ioctl(CDROMSTOP, nullptr) < 0)
            return err::kDriveError;
    }
    // Otherwise the next status() would take the stop for a finished play and park at playEnd_.
    playing_ = false;
    return err::kNone;
}

uint32_t LinuxCdromDrive::pause() {
    DriveStatus s;
    if (uint32_t r = status(s))
        return r;
    if (s.mode == DriveMode::kOpen || s.mode == DriveMode::kNotReady)
        return err::kNoDisc;
    // Only a playing drive is sent the request; pausing a stopped or paused drive succeeds without
    // one.
    if (s.mode == DriveMode::kPlaying && device_->ioctl(CDROMPAUSE, nullptr) < 0) {
        return err::kDriveError;
    }
    return err::kNone;
}

uint32_t LinuxCdromDrive::resume() {
    DriveStatus s;
    if (uint32_t r = status(s))
        return r;
    if (s.mode == DriveMode::kOpen || s.mode == DriveMode::kNotReady)
        return err::kNoDisc;
    if (s.mode == DriveMode::kPaused && device_->ioctl(CDROMRESUME, nullptr) < 0) {
        return err::kDriveError;
    }
    return err::kNone;
}

uint32_t LinuxCdromDrive::seek(uint32_t position) {
    DriveStatus s;
    if (uint32_t r = status(s))
        return r;
    if (s.mode == DriveMode::kOpen || s.mode == DriveMode::kNotReady)
        return err::kNoDisc;
    if ((s.mode == DriveMode::kPlaying || s.mode == DriveMode::kPaused) &&
        device_->ioctl(CDROMSTOP, nullptr) < 0) {
        return err::kDriveError;
    }
    // Audio needs no head movement until play starts: the drive parks here.
    playing_ = false;
    // The value is not checked against the disc. 0 stands for unknown, so after seek(0) status()
    // reports the first track's start.
    parked_ = position;
    return err::kNone;
}

uint32_t LinuxCdromDrive::readAudio(uint32_t frame, uint32_t count, uint8_t* out) {
    // A frame inside the lead-in would make the subtraction below wrap.
    if (frame < kLeadInFrames || count == 0)
        return err::kBadPosition;
    cdrom_read_audio ra{};
    ra.addr.lba = static_cast<int>(frame - kLeadInFrames);
    ra.addr_format = CDROM_LBA;
    ra.nframes = static_cast<int>(count);
    ra.buf = out;
    // A read error may pass on a new try, while a missing disc or a closed drive ends the loop at
    // once.
    for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
        int r = device_->ioctl(CDROMREADAUDIO, &ra);
        if (r >= 0)
            return err::kNone;
        if (r == -ENOMEDIUM)
            return err::kNoDisc;
        if (r == -EBADF)
            break;  // the drive was closed meanwhile
    }
    return err::kDriveError;
}

uint32_t LinuxCdromDrive::openDoor() {
    if (!isOpen_)
        return err::kDriveError;
    int r = device_->ioctl(CDROMEJECT, nullptr);
    // Forgotten even when the eject fails, as the disc's state is then uncertain.
    forgetDisc();
    return r < 0 ? err::kDriveError : err::kNone;
}

uint32_t LinuxCdromDrive::closeDoor() {
    if (!isOpen_)
        return err::kDriveError;
    int r = device_->ioctl(CDROMCLOSETRAY, nullptr);
    forgetDisc();
    return r < 0 ? err::kDriveError : err::kNone;
}

}  // namespace platform::mci
