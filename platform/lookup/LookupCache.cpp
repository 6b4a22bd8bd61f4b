/*
 * Keeps lookup results on disk as one JSON file per disc and one PNG per release cover, each path
 * built from an ID whose shape is checked first. Storing writes the file and then trims its folder
 * to the size limit, oldest files first. Finding reads the entry back and accepts it only when the
 * disc ID, the table of contents and each release fit the disc asked about. Found releases have no
 * expiry, while an empty list, which records a miss, counts only for missDays.
 */
#include "platform/lookup/LookupCache.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cstdlib>

#include "platform/common/FileWrite.h"
#include "platform/lookup/Replies.h"

namespace platform::lookup {

namespace fs = std::filesystem;

namespace {
// A disc entry we wrote is small; a larger file is not ours.
constexpr qint64 kMaxEntryFile = 256 * 1024;

// The keys must match the ones fromJson reads: a key it does not find reads back as empty text or
// false, not as an error.
QJsonObject toJson(const Release& r) {
    QJsonArray tracks;
    for (const std::string& t : r.tracks)
        tracks.append(QString::fromStdString(t));
    return QJsonObject{{"source", QString::fromStdString(r.source)},
                       {"id", QString::fromStdString(r.id)},
                       {"album", QString::fromStdString(r.album)},
                       {"artist", QString::fromStdString(r.artist)},
                       {"year", QString::fromStdString(r.year)},
                       {"country", QString::fromStdString(r.country)},
                       {"front", r.frontCover},
                       {"tracks", tracks}};
}

// Rebuilds one release and refuses it unless its source is known and its tracks fit the disc. For
// a sound session of 10 tracks, a MusicBrainz release must have exactly 10 titles, while a gnudb
// one may have 10 to 99.
std::optional<Release> fromJson(const QJsonObject& o, int trackCount) {
    Release r;
    r.source = o.value("source").toString().toStdString();
    r.id = o.value("id").toString().toStdString();
    r.album = o.value("album").toString().left(kMaxTitleChars).toStdString();
    r.artist = o.value("artist").toString().left(kMaxTitleChars).toStdString();
    r.year = o.value("year").toString().left(4).toStdString();
    r.country = o.value("country").toString().left(2).toStdString();
    r.frontCover = o.value("front").toBool();
    for (const QJsonValue& t : o.value("tracks").toArray())
        r.tracks.push_back(t.toString().left(kMaxTitleChars).toStdString());
    // trackCount is the sound session's: a gnudb entry also counts the data
    // tracks at the end of an enhanced CD.
    const bool fits = r.source == "musicbrainz" ? r.trackCount() == trackCount
                      : r.source == "gnudb" ? r.trackCount() >= trackCount && r.trackCount() <= 99
                                            : false;
    if (!fits)
        return std::nullopt;
    // coverPath builds a file name from this ID, so an entry with an ID of another shape is turned
    // away here already.
    if (r.source == "musicbrainz" && !isMusicBrainzUuid(r.id))
        return std::nullopt;
    return r;
}

int trackCountOf(const DiscIds& ids) {
    // tocQuery is "first+last+leadout+..."
    const QList<QString> parts = QString::fromStdString(ids.tocQuery).split('+');
    // "1+12+..." gives 12 - 1 + 1 = 12 tracks; fewer than three parts give 0.
    return parts.size() >= 3 ? parts[1].toInt() - parts[0].toInt() + 1 : 0;
}
}  // namespace

LookupCache::LookupCache(fs::path dir, CacheLimits limits)
    : dir_(std::move(dir)), limits_(limits) {}

fs::path LookupCache::defaultDir() {
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    // Only an absolute path is taken: a relative or empty XDG_CACHE_HOME falls through to HOME,
    // and without an absolute HOME there is no folder.
    if (xdg && *xdg == '/')
        return fs::path(xdg) / "plinkwell";
    const char* home = std::getenv("HOME");
    if (home && *home == '/')
        return fs::path(home) / ".cache" / "plinkwell";
    return {};
}

fs::path LookupCache::entryPath(const DiscIds& ids) const {
    // An empty folder turns the disc cache off: find then reports no entry and store returns
    // false.
    if (dir_.empty() || !isMusicBrainzDiscId(ids.musicBrainz))
        return {};
    return dir_ / ("disc-" + ids.musicBrainz + ".json");
}

std::optional<std::vector<Release>> LookupCache::find(const DiscIds& ids) const {
    const fs::path path = entryPath(ids);
    if (path.empty())
        return std::nullopt;
    QFile f(QString::fromStdString(path.string()));
    if (!f.open(QIODevice::ReadOnly) || f.size() > kMaxEntryFile)
        return std::nullopt;
    const QByteArray data = f.read(kMaxEntryFile);
    // Damaged JSON gives a null document and so an empty object, which the disc ID comparison
    // below rejects.
    const QJsonDocument doc = QJsonDocument::fromJson(data);
    const QJsonObject root = doc.object();
    // The entry names its disc: a file of another disc or table does not count.
    if (root.value("discid").toString().toStdString() != ids.musicBrainz ||
        root.value("toc").toString().toStdString() != ids.tocQuery)
        return std::nullopt;
    std::vector<Release> out;
    const int tracks = trackCountOf(ids);
    for (const QJsonValue& v : root.value("releases").toArray()) {
        auto r = fromJson(v.toObject(), tracks);
        // One release that does not fit discards the whole entry, so the caller gets no partial
        // list.
        if (!r)
            return std::nullopt;
        out.push_back(std::move(*r));
    }
    if (out.empty()) {
        // Reckoned in double: a damaged time may lie beyond any integer.
        const double age =
            double(QDateTime::currentSecsSinceEpoch()) - root.value("time").toDouble();
        // A time in the future gives a negative age, and a missing time reads as 0 and gives a
        // huge one; both end the miss. With missDays at 7 a miss holds for 604800 seconds.
        if (!(age >= 0 && age <= double(limits_.missDays) * 86400))
            return std::nullopt;
    }
    return out;
}

bool LookupCache::store(const DiscIds& ids, const std::vector<Release>& releases) {
    const fs::path path = entryPath(ids);
    if (path.empty())
        return false;
    std::error_code ec;
    fs::create_directories(dir_, ec);
    QJsonArray list;
    for (const Release& r : releases)
        list.append(toJson(r));
    const QJsonObject root{{"discid", QString::fromStdString(ids.musicBrainz)},
                           {"freedb", QString::fromStdString(ids.freedb)},
                           {"toc", QString::fromStdString(ids.tocQuery)},
                           {"time", double(QDateTime::currentSecsSinceEpoch())},
                           {"releases", list}};
    const QByteArray data = QJsonDocument(root).toJson(QJsonDocument::Compact);
    // find refuses a file over this size, so it is not written. The size is tested first, which
    // leaves the disc's earlier entry untouched.
    if (data.size() > kMaxEntryFile || !replaceFile(path, data.toStdString(), 0600))
        return false;
    // Runs after the write so that the new entry counts towards the limit. The covers folder below
    // is not entered and has its own limit.
    trim(dir_, ".json", limits_.entryBytes);
    return true;
}

fs::path LookupCache::coverPath(const std::string& releaseId) const {
    if (dir_.empty() || !isMusicBrainzUuid(releaseId))
        return {};
    return dir_ / "covers" / (releaseId + ".png");
}

bool LookupCache::hasCover(const std::string& releaseId) const {
    const fs::path p = coverPath(releaseId);
    std::error_code ec;
    return !p.empty() && fs::is_regular_file(p, ec);
}

bool LookupCache::storeCover(const std::string& releaseId, const QImage& image) {
    const fs::path path = coverPath(releaseId);
    if (path.empty() || image.isNull())
        return false;
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    // The image is encoded in memory first, so a failed encoding touches no file.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return false;
    if (!replaceFile(path, std::string_view(png.constData(), size_t(png.size())), 0600))
        return false;
    trim(path.parent_path(), ".png", limits_.coverBytes);
    return true;
}

// Removes files with the suffix, oldest write time first, until the rest fit the bound. With sizes
// 40, 50 and 30 from oldest to newest and a bound of 100, the total of 120 drops to 80 after the
// first removal and the loop stops. Reading a file does not make it newer here.
void LookupCache::trim(const fs::path& folder, const std::string& suffix, uint64_t bound) {
    struct Entry {
        fs::file_time_type time;
        uint64_t size;
        fs::path path;
    };
    std::vector<Entry> entries;
    uint64_t total = 0;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(folder, ec)) {
        const std::string name = e.path().filename().string();
        if (!e.is_regular_file(ec) || name.size() <= suffix.size() ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        Entry x{e.last_write_time(ec), e.file_size(ec), e.path()};
        total += x.size;
        entries.push_back(std::move(x));
    }
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.time < b.time; });
    // The newest file always stays, even alone over the bound.
    for (size_t i = 0; total > bound && i + 1 < entries.size(); ++i) {
        // A file that could not be removed still counts in the total, so the loop goes on to the
        // next oldest.
        if (fs::remove(entries[i].path, ec))
            total -= entries[i].size;
    }
}

}  // namespace platform::lookup
