/*
 * Answers questions about a disc's track table: which track holds a frame, which stretch of a
 * range is audio, and whether the table is consistent. Lookups rely on starts being sorted.
 */
#include "platform/mci/CdDrive.h"

#include <algorithm>

namespace platform::mci {

unsigned Toc::trackAt(uint32_t position) const {
    // The last track whose start is at or before position.
    auto it = std::upper_bound(starts.begin(), starts.end(), position);
    if (it == starts.begin())
        return firstTrack;
    return firstTrack + static_cast<unsigned>(it - starts.begin() - 1);
}

void Toc::audioRun(uint32_t position, uint32_t end, uint32_t& from, uint32_t& to) const {
    end = std::min(end, leadOut);
    unsigned t = trackAt(position);
    from = position;
    // Running out of tracks leaves from at the lead-out.
    while (t <= lastTrack() && !isAudio(t)) {
        ++t;
        from = t <= lastTrack() ? start(t) : leadOut;
    }
    from = std::min(from, end);
    to = end;
    for (unsigned u = t + 1; u <= lastTrack(); ++u) {
        if (!isAudio(u)) {
            to = std::min(to, start(u));
            break;
        }
    }
    // Prevents a reversed range; an empty run has from equal to to.
    to = std::max(to, from);
}

bool Toc::valid() const {
    if (starts.empty() || starts.size() > kMaxTracks || firstTrack < 1)
        return false;
    if (firstTrack + starts.size() - 1 > kMaxTracks)
        return false;
    // Equal starts pass; trackAt then picks the later track.
    if (!std::is_sorted(starts.begin(), starts.end()))
        return false;
    return leadOut >= starts.back();
}

}  // namespace platform::mci
