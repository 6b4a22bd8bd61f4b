#include "platform/mci/ParanoiaSectorSource.h"

#include <cdio/cdio.h>
#include <cdio/paranoia/cdda.h>
#include <cdio/paranoia/paranoia.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

#include "platform/common/Trace.h"
#include "platform/mci/MciError.h"

namespace platform::mci {

std::optional<ReadMode> parseReadMode(std::string_view text) {
    if (text == "paranoia")
        return ReadMode::kParanoia;
    if (text == "fast")
        return ReadMode::kFast;
    if (text == "plain")
        return ReadMode::kPlain;
    return std::nullopt;
}

std::string_view readModeName(ReadMode mode) {
    switch (mode) {
        case ReadMode::kParanoia:
            return "paranoia";
        case ReadMode::kFast:
            return "fast";
        case ReadMode::kPlain:
            break;
    }
    return "plain";
}

namespace {

using Clock = std::chrono::steady_clock;

// Retries of a sector inside the checking library before it gives up on it.
constexpr int kParanoiaRetries = 20;
// How far the library reads ahead before it reads again to check (its model
// of the drive's cache). Its default, 1,200 sectors, makes a read of 16 s of
// sound before the first checked sector, longer than the read-ahead lasts.
constexpr int kCacheModelSectors = 150;

std::string msf(uint32_t frame) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02u:%02u:%02u", frame / kFramesPerMinute,
                  frame / kFramesPerSecond % 60, frame % kFramesPerSecond);
    return buf;
}

}  // namespace

// The checking library's drive and state for one disc. Only the reading
// thread uses it, one read at a time; the library's hook and callback find it
// through the thread's current reader, as they carry no context of their own.
struct ParanoiaSectorSource::Reader {
    std::shared_ptr<SectorSource> inner;
    Options options;
    const Trace* trace = nullptr;
    Toc toc;

    std::mutex m;  // one read at a time
    bool started = false;
    // Set when the source lets go of this reader (door, close, another
    // disc): a read in progress then ends at once and releases the drive
    // handle, which would keep a real drive's tray from opening.
    std::atomic<bool> dropped{false};
    CdIo_t* cdio = nullptr;
    cdrom_drive_t* drive = nullptr;
    cdrom_paranoia_t* paranoia = nullptr;

    int64_t cursor = -1;       // the frame the library reads next; -1 unknown
    uint32_t nextFrame = 0;    // where the last read ended
    std::set<uint32_t> dead;   // sectors that did not read, for this stretch of play
    std::set<uint32_t> fixed;  // sectors repaired, not yet reported
    Clock::time_point deadline;
    uint32_t driveError = err::kNone;  // kNoDisc and the like, seen by the hook

    unsigned countTrack = 0;  // the track the counts below belong to
    unsigned repairedCount = 0, skippedCount = 0;

    ~Reader() {
        flushCounts();
        if (paranoia)
            cdio_paranoia_free(paranoia);
        if (drive)
            cdio_cddap_close_no_free_cdio(drive);
        if (cdio)
            cdio_destroy(cdio);
    }

    void start(CdIo_t* handle);
    uint32_t read(uint32_t frame, uint32_t count, uint8_t* out);
    // Reads [frame, frame + count) from the inner source; a failing read is
    // read again sector by sector, and a sector that still fails is silence
    // (and dead). Gives kNone or the inner source's kNoDisc / kBadPosition.
    uint32_t raw(uint32_t frame, uint32_t count, uint8_t* out);
    void deliver(uint32_t frame);
    void flushCounts();
    bool inDisc(int64_t frame, long count) const {
        return frame >= toc.starts.front() && frame + count <= toc.leadOut;
    }
};

