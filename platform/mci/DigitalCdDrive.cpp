#include "platform/mci/DigitalCdDrive.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/common/Trace.h"
#include "platform/mci/MciError.h"

namespace platform::mci {

namespace {

using namespace std::chrono_literals;

constexpr uint32_t kChunkSectors = 8;   // one read: about a tenth of a second
constexpr uint32_t kAheadSectors = 80;  // the read-ahead buffer: about a second
// One output write: up to this many sectors, so that the writer wakes once
// a block rather than once a sector.
constexpr uint32_t kBlockSectors = 8;
constexpr size_t kBlockFrames = size_t(kBlockSectors) * kFramesPerSector;

struct Chunk {
    uint32_t frame = 0;
    uint32_t count = 0;
    std::vector<int16_t> samples;  // count sectors, interleaved stereo
};

enum class Motion { kStopped, kPlaying, kPaused };

}  // namespace

struct DigitalCdDrive::Shared {
    std::mutex m;
    // Each thread waits on its own condition, and is told only when what it
    // waits for can have changed: the reader for room in the read-ahead (or
    // a new play), the writer for sound to hand over (or the end), and a
    // command for the writer to come to rest.
    std::condition_variable readerCv;
    std::condition_variable writerCv;
    std::condition_variable restCv;
    std::shared_ptr<SectorSource> source;
    std::shared_ptr<audio::AudioSink> sink;
    std::shared_ptr<audio::StreamGain> gain;
    const Trace* trace = nullptr;

    bool quit = false;
    Motion motion = Motion::kStopped;
    uint64_t generation = 0;  // changes whenever play starts, stops or moves
    uint32_t parked = 0;      // the position while not playing (0: the first track)
    uint32_t legFrom = 0;     // where the current stretch of play began
    uint32_t to = 0;          // where play ends by itself
    uint32_t stopAt = 0;      // to, or the sector a read failed at
    bool readFailed = false;
    uint64_t handed = 0;  // frames the output has taken since legFrom
    // Of those, the frames the output still held unheard when the writer
    // last asked it (after its last write), and when that was.
    uint64_t unheard = 0;
    std::chrono::nanoseconds unheardAt{0};
    audio::NowFunction now;   // the clock the unheard frames play out by
    uint32_t readNext = 0;    // the next sector to read
    std::deque<Chunk> ahead;  // read, not yet handed over
    uint32_t aheadSectors = 0;
    size_t frontDone = 0;  // frames of ahead.front() already handed over
    bool readerBusy = false;
    bool writerBusy = false;

    // The frames heard so far of this stretch: what was handed over, less
    // what the output holds that has not played yet by now.
    uint64_t heard() const {
        if (unheard == 0)
            return handed;
        const double since = std::chrono::duration<double>(now() - unheardAt).count();
        const double played = since > 0 ? since * audio::kSampleRate : 0;
        const uint64_t left =
            played >= double(unheard) ? 0 : unheard - static_cast<uint64_t>(played);
        return handed - std::min(left, handed);
    }
    uint32_t playedTo() const {
        return legFrom + static_cast<uint32_t>(heard() / kFramesPerSector);
    }
    uint32_t position() const { return motion == Motion::kPlaying ? playedTo() : parked; }
    bool roomToRead() const { return aheadSectors + kChunkSectors <= kAheadSectors; }

    void clearAhead() {
        ahead.clear();
        aheadSectors = 0;
        frontDone = 0;
    }

    // Tells both threads that play started, stopped or moved.
    void wakeBoth() {
        readerCv.notify_one();
        writerCv.notify_one();
    }

    // Brings the output to rest (no write in progress) and throws away what it
    // has not played; afterwards handed counts what was heard. Caller holds lk
    // and has already taken the motion out of kPlaying, so no new write starts.
    void settleOutput(std::unique_lock<std::mutex>& lk) {
        ++generation;
        if (writerBusy) {
            sink->interrupt();
            restCv.wait(lk, [&] { return !writerBusy; });
        }
        uint64_t unplayed = sink->discard();
        handed -= std::min(unplayed, handed);
        unheard = 0;
        clearAhead();
        wakeBoth();
    }

    void note(const std::string& what) {
        std::fprintf(stderr, "digital CD drive: %s\n", what.c_str());
        if (trace)
            trace->write("audio", {"error", sink->name(), what});
    }

