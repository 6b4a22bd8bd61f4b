/*
 * Shows the player as an MPRIS service on the session bus and turns the desktop's requests into
 * the host's menu actions or CD device commands. The host's timers, newly proposed titles and a
 * changed cover all lead to update(), which rebuilds state_ from the host's last poll and then has
 * the service refresh. Seeking takes its permission from that state_ but asks the device afresh
 * for positions, which are reckoned in frames of 1/75 s and turned into microseconds at the edge.
 * The constructor fills state_ once, so it is ready before publish() opens the service.
 */
#include "player/MediaControls.h"

#include "player/MsfTime.h"

#include <QAction>
#include <QScrollBar>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "player/AuxVolume.h"
#include "player/CdCommands.h"
#include "player/OnlineTitles.h"
#include "player/Titles.h"
#include "player/Volume.h"
#include "player/frmRightClick.h"

namespace player {

namespace {
constexpr const char* kDesktopEntry = "plinkwell";
constexpr uint32_t kLoudest = 0x7FFF;  // the Volume window's top
}  // namespace

// Multiplying before dividing keeps the fraction until the end: 1 frame gives 13333 us, 750 frames
// give exactly 10000000.
static int64_t framesToUs(long long frames) {
    return frames * 1000000 / 75;
}

MediaControls::MediaControls(PlayerContext& ctx, frmRightClick& host) : ctx_(ctx), host_(host) {
    // After the host's own handlers, so the state is that of the tick just run.
    connect(&host.timer1(), &QTimer::timeout, this, &MediaControls::update);
    connect(&host.timer2(), &QTimer::timeout, this, &MediaControls::update);
    // Titles proposed for the disc (a lookup's answer) are shown at once,
    // and so is the cover when it has come.
    titlesListener_ = ctx.titles.listen([this](const std::string&) { update(); });
    // ctx.online is looked at for this connection only here, so it has to be set before the object
    // is built.
    if (ctx.online)
        connect(ctx.online, &OnlineTitles::proposalChanged, this, &MediaControls::update);
    update();
}

MediaControls::~MediaControls() {
    // Qt drops the signal connections with the object, but the listener is a plain function
    // holding this and has to be taken out by hand. ctx must therefore outlive the object.
    ctx_.titles.unlisten(titlesListener_);
}

bool MediaControls::publish(const std::string& address, std::string* why) {
    service_ =
        platform::mpris::openMprisService(address, kAppName, kAppName, kDesktopEntry, *this, why);
    return service_ != nullptr;
}

// Answers from lengths_ where it can, since update() asks on every tick. A failed reply is stored
// as -1 and so is not asked again either, until a different discId empties the table.
long long MediaControls::trackLengthFrames(int track) {
    if (lengthsDisc_ != ctx_.discId) {
        lengthsDisc_ = ctx_.discId;
        lengths_.clear();
    }
    auto it = lengths_.find(track);
    if (it != lengths_.end())
        return it->second;
    const CdReply r =
        SendCdCommand(ctx_.mci, "status cdaudio length track " + std::to_string(track));
    const long long f = r.code == 0 ? MsfFrames(r.text) : -1;
    lengths_[track] = f;
    return f;
}

int64_t MediaControls::trackLengthUs(int track) {
    const long long f = trackLengthFrames(track);
    return f < 0 ? 0 : framesToUs(f);
}

void MediaControls::update() {
    platform::mpris::MprisState s;
    const std::string& mode = host_.lastMode();
    const bool disc = mode == "pl" || mode == "st" || mode == "pa";
    if (mode == "pl")
        s.playbackStatus = "Playing";
    else if (disc && host_.paused())
        s.playbackStatus = "Paused";
    else
        s.playbackStatus = "Stopped";
    const int count = ReplyNumber(ctx_.trackCount);
    // A polled track above the present count is treated as no track (0), which leaves title and
    // length unset and turns seeking off.
    s.track = disc && host_.lastTrack() <= count ? host_.lastTrack() : 0;
    if (s.track > 0) {
        s.lengthUs = trackLengthUs(s.track);
        s.title = TrackTitle(ctx_, s.track);
        s.album = DiscTitle(ctx_);
        s.artist = DiscArtist(ctx_);
        s.artUrl = ctx_.online ? ctx_.online->coverUrl() : std::string();
    }
    const bool random = host_.randomPlay();
    s.canPlay = disc;
    s.canPause = disc;
    // A random pick does not depend on the place in the disc, so the first and last track are
    // limits only when playing in order.
    s.canGoNext = disc && (random || s.track < count);
    s.canGoPrevious = disc && (random || s.track > 1);
    s.volume = readVolume();
    s.shuffle = random;
    s.canSeek = s.track > 0 && (mode == "pl" || (disc && host_.paused()));
    // Stored before the refresh, because state() hands out state_.
    state_ = s;
    if (service_)
        service_->refresh();
}

// Both device positions count from the start of the disc, so their difference is the time into the
// track: here 9985 and start 9235 give 750 frames, or 10 s. When the drive stands before the
// polled track, or a reply is no time, the answer is 0.
int64_t MediaControls::positionUs() {
    if (state_.track <= 0)
        return 0;
    const long long here = MsfFrames(SendCdCommand(ctx_.mci, "status cdaudio position").text);
    const long long start = MsfFrames(
        SendCdCommand(ctx_.mci, "status cdaudio position track " + std::to_string(state_.track))
            .text);
    if (here < 0 || start < 0 || here < start)
        return 0;
    return framesToUs(here - start);
}

// Stopped somewhere past the start of the disc and before its end.
bool MediaControls::midDisc() {
    const long long here = MsfFrames(SendCdCommand(ctx_.mci, "status cdaudio position").text);
    const long long start =
        MsfFrames(SendCdCommand(ctx_.mci, "status cdaudio start position").text);
    const long long length = MsfFrames(SendCdCommand(ctx_.mci, "status cdaudio length").text);
    if (here < 0 || start < 0 || length < 0)
        return false;
    // Both ends are excluded: with start 150 and length 10000, frames 151 to 10149 count as
    // mid-disc.
    return here > start && here < start + length;
}

// Each command runs only while its menu item can be chosen.
void MediaControls::playPause() {
    if (host_.items().pause->isEnabled())
        host_.TogglePause();
}

void MediaControls::pause() {
    // TogglePause() works in both directions, so the caption is checked too: a pause request that
    // comes while already paused must not start the disc again.
    if (host_.items().pause->isEnabled() && host_.items().pause->text() == kPause)
        host_.TogglePause();
}

void MediaControls::play() {
    if (!host_.items().play->isEnabled())
        return;
    // A pause counts at once, before the next poll has seen the drive stop.
    if (host_.paused()) {
        host_.resume();
        return;
    }
    // Playing as the last poll saw it, and not stopped since.
    if (host_.lastMode() == "pl" && !host_.stoppedSincePoll())
        return;
    // Stopped part way, the disc goes on from there. At its start or end, or when a position
    // cannot be read, play begins as the menu item does.
    if (midDisc())
        host_.resume();
    else
        host_.mnuPlayClick();
}

void MediaControls::stop() {
    if (host_.items().stop->isEnabled())
        host_.mnuStopClick();
}

void MediaControls::next() {
    if (host_.items().next->isEnabled())
        host_.mnuNextClick();
}

void MediaControls::previous() {
    if (host_.items().previous->isEnabled())
        host_.mnuPreviousClick();
}

double MediaControls::readVolume() {
    uint32_t word = 0;
    if (ctx_.aux.auxGetVolume(0, &word) == 0) {
        // The low word is one channel and the high word the other. For 0x40007FFF the louder is
        // 0x7FFF, giving 1.0; anything above kLoudest is cut to 1.0 as well.
        const uint32_t louder = std::max(word & 0xFFFFu, word >> 16);
        volume_ = std::min<uint32_t>(louder, kLoudest) / static_cast<double>(kLoudest);
    }
    return volume_;
}

void MediaControls::setVolume(double volume) {
    // std::clamp lets NaN through, and rounding it to an integer has no defined result.
    if (std::isnan(volume))
        return;
    const int level = static_cast<int>(std::lround(std::clamp(volume, 0.0, 1.0) * kLoudest));
    // The scroll bar runs the other way, with 0 the loudest: a volume of 0.25 gives level 8192 and
    // scroll 24575.
    const int scroll = static_cast<int>(kLoudest) - level;
    if (Volume* window = host_.volumeWindow()) {
        // The window's change steps write both channels and show the level.
        window->scrollBar()->setValue(scroll);
    } else {
        SetLeftVolume(ctx_.aux, 0, level);
        SetRightVolume(ctx_.aux, 0, level);
        // Kept as the window keeps it when it closes, so the window opens at
        // this level and the next start restores it.
        ctx_.saveSetting("Settings", "Volume", std::to_string(scroll));
    }
    update();
}

void MediaControls::setShuffle(bool on) {
    // The menu click flips the mode, so it is made only when the wanted state differs from the
    // present one.
    if (on != host_.randomPlay() && host_.items().random->isEnabled()) {
        host_.mnuRandomClick();
        update();
    }
}

// The inverse of MsfFrames for frames of 0 or more: 9235 gives 9235 / 4500 = 2 minutes, 123 % 60 =
// 3 seconds and 10 frames, "02:03:10".
static std::string msfText(long long frames) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", frames / 4500, frames / 75 % 60,
                  frames % 75);
    return buf;
}