namespace {

thread_local ParanoiaSectorSource::Reader* currentReader = nullptr;

long hookRead(cdrom_drive_t*, void* buffer, lsn_t begin, long sectors) {
    auto* r = currentReader;
    const int64_t frame = int64_t(begin) + kLeadInFrames;
    if (!r || sectors <= 0 || !r->inDisc(frame, sectors))
        return DRIVER_OP_ERROR;
    if (r->dropped.load()) {
        r->driveError = err::kNoDisc;
        return DRIVER_OP_ERROR;
    }
    if (!buffer)
        return sectors;  // a seek only
    // The library reads ahead past the audio too: a data track's sectors are
    // never asked of the drive as sound, and read as silence.
    auto* out = static_cast<uint8_t*>(buffer);
    uint32_t at = static_cast<uint32_t>(frame);
    const uint32_t end = at + static_cast<uint32_t>(sectors);
    while (at < end) {
        // The tracks from here on that are all audio, or all data.
        unsigned track = r->toc.trackAt(at);
        const bool audio = r->toc.isAudio(track);
        while (track < r->toc.lastTrack() && r->toc.end(track) < end &&
               r->toc.isAudio(track + 1) == audio)
            ++track;
        const uint32_t runEnd = std::min(end, r->toc.end(track));
        uint8_t* run = out + size_t(at - frame) * kSectorBytes;
        if (!audio) {
            std::memset(run, 0, size_t(runEnd - at) * kSectorBytes);
        } else if (uint32_t rc = r->raw(at, runEnd - at, run)) {
            r->driveError = rc;
            return DRIVER_OP_ERROR;
        }
        at = runEnd;
    }
    return sectors;
}

void hookCallback(long position, paranoia_cb_mode_t mode) {
    auto* r = currentReader;
    if (!r || position < 0)
        return;
    const uint32_t frame = static_cast<uint32_t>(position / CD_FRAMEWORDS) + kLeadInFrames;
    switch (mode) {
        case PARANOIA_CB_FIXUP_EDGE:
        case PARANOIA_CB_FIXUP_ATOM:
        case PARANOIA_CB_FIXUP_DROPPED:
        case PARANOIA_CB_FIXUP_DUPED:
        case PARANOIA_CB_DRIFT:
        case PARANOIA_CB_READERR:
            r->fixed.insert(frame);
            break;
        case PARANOIA_CB_SKIP:
            // The library gave up on checking it: what it hands back is not
            // known to be the disc's sound, and silence is safer than a click.
            r->dead.insert(frame);
            break;
        default:
            break;
    }
}

}  // namespace

void ParanoiaSectorSource::Reader::start(CdIo_t* handle) {
    cdio = handle;
    if (!cdio || options.mode != ReadMode::kParanoia)
        return;
    drive = cdio_cddap_identify_cdio(cdio, CDDA_MESSAGE_FORGETIT, nullptr);
    if (!drive)
        return;
    if (cdio_cddap_open(drive) != 0) {
        cdio_cddap_close_no_free_cdio(drive);
        drive = nullptr;
        return;
    }
    // Every read goes through the inner source, little-endian as it gives
    // them, within the disc's table of contents.
    drive->read_audio = hookRead;
    drive->bigendianp = 0;
    drive->b_swap_bytes = false;
    drive->audio_first_sector = static_cast<lsn_t>(toc.starts.front() - kLeadInFrames);
    drive->audio_last_sector = static_cast<lsn_t>(toc.leadOut - kLeadInFrames - 1);
    paranoia = cdio_paranoia_init(drive);
    if (paranoia) {
        cdio_paranoia_modeset(paranoia, PARANOIA_MODE_FULL ^ PARANOIA_MODE_NEVERSKIP);
        cdio_paranoia_cachemodel_size(paranoia, kCacheModelSectors);
    }
}

uint32_t ParanoiaSectorSource::Reader::raw(uint32_t frame, uint32_t count, uint8_t* out) {
    uint32_t rc = inner->readAudio(frame, count, out);
    if (rc == err::kNone) {
        for (uint32_t s = 0; s < count; ++s) {
            if (dead.count(frame + s))
                std::memset(out + size_t(s) * kSectorBytes, 0, kSectorBytes);
        }
        return rc;
    }
    if (rc == err::kNoDisc || rc == err::kBadPosition)
        return rc;
    for (uint32_t s = 0; s < count; ++s) {
        if (dropped.load())
            return err::kNoDisc;
        const uint32_t f = frame + s;
        uint8_t* sector = out + size_t(s) * kSectorBytes;
        bool good = false;
        if (!dead.count(f)) {
            const int tries = count == 1 ? options.sectorTries - 1 : options.sectorTries;
            for (int t = 0; t < tries && !good; ++t) {
                if (t > 0 && Clock::now() >= deadline)
                    break;
                uint32_t one = inner->readAudio(f, 1, sector);
                if (one == err::kNoDisc)
                    return one;
                good = one == err::kNone;
            }
        }
        if (good) {
            fixed.insert(f);
        } else {
            dead.insert(f);
            std::memset(sector, 0, kSectorBytes);
        }
    }
    return err::kNone;
}

void ParanoiaSectorSource::Reader::flushCounts() {
    if (repairedCount == 0 && skippedCount == 0)
        return;
    std::fprintf(stderr,
                 "digital CD drive: track %u: %u sector%s repaired, %u skipped (played as "
                 "silence)\n",
                 countTrack, repairedCount, repairedCount == 1 ? "" : "s", skippedCount);
    repairedCount = skippedCount = 0;
}

