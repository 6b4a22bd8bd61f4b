#pragma once
// Titles from the internet for a disc that has none stored: the disc's table
// of contents is read through the device, looked up (in the background), and
// what is found is proposed in the disc index, the way CD-Text is. With
// several matching releases the user picks one from a short list.
#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/lookup/Lookup.h"
#include "player/PlayerContext.h"

namespace player {

class ReleaseChoice;

class OnlineTitles : public QObject {
    Q_OBJECT
  public:
    // lookup is null when PLINKWELL_LOOKUP turned the lookup off.
    OnlineTitles(PlayerContext& ctx, platform::lookup::TitleLookup* lookup);
    ~OnlineTitles() override;

    // On unless PLINKWELL_LOOKUP is off or the Options window's box is cleared.
    bool enabled() const;

    // A disc without stored titles is in the drive: look it up, unless off.
    void unnamedDisc();
    // The disc index has opened: a choice among several releases that came
    // while it was closed is offered now.
    void indexOpened();
    // Whether the disc index is open; the list of releases is only shown
    // beside it, never on its own in the user's way.
    std::function<bool()> indexIsOpen;
    // Another disc (or none) is in the drive: what was found for the last one
    // is dropped, a lookup still running is forgotten, its list closed.
    void discChanged();

    // The release proposed for the disc now in the drive; null when none.
    const platform::lookup::Release* proposal() const;
    // file:// URL of the proposed release's cover in the cache; empty when none.
    std::string coverUrl() const;
    // The list of releases to choose from; null when not open.
    ReleaseChoice* choiceWindow() const;
    bool busy() const { return lookup_ && lookup_->busy(); }

  signals:
    // The proposal (or its cover) for the current disc has changed.
    void proposalChanged();

  private:
    std::optional<platform::lookup::Toc> readToc() const;
    void found(const std::string& discId, const platform::lookup::LookupOutcome& outcome);
    void choose(const std::string& discId, const platform::lookup::Release& release);
    void offerChoice();

    PlayerContext& ctx_;
    platform::lookup::TitleLookup* lookup_;
    std::string disc_;  // the disc that proposal_ and cover_ belong to
    std::optional<platform::lookup::Release> proposal_;
    std::string cover_;
    std::vector<platform::lookup::Release> pending_;  // several, not chosen yet
    QPointer<ReleaseChoice> choice_;
};

}  // namespace player
