#pragma once
// What the lookup found for each disc, kept so that a disc is looked up
// once: one small file per disc, named by its validated MusicBrainz disc ID,
// and the front covers beside them. Both folders are bounded in size; the
// oldest files go first.
#include <QImage>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/lookup/DiscIds.h"
#include "platform/lookup/Release.h"

namespace platform::lookup {

struct CacheLimits {
    uint64_t entryBytes = 2u << 20;   // all disc entries together
    uint64_t coverBytes = 32u << 20;  // all covers together
    int missDays = 7;                 // a miss is asked again after this many days
};

class LookupCache {
  public:
    explicit LookupCache(std::filesystem::path dir, CacheLimits limits = {});

    // $XDG_CACHE_HOME/plinkwell, else ~/.cache/plinkwell; empty when neither is known.
    static std::filesystem::path defaultDir();

    const std::filesystem::path& dir() const { return dir_; }

    // The releases stored for the disc (empty: a recent miss); nothing when
    // the disc has no entry, an expired miss, or an entry that does not read.
    std::optional<std::vector<Release>> find(const DiscIds& ids) const;
    // Stores the releases (empty: a miss); false when it could not.
    bool store(const DiscIds& ids, const std::vector<Release>& releases);

    // The cover file of a release (covers/<mbid>.png); empty for an ID of another shape.
    std::filesystem::path coverPath(const std::string& releaseId) const;
    bool hasCover(const std::string& releaseId) const;
    // Stores the image as PNG (written by us, never the downloaded bytes).
    bool storeCover(const std::string& releaseId, const QImage& image);

  private:
    std::filesystem::path entryPath(const DiscIds& ids) const;
    static void trim(const std::filesystem::path& folder, const std::string& suffix,
                     uint64_t bound);

    std::filesystem::path dir_;
    CacheLimits limits_;
};

}  // namespace platform::lookup
