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
#include <string>

#include "player/DiscTitles.h"

namespace player {

struct PlayerContext;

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
