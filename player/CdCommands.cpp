/*
 * Sends text commands to the CD device and turns its text replies into modes, positions and
 * numbers. The command helpers go through SendCdCommand, whose text stays empty on failure, so a
 * failed mode query reads as an empty mode.
 */
#include "player/CdCommands.h"

#include <cstring>

namespace player {

CdReply SendCdCommand(platform::mci::MciService& mci, const std::string& command) {
    char buf[256];
    std::memset(buf, 0, sizeof buf);
    CdReply r;
    r.code = mci.mciSendStringA(command.c_str(), buf, sizeof buf, 0);
    if (r.code == 0) {
        buf[sizeof buf - 1] = '\0';
        r.text = buf;
    }
    return r;
}

static std::string trimBlanks(const std::string& s) {
    size_t b = s.find_first_not_of(' ');
    if (b == std::string::npos)
        return {};
    size_t e = s.find_last_not_of(' ');
    return s.substr(b, e - b + 1);
}

std::string ReadDeviceMode(platform::mci::MciService& mci) {
    // Cut first, then trimmed: "playing" gives "pl", but " playing" gives "p".
    return trimBlanks(SendCdCommand(mci, "status cdaudio mode").text.substr(0, 2));
}

void JumpToTrack(platform::mci::MciService& mci, int n) {
    SendCdCommand(mci, "stop cdaudio ");
    // The position goes into the seek as the device wrote it, so no time format is assumed here.
    std::string pos =
        SendCdCommand(mci, "status cdaudio position track  " + std::to_string(n)).text;
    SendCdCommand(mci, "seek cdaudio to " + pos);
    SendCdCommand(mci, "play cdaudio");
}

int ReplyNumber(const std::string& reply) {
    size_t i = 0;
    while (i < reply.size() && reply[i] == ' ')
        ++i;
    long long v = 0;
    bool any = false;
    while (i < reply.size() && reply[i] >= '0' && reply[i] <= '9') {
        // Stops growing at nine significant digits, so the result fits an int: "12345678901" gives
        // 123456789. Later digits are skipped.
        if (v < 100000000)
            v = v * 10 + (reply[i] - '0');
        any = true;
        ++i;
    }
    return any ? static_cast<int>(v) : 0;
}

std::string DeviceErrorText(platform::mci::MciService& mci, uint32_t code) {
    char buf[256];
    std::memset(buf, 0, sizeof buf);
    if (!mci.mciGetErrorStringA(code, buf, sizeof buf))
        return {};
    buf[sizeof buf - 1] = '\0';
    return buf;
}

}  // namespace player
