#pragma once
// The desktop's media-player interface (MPRIS2 over the session bus): the
// player's state as the desktop's media keys, panel widgets and command-line
// controllers see it, and their commands handed back to the player.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace platform::mpris {

inline constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";
inline constexpr const char* kNoTrack = "/org/mpris/MediaPlayer2/TrackList/NoTrack";

// What the player last saw of the drive.
struct MprisState {
    std::string playbackStatus = "Stopped";  // "Playing", "Paused" or "Stopped"
    int track = 0;                           // current track; 0 when there is none
    int64_t lengthUs = 0;                    // the track's length in microseconds; 0 unknown
    std::string title;                       // track title; empty when unnamed
    std::string album;                       // disc title; empty when unnamed
    std::string artist;                      // the disc's artist; empty when unknown
    std::string artUrl;                      // file:// URL of the disc's cover; empty when none
    bool canGoNext = false;
    bool canGoPrevious = false;
    bool canPlay = false;
    bool canPause = false;
    double volume = 1.0;   // 0.0 silent .. 1.0 loudest
    bool shuffle = false;  // random play
    bool canSeek = false;  // a disc plays or is paused

    bool operator==(const MprisState&) const = default;
};

// The player's side: state as last polled, and the commands.
class MprisControl {
  public:
    virtual ~MprisControl() = default;
    virtual MprisState state() const = 0;
    // The playing position in microseconds from the start of the track; 0 when unknown.
    virtual int64_t positionUs() = 0;
    virtual void playPause() = 0;
    virtual void pause() = 0;
    virtual void play() = 0;
    virtual void stop() = 0;
    virtual void next() = 0;
    virtual void previous() = 0;
    virtual void quit() = 0;
    // Volume and Shuffle as the desktop writes them.
    virtual void setVolume(double volume) = 0;
    virtual void setShuffle(bool on) = 0;
    // Moves play by offsetUs within the current track (to its start at the
    // most); past the track's end, as Next. Gives the new position within
    // the track, or nothing when play did not move within a track.
    virtual std::optional<int64_t> seek(int64_t offsetUs) = 0;
    // Moves play to positionUs from the start of the track whose metadata
    // track id is trackId; nothing when that is not the current track or the
    // position is outside it. Gives the new position as seek does.
    virtual std::optional<int64_t> setPosition(const std::string& trackId, int64_t positionUs) = 0;
};

// One exported player on the bus.
class MprisService {
  public:
    virtual ~MprisService() = default;
    // Reads the control's state and sends PropertiesChanged for what differs
    // from the last state sent (nothing when nothing changed).
    virtual void refresh() = 0;
};

// The session bus address to use: DBUS_SESSION_BUS_ADDRESS when set and not
// empty, else $XDG_RUNTIME_DIR/bus when that socket exists (as a unix:path
// address, escaped); nothing otherwise, so no bus daemon is ever started.
std::optional<std::string> sessionBusAddress(const std::map<std::string, std::string>& env);
std::optional<std::string> sessionBusAddressFromEnvironment();

// Escapes a value for a D-Bus address ("%xx" for every byte outside the
// optionally-escaped set).
std::string escapeAddressValue(const std::string& value);

// The metadata map's track id for a track number ("/plinkwell/track/<n>"),
// or the no-track path for 0.
std::string trackObjectPath(int track);

// Connects to the bus at address and registers "org.mpris.MediaPlayer2.<name>"
// with the two interfaces over control. identity is the root's Identity and
// desktopEntry its DesktopEntry. Null on failure, with the reason in *why.
std::unique_ptr<MprisService> openMprisService(const std::string& address, const std::string& name,
                                               const std::string& identity,
                                               const std::string& desktopEntry,
                                               MprisControl& control, std::string* why);

}  // namespace platform::mpris
