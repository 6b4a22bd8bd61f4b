#pragma once
// The identity of the disc in the drive: its number of tracks and its total
// length, which together name the disc's section in the settings.
#include <string>

#include "platform/mci/Mci.h"

namespace player {

struct DiscIdentity {
    std::string trackCount;  // decimal text, "0" when the device gave no number
    std::string discId;
};

// "status cdaudio number of tracks": the reply's leading number as decimal text.
std::string ReadTrackCount(platform::mci::MciService& mci);

// trackCount followed by characters 1-2, 4-5 and 7-8 of the length reply
// (mm:ss:ff without its separators); a shorter reply gives what it has.
std::string MakeDiscId(const std::string& trackCount, const std::string& lengthReply);

// Asks for the number of tracks, then the disc length, and builds both values.
DiscIdentity ReadDiscIdentity(platform::mci::MciService& mci);

}  // namespace player
