/*
 * Serves audio sectors from a CUE sheet and the .bin file beside it. load() checks the sheet's
 * text with cueSheetProblem(), opens it through libcdio and builds the table of contents; open()
 * and closeDoor() run it, and later calls answer from what it stored. While the door is open or
 * the image was refused, cdio_ is null and reads give kNoDisc. mutex_ guards the stored state and
 * readMutex_ the libcdio read, so a slow read does not hold up state queries.
 */
#include "platform/mci/ImageSectorSource.h"

#include <cdio/cdio.h>
#include <cdio/logging.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string_view>
#include <vector>

#include "platform/common/CueWords.h"
#include "platform/mci/MciError.h"

namespace platform::mci {

namespace {

void quietCdio(cdio_log_level_t, const char*) {}

void silenceCdioOnce() {
    static std::once_flag once;
    std::call_once(once, [] { cdio_log_set_handler(quietCdio); });
}

char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    }
    return true;
}

std::string_view baseName(std::string_view path) {
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

using platform::cueWords;

constexpr size_t kMaxSheetBytes = 1 << 20;

}  // namespace

// Goes through the sheet line by line and returns the first problem met, so the order of the
// checks decides which message the user sees. Lines other than FILE and TRACK are passed over.
std::string cueSheetProblem(const std::string& cuePath, const std::string& text) {
    std::string_view base = baseName(cuePath);
    // More than four characters are required, so a bare ".cue" has no stem and is refused, and
    // size() - 4 cannot wrap below zero.
    if (base.size() <= 4 || !equalsNoCase(base.substr(base.size() - 4), ".cue"))
        return "the sheet's name does not end in .cue";
    // The stem keeps its case: "discs/Game.CUE" wants "Game.bin", and the sheet must spell it
    // exactly so, without a directory.
    const std::string wanted = std::string(base.substr(0, base.size() - 4)) + ".bin";
    unsigned files = 0, tracks = 0;
    std::string_view rest = text;
    while (!rest.empty()) {
        size_t nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
        auto w = cueWords(line);
        if (w.empty())
            continue;
        if (equalsNoCase(w[0], "FILE")) {
            if (++files > 1)
                return "the sheet names more than one file; only one binary file can be played";
            if (w.size() < 3 || !equalsNoCase(w[2], "BINARY"))
                return "the sheet's file is not of type BINARY (WAVE and other files cannot be "
                       "played)";
            if (w[1] != wanted)
                return "the sheet names the file \"" + w[1] + "\"; it must be \"" + wanted +
                       "\", beside the sheet";
        } else if (equalsNoCase(w[0], "TRACK")) {
            ++tracks;
            if (files == 0)
                return "a track comes before any FILE line";
            // Data tracks are kept in raw 2,352-byte sectors, like the audio,
            // so that every track of the one file has the same sector size.
            const std::string number = w.size() > 1 ? w[1] : std::string("?");
            if (w.size() < 3)
                return "track " + number + " has no type";
            if (!equalsNoCase(w[2], "AUDIO") && !equalsNoCase(w[2], "MODE1/2352") &&
                !equalsNoCase(w[2], "MODE2/2352"))
                return "track " + number + " is of type " + w[2] +
                       "; only AUDIO, MODE1/2352 and MODE2/2352 tracks can be in the image";
        }
    }
    if (files == 0)
        return "the sheet names no file";
    if (tracks == 0)
        return "the sheet has no tracks";
    return {};
}

ImageSectorSource::ImageSectorSource(std::string cuePath) : path_(std::move(cuePath)) {}

ImageSectorSource::~ImageSectorSource() = default;