// Whole frames of 1/75 s in us, rounded down. Seconds and the rest are
// taken apart so that no offset a peer sends overflows.
static long long usToFrames(int64_t us) {
    long long seconds = us / 1000000;
    long long rest = us % 1000000;
    // Division truncates toward zero, so a negative rest borrows a second to round down: -1 us
    // becomes -1 s and 999999 us, that is -75 + 74 = -1 frame.
    if (rest < 0) {
        seconds -= 1;
        rest += 1000000;
    }
    return seconds * 75 + rest * 75 / 1000000;
}

// frames counts from the start of the track, while the device is sent a disc position, so the
// track's start is added first. The result is again the time into the track, in microseconds.
std::optional<int64_t> MediaControls::playWithin(int track, long long frames) {
    const long long start = MsfFrames(
        SendCdCommand(ctx_.mci, "status cdaudio position track " + std::to_string(track)).text);
    if (start < 0)
        return std::nullopt;
    const std::string to = msfText(start + frames);
    SendCdCommand(ctx_.mci, "seek cdaudio to " + to);
    const int count = ReplyNumber(ctx_.trackCount);
    if (host_.randomPlay()) {
        // As a random pick plays its track: to where the next one begins.
        if (track < count) {
            const std::string end = SendCdCommand(ctx_.mci, "status cdaudio position track " +
                                                                std::to_string(track + 1))
                                        .text.substr(0, 8);
            SendCdCommand(ctx_.mci, "play cdaudio from " + to + " to " + end);
        } else {
            // The last track has no next one to stop at, so it plays to the end of the disc.
            SendCdCommand(ctx_.mci, "play cdaudio from " + to);
        }
    } else if (host_.paused()) {
        host_.resume();
    } else {
        SendCdCommand(ctx_.mci, "play cdaudio");
        // The play command went past the host's menu, so the caption is set here; pause() compares
        // it with kPause and would otherwise do nothing.
        host_.items().pause->setText(kPause);
    }
    return framesToUs(frames);
}

