#pragma once
// The CD-audio command layer: every device command of the player goes through here.
#include <cstdint>
#include <string>

#include "platform/mci/Mci.h"

namespace player {

struct CdReply {
    uint32_t code = 0;
    std::string text;  // the reply before its first NUL; empty when the command failed
};

// Sends one command string with a 256-character reply buffer.
CdReply SendCdCommand(platform::mci::MciService& mci, const std::string& command);

// "pl", "st", "pa", "op", or whatever else the first two characters of the
// mode reply are (blanks trimmed).
std::string ReadDeviceMode(platform::mci::MciService& mci);

// Stops, asks for the start of track n (with the extra blank the device
// accepts), seeks there and plays on to the end of the disc.
void JumpToTrack(platform::mci::MciService& mci, int n);

// Leading blanks skipped, then the leading run of decimal digits; 0 when none.
int ReplyNumber(const std::string& reply);

// The device's error text for a result code (256-character buffer).
std::string DeviceErrorText(platform::mci::MciService& mci, uint32_t code);

}  // namespace player
