#include "player/Titles.h"

#include "player/PlayerContext.h"

namespace player {

void ReadDiscTextOnce(PlayerContext& ctx) {
    if (!ctx.titles.has(ctx.discId, TitleSource::DiscText))
        ReadDiscText(ctx);
}

void ReadDiscText(PlayerContext& ctx) {
    if (!ctx.discText)
        return;
    TitleProposal p;
    if (auto text = ctx.discText->read()) {
        p.disc = text->album;
        p.artist = text->artist;
        p.tracks = text->tracks;
    }
    ctx.titles.propose(ctx.discId, TitleSource::DiscText, std::move(p));
}

std::string DefaultTrackTitle(int n) {
    return "Track " + std::to_string(n);
}

std::string TrackTitle(PlayerContext& ctx, int n) {
    std::string stored = ctx.setting(ctx.discId, std::string(" ").append(std::to_string(n)));
    if (!stored.empty() || n < 1)
        return stored;
    ReadDiscTextOnce(ctx);
    std::string proposed = ctx.titles.track(ctx.discId, n);
    return proposed.empty() ? DefaultTrackTitle(n) : proposed;
}

std::string DiscTitle(PlayerContext& ctx) {
    std::string stored = ctx.setting(ctx.discId, "Title");
    if (!stored.empty())
        return stored;
    ReadDiscTextOnce(ctx);
    return ctx.titles.disc(ctx.discId);
}

std::string DiscArtist(PlayerContext& ctx) {
    ReadDiscTextOnce(ctx);
    return ctx.titles.artist(ctx.discId);
}

}  // namespace player