    void readLoop();
    void writeLoop();
    // Copies the next block from the front of the read-ahead into out (a
    // block at most: whole sectors, or the rest of one a write took part of):
    // the frames copied.
    size_t gather(std::vector<int16_t>& out) const;
    // Counts n frames from the front of the read-ahead as handed over.
    void consume(size_t n);
};

void DigitalCdDrive::Shared::readLoop() {
    std::vector<uint8_t> bytes(size_t(kChunkSectors) * kSectorBytes);
    std::unique_lock<std::mutex> lk(m);
    while (true) {
        readerCv.wait(lk, [&] {
            return quit || (motion == Motion::kPlaying && readNext < stopAt && roomToRead());
        });
        if (quit)
            return;
        const uint64_t gen = generation;
        const uint32_t at = readNext;
        const uint32_t count = std::min(kChunkSectors, stopAt - at);
        readerBusy = true;
        lk.unlock();
        uint32_t rc = source->readAudio(at, count, bytes.data());
        lk.lock();
        readerBusy = false;
        if (quit)
            return;
        if (gen != generation)
            continue;  // play moved on while reading
        uint32_t good = count;
        if (rc != err::kNone) {
            // Find the sector that fails, one at a time, so that play gets as
            // far as the disc can be read. These are reads in progress too,
            // which closing must not wait for.
            good = 0;
            if (count > 1) {
                readerBusy = true;
                lk.unlock();
                while (good < count &&
                       source->readAudio(at + good, 1,
                                         bytes.data() + size_t(good) * kSectorBytes) == err::kNone)
                    ++good;
                lk.lock();
                readerBusy = false;
                if (quit)
                    return;
                if (gen != generation)
                    continue;
            }
            // When every sector reads alone, play goes on past them.
            if (good < count) {
                stopAt = at + good;
                readFailed = true;
                if (good == 0) {
                    writerCv.notify_one();  // play may have reached its end
                    continue;
                }
            }
        }
        Chunk c;
        c.frame = at;
        c.count = good;
        c.samples.resize(size_t(good) * kFramesPerSector * 2);
        for (size_t i = 0; i < c.samples.size(); ++i)
            c.samples[i] = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        ahead.push_back(std::move(c));
        aheadSectors += good;
        readNext = at + good;
        writerCv.notify_one();
    }
}

size_t DigitalCdDrive::Shared::gather(std::vector<int16_t>& out) const {
    // After a write that took part of a sector, the next block is the rest
    // of that sector, so that blocks start on a sector again.
    const size_t into = frontDone % kFramesPerSector;
    const size_t limit = into ? kFramesPerSector - into : kBlockFrames;
    size_t n = 0;
    size_t skip = frontDone;
    for (const Chunk& c : ahead) {
        const size_t total = size_t(c.count) * kFramesPerSector;
        const size_t take = std::min(total - skip, limit - n);
        std::copy_n(c.samples.data() + skip * 2, take * 2, out.data() + n * 2);
        n += take;
        skip = 0;
        if (n == limit)
            break;
    }
    return n;
}

void DigitalCdDrive::Shared::consume(size_t n) {
    handed += n;
    frontDone += n;
    while (!ahead.empty() && frontDone >= size_t(ahead.front().count) * kFramesPerSector) {
        frontDone -= size_t(ahead.front().count) * kFramesPerSector;
        aheadSectors -= ahead.front().count;
        ahead.pop_front();
    }
}

void DigitalCdDrive::Shared::writeLoop() {
    std::vector<int16_t> out(kBlockFrames * 2);
    size_t n = 0;  // frames ready in out
    uint64_t outGeneration = 0;
    std::unique_lock<std::mutex> lk(m);
    while (true) {
        const auto done = [&] { return handed >= uint64_t(stopAt - legFrom) * kFramesPerSector; };
        writerCv.wait(
            lk, [&] { return quit || (motion == Motion::kPlaying && (!ahead.empty() || done())); });
        if (quit)
            return;
        if (done()) {
            // Play has reached its end (or the sector that failed) once the
            // output has played out what it still holds: until then it is
            // still playing, and the position still moves.
            if (const uint64_t left = handed - heard(); left > 0) {
                const auto due = std::chrono::milliseconds(left * 1000 / audio::kSampleRate + 1);
                writerCv.wait_for(lk, std::min<std::chrono::milliseconds>(due, 100ms));
                continue;
            }
            sink->finish();
            motion = Motion::kStopped;
            parked = stopAt;
            unheard = 0;
            ++generation;
            clearAhead();
            if (readFailed) {
                readFailed = false;
                note("reading the disc failed at frame " + std::to_string(stopAt) +
                     "; play stopped there");
            }
            readerCv.notify_one();
            continue;
        }
        // A block the output had no room for stays ready for the next try.
        if (n == 0 || outGeneration != generation) {
            n = gather(out);
            gain->apply(out.data(), n);
            outGeneration = generation;
        }
        writerBusy = true;
        lk.unlock();
        long r = sink->write(out.data(), n);
        // What the output holds unheard, asked here, where the writes are
        // made, so that the device is never called from two threads.
        const uint64_t held = r > 0 ? sink->unheard() : 0;
        const auto heldAt = now();
        lk.lock();
        writerBusy = false;
        restCv.notify_all();
        if (r < 0) {
            parked = playedTo();
            motion = Motion::kStopped;
            unheard = 0;
            ++generation;
            clearAhead();
            note("the audio output " + sink->name() + " failed (" + sink->error() +
                 "); play stopped");
            readerCv.notify_one();
            continue;
        }
        if (r == 0)
            continue;  // no room yet (or a stop is settling the output)
        const bool wasFull = !roomToRead();
        consume(static_cast<size_t>(r));
        n = 0;
        unheard = held;
        unheardAt = heldAt;
        if (wasFull && roomToRead())
            readerCv.notify_one();
    }
}

DigitalCdDrive::DigitalCdDrive(std::shared_ptr<SectorSource> source,
                               std::shared_ptr<audio::AudioSink> sink,
                               std::shared_ptr<audio::StreamGain> gain, const Trace* trace,
                               std::string sinkFailure)
    : source_(std::move(source)),
      sink_(std::move(sink)),
      gain_(gain ? std::move(gain) : std::make_shared<audio::StreamGain>()),
      trace_(trace),
      sinkFailure_(std::move(sinkFailure)) {}

DigitalCdDrive::~DigitalCdDrive() {
    close();
}

std::string DigitalCdDrive::openFailure() const {
    return openFailure_;
}

void DigitalCdDrive::startThreads() {
    shared_ = std::make_shared<Shared>();
    shared_->source = source_;
    shared_->sink = sink_;
    shared_->gain = gain_;
    shared_->trace = trace_;
    shared_->now = clock_ ? clock_ : [] {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
    };
    // Each thread keeps the shared state alive for as long as it runs: a
    // reader left inside a slow read outlives the drive.
    reader_ = std::thread([s = shared_] { s->readLoop(); });
    writer_ = std::thread([s = shared_] { s->writeLoop(); });
}

void DigitalCdDrive::stopThreads() {
    if (!shared_)
        return;
    bool reading = false;
    {
        std::unique_lock<std::mutex> lk(shared_->m);
        const bool moving = shared_->motion != Motion::kStopped;
        shared_->motion = Motion::kStopped;
        if (moving)
            shared_->settleOutput(lk);
        shared_->quit = true;
        reading = shared_->readerBusy;
        shared_->wakeBoth();
    }
    // The writer ends within one short output wait. The reader ends at once
    // unless it is inside a read; then it is left to end when the read
    // returns, so that nothing here waits for a read.
    if (writer_.joinable())
        writer_.join();
    if (reader_.joinable()) {
        if (reading) {
            std::lock_guard<std::mutex> lk(shared_->m);
            shared_->sink.reset();  // the reader never writes; the output closes with the drive
            reader_.detach();
        } else {
            reader_.join();
        }
    }
    shared_.reset();
}

uint32_t DigitalCdDrive::open() {
    if (open_)
        return err::kNone;
    openFailure_.clear();
    if (!sink_) {
        openFailure_ = sinkFailure_.empty() ? "There is no audio output to play the disc through."
                                            : sinkFailure_;
        return err::kCannotOpenDrive;
    }
    if (uint32_t r = source_->open()) {
        openFailure_ = source_->openFailure();
        return r;
    }
    startThreads();
    open_ = true;
    return err::kNone;
}

void DigitalCdDrive::close() {
    if (!open_)
        return;
    stopThreads();
    source_->close();
    open_ = false;
}

uint32_t DigitalCdDrive::status(DriveStatus& out) {
    out = DriveStatus();
    if (!open_)
        return err::kDriveError;
    DiscState ds;
    if (uint32_t r = source_->discState(ds))
        return r;
    if (ds.doorOpen || !ds.readable) {
        halt(false);
        {
            // The door may have opened at the drive itself: whatever disc
            // comes next stands at its start.
            std::lock_guard<std::mutex> lk(shared_->m);
            shared_->parked = 0;
        }
        out.mode = ds.doorOpen ? DriveMode::kOpen : DriveMode::kNotReady;
        out.mediaPresent = !ds.doorOpen && ds.mediaPresent;
        return err::kNone;
    }
    out.mediaPresent = true;
    std::lock_guard<std::mutex> lk(shared_->m);
    if (shared_->parked == 0) {
        Toc toc;
        if (source_->readToc(toc) == err::kNone)
            shared_->parked = toc.starts.front();
    }
    out.position = shared_->position();
    out.mode = shared_->motion == Motion::kPlaying  ? DriveMode::kPlaying
               : shared_->motion == Motion::kPaused ? DriveMode::kPaused
                                                    : DriveMode::kStopped;
    return err::kNone;
}

uint32_t DigitalCdDrive::readToc(Toc& out) {
    if (!open_)
        return err::kDriveError;
    return source_->readToc(out);
}

void DigitalCdDrive::halt(bool pause) {
    std::unique_lock<std::mutex> lk(shared_->m);
    if (shared_->motion != Motion::kPlaying) {
        if (!pause)
            shared_->motion = Motion::kStopped;
        return;
    }
    shared_->motion = pause ? Motion::kPaused : Motion::kStopped;
    shared_->settleOutput(lk);
    shared_->parked = std::min(shared_->playedTo(), shared_->stopAt);
}

uint32_t DigitalCdDrive::play(uint32_t from, uint32_t to) {
    if (!open_)
        return err::kDriveError;
    Toc toc;
    if (uint32_t r = source_->readToc(toc))
        return r;
    if (from < toc.starts.front() || to > toc.leadOut || from >= to)
        return err::kBadPosition;
    for (unsigned t = toc.trackAt(from); t <= toc.trackAt(to - 1); ++t) {
        if (!toc.isAudio(t))
            return err::kBadPosition;  // a data track never plays as sound
    }
    halt(false);
    std::lock_guard<std::mutex> lk(shared_->m);
    ++shared_->generation;
    shared_->clearAhead();
    shared_->legFrom = shared_->readNext = shared_->parked = from;
    shared_->to = shared_->stopAt = to;
    shared_->readFailed = false;
    shared_->handed = 0;
    shared_->motion = Motion::kPlaying;
    shared_->wakeBoth();
    return err::kNone;
}

uint32_t DigitalCdDrive::stop() {
    Toc toc;
    if (uint32_t r = readToc(toc))
        return r;
    halt(false);
    return err::kNone;
}

uint32_t DigitalCdDrive::pause() {
    Toc toc;
    if (uint32_t r = readToc(toc))
        return r;
    halt(true);
    return err::kNone;
}

uint32_t DigitalCdDrive::resume() {
    Toc toc;
    if (uint32_t r = readToc(toc))
        return r;
    std::lock_guard<std::mutex> lk(shared_->m);
    if (shared_->motion != Motion::kPaused)
        return err::kNone;
    ++shared_->generation;
    shared_->clearAhead();
    if (shared_->parked >= shared_->stopAt) {
        shared_->motion = Motion::kStopped;
        return err::kNone;
    }
    shared_->legFrom = shared_->readNext = shared_->parked;
    shared_->handed = 0;
    shared_->motion = Motion::kPlaying;
    shared_->wakeBoth();
    return err::kNone;
}

uint32_t DigitalCdDrive::seek(uint32_t position) {
    Toc toc;
    if (uint32_t r = readToc(toc))
        return r;
    if (position < toc.starts.front() || position > toc.leadOut)
        return err::kBadPosition;
    halt(false);
    std::lock_guard<std::mutex> lk(shared_->m);
    shared_->parked = position;
    return err::kNone;
}

uint32_t DigitalCdDrive::openDoor() {
    if (!open_)
        return err::kDriveError;
    halt(false);
    uint32_t r = source_->openDoor();
    std::lock_guard<std::mutex> lk(shared_->m);
    shared_->parked = 0;
    return r;
}

uint32_t DigitalCdDrive::closeDoor() {
    if (!open_)
        return err::kDriveError;
    uint32_t r = source_->closeDoor();
    std::lock_guard<std::mutex> lk(shared_->m);
    shared_->parked = 0;
    return r;
}

}  // namespace platform::mci