void ParanoiaSectorSource::Reader::deliver(uint32_t frame) {
    const unsigned track = toc.trackAt(frame);
    if (track != countTrack) {
        flushCounts();
        countTrack = track;
    }
    const char* event = nullptr;
    if (dead.count(frame)) {
        event = "skipped";
        ++skippedCount;
    } else if (fixed.count(frame)) {
        event = "repaired";
        ++repairedCount;
    }
    fixed.erase(frame);
    if (event && trace) {
        trace->write("audio", {event, options.outputName,
                               "track " + std::to_string(track) + ", sector " + msf(frame)});
    }
    if (frame + 1 == toc.end(track))
        flushCounts();
}

uint32_t ParanoiaSectorSource::Reader::read(uint32_t frame, uint32_t count, uint8_t* out) {
    if (count == 0 || !inDisc(frame, count))
        return err::kBadPosition;
    currentReader = this;
    struct Leave {
        ~Leave() { currentReader = nullptr; }
    } leave;
    const auto begun = Clock::now();
    deadline = begun + options.budget;
    const auto half = begun + options.budget / 2;
    driveError = err::kNone;
    if (frame != nextFrame) {
        // Another stretch of play: sectors that failed before get new tries.
        flushCounts();
        dead.clear();
        fixed.clear();
    }
    uint32_t s = 0;
    // Fully checked reads while the first half of the budget lasts.
    for (; paranoia && s < count && Clock::now() < half; ++s) {
        const uint32_t f = frame + s;
        if (cursor != f) {
            cdio_paranoia_seek(paranoia, static_cast<int32_t>(f - kLeadInFrames), SEEK_SET);
            cursor = f;
        }
        int16_t* got = cdio_paranoia_read_limited(paranoia, hookCallback, kParanoiaRetries);
        ++cursor;
        if (driveError != err::kNone) {
            cursor = -1;
            return driveError;
        }
        if (!got) {
            cursor = -1;
            break;
        }
        uint8_t* sector = out + size_t(s) * kSectorBytes;
        std::memcpy(sector, got, kSectorBytes);
        if (dead.count(f))
            std::memset(sector, 0, kSectorBytes);
    }
    // The rest fast: one read, failing sectors alone, silence for what fails.
    if (s < count) {
        cursor = -1;
        if (uint32_t rc = raw(frame + s, count - s, out + size_t(s) * kSectorBytes))
            return rc;
    }
    for (uint32_t i = 0; i < count; ++i)
        deliver(frame + i);
    nextFrame = frame + count;
    return err::kNone;
}

ParanoiaSectorSource::ParanoiaSectorSource(std::shared_ptr<SectorSource> inner,
                                           std::function<CdIo_t*()> openCdio, Options options,
                                           const Trace* trace)
    : inner_(std::move(inner)),
      openCdio_(std::move(openCdio)),
      options_(std::move(options)),
      trace_(trace) {}

ParanoiaSectorSource::~ParanoiaSectorSource() = default;

void ParanoiaSectorSource::forget() {
    std::lock_guard<std::mutex> lk(mutex_);
    if (reader_)
        reader_->dropped = true;
    reader_.reset();
}

uint32_t ParanoiaSectorSource::open() {
    forget();
    return inner_->open();
}

void ParanoiaSectorSource::close() {
    forget();
    inner_->close();
}

uint32_t ParanoiaSectorSource::discState(DiscState& out) {
    uint32_t r = inner_->discState(out);
    if (r == err::kNone && (out.doorOpen || !out.readable))
        forget();
    return r;
}

uint32_t ParanoiaSectorSource::openDoor() {
    forget();
    return inner_->openDoor();
}

uint32_t ParanoiaSectorSource::closeDoor() {
    forget();
    return inner_->closeDoor();
}

uint32_t ParanoiaSectorSource::readAudio(uint32_t frame, uint32_t count, uint8_t* out) {
    if (options_.mode == ReadMode::kPlain)
        return inner_->readAudio(frame, count, out);
    Toc toc;
    if (uint32_t r = inner_->readToc(toc))
        return r;
    std::shared_ptr<Reader> reader;
    {
        std::lock_guard<std::mutex> lk(mutex_);
        if (reader_ && (reader_->toc.starts != toc.starts || reader_->toc.leadOut != toc.leadOut)) {
            reader_->dropped = true;  // another disc
            reader_.reset();
        }
        if (!reader_) {
            reader_ = std::make_shared<Reader>();
            reader_->inner = inner_;
            reader_->options = options_;
            reader_->trace = trace_;
            reader_->toc = toc;
            reader_->nextFrame = toc.starts.front();
        }
        reader = reader_;
    }
    // The library's drive is made by the reading thread, outside the lock
    // the player's thread takes.
    std::lock_guard<std::mutex> rl(reader->m);
    if (!reader->started) {
        reader->started = true;
        reader->start(options_.mode == ReadMode::kParanoia && openCdio_ ? openCdio_() : nullptr);
    }
    return reader->read(frame, count, out);
}

}  // namespace platform::mci
