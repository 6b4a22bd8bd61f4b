#pragma once
// Readers of the services' replies. Replies come from outside: every reader
// checks the encoding (UTF-8), the size and the shape, and gives nothing with
// a reason instead of guessing.
#include <QByteArray>
#include <optional>
#include <string>
#include <vector>

#include "platform/lookup/DiscIds.h"
#include "platform/lookup/Release.h"

namespace platform::lookup {

// Longest title kept from a reply; longer ones are cut at a character boundary.
inline constexpr int kMaxTitleChars = 500;

// True when bytes are well-formed UTF-8 (no overlong forms, no surrogates).
bool isUtf8(const QByteArray& bytes);

// A MusicBrainz ws/2 discid reply (JSON, with inc=artists+recordings+release-groups):
// the releases that have a medium of this disc, the medium chosen by the disc
// ID, else (a fuzzy match by table of contents) by the number of tracks.
// An empty list is a miss; nothing means the reply is not one.
std::optional<std::vector<Release>> parseMusicBrainzDisc(const QByteArray& body, const DiscIds& ids,
                                                         int trackCount, std::string* why);

// A gnudb match of "cddb query": category, disc ID and the "artist / title" text.
struct CddbMatch {
    std::string category;
    std::string discId;
    std::string text;
    bool operator==(const CddbMatch&) const = default;
};

// The reply to "cddb query": its matches (empty for 202, no match); nothing
// when it is not a query reply or reports an error.
std::optional<std::vector<CddbMatch>> parseCddbQuery(const QByteArray& body, std::string* why);

// The reply to "cddb read": the entry as a release of trackCount tracks;
// nothing when the entry is not one or has another number of tracks.
std::optional<Release> parseCddbRead(const QByteArray& body, const CddbMatch& match, int trackCount,
                                     std::string* why);

// A category of the CDDB database as it may stand in a URL: lower-case letters only.
bool isCddbCategory(const std::string& category);

}  // namespace platform::lookup
