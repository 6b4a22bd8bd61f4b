#pragma once
// A drive without hardware: its disc is a text file of track lengths (or a
// built-in demo disc) and it plays against an injected clock. Nothing runs in
// the background; the position is worked out from the clock when asked.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mci/CdDrive.h"
#include "platform/mci/Mci.h"

namespace platform::mci {

// What a disc file holds.
struct DiscFile {
    enum class Kind { kNoDisc, kUnreadable, kReadable };
    Kind kind = Kind::kNoDisc;
    std::vector<uint32_t> trackLengths;  // frames, one per track
    std::string problem;                 // why an unreadable file is unreadable
};

// Parses disc file text: one track length a line, mm:ss or mm:ss:ff (seconds
// below 60, frames below 75); blank lines and lines starting with '#' are
// skipped. Any other line, or more than 99 tracks, makes it unreadable, with
// problem naming the line. No track lines at all means no disc.
DiscFile parseDiscText(std::string_view text);

// Reads and parses the file at path; a missing or unreadable file is no disc.
// A directory, FIFO, device or file over 1 MiB is an unreadable disc (never
// waited on).
DiscFile readDiscFile(const std::string& path);

// The table of contents of a disc with these track lengths: track 1 at frame
// 150, each track after the one before, the lead-out after the last.
Toc tocFromLengths(const std::vector<uint32_t>& trackLengths);

// The track lengths of the built-in twelve-track demo disc.
const std::vector<uint32_t>& demoDiscLengths();

// A clock speed as MCI_CDAUDIO_SPEED gives it: a finite number above 0.
// Empty when text is not one.
std::optional<double> parseSpeed(std::string_view text);

class VirtualCdDrive final : public CdDrive {
  public:
    // A drive whose disc is the file at path, read on open and on door close.
    static std::unique_ptr<VirtualCdDrive> withDiscFile(std::string path, double speed,
                                                        std::shared_ptr<const Clock> clock);
    // A drive holding the built-in demo disc.
    static std::unique_ptr<VirtualCdDrive> withDemoDisc(double speed,
                                                        std::shared_ptr<const Clock> clock);

    uint32_t open() override;
    void close() override;
    std::string openFailure() const override { return {}; }
    uint32_t status(DriveStatus& out) override;
    uint32_t readToc(Toc& out) override;
    uint32_t play(uint32_t from, uint32_t to) override;
    uint32_t stop() override;
    uint32_t pause() override;
    uint32_t resume() override;
    uint32_t seek(uint32_t position) override;
    uint32_t openDoor() override;
    uint32_t closeDoor() override;

  private:
    enum class Motion { kStopped, kPlaying, kPaused };

    VirtualCdDrive(std::optional<std::string> path, double speed,
                   std::shared_ptr<const Clock> clock);
    // Reads the disc (file or demo) and parks at the start of the first track.
    void loadDisc();
    // Brings position_ up to the clock; a play that reached its end stops there.
    void settle();
    bool discReadable() const { return !doorOpen_ && disc_ == DiscFile::Kind::kReadable; }

    std::optional<std::string> path_;  // empty: the demo disc
    double speed_;
    std::shared_ptr<const Clock> clock_;

    bool doorOpen_ = false;
    DiscFile::Kind disc_ = DiscFile::Kind::kNoDisc;
    Toc toc_;
    Motion motion_ = Motion::kStopped;
    uint32_t position_ = 0;  // where the drive is (as of the last settle while playing)
    uint32_t legFrom_ = 0;   // where the current stretch of play began
    uint32_t playTo_ = 0;    // where play ends by itself
    std::chrono::nanoseconds legStart_{0};
};

}  // namespace platform::mci
