/*
 * Brings the player up in a fixed order: device, tray host, disc identity, volume, disc index. A
 * refused device or host ends the start early with its own result. SettingNumber turns stored text
 * into a number, for the volume here and for window positions elsewhere.
 */
#include "player/Startup.h"

#include <climits>

#include "player/AuxVolume.h"
#include "player/CdCommands.h"
#include "player/DiscIdentity.h"

namespace player {

// Reads leading spaces, one sign and digits, and ignores the rest: " -120px" gives -120, text
// without digits gives 0.
long SettingNumber(const std::string& value) {
    size_t i = 0;
    while (i < value.size() && value[i] == ' ')
        ++i;
    bool negative = false;
    if (i < value.size() && (value[i] == '-' || value[i] == '+')) {
        negative = value[i] == '-';
        ++i;
    }
    long long v = 0;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
        // Once v has passed INT_MAX, further digits are skipped, so v stays far inside long long
        // and the limits below settle the result.
        if (v <= INT_MAX)
            v = v * 10 + (value[i] - '0');
    }
    if (negative)
        v = -v;
    if (v > INT_MAX)
        v = INT_MAX;
    if (v < INT_MIN)
        v = INT_MIN;
    return static_cast<long>(v);
}

StartResult StartPlayer(PlayerContext& ctx, std::unique_ptr<frmRightClick>& host,
                        std::function<void()> endProgram) {
    SendCdCommand(ctx.mci, "close cdaudio");
    const CdReply opened = SendCdCommand(ctx.mci, "open cdaudio");
    if (opened.code != 0) {
        ctx.boxes.messageBox(nullptr, DeviceErrorText(ctx.mci, opened.code), kAppName,
                             platform::ui::MB_OK);
        return StartResult::DeviceRefused;
    }

    const std::string trackCount = ReadTrackCount(ctx.mci);
    host = std::make_unique<frmRightClick>(ctx);
    // Set before load, because a refusal there closes the host, and its close sequence calls
    // endProgram.
    host->setEndProgram(std::move(endProgram));
    if (!host->load(trackCount))
        return StartResult::HostRefused;

    // Needs ctx.trackCount, which the host's load has just set.
    ctx.discId = MakeDiscId(ctx.trackCount, SendCdCommand(ctx.mci, "status cdaudio length").text);

    const long stored = SettingNumber(ctx.setting("Settings", "Volume"));
    // The setting holds the scroll value, 0 being loudest, so it is inverted: 0 gives level 32767.
    const long long level = 32767LL - stored;
    const int32_t clamped = static_cast<int32_t>(
        level > INT32_MAX ? INT32_MAX : (level < INT32_MIN ? INT32_MIN : level));
    SetLeftVolume(ctx.aux, 0, clamped);
    SetRightVolume(ctx.aux, 0, clamped);

    if (ctx.setting(ctx.discId, "Title").empty())
        host->unnamedDiscFound();
    return StartResult::Running;
}

}  // namespace player
