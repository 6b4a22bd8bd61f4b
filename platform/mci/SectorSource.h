#pragma once
// Where a digital drive gets its disc: the table of contents, the state of
// the door and the disc, and the audio sectors themselves (2,352 bytes each,
// 16-bit little-endian stereo samples, 588 frames of sound a sector).
#include <cstdint>
#include <string>

#include "platform/mci/CdDrive.h"

namespace platform::mci {

inline constexpr uint32_t kSectorBytes = 2352;
inline constexpr uint32_t kFramesPerSector = kSectorBytes / 4;

struct DiscState {
    bool doorOpen = false;
    bool mediaPresent = false;  // a disc is in, readable or not
    bool readable = false;      // its table of contents can be read
};

// Every method but readAudio runs on the player's thread and never waits for
// a read in progress; readAudio runs on the drive's reading thread, possibly
// at the same time. Every method returns 0 or an error code of MciError.h.
class SectorSource {
  public:
    virtual ~SectorSource() = default;
    virtual uint32_t open() = 0;
    virtual void close() = 0;
    virtual std::string openFailure() const = 0;
    virtual uint32_t discState(DiscState& out) = 0;
    // kNoDisc when no readable disc is in.
    virtual uint32_t readToc(Toc& out) = 0;
    // Reads count sectors starting at frame address frame into out
    // (count * kSectorBytes bytes). Frames outside the table of contents are
    // refused (kBadPosition); a failing read ends in kDriveError.
    virtual uint32_t readAudio(uint32_t frame, uint32_t count, uint8_t* out) = 0;
    virtual uint32_t openDoor() = 0;
    virtual uint32_t closeDoor() = 0;
};

}  // namespace platform::mci
