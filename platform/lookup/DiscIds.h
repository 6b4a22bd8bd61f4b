#pragma once
// A disc's identities on the internet, from its table of contents: the
// MusicBrainz disc ID and the freedb/gnudb disc ID, both through libdiscid.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::lookup {

// A table of contents in frame addresses (1/75 s), the 150 frames before
// track 1 included, as the drive reports them.
struct Toc {
    int first = 1;
    std::vector<int> starts;  // start of each track from `first` on
    int leadOut = 0;          // where the last track ends
    // The tracks from `first` on that hold data, not sound (empty: all
    // sound). Data tracks at the end of the disc, as on an enhanced CD,
    // are left out of the MusicBrainz identity.
    std::vector<bool> data;
    int last() const { return first + static_cast<int>(starts.size()) - 1; }
    int trackCount() const { return static_cast<int>(starts.size()); }
};

struct DiscIds {
    std::string musicBrainz;  // 28 characters of [A-Za-z0-9._-]
    std::string freedb;       // 8 lower-case hex digits
    std::string tocQuery;     // "first+last+leadout+start1+..." for ?toc=
    int soundTracks = 0;      // the tracks the MusicBrainz identity counts
};

// Both identities; nothing when the table is not one a disc can have
// (no tracks, more than 99, starts not rising, lead-out not after the last
// start), with the reason in *why. The freedb identity counts every track.
// The MusicBrainz identity and tocQuery count the sound session only: when
// the disc ends in data tracks after at least one sound track, its table
// ends with the last sound track, and its lead-out lies 11,400 frames (the
// gap between the sessions) before the first of those data tracks.
std::optional<DiscIds> computeDiscIds(const Toc& toc, std::string* why = nullptr);

// Shapes of identities that are used in file names and URLs: anything else
// is refused before it gets there.
bool isMusicBrainzDiscId(std::string_view id);
bool isFreedbDiscId(std::string_view id);
bool isMusicBrainzUuid(std::string_view id);  // a release's MBID, lower-case 8-4-4-4-12

}  // namespace platform::lookup
