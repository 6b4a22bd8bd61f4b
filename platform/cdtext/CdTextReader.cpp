#include <cdio/cdio.h>

#include <cdio/cdtext.h>
#include <cdio/disc.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/cdtext/CdText.h"
#include "platform/common/CueWords.h"
#include "platform/common/DataFile.h"
#include "platform/common/Trace.h"

namespace platform::cdtext {

namespace {

constexpr size_t kMaxSheet = 1 << 20;
constexpr size_t kMaxPackFile = 4 + kPackBytes * 2048;
// The most of a drive's CD-Text reply libcdio returns, its 4-byte header
// included (over 500 packs: room for the first block and more).
constexpr size_t kMaxLibraryReply = 9216 + 2;

using platform::cueWords;

// At most limit bytes of a regular file: a bigger file, a pipe or a device
// is refused instead of read to its end.
bool readFile(const std::string& path, size_t limit, std::string& out) {
    platform::DataFile file = platform::readDataFile(path, limit);
    out = std::move(file.text);
    return file.ok();
}

// "disc.cue" gives "." and "/disc.cue" gives an empty string, which is still right once the caller
// adds "/" and the file name.
std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// The titles libcdio gives for an open disc or image; repair undoes its
// reading of a CUE sheet as ISO-8859-1.
DiscText fromLibrary(CdIo_t* p, bool repair) {
    cdtext_t* t = cdio_get_cdtext(p);
    if (!t)
        return {};
    DiscText text;
    auto get = [&](int track, cdtext_field_t what = CDTEXT_FIELD_TITLE) -> std::string {
        const char* s = cdtext_get_const(t, what, static_cast<track_t>(track));
        if (!s)
            return {};
        return repair ? repairCueText(s) : std::string(s);
    };
    text.album = get(0);
    text.artist = get(0, CDTEXT_FIELD_PERFORMER);
    const track_t first = cdio_get_first_track_num(p);
    const track_t last = cdio_get_last_track_num(p);
    if (first != CDIO_INVALID_TRACK && last != CDIO_INVALID_TRACK) {
        for (int n = first; n <= last && n <= 99; ++n) {
            std::string s = get(n);
            if (!s.empty())
                text.tracks[n] = s;
        }
    }
    return text;
}

class Reader : public DiscTextReader {
  public:
    Reader(std::string source, bool image, const Trace* trace)
        : source_(std::move(source)), image_(image), trace_(trace) {}

    // The trace line is written before the empty check, so failed reads leave one too. The caller
    // gets nothing both for an unreadable source and for a disc without text; the trace tells them
    // apart.
    std::optional<DiscText> read() override {
        std::string how;
        const DiscText text = image_ ? readImage(how) : readDrive(how);
        if (trace_) {
            // The album counts as one title: an album with 12 named tracks gives 13.
            const size_t titles = text.tracks.size() + (text.album.empty() ? 0 : 1);
            trace_->write("cdtext", {source_, how, std::to_string(titles), text.album});
        }
        if (text.empty())
            return std::nullopt;
        return text;
    }

  private:
    DiscText readDrive(std::string& how) {
        how = "drive";
        CdIo_t* p = cdio_open(source_.c_str(), DRIVER_LINUX);
        if (!p) {
            how = "unreadable";
            return {};
        }
        DiscText text;
        if (uint8_t* raw = cdio_get_cdtext_raw(p)) {
            // The reply's first two bytes give its length after them, as the
            // drive claims it; the library reads and hands back at most
            // kMaxLibraryReply bytes of it, so no more than that is read here.
            const size_t size = std::min<size_t>(((raw[0] << 8) | raw[1]) + 2, kMaxLibraryReply);
            if (size > 4)
                text = parsePacks(raw + 4, size - 4).value_or(DiscText{});
            std::free(raw);
        }
        cdio_destroy(p);
        return text;
    }

    DiscText readImage(std::string& how) {
        std::string sheet;
        if (!readFile(source_, kMaxSheet, sheet)) {
            how = "unreadable";
            return {};
        }
        std::istringstream lines(sheet);
        std::string line;
        // The first CDTEXTFILE line settles the result: if its file is refused, unreadable or
        // without titles, the TITLE lines are not tried instead.
        while (std::getline(lines, line)) {
            auto w = cueWords(line);
            if (w.size() < 2 || (w[0] != "CDTEXTFILE" && w[0] != "cdtextfile"))
                continue;
            how = "packs";
            // The packs lie beside the sheet; a name with a folder in it is not followed.
            if (w[1].empty() || w[1].find('/') != std::string::npos || w[1] == "." ||
                w[1] == "..") {
                how = "refused";
                return {};
            }
            std::string packs;
            if (!readFile(folderOf(source_) + "/" + w[1], kMaxPackFile, packs)) {
                how = "unreadable";
                return {};
            }
            // A file that was read but holds no usable packs gives empty text, still traced as
            // "packs".
            return parsePacks(reinterpret_cast<const uint8_t*>(packs.data()), packs.size())
                .value_or(DiscText{});
        }
        how = "sheet";
        CdIo_t* p = cdio_open_cue(source_.c_str());
        if (!p) {
            how = "unreadable";
            return {};
        }
        // Repair is needed on this path alone; the pack paths convert from ISO-8859-1 themselves.
        DiscText text = fromLibrary(p, true);
        cdio_destroy(p);
        return text;
    }

    // The device node, or the path of the sheet without its "image:" prefix.
    std::string source_;
    bool image_;
    const Trace* trace_;
};

}  // namespace

// Nothing is opened yet, so a missing drive or sheet shows up at the first read(). rfind with
// position 0 tests for a prefix: "image:/x/disc.cue" gives the sheet "/x/disc.cue".
std::unique_ptr<DiscTextReader> openDiscTextReader(const std::string& device, const Trace* trace) {
    if (device == "virtual" || device.rfind("virtual:", 0) == 0)
        return nullptr;
    if (device.rfind("image:", 0) == 0)
        return std::make_unique<Reader>(device.substr(6), true, trace);
    return std::make_unique<Reader>(device.empty() ? std::string("/dev/cdrom") : device, false,
                                    trace);
}

// A variable that is set but empty counts as unset.
std::unique_ptr<DiscTextReader> openDiscTextReaderFromEnvironment(const Trace* trace) {
    const char* d = std::getenv("MCI_CDAUDIO_DEVICE");
    return openDiscTextReader(d && *d ? d : "/dev/cdrom", trace);
}

}  // namespace platform::cdtext