// Runs with mutex_ held by the caller. The old image is dropped first and the new one stored only
// after the last check, so a failure leaves cdio_ null, an empty table and the reason in problem_.
bool ImageSectorSource::load() {
    silenceCdioOnce();
    cdio_.reset();
    toc_ = Toc();
    problem_.clear();
    filePresent_ = false;

    std::ifstream in(path_, std::ios::binary);
    if (!in) {
        problem_ = "the CUE sheet " + path_ + " cannot be read";
        return false;
    }
    // Set before the sheet is judged, so discState() reports a refused image as a disc that is
    // present but not readable.
    filePresent_ = true;
    // One byte over the limit is asked for: a sheet of exactly 1,048,576 bytes passes, and a
    // longer one shows itself by filling the buffer.
    std::string text(kMaxSheetBytes + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    if (text.size() > kMaxSheetBytes) {
        problem_ = "the CUE sheet " + path_ + " is larger than 1 MiB";
        return false;
    }
    if (std::string why = cueSheetProblem(path_, text); !why.empty()) {
        problem_ = "the CUE sheet " + path_ + " cannot be played: " + why;
        return false;
    }
    const std::string bin = path_.substr(0, path_.size() - 4) + ".bin";
    struct stat st {};
    if (::stat(bin.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        problem_ = "the image file " + bin + " is missing";
        return false;
    }
    CdIo_t* p = cdio_open_cue(path_.c_str());
    if (!p) {
        problem_ = "the CUE sheet " + path_ + " cannot be read as a disc image";
        return false;
    }
    // From here every return frees the image unless it was stored, and a reader holding a copy
    // keeps it alive after close() or openDoor().
    std::shared_ptr<CdIo_t> handle(p, [](CdIo_t* c) { cdio_destroy(c); });
    const track_t first = cdio_get_first_track_num(p);
    const track_t last = cdio_get_last_track_num(p);
    if (first == CDIO_INVALID_TRACK || last == CDIO_INVALID_TRACK || first < 1 || last < first ||
        last > kMaxTracks) {
        problem_ = "the image " + path_ + " has no readable tracks";
        return false;
    }
    Toc toc;
    toc.firstTrack = first;
    for (unsigned t = first; t <= last; ++t) {
        // libcdio's LBA already counts the lead-in, so a track at the start of the file gives 150,
        // the same counting as the frames in readAudio().
        lba_t lba = cdio_get_track_lba(p, static_cast<track_t>(t));
        if (lba == CDIO_INVALID_LBA || lba < 0) {
            problem_ = "the image " + path_ + " gives no start for track " + std::to_string(t);
            return false;
        }
        toc.starts.push_back(static_cast<uint32_t>(lba));
        const bool audio = cdio_get_track_format(p, static_cast<track_t>(t)) == TRACK_FORMAT_AUDIO;
        toc.control.push_back(audio ? 0 : kControlData);
    }
    if (std::none_of(toc.control.begin(), toc.control.end(), [](uint8_t c) { return c == 0; })) {
        problem_ = "the image " + path_ + " has no audio track";
        return false;
    }
    lba_t leadOut = cdio_get_track_lba(p, CDIO_CDROM_LEADOUT_TRACK);
    // The file decides where the disc ends: sectors past its end do not exist,
    // whatever the image reports for them.
    const uint64_t fileEnd = kLeadInFrames + static_cast<uint64_t>(st.st_size) / kSectorBytes;
    // The division drops a partial last sector: 2,353,000 bytes give 1,000 sectors and a fileEnd
    // of 1150. That end also serves when libcdio gives no lead-out.
    uint64_t end =
        leadOut == CDIO_INVALID_LBA || leadOut < 0 ? fileEnd : static_cast<uint64_t>(leadOut);
    end = std::min(end, fileEnd);
    toc.leadOut = static_cast<uint32_t>(end);
    if (!toc.valid() || toc.leadOut <= toc.starts.back()) {
        problem_ = "the image file " + bin + " is shorter than its sheet says";
        return false;
    }
    toc_ = std::move(toc);
    cdio_ = std::move(handle);
    return true;
}

uint32_t ImageSectorSource::open() {
    std::lock_guard<std::mutex> lk(mutex_);
    // With the door open nothing is loaded and the call still succeeds; closeDoor() reads the
    // sheet later.
    if (doorOpen_)
        return err::kNone;
    if (!load())
        return err::kCannotOpenDrive;
    return err::kNone;
}

void ImageSectorSource::close() {
    std::lock_guard<std::mutex> lk(mutex_);
    cdio_.reset();
}

std::string ImageSectorSource::openFailure() const {
    std::lock_guard<std::mutex> lk(mutex_);
    if (problem_.empty())
        return {};
    std::string s = "The disc image cannot be used: " + problem_ + ".";
    return s;
}

uint32_t ImageSectorSource::discState(DiscState& out) {
    std::lock_guard<std::mutex> lk(mutex_);
    out = DiscState();
    out.doorOpen = doorOpen_;
    out.mediaPresent = !doorOpen_ && filePresent_;
    out.readable = !doorOpen_ && cdio_ != nullptr;
    return err::kNone;
}

uint32_t ImageSectorSource::readToc(Toc& out) {
    std::lock_guard<std::mutex> lk(mutex_);
    if (doorOpen_ || !cdio_)
        return err::kNoDisc;
    out = toc_;
    return err::kNone;
}

// Checks the range and copies the pointer under mutex_, then reads under readMutex_ alone. The
// copy keeps the image open if the door opens during the read.
uint32_t ImageSectorSource::readAudio(uint32_t frame, uint32_t count, uint8_t* out) {
    std::shared_ptr<CdIo_t> p;
    {
        std::lock_guard<std::mutex> lk(mutex_);
        if (doorOpen_ || !cdio_)
            return err::kNoDisc;
        // frame is tested against leadOut first so the subtraction cannot wrap, and frame + count
        // is formed only after this check. With leadOut at 1150, frame 1100 allows at most 50
        // sectors.
        if (count == 0 || frame < toc_.starts.front() || frame >= toc_.leadOut ||
            count > toc_.leadOut - frame)
            return err::kBadPosition;
        // A data track's sectors are never handed out as sound.
        for (unsigned t = toc_.trackAt(frame); t <= toc_.trackAt(frame + count - 1); ++t) {
            if (!toc_.isAudio(t))
                return err::kBadPosition;
        }
        p = cdio_;
    }
    std::lock_guard<std::mutex> rl(readMutex_);
    // libcdio numbers sectors from 0 after the lead-in, so frame 150 is its sector 0.
    driver_return_code_t rc = cdio_read_audio_sectors(p.get(), out, frame - kLeadInFrames, count);
    return rc == DRIVER_OP_SUCCESS ? err::kNone : err::kDriveError;
}

uint32_t ImageSectorSource::openDoor() {
    std::lock_guard<std::mutex> lk(mutex_);
    doorOpen_ = true;
    cdio_.reset();
    return err::kNone;
}

uint32_t ImageSectorSource::closeDoor() {
    std::lock_guard<std::mutex> lk(mutex_);
    if (!doorOpen_)
        return err::kNone;
    doorOpen_ = false;
    // The door has closed even when the image is refused, so the call succeeds and discState()
    // shows the disc as unreadable.
    if (!load())
        std::fprintf(stderr, "image CD drive: %s; the disc cannot be read\n", problem_.c_str());
    return err::kNone;
}

std::shared_ptr<CdIo_t> ImageSectorSource::handle() const {
    std::lock_guard<std::mutex> lk(mutex_);
    return cdio_;
}

}  // namespace platform::mci
