#pragma once
// The titles the player shows for the disc in the drive are decided here and
// nowhere else: the tray tip, the media controls and the disc index's
// proposals all ask these functions. For each title, best first:
//   1. what the user stored in the disc index (the settings);
//   2. what a source proposes for the disc, by the source's rank: a lookup of
//      the disc's identity ranks before the titles the disc carries itself
//      (CD-Text);
//   3. for a track, "Track n", as the disc index proposes it; for the disc
//      and its artist, nothing.
// Proposals are never stored by themselves: only the disc index's Save does.
#include <functional>
#include <map>
#include <string>

namespace player {

struct PlayerContext;

// The sources of proposed titles, best first.
enum class TitleSource { Lookup, DiscText };

// One source's titles for a disc; empty fields propose nothing.
struct TitleProposal {
    std::string disc;
    std::string artist;
    std::map<int, std::string> tracks;
};

// The proposals for the disc in the drive, kept per source.
class DiscTitles {
  public:
    // Records a source's titles for the disc discId, replacing what that
    // source proposed before. Proposals for another disc than the last one
    // proposed for are forgotten; listeners hear of the change.
    void propose(const std::string& discId, TitleSource source, TitleProposal titles);
    // True once the source proposed for discId (even nothing).
    bool has(const std::string& discId, TitleSource source) const;
    // True when some source proposes some title for discId.
    bool any(const std::string& discId) const;
    // The best proposal of any source for discId; empty when none.
    std::string disc(const std::string& discId) const;
    std::string artist(const std::string& discId) const;
    std::string track(const std::string& discId, int n) const;

    // Called after every propose (with the disc it was for).
    int listen(std::function<void(const std::string& discId)> listener);
    void unlisten(int id);

  private:
    const TitleProposal* best(const std::string& discId,
                              const std::function<bool(const TitleProposal&)>& has) const;

    std::string discId_;
    std::map<TitleSource, TitleProposal> proposals_;
    std::map<int, std::function<void(const std::string&)>> listeners_;
    int nextListener_ = 1;
};

// Reads the titles the disc in the drive carries (CD-Text) and proposes them
// (nothing when the drive can give none): ReadDiscText each time, as the disc
// index does when it opens; ReadDiscTextOnce once per disc identity, for
// what is shown every second.
void ReadDiscText(PlayerContext& ctx);
void ReadDiscTextOnce(PlayerContext& ctx);

// The name the disc index proposes for a track without a title: "Track n".
std::string DefaultTrackTitle(int n);

// The title of track n of the disc in the drive: stored, else proposed, else
// "Track n". For n below 1 (no current track) only a stored title counts.
std::string TrackTitle(PlayerContext& ctx, int n);
// The disc's title: stored, else proposed; empty when none.
std::string DiscTitle(PlayerContext& ctx);
// The disc's artist as proposed (the settings keep no artist); empty when none.
std::string DiscArtist(PlayerContext& ctx);

}  // namespace player
