/*
 * Answers audio reads from an inner source, bending some of them by rules set beforehand. A read
 * first settles its faults under the mutex, using up one-time marks and counts, then stalls,
 * fetches and spoils the data with the mutex released. So another thread can set faults or read
 * the counters while a read is slow.
 */
#include "platform/mci/FaultySectorSource.h"

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/mci/MciError.h"

namespace platform::mci {

FaultySectorSource::FaultySectorSource(std::shared_ptr<SectorSource> inner)
    : inner_(std::move(inner)) {}

void FaultySectorSource::jitter(int samples) {
    std::lock_guard<std::mutex> lk(m_);
    jitter_ = samples;
    // Restarts the cycle of six, so the third read that gets past the failure check after this
    // call is the first one shifted.
    dataReads_ = 0;
}

void FaultySectorSource::failSector(uint32_t frame, int times) {
    std::lock_guard<std::mutex> lk(m_);
    // Replaces what was left of an earlier count; 0 lets the sector read again.
    failing_[frame] = times;
}

void FaultySectorSource::garbageOnce(uint32_t frame) {
    std::lock_guard<std::mutex> lk(m_);
    garbage_[frame] = true;
}

void FaultySectorSource::stallOnce(uint32_t frame, std::chrono::milliseconds howLong) {
    std::lock_guard<std::mutex> lk(m_);
    stalls_[frame] = howLong;
}

unsigned FaultySectorSource::reads() const {
    std::lock_guard<std::mutex> lk(m_);
    return reads_;
}

unsigned FaultySectorSource::readsOf(uint32_t frame) const {
    std::lock_guard<std::mutex> lk(m_);
    auto it = readsOf_.find(frame);
    return it == readsOf_.end() ? 0 : it->second;
}

uint32_t FaultySectorSource::shiftedRead(uint32_t frame, uint32_t count, int shift, uint8_t* out) {
    if (shift == 0)
        return inner_->readAudio(frame, count, out);
    Toc toc;
    if (uint32_t r = inner_->readToc(toc))
        return r;
    // The sectors the shifted sound comes from, kept inside the disc.
    const int64_t bytesShift = int64_t(shift) * 4;
    // The arithmetic is signed because a negative shift near frame 0 gives a byte position below
    // zero.
    const int64_t firstByte = int64_t(frame) * kSectorBytes + bytesShift;
    const int64_t lastByte = firstByte + int64_t(count) * kSectorBytes;  // exclusive
    // The span is widened to whole sectors around the shifted bytes. Frame 200, count 8 and a
    // small positive shift give sectors 199 up to 210, exclusive, before clamping to the disc.
    const int64_t from =
        std::max<int64_t>(firstByte / int64_t(kSectorBytes) - 1, toc.starts.front());
    const int64_t to = std::min<int64_t>(lastByte / int64_t(kSectorBytes) + 2, toc.leadOut);
    std::memset(out, 0, size_t(count) * kSectorBytes);
    if (to <= from)
        return err::kNone;
    std::vector<uint8_t> span(size_t(to - from) * kSectorBytes);
    if (uint32_t r = inner_->readAudio(uint32_t(from), uint32_t(to - from), span.data()))
        return r;
    const int64_t spanStart = from * kSectorBytes;
    const int64_t spanEnd = to * kSectorBytes;
    // Bytes outside the overlap stay zero: reading from the disc's first sector with shift -10
    // leaves 40 silent bytes in front.
    const int64_t a = std::max(firstByte, spanStart);
    const int64_t b = std::min(lastByte, spanEnd);
    if (b > a)
        std::memcpy(out + (a - firstByte), span.data() + (a - spanStart), size_t(b - a));
    return err::kNone;
}

uint32_t FaultySectorSource::readAudio(uint32_t frame, uint32_t count, uint8_t* out) {
    std::chrono::milliseconds stall{0};
    int shift = 0;
    std::vector<uint32_t> noisy;
    {
        std::lock_guard<std::mutex> lk(m_);
        ++reads_;
        bool fail = false;
        // Goes on past a failing sector, so one read spends a failure of all the failing sectors
        // it covers.
        for (uint32_t f = frame; f < frame + count; ++f) {
            ++readsOf_[f];
            if (auto it = failing_.find(f); it != failing_.end() && it->second != 0) {
                fail = true;
                if (it->second > 0)
                    --it->second;
            }
            if (auto it = stalls_.find(f); it != stalls_.end()) {
                stall = std::max(stall, it->second);
                stalls_.erase(it);
            }
        }
        if (fail)
            return err::kDriveError;
        // Runs after the failure check, so a failed read leaves the noise for a later one.
        for (uint32_t f = frame; f < frame + count; ++f) {
            if (auto it = garbage_.find(f); it != garbage_.end() && it->second) {
                it->second = false;
                noisy.push_back(f);
            }
        }
        if (jitter_ != 0) {
            const unsigned n = dataReads_++ % 6;
            shift = n == 2 ? jitter_ : n == 5 ? -jitter_ : 0;
        }
    }
    if (stall.count() > 0)
        std::this_thread::sleep_for(stall);
    if (uint32_t r = shiftedRead(frame, count, shift, out))
        return r;
    for (uint32_t f : noisy) {
        uint8_t* sector = out + size_t(f - frame) * kSectorBytes;
        // Seeded by the frame, so a sector's noise is the same in each run.
        uint32_t x = 0x9E3779B9u ^ f;
        for (uint32_t i = 0; i < kSectorBytes; ++i) {
            x = x * 1664525u + 1013904223u;
            sector[i] = static_cast<uint8_t>(x >> 24);
        }
    }
    return err::kNone;
}

}  // namespace platform::mci
