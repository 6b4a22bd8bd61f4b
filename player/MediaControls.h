#pragma once
// The player in the desktop's media controls: its state as the status poll
// last saw it, and the desktop's commands run as the menu items run them.
#include <QObject>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "platform/mpris/Mpris.h"
#include "player/PlayerContext.h"

namespace player {

class frmRightClick;

// "mm:ss:ff" (minutes may have more digits) as frames of 1/75 s; -1 when
// the text is not such a time.
long long MsfFrames(const std::string& msf);

class MediaControls : public QObject, public platform::mpris::MprisControl {
    Q_OBJECT
  public:
    MediaControls(PlayerContext& ctx, frmRightClick& host);
    ~MediaControls() override;

    // Exports the player on the bus at address; false (reason in *why) when
    // that failed. Without a service the state is still kept.
    bool publish(const std::string& address, std::string* why);

    // Rebuilds the state from the host's last poll and sends what changed.
    void update();

    // MprisControl
    platform::mpris::MprisState state() const override { return state_; }
    int64_t positionUs() override;
    void playPause() override;
    void pause() override;
    void play() override;
    void stop() override;
    void next() override;
    void previous() override;
    void quit() override;
    void setVolume(double volume) override;
    void setShuffle(bool on) override;
    std::optional<int64_t> seek(int64_t offsetUs) override;
    std::optional<int64_t> setPosition(const std::string& trackId, int64_t positionUs) override;

  private:
    bool midDisc();
    // The level of the auxiliary device as 0.0 .. 1.0 (the louder channel over
    // 0..0x7FFF); the last one read when the device refuses.
    double readVolume();
    int64_t trackLengthUs(int track);
    long long trackLengthFrames(int track);
    // Plays track from frames into it: "seek cdaudio to" there, then the
    // play command of the mode (in random play only to the track's end).
    std::optional<int64_t> playWithin(int track, long long frames);

    PlayerContext& ctx_;
    frmRightClick& host_;
    platform::mpris::MprisState state_;
    std::unique_ptr<platform::mpris::MprisService> service_;
    // Track lengths of the disc named lengthsDisc_, asked once each.
    std::string lengthsDisc_;
    std::map<int, long long> lengths_;  // frames; -1 unknown
    double volume_ = 1.0;
    int titlesListener_ = 0;
};

// Starts the media controls when a session bus is there; says once on err
// why they are off otherwise. Null when off.
std::unique_ptr<MediaControls> StartMediaControls(PlayerContext& ctx, frmRightClick& host,
                                                  std::ostream& err);

}  // namespace player
