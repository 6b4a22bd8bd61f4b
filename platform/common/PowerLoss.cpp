/*
 * Keeps the last synced contents of each sector about to change, and from them works out one
 * possible state of the file after a power cut. beforeWrite() and beforeResize() must run ahead of
 * the change, while the reader still sees the old bytes; synced() then starts afresh. cut() picks
 * an outcome at random and returns the repairs without touching the file or the record.
 */
#include "platform/common/PowerLoss.h"

#include <algorithm>

namespace platform {

void UnsyncedFile::record(int64_t sector, const Reader& read) {
    if (before_.count(sector))
        return;
    // First touch since the sync: what is there now is what was synced.
    const int64_t start = sector * kSector;
    // Only synced bytes are kept: with a synced length of 700, sector 1 stores 188 bytes and
    // sector 2 an empty record, which old() fills with zeros.
    const int64_t end = std::min(start + kSector, syncedSize_);
    std::vector<uint8_t> bytes(end > start ? size_t(end - start) : 0);
    if (!bytes.empty() && !read(start, bytes.data(), bytes.size()))
        std::fill(bytes.begin(), bytes.end(), 0);
    before_[sector] = std::move(bytes);
}

void UnsyncedFile::beforeWrite(int64_t off, size_t n, int64_t size, const Reader& read) {
    // The first change after a sync fixes the synced length; later calls must not overwrite it.
    // The flag is separate from before_ because a growth may record no sector at all.
    if (!dirty_) {
        dirty_ = true;
        syncedSize_ = size;
    }
    if (n == 0)
        return;
    // Runs through the sector of the last byte: 20 bytes at 500 end at 519 and touch sectors 0 and
    // 1.
    for (int64_t s = off / kSector; s <= (off + int64_t(n) - 1) / kSector; ++s)
        record(s, read);
}

void UnsyncedFile::beforeResize(int64_t newSize, int64_t size, const Reader& read) {
    if (!dirty_) {
        dirty_ = true;
        syncedSize_ = size;
    }
    // A cut takes synced bytes away: keep them, the cut may be undone.
    const int64_t end = std::min(size, syncedSize_);
    // Starts at the sector holding the new end, since a cut inside a sector loses its tail.
    for (int64_t s = newSize / kSector; s * kSector < end; ++s)
        record(s, read);
}

void UnsyncedFile::synced() {
    dirty_ = false;
    before_.clear();
}

std::vector<uint8_t> UnsyncedFile::old(int64_t sector, int64_t from) const {
    const int64_t start = sector * kSector;
    const std::vector<uint8_t>& rec = before_.at(sector);
    std::vector<uint8_t> out;
    // Pads to the full sector, possibly past the file's end; the length in Damage, applied after
    // the writes, trims the excess.
    for (int64_t x = std::max(from, start); x < start + kSector; ++x) {
        const int64_t i = x - start;
        out.push_back(i < int64_t(rec.size()) ? rec[size_t(i)] : 0);
    }
    return out;
}

UnsyncedFile::Damage UnsyncedFile::cut(std::mt19937_64& rng, int64_t size, bool scatter) const {
    Damage d;
    d.size = size;
    if (!dirty_)
        return d;
    auto coin = [&] { return rng() % 2 == 0; };
    auto revert = [&](int64_t sector, int64_t from) {
        d.writes.emplace_back(std::max(from, sector * kSector), old(sector, from));
    };
    switch (rng() % (scatter ? 5 : 4)) {
        case 0:  // the disk had it all
            return d;
        case 1:  // nothing since the sync arrived
            d.how = "dropped";
            for (const auto& [s, bytes] : before_)
                revert(s, 0);
            d.size = syncedSize_;
            return d;
        case 2: {  // written up to a point, nothing after it
            d.how = "torn";
            const int64_t lo =
                before_.empty() ? std::min(size, syncedSize_) : before_.begin()->first * kSector;
            const int64_t hi = std::max(size, syncedSize_);
            const int64_t p = lo + int64_t(rng() % uint64_t(hi - lo + 1));
            // Bytes before p keep their new contents. With p at 2000, sector 3 (1536 to 2047) is
            // the first put back, and only from 2000 on.
            for (const auto& [s, bytes] : before_)
                if ((s + 1) * kSector > p)
                    revert(s, p);
            // A grown file ends at the tear but never below its synced length; a shrunken one
            // regains that length if the tear comes before its new end.
            if (size > syncedSize_)
                d.size = std::clamp(p, syncedSize_, size);
            else if (p < size)
                d.size = syncedSize_;
            return d;
        }
        case 3:  // the new length reached the disk, the data did not
            if (size <= syncedSize_)
                return d;
            d.how = "zeroed";
            d.writes.emplace_back(syncedSize_, std::vector<uint8_t>(size_t(size - syncedSize_), 0));
            return d;
        default:  // sectors arrived in any order
            d.how = "scattered";
            // The map's ascending order makes the draws repeatable for the same generator state
            // and record.
            for (const auto& [s, bytes] : before_)
                if (coin())
                    revert(s, 0);
            d.size = coin() ? syncedSize_ : size;
            return d;
    }
}

}  // namespace platform
