#pragma once
// The drive behind the "cdaudio" command strings. Positions are frame
// addresses on the disc (75 frames a second), the way a table of contents
// gives them: the first track normally starts at frame 150 (00:02:00), after
// the lead-in, which is 150 frames more than the drive's logical block address.
#include <cstdint>
#include <string>
#include <vector>

namespace platform::mci {

inline constexpr uint32_t kFramesPerSecond = 75;
inline constexpr uint32_t kFramesPerMinute = 60 * kFramesPerSecond;
inline constexpr uint32_t kLeadInFrames = 150;
inline constexpr unsigned kMaxTracks = 99;

// A track's control bits (as the table of contents and a drive's
// cdte_ctrl give them): this one marks a data track.
inline constexpr uint8_t kControlData = 0x04;

// The disc's table of contents.
struct Toc {
    unsigned firstTrack = 1;       // number of the first track (normally 1)
    std::vector<uint32_t> starts;  // frame address of each track, in order
    uint32_t leadOut = 0;          // frame address where the last track ends
    // Control bits of each track, in order; a track without an entry is audio.
    std::vector<uint8_t> control;

    unsigned trackCount() const { return static_cast<unsigned>(starts.size()); }
    unsigned lastTrack() const { return firstTrack + trackCount() - 1; }
    bool hasTrack(uint64_t n) const { return n >= firstTrack && n <= lastTrack(); }
    uint32_t start(unsigned track) const { return starts[track - firstTrack]; }
    uint32_t end(unsigned track) const {
        return track == lastTrack() ? leadOut : starts[track - firstTrack + 1];
    }
    // The track that holds position; the first before it starts, the last at the lead-out.
    unsigned trackAt(uint32_t position) const;
    // False for a data track, which is never played as sound.
    bool isAudio(unsigned track) const {
        const size_t i = track - firstTrack;
        return i >= control.size() || (control[i] & kControlData) == 0;
    }
    // The frames [from, to) that play as sound from position on, with no
    // more than end: from the start of the first audio track at or after
    // position (position itself when its track is audio) to the first data
    // track after that. from == to when there is no such audio.
    void audioRun(uint32_t position, uint32_t end, uint32_t& from, uint32_t& to) const;
    // The disc length: lead-out minus the start of the first track.
    uint32_t length() const { return leadOut - starts.front(); }
    // True when there is at least one track, starts never decrease and the
    // lead-out is not before the last start.
    bool valid() const;
};

enum class DriveMode { kNotReady, kOpen, kStopped, kPlaying, kPaused, kSeeking };

struct DriveStatus {
    DriveMode mode = DriveMode::kNotReady;
    bool mediaPresent = false;  // a disc is in the drive, readable or not
    uint32_t position = 0;      // meaningful when stopped, playing or paused
};

// Every method returns 0 or an error code of MciError.h.
class CdDrive {
  public:
    virtual ~CdDrive() = default;
    // Makes the drive usable. Fails with kNoDrive or kCannotOpenDrive, with
    // openFailure() telling why.
    virtual uint32_t open() = 0;
    // Releases the drive. Never fails.
    virtual void close() = 0;
    // A sentence about the last failed open, naming the drive; empty when none.
    virtual std::string openFailure() const = 0;
    // The drive's mode and position now. Fails only on a drive error.
    virtual uint32_t status(DriveStatus& out) = 0;
    // The disc's table of contents. kNoDisc when no readable disc is in.
    virtual uint32_t readToc(Toc& out) = 0;
    // Plays frames [from, to), from < to, both on the disc. The drive stops by
    // itself at to and then reports stopped there. kNoDisc, kBadPosition or
    // kDriveError when it cannot.
    virtual uint32_t play(uint32_t from, uint32_t to) = 0;
    // Stops play; the position stays where play stopped. kNoDisc without a disc.
    virtual uint32_t stop() = 0;
    // Pauses a playing drive; does nothing otherwise. kNoDisc without a disc.
    virtual uint32_t pause() = 0;
    // Goes on with a paused play to where it was to end; does nothing
    // otherwise. kNoDisc without a disc.
    virtual uint32_t resume() = 0;
    // Stops play and moves the position to position. kNoDisc without a disc.
    virtual uint32_t seek(uint32_t position) = 0;
    // Opens the door (ejects the disc); closes it and reads the disc again.
    // kDriveError when the tray does not move.
    virtual uint32_t openDoor() = 0;
    virtual uint32_t closeDoor() = 0;
};

}  // namespace platform::mci
