#pragma once
// The titles a disc carries on itself (CD-Text): read from a drive or a disc
// image through libcdio, the binary packs parsed here.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace platform {
class Trace;
}

namespace platform::cdtext {

// The titles of the disc's first text block, in UTF-8: the album (track 0)
// and the tracks that have one. Empty titles are left out.
struct DiscText {
    std::string album;
    std::map<int, std::string> tracks;
    std::string artist;  // the disc's performer (PERFORMER of track 0); empty when none
    bool empty() const { return album.empty() && tracks.empty() && artist.empty(); }
    bool operator==(const DiscText&) const = default;
};

// One pack is 18 bytes: type, track, sequence number, block and character
// position, 12 bytes of text and a CRC.
inline constexpr size_t kPackBytes = 18;

// The CRC a pack carries over its first 16 bytes (CCITT polynomial,
// inverted), as the pack stores it (high byte first).
uint16_t packCrc(const uint8_t* pack16);

// Parses CD-Text packs, with or without the 4-byte header a drive puts in
// front of them (a trailing remainder shorter than a pack is ignored).
// Packs with a bad CRC are skipped, and a title that lost a part with them
// is left out. Only the first block is read; its character code must be
// ISO-8859-1 or ASCII (double-byte blocks give nothing). Nothing on input
// that holds no title packs, with the reason in *why.
std::optional<DiscText> parsePacks(const uint8_t* data, size_t size, std::string* why = nullptr);

// libcdio reads the TITLE lines of a CUE sheet as ISO-8859-1 and hands them
// back converted to UTF-8, so a sheet written in UTF-8 comes back encoded
// twice. This undoes that: text whose code points all fit in one byte and
// whose bytes form UTF-8 is that UTF-8; any other text is kept.
std::string repairCueText(const std::string& fromLibrary);

// ISO-8859-1 bytes as UTF-8.
std::string latin1ToUtf8(const std::string& latin1);

// Reads the text of the disc in one drive.
class DiscTextReader {
  public:
    virtual ~DiscTextReader() = default;
    // The titles of the disc now in the drive; nothing when it has none or
    // they cannot be read.
    virtual std::optional<DiscText> read() = 0;
};

// The reader for a drive as MCI_CDAUDIO_DEVICE names it: a device node, or
// image:<sheet.cue> (the sheet's CDTEXTFILE packs when it names one, which
// must lie beside the sheet, else its TITLE lines). Null for the virtual
// drive, which carries no text. Each read writes a `cdtext` trace line.
std::unique_ptr<DiscTextReader> openDiscTextReader(const std::string& device, const Trace* trace);
std::unique_ptr<DiscTextReader> openDiscTextReaderFromEnvironment(const Trace* trace);

}  // namespace platform::cdtext
