/*
 * Gathers title proposals for one disc at a time and picks the text to show. ReadDiscText puts the
 * drive's titles into DiscTitles, and propose then tells the listeners. The free functions at the
 * end try the stored setting first where there is one, then read the disc text if that has not
 * been done for this identity, and take the best proposal.
 */
#include "player/Titles.h"

#include "player/PlayerContext.h"

namespace player {

void DiscTitles::propose(const std::string& discId, TitleSource source, TitleProposal titles) {
    if (discId != discId_) {
        proposals_.clear();
        discId_ = discId;
    }
    proposals_[source] = std::move(titles);
    // Since the round runs over the copy, a listener removed during it is still called this once.
    auto copy = listeners_;  // a listener may stop listening
    for (auto& [id, listener] : copy)
        listener(discId);
}

// An empty proposal counts too, which keeps ReadDiscTextOnce from reading a disc without titles
// again and again.
bool DiscTitles::has(const std::string& discId, TitleSource source) const {
    return discId == discId_ && proposals_.count(source) != 0;
}

bool DiscTitles::any(const std::string& discId) const {
    if (discId != discId_)
        return false;
    for (const auto& [source, p] : proposals_)
        if (!p.disc.empty() || !p.artist.empty() || !p.tracks.empty())
            return true;
    return false;
}

// The map is sorted by TitleSource, so Lookup is tried before DiscText. Each field is chosen by
// itself: the disc title may come from the lookup and the artist from the disc text. The pointer
// refers into proposals_ and must not be kept across a propose.
const TitleProposal* DiscTitles::best(const std::string& discId,
                                      const std::function<bool(const TitleProposal&)>& has) const {
    if (discId != discId_)
        return nullptr;
    for (const auto& [source, p] : proposals_)  // in the order of rank
        if (has(p))
            return &p;
    return nullptr;
}

std::string DiscTitles::disc(const std::string& discId) const {
    const auto* p = best(discId, [](const TitleProposal& t) { return !t.disc.empty(); });
    return p ? p->disc : std::string();
}

std::string DiscTitles::artist(const std::string& discId) const {
    const auto* p = best(discId, [](const TitleProposal& t) { return !t.artist.empty(); });
    return p ? p->artist : std::string();
}

std::string DiscTitles::track(const std::string& discId, int n) const {
    const auto* p = best(discId, [n](const TitleProposal& t) {
        auto it = t.tracks.find(n);
        return it != t.tracks.end() && !it->second.empty();
    });
    // at(n) cannot throw here, since the condition given to best has found a non-empty title n.
    return p ? p->tracks.at(n) : std::string();
}

int DiscTitles::listen(std::function<void(const std::string&)> listener) {
    const int id = nextListener_++;
    listeners_[id] = std::move(listener);
    return id;
}

void DiscTitles::unlisten(int id) {
    listeners_.erase(id);
}

void ReadDiscTextOnce(PlayerContext& ctx) {
    if (!ctx.titles.has(ctx.discId, TitleSource::DiscText))
        ReadDiscText(ctx);
}

void ReadDiscText(PlayerContext& ctx) {
    // Without a reader nothing is proposed, so has stays false; a read that yields nothing still
    // proposes an empty set.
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
    // Track titles are stored under a space and the number: track 3 has the key " 3".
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
