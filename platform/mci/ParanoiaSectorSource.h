#pragma once
// Error-corrected reads of a disc's audio. Everything but the sectors comes
// from the inner source unchanged; the sectors are read through
// libcdio-paranoia, whose own reads (the read_audio hook of its drive) are the
// inner source's reads, so that overlapping reads are checked against each
// other and shifted reads (jitter) are put back in place.
//
// A read has a time budget that keeps the read-ahead buffer from running dry:
// full checking for the first half of it, then fast reads (one read, each
// failing sector tried on its own a few times), and a sector that still cannot
// be read is given as silence. Play goes on either way. Each repaired or
// skipped sector is written to the trace (kind "audio"), and at the end of
// each track that had any, a count goes to standard error.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/mci/SectorSource.h"

typedef struct _CdIo CdIo_t;

namespace platform {
class Trace;
}

namespace platform::mci {

// How the sectors are read: `paranoia` (full checking), `fast` (one read,
// failing sectors retried alone, then silence) or `plain` (the inner source's
// reads as they are: a sector that cannot be read stops play).
enum class ReadMode { kParanoia, kFast, kPlain };

// The mode a MCI_CDAUDIO_READ value names; nothing for any other text.
std::optional<ReadMode> parseReadMode(std::string_view text);
std::string_view readModeName(ReadMode mode);

class ParanoiaSectorSource final : public SectorSource {
  public:
    struct Options {
        ReadMode mode = ReadMode::kParanoia;
        // The longest a read of the read-ahead may take before the rest of it
        // is read fast and, at its end, given as silence.
        std::chrono::milliseconds budget{400};
        // Reads of one sector on its own before it counts as unreadable.
        int sectorTries = 3;
        // Names the audio output in the trace lines.
        std::string outputName;
    };

    // openCdio opens a handle on the disc that is in (the drive's node or the
    // image's sheet) for the checking library's view of the tracks; it may
    // give null, and then reads are fast. inner must not be null.
    ParanoiaSectorSource(std::shared_ptr<SectorSource> inner, std::function<CdIo_t*()> openCdio,
                         Options options, const Trace* trace);
    ~ParanoiaSectorSource() override;

    uint32_t open() override;
    void close() override;
    std::string openFailure() const override { return inner_->openFailure(); }
    uint32_t discState(DiscState& out) override;
    uint32_t readToc(Toc& out) override { return inner_->readToc(out); }
    uint32_t readAudio(uint32_t frame, uint32_t count, uint8_t* out) override;
    uint32_t openDoor() override;
    uint32_t closeDoor() override;

    const std::shared_ptr<SectorSource>& inner() const { return inner_; }

    struct Reader;

  private:
    // Drops the reader of the disc known so far; a read in progress keeps its
    // own until it returns.
    void forget();

    std::shared_ptr<SectorSource> inner_;
    std::function<CdIo_t*()> openCdio_;
    Options options_;
    const Trace* trace_;
    std::mutex mutex_;
    std::shared_ptr<Reader> reader_;
};

}  // namespace platform::mci
