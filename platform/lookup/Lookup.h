#pragma once
// Looks a disc's titles up on the internet: MusicBrainz first (by disc ID,
// with the table of contents for a fuzzy match), gnudb when MusicBrainz has
// none, the Cover Art Archive for a release's front cover. Asynchronous on
// the caller's event loop; nothing here ever blocks or shows a window.
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/lookup/DiscIds.h"
#include "platform/lookup/LookupCache.h"
#include "platform/lookup/Release.h"
#include "platform/lookup/Replies.h"

class QNetworkAccessManager;
class QNetworkReply;

namespace platform::lookup {

struct LookupConfig {
    bool enabled = true;
    // Where each service is asked; an empty URL is a service not asked.
    QUrl musicBrainz{QStringLiteral("https://musicbrainz.org")};
    QUrl gnudb{QStringLiteral("https://gnudb.gnudb.org")};
    QUrl coverArt{QStringLiteral("https://coverartarchive.org")};
    int timeoutMs = 5000;            // a whole request, from its start
    int minIntervalMs = 1000;        // between two requests to one service
    int maxRetries = 3;              // after a 503
    int maxBackoffMs = 16000;        // cap of one wait before a retry
    qint64 maxReplyBytes = 1 << 20;  // a MusicBrainz or gnudb reply
    qint64 maxCoverBytes = 2 << 20;  // a cover image
    int maxCddbReads = 3;            // gnudb entries read for one disc
};

// PLINKWELL_LOOKUP: "off", or "<MusicBrainz URL>[,<gnudb URL>[,<Cover Art
// Archive URL>]]" (a service left out is not asked). Each URL must be http or
// https with a host. Returns base changed accordingly; nothing, with the
// reason, for a value of another shape.
std::optional<LookupConfig> applyLookupVariable(const std::string& value, LookupConfig base,
                                                std::string* why);

// "Plinkwell/<version> ( <contact URL> )", as MusicBrainz asks clients to name themselves.
QByteArray lookupUserAgent();

struct LookupOutcome {
    DiscIds ids;
    std::vector<Release> releases;  // empty: nothing found (or a failure, noted)
    bool fromCache = false;
    bool failed = false;  // a service failed; the note said which
};

class TitleLookup : public QObject {
    Q_OBJECT
  public:
    using Note = std::function<void(const std::string&)>;
    // note receives one line per lookup that failed somewhere.
    TitleLookup(LookupConfig config, LookupCache& cache, Note note, QObject* parent = nullptr);
    ~TitleLookup() override;

    const LookupConfig& config() const { return config_; }

    // Looks the disc up; done runs once, later, from the event loop, unless
    // cancel() or another lookup() comes first. A disc in the cache is
    // answered from it without a request.
    void lookup(const Toc& toc, std::function<void(const LookupOutcome&)> done);
    // Forgets the running lookup and its cover; their callbacks never run.
    void cancel();
    bool busy() const { return running_; }
    // True while the network side exists (between a request and the end of the last).
    bool connected() const { return net_ != nullptr; }

    // The release's front cover in the cache (fetched first when needed):
    // done gets its path, or an empty one when there is none.
    void fetchCover(const Release& release, std::function<void(const std::string&)> done);

  private:
    enum class Service { MusicBrainz, Gnudb, CoverArt };
    struct Reply {
        int status = 0;  // HTTP status; 0 when none came
        QByteArray body;
        std::string error;  // why there is no usable reply
    };
    using ReplyDone = std::function<void(const Reply&)>;

    // A GET to one service, spaced after the last one, retried after a 503,
    // bounded in time and size.
    void get(Service service, const QUrl& url, qint64 maxBytes, ReplyDone done, int attempt = 0);
    void send(Service service, const QUrl& url, qint64 maxBytes, ReplyDone done, int attempt);
    int waitBefore(Service service) const;
    QNetworkAccessManager& net();
    void releaseWhenIdle();

    // True for a 200 with a body; otherwise notes why under where.
    bool answered(const Reply& r, const std::string& where);
    QUrl cddbUrl(const QString& command) const;
    void askMusicBrainz();
    void askGnudb();
    void readGnudb(std::vector<CddbMatch> matches, size_t next);
    void finish();
    void fail(const std::string& where, const std::string& why);

    LookupConfig config_;
    LookupCache& cache_;
    Note note_;
    std::unique_ptr<QNetworkAccessManager> net_;  // only while requests are due
    int active_ = 0;                              // requests waiting or in flight
    std::map<Service, QElapsedTimer> lastRequest_;
    std::map<Service, int> backoffMs_;  // a wait asked for by the service (Retry-After)

    // The running lookup; generation_ changes on every new lookup or cancel.
    quint64 generation_ = 0;
    bool running_ = false;
    Toc toc_;
    LookupOutcome outcome_;
    std::vector<std::string> failures_;
    std::function<void(const LookupOutcome&)> done_;
    std::vector<QPointer<QNetworkReply>> inFlight_;
};

}  // namespace platform::lookup
