#pragma once
// One release that matches a disc, as a title source proposes it.
#include <string>
#include <vector>

namespace platform::lookup {

struct Release {
    std::string source;               // "musicbrainz" or "gnudb"
    std::string id;                   // MusicBrainz release MBID; for gnudb "category/discid"
    std::string album;                // the release's title (the disc's title in the index)
    std::string artist;               // the release's artist credit as one text
    std::string year;                 // four digits, or empty
    std::string country;              // two-letter code, or empty
    bool frontCover = true;           // MusicBrainz says a front cover exists (or did not say)
    std::vector<std::string> tracks;  // titles of the disc's tracks, track 1 first

    int trackCount() const { return static_cast<int>(tracks.size()); }
    bool operator==(const Release&) const = default;
};

}  // namespace platform::lookup