std::optional<int64_t> MediaControls::seek(int64_t offsetUs) {
    if (!state_.canSeek)
        return std::nullopt;
    // The device is asked for the track, as it may have moved on since the poll that filled
    // state_.
    const int track = ReplyNumber(SendCdCommand(ctx_.mci, "status cdaudio current track").text);
    const long long here = MsfFrames(SendCdCommand(ctx_.mci, "status cdaudio position").text);
    const long long start = MsfFrames(
        SendCdCommand(ctx_.mci, "status cdaudio position track " + std::to_string(track)).text);
    const long long length = trackLengthFrames(track);
    if (track <= 0 || here < 0 || start < 0 || length < 0)
        return std::nullopt;
    // Going back stops at the track's start: 750 frames in, an offset of -15 s gives 750 - 1125 =
    // -375, which becomes 0.
    const long long target = std::max(0LL, here - start + usToFrames(offsetUs));
    if (target >= length) {
        next();  // past the track's end
        return std::nullopt;
    }
    return playWithin(track, target);
}

std::optional<int64_t> MediaControls::setPosition(const std::string& trackId, int64_t positionUs) {
    // The id must name the track in state_, so a request made for an earlier track is ignored.
    // Unlike seek(), a target past the end does nothing here instead of going to the next track.
    if (!state_.canSeek || trackId != platform::mpris::trackObjectPath(state_.track) ||
        positionUs < 0)
        return std::nullopt;
    const long long length = trackLengthFrames(state_.track);
    const long long target = usToFrames(positionUs);
    if (length < 0 || target >= length)
        return std::nullopt;
    return playWithin(state_.track, target);
}

void MediaControls::quit() {
    if (!host_.isClosed())
        host_.close();
}

// The caller owns the result, which keeps references to ctx and host, so both must outlive it.
std::unique_ptr<MediaControls> StartMediaControls(PlayerContext& ctx, frmRightClick& host,
                                                  std::ostream& err) {
    const auto address = platform::mpris::sessionBusAddressFromEnvironment();
    if (!address) {
        err << "Plinkwell: no session bus; the desktop's media controls are off\n";
        return nullptr;
    }
    auto controls = std::make_unique<MediaControls>(ctx, host);
    std::string why;
    if (!controls->publish(*address, &why)) {
        err << "Plinkwell: the desktop's media controls are off: " << why << "\n";
        return nullptr;
    }
    return controls;
}

}  // namespace player
