/*
 * Finds titles for an unnamed disc by its table of contents and proposes them to the player.
 * unnamedDisc() reads the table and starts the lookup, whose answer comes to found(); one release
 * goes straight to choose(), while several wait in pending_ for a pick from the list window.
 * Answers can come after the disc has changed, so they carry the id they were asked for and are
 * dropped when it no longer fits. discChanged() clears what the steps share.
 */
#include "player/OnlineTitles.h"

#include <QUrl>

#include "player/CdCommands.h"
#include "player/MsfTime.h"
#include "player/ReleaseChoice.h"
#include "player/Titles.h"

namespace player {

using platform::lookup::LookupOutcome;
using platform::lookup::Release;
using platform::lookup::Toc;

OnlineTitles::OnlineTitles(PlayerContext& ctx, platform::lookup::TitleLookup* lookup)
    : ctx_(ctx), lookup_(lookup) {}

OnlineTitles::~OnlineTitles() {
    // The list window has no parent to delete it. It may have closed and deleted itself already,
    // in which case the QPointer is null and the delete does nothing.
    delete choice_.data();
}

bool OnlineTitles::enabled() const {
    return lookup_ && ctx_.setting("Settings", kLookupKey) != "False";
}

std::optional<Toc> OnlineTitles::readToc() const {
    // The device gives each track's start and the disc's length (from the
    // start of track 1 to the lead-out) in minutes, seconds and frames.
    const int n = ReplyNumber(ctx_.trackCount);
    // An audio CD holds at most 99 tracks.
    if (n <= 0 || n > 99)
        return std::nullopt;
    Toc toc;
    for (int t = 1; t <= n; ++t) {
        const CdReply r =
            SendCdCommand(ctx_.mci, "status cdaudio position track " + std::to_string(t));
        const long long f = r.code == 0 ? MsfFrames(r.text) : -1;
        // One unreadable start gives up the whole table, since a table with a gap would describe
        // another disc.
        if (f < 0)
            return std::nullopt;
        toc.starts.push_back(static_cast<int>(f));
        // A data track answers "other"; a device that cannot tell counts
        // every track as sound.
        const CdReply type =
            SendCdCommand(ctx_.mci, "status cdaudio type track " + std::to_string(t));
        toc.data.push_back(type.code == 0 && type.text == "other");
    }
    const CdReply length = SendCdCommand(ctx_.mci, "status cdaudio length");
    const long long l = length.code == 0 ? MsfFrames(length.text) : -1;
    if (l <= 0)
        return std::nullopt;
    // Starts count from the beginning of the disc but the length from track 1, so the two are
    // added: a start of 150 and a length of 200000 put the lead-out at 200150.
    toc.leadOut = toc.starts.front() + static_cast<int>(l);
    return toc;
}

void OnlineTitles::unnamedDisc() {
    if (!enabled())
        return;
    // An answer without releases leaves disc_ unset, so a later call for the same disc asks again.
    if (disc_ == ctx_.discId && (proposal_ || !pending_.empty()))
        return;  // already found for this disc
    const auto toc = readToc();
    if (!toc)
        return;  // no disc, or one the device cannot describe: nothing to ask
    const std::string disc = ctx_.discId;
    lookup_->lookup(*toc, [this, disc](const LookupOutcome& outcome) { found(disc, outcome); });
}

void OnlineTitles::discChanged() {
    if (lookup_)
        lookup_->cancel();
    delete choice_.data();
    // Noted before the reset, and the signal sent after it, so listeners find the old proposal
    // gone and hear nothing when there was none.
    const bool had = proposal_.has_value();
    proposal_.reset();
    pending_.clear();
    cover_.clear();
    disc_.clear();
    if (had)
        emit proposalChanged();
}

void OnlineTitles::found(const std::string& discId, const LookupOutcome& outcome) {
    if (discId != ctx_.discId || outcome.releases.empty())
        return;
    if (outcome.releases.size() == 1) {
        choose(discId, outcome.releases.front());
        return;
    }
    disc_ = discId;
    pending_ = outcome.releases;
    // An unset indexIsOpen counts as open. When the index is closed, pending_ keeps the releases
    // until indexOpened().
    if (!indexIsOpen || indexIsOpen())
        offerChoice();
}

void OnlineTitles::indexOpened() {
    // Cancelling the list leaves pending_ filled, so the choice is offered again the next time the
    // index opens; a list still open is left alone.
    if (!pending_.empty() && disc_ == ctx_.discId && !choice_)
        offerChoice();
}

void OnlineTitles::offerChoice() {
    delete choice_.data();
    choice_ = new ReleaseChoice(pending_);
    const std::string discId = disc_;
    // A copy, because choose() empties pending_ and goes on reading the release it was given.
    const std::vector<Release> releases = pending_;
    connect(choice_, &ReleaseChoice::chosen, this, [this, discId, releases](int index) {
        if (index >= 0 && index < static_cast<int>(releases.size()))
            choose(discId, releases[static_cast<size_t>(index)]);
    });
    choice_->load();
}

void OnlineTitles::choose(const std::string& discId, const Release& release) {
    if (discId != ctx_.discId)
        return;
    disc_ = discId;
    proposal_ = release;
    pending_.clear();
    cover_.clear();
    // Among the sources of proposed titles, the lookup ranks before CD-Text.
    TitleProposal titles;
    titles.disc = release.album;
    titles.artist = release.artist;
    for (int n = 1; n <= release.trackCount(); ++n)
        titles.tracks[n] = release.tracks[size_t(n - 1)];
    // Listeners run inside propose(), so proposal_ and the emptied cover_ have to be in place by
    // now.
    ctx_.titles.propose(discId, TitleSource::Lookup, std::move(titles));
    emit proposalChanged();
    lookup_->fetchCover(release, [this, discId, id = release.id](const std::string& path) {
        // The cover may arrive after another disc or release has taken over, so both ids must
        // still match.
        if (path.empty() || discId != disc_ || !proposal_ || proposal_->id != id)
            return;
        cover_ = path;
        emit proposalChanged();
    });
}

ReleaseChoice* OnlineTitles::choiceWindow() const {
    return choice_.data();
}

const Release* OnlineTitles::proposal() const {
    // ctx_.discId can change before discChanged() is called; the comparison hides the old release
    // in between.
    return proposal_ && disc_ == ctx_.discId ? &*proposal_ : nullptr;
}

std::string OnlineTitles::coverUrl() const {
    if (!proposal() || cover_.empty())
        return {};
    return QUrl::fromLocalFile(QString::fromStdString(cover_)).toString().toStdString();
}

}  // namespace player
