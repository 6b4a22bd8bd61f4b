/*
 * Turns two device replies into the text that names a disc; the track count is read first because
 * it also forms the front of the id.
 */
#include "player/DiscIdentity.h"

#include "player/CdCommands.h"

namespace player {

std::string ReadTrackCount(platform::mci::MciService& mci) {
    return std::to_string(ReplyNumber(SendCdCommand(mci, "status cdaudio number of tracks").text));
}

std::string MakeDiscId(const std::string& trackCount, const std::string& lengthReply) {
    std::string id = trackCount;
    // Steps over the separators: "12" with "47:10:33" gives "12471033". The size test keeps substr
    // from throwing on a short reply.
    for (size_t start : {0u, 3u, 6u}) {
        if (start < lengthReply.size())
            id += lengthReply.substr(start, 2);
    }
    return id;
}

DiscIdentity ReadDiscIdentity(platform::mci::MciService& mci) {
    DiscIdentity d;
    d.trackCount = ReadTrackCount(mci);
    d.discId = MakeDiscId(d.trackCount, SendCdCommand(mci, "status cdaudio length").text);
    return d;
}

}  // namespace player
