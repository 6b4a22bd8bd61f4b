/*
 * Finds titles for a disc from its table of contents, and cover pictures for releases, over HTTP
 * without blocking the caller. A lookup tries the cache, then MusicBrainz, then gnudb if no
 * release came, and ends in finish(), which stores the outcome and hands it on. Requests go
 * through get(), which waits out the service's spacing, and send(), which bounds time and size and
 * repeats on a 503. generation_ ties timers and replies to their lookup: cancel() raises it, and
 * whatever carries an older number stops without touching the shared state. active_ counts
 * requests waiting or running.
 */
#include "platform/lookup/Lookup.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrlQuery>

#include "platform/lookup/Replies.h"

namespace platform::lookup {

namespace {

// base's path with the service's own path after it.
QUrl under(const QUrl& base, const QString& path) {
    // path must begin with a slash. Slashes at the end of the base go first, so "/mb/" and "/ws/2"
    // join to "/mb/ws/2" and not to a path with a double slash.
    QUrl u = base;
    QString p = u.path();
    while (p.endsWith('/'))
        p.chop(1);
    u.setPath(p + path);
    u.setQuery(QString());
    u.setFragment(QString());
    return u;
}

// User info, a query or a fragment is refused, not dropped: under() would carry the user info into
// each request and wipe the other two.
std::optional<QUrl> serviceUrl(const std::string& text, std::string* why) {
    const QUrl u(QString::fromStdString(text), QUrl::StrictMode);
    if (!u.isValid() || (u.scheme() != "http" && u.scheme() != "https") || u.host().isEmpty() ||
        !u.userInfo().isEmpty() || u.hasQuery() || u.hasFragment()) {
        if (why)
            *why = "\"" + text + "\" is not an http or https address of a server";
        return std::nullopt;
    }
    return u;
}

}  // namespace

// Reads "off" or one to three addresses parted by commas. base is a copy, so a refused value
// leaves the caller's own configuration as it was. "off" keeps the addresses and only clears
// enabled.
std::optional<LookupConfig> applyLookupVariable(const std::string& value, LookupConfig base,
                                                std::string* why) {
    if (value == "off") {
        base.enabled = false;
        return base;
    }
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t comma = value.find(',', start);
        // Without a further comma the count is huge and substr stops at the end of the text. An
        // empty part is kept, and serviceUrl() then refuses it.
        parts.push_back(value.substr(start, comma - start));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    if (parts.size() > 3) {
        if (why)
            *why = "more than three addresses";
        return std::nullopt;
    }
    // The order here is the order of the addresses in the value. All three are cleared first, so a
    // service left out is not asked: a single address leaves only MusicBrainz, as askGnudb() and
    // fetchCover() skip an empty one.
    QUrl* targets[] = {&base.musicBrainz, &base.gnudb, &base.coverArt};
    for (QUrl* t : targets)
        *t = QUrl();
    for (size_t i = 0; i < parts.size(); ++i) {
        auto u = serviceUrl(parts[i], why);
        if (!u)
            return std::nullopt;
        *targets[i] = *u;
    }
    base.enabled = true;
    return base;
}

QByteArray lookupUserAgent() {
    return QByteArrayLiteral("Plinkwell/") + PW_VERSION + " ( " + PW_LOOKUP_CONTACT + " )";
}

TitleLookup::TitleLookup(LookupConfig config, LookupCache& cache, Note note, QObject* parent)
    : QObject(parent), config_(std::move(config)), cache_(cache), note_(std::move(note)) {}

QNetworkAccessManager& TitleLookup::net() {
    // Made for a lookup and dropped again when it is over, so an idle player
    // keeps no network thread or buffers.
    if (!net_) {
        net_ = std::make_unique<QNetworkAccessManager>();
        // Redirects from https to http are not followed. How many others may be followed is set
        // for each request in send().
        net_->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    }
    return *net_;
}

void TitleLookup::releaseWhenIdle() {
    // Put off to the event loop because this can run inside a reply's finished signal, and the
    // manager owns its replies: dropping it there would destroy the reply while it is still
    // signalling. active_ is read only then, as a new request may have begun meanwhile.
    QTimer::singleShot(0, this, [this] {
        if (active_ == 0)
            net_.reset();
    });
}

TitleLookup::~TitleLookup() {
    cancel();
}

void TitleLookup::cancel() {
    // Must come before the aborts: abort() emits finished at once, and the handler in send() has
    // to see an old generation, or it would count active_ down and call its callback. The
    // callbacks of a running lookup and of a cover request under way are dropped uncalled.
    ++generation_;
    running_ = false;
    done_ = nullptr;
    for (const QPointer<QNetworkReply>& r : inFlight_) {
        if (r)
            r->abort();
    }
    inFlight_.clear();
    active_ = 0;
    releaseWhenIdle();
}

// Milliseconds until the service may be asked again: the rest of the minimum interval or the
// pending back-off, whichever is longer. With an interval of 1000 and 300 gone since the last
// request, 700 are left; a back-off of 2000 makes it 2000.
int TitleLookup::waitBefore(Service service) const {
    int wait = 0;
    const auto it = lastRequest_.find(service);
    if (it != lastRequest_.end() && it->second.isValid())
        wait = std::max<qint64>(0, config_.minIntervalMs - it->second.elapsed());
    const auto b = backoffMs_.find(service);
    if (b != backoffMs_.end())
        wait = std::max(wait, b->second);
    return wait;
}

void TitleLookup::get(Service service, const QUrl& url, qint64 maxBytes, ReplyDone done,
                      int attempt) {
    const quint64 gen = generation_;
    // Counted from here, not from send(), so the manager is not dropped while a request still
    // waits for its turn.
    ++active_;
    const int wait = waitBefore(service);
    // The wait of a back-off is used once.
    backoffMs_.erase(service);
    QTimer::singleShot(wait, this, [this, gen, service, url, maxBytes, done, attempt] {
        if (gen != generation_)
            return;
        send(service, url, maxBytes, done, attempt);
    });
}

void TitleLookup::send(Service service, const QUrl& url, qint64 maxBytes, ReplyDone done,
                       int attempt) {
    const quint64 gen = generation_;
    // The spacing is measured from the moment of sending, not from when get() was called.
    lastRequest_[service].start();
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, lookupUserAgent());
    request.setRawHeader("Accept", service == Service::CoverArt ? "image/*" : "application/json");
    // With 0 a redirect ends as an error, so the title services must answer at the address given;
    // a cover may be handed on to another host.
    request.setMaximumRedirectsAllowed(service == Service::CoverArt ? 5 : 0);
    request.setTransferTimeout(config_.timeoutMs);
    // Nothing is kept between requests but our own cache: no cookies.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    QNetworkReply* reply = net().get(request);
    std::erase_if(inFlight_, [](const QPointer<QNetworkReply>& r) { return r.isNull(); });
    inFlight_.push_back(reply);

    struct State {
        QByteArray body;
        std::string error;
    };
    auto state = std::make_shared<State>();
    // The transfer timeout above fires only when no bytes move. This timer limits the whole
    // request, so a server that sends a little at a time cannot keep it open.
    auto* timer = new QTimer(reply);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, reply, [reply, state, this] {
        // The error is set before abort(), since finished runs inside that call and reads it.
        state->error =
            "no answer within " + std::to_string(config_.timeoutMs / 1000.0).substr(0, 3) + " s";
        reply->abort();
    });
    timer->start(config_.timeoutMs);

    // Reads are bounded: a reply that says or turns out to be larger than
    // maxBytes is dropped at once, whatever its header claimed.
    auto take = [reply, state, maxBytes] {
        if (!state->error.empty())
            return;
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > maxBytes) {
            state->error = "the reply is too large";
            reply->abort();
            return;
        }
        // Asks for one byte more than still fits, so that an excess shows. With a limit of 100 and
        // 60 held, at most 41 are read: 100 in all pass, 101 do not.
        const QByteArray chunk = reply->read(maxBytes + 1 - state->body.size());
        state->body += chunk;
        if (state->body.size() > maxBytes) {
            state->error = "the reply is too large";
            state->body.clear();
            reply->abort();
        }
    };
    connect(reply, &QNetworkReply::metaDataChanged, reply, take);
    connect(reply, &QNetworkReply::readyRead, reply, take);
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, state, take, gen, service, url, maxBytes, done, attempt] {
                // Before the generation check, so that replies of a cancelled lookup are freed
                // too. For those active_ is already back at 0 and must not be lowered.
                reply->deleteLater();
                if (gen != generation_)
                    return;
                --active_;
                take();
                Reply r;
                r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                // Our own reason goes first, as after abort() the reply itself would only report a
                // cancelled operation.
                if (!state->error.empty()) {
                    r.error = state->error;
                } else if (r.status == 503 && attempt < config_.maxRetries) {
                    // Busy: wait as asked (Retry-After in seconds), at least an
                    // interval doubled for each retry, and ask again.
                    int backoff = config_.minIntervalMs << attempt;
                    bool ok = false;
                    // Retry-After may also be a date; then ok is false and the doubled interval
                    // stands. The limit of 3600 seconds keeps the product within an int.
                    const int after = reply->rawHeader("Retry-After").trimmed().toInt(&ok);
                    if (ok && after > 0)
                        backoff = std::max(backoff, std::min(after, 3600) * 1000);
                    // Set before get(), which reads and erases it. For example, an interval of
                    // 1000 on attempt 2 gives 4000, a Retry-After of 10 raises that to 10000, and
                    // a maximum of 8000 cuts it to 8000. done is not called here; the last attempt
                    // does that.
                    backoffMs_[service] = std::min(backoff, config_.maxBackoffMs);
                    get(service, url, maxBytes, done, attempt + 1);
                    return;
                } else if (r.status == 0 || (reply->error() != QNetworkReply::NoError &&
                                             reply->error() < QNetworkReply::ContentAccessDenied)) {
                    // No status, or the connection failed after it (closed,
                    // timed out, reset): what came is not the whole reply.
                    r.error = reply->errorString().toStdString();
                } else {
                    // HTTP errors such as 404 arrive here too, as Qt numbers them from
                    // ContentAccessDenied up, so the callbacks must check the status.
                    r.body = state->body;
                    const QByteArray type =
                        reply->header(QNetworkRequest::ContentTypeHeader).toByteArray().toLower();
                    const qsizetype cs = type.indexOf("charset=");
                    if (cs >= 0) {
                        QByteArray charset = type.mid(cs + 8).trimmed();
                        charset.replace('"', "");
                        if (charset != "utf-8" && charset != "utf8")
                            r.error =
                                "the reply is in " + charset.left(40).toStdString() + ", not UTF-8";
                    }
                }
                done(r);
                // done may have asked for the next request, which raises active_ again.
                if (active_ == 0)
                    releaseWhenIdle();
            });
}

// Only one lookup runs at a time; a new one cancels the one before, along with any cover request.
// A bad table and a cache hit are answered through the event loop, after this returns.
void TitleLookup::lookup(const Toc& toc, std::function<void(const LookupOutcome&)> done) {
    cancel();
    const quint64 gen = generation_;
    toc_ = toc;
    outcome_ = {};
    failures_.clear();
    done_ = std::move(done);
    running_ = true;
    std::string why;
    const auto ids = computeDiscIds(toc, &why);
    if (!ids) {
        QTimer::singleShot(0, this, [this, gen, why] {
            if (gen == generation_)
                fail("the disc", why), finish();
        });
        return;
    }
    outcome_.ids = *ids;
    // An empty list counts as an answer too: it is a clean miss that finish() stored.
    if (auto cached = cache_.find(*ids)) {
        outcome_.releases = std::move(*cached);
        outcome_.fromCache = true;
        QTimer::singleShot(0, this, [this, gen] {
            if (gen == generation_)
                finish();
        });
        return;
    }
    askMusicBrainz();
}

// Records a failure without ending the lookup, so the next service can still be asked.
void TitleLookup::fail(const std::string& where, const std::string& why) {
    failures_.push_back(where + ": " + why);
    outcome_.failed = true;
}

void TitleLookup::askMusicBrainz() {
    if (config_.musicBrainz.isEmpty()) {
        askGnudb();
        return;
    }
    QUrl url = under(config_.musicBrainz, QStringLiteral("/ws/2/discid/") +
                                              QString::fromStdString(outcome_.ids.musicBrainz));
    // The table of contents lets the service answer with a fuzzy match when
    // it does not know the disc ID.
    url.setQuery(QStringLiteral("toc=") + QString::fromStdString(outcome_.ids.tocQuery) +
                 QStringLiteral("&cdstubs=no&inc=artists+recordings+release-groups&fmt=json"));
    get(Service::MusicBrainz, url, config_.maxReplyBytes, [this](const Reply& r) {
        // Caught before answered(), which would record a failure and so keep this miss out of the
        // cache.
        if (r.error.empty() && r.status == 404) {
            // Not known, not even by its table of contents.
        } else if (answered(r, "MusicBrainz")) {
            std::string why;
            auto releases =
                parseMusicBrainzDisc(r.body, outcome_.ids, outcome_.ids.soundTracks, &why);
            if (!releases) {
                fail("MusicBrainz", why);
            } else if (!releases->empty()) {
                outcome_.releases = std::move(*releases);
                finish();
                return;
            }
        }
        askGnudb();
    });
}

bool TitleLookup::answered(const Reply& r, const std::string& where) {
    if (!r.error.empty()) {
        fail(where, r.error);
        return false;
    }
    if (r.status != 200) {
        fail(where, "server answered " + std::to_string(r.status));
        return false;
    }
    return true;
}

QUrl TitleLookup::cddbUrl(const QString& command) const {
    // The parts of command are joined with '+', which a query string reads as a space. Protocol
    // level 6 makes the server answer in UTF-8, the only charset send() accepts.
    QUrl url = under(config_.gnudb, QStringLiteral("/~cddb/cddb.cgi"));
    // hello names the program, not the user or the machine.
    url.setQuery(QStringLiteral("cmd=") + command +
                 QStringLiteral("&hello=anonymous+localhost+Plinkwell+" PW_VERSION "&proto=6"));
    return url;
}

void TitleLookup::askGnudb() {
    if (config_.gnudb.isEmpty()) {
        finish();
        return;
    }
    // cddb query <discid> <ntrks> <offset>... <nsecs>
    QString cmd = QStringLiteral("cddb+query+") + QString::fromStdString(outcome_.ids.freedb) +
                  '+' + QString::number(toc_.trackCount());
    for (int s : toc_.starts)
        cmd += '+' + QString::number(s);
    // The length is in whole seconds at 75 frames each. Two tracks at 150 and 20000 with the
    // lead-out at 45150 end the command with "+2+150+20000+602". Data tracks are included, as in
    // the freedb identity.
    cmd += '+' + QString::number(toc_.leadOut / 75);
    get(Service::Gnudb, cddbUrl(cmd), config_.maxReplyBytes, [this](const Reply& r) {
        if (answered(r, "gnudb")) {
            std::string why;
            auto matches = parseCddbQuery(r.body, &why);
            if (!matches) {
                fail("gnudb", why);
            } else if (!matches->empty()) {
                // Each match costs a request of its own, sent one after the other with the spacing
                // between, so the number is limited.
                if (matches->size() > size_t(config_.maxCddbReads))
                    matches->resize(size_t(config_.maxCddbReads));
                readGnudb(std::move(*matches), 0);
                return;
            }
        }
        finish();
    });
}

void TitleLookup::readGnudb(std::vector<CddbMatch> matches, size_t next) {
    if (next >= matches.size()) {
        finish();
        return;
    }
    // A copy, because matches moves into the callback, which still needs this entry.
    const CddbMatch m = matches[next];
    const QString cmd = QStringLiteral("cddb+read+") + QString::fromStdString(m.category) + '+' +
                        QString::fromStdString(m.discId);
    get(Service::Gnudb, cddbUrl(cmd), config_.maxReplyBytes,
        [this, matches = std::move(matches), next, m](const Reply& r) mutable {
            if (answered(r, "gnudb")) {
                std::string why;
                if (auto rel = parseCddbRead(r.body, m, toc_.trackCount(), &why))
                    outcome_.releases.push_back(std::move(*rel));
                else
                    fail("gnudb", why);
            }
            // Goes on after a failed read as well, so one bad entry does not cost the others.
            readGnudb(std::move(matches), next + 1);
        });
}

// Every lookup that is not cancelled ends here. Titles that were found are stored even if another
// service failed; only a failure without titles is not.
void TitleLookup::finish() {
    if (!running_)
        return;
    running_ = false;
    // A clean miss is kept too, so the disc is not asked again for a while;
    // a failure is not, so the next insertion tries again.
    if (!outcome_.fromCache && (!outcome_.releases.empty() || !outcome_.failed))
        cache_.store(outcome_.ids, outcome_.releases);
    if (!failures_.empty() && note_) {
        std::string text = "title lookup: ";
        for (size_t i = 0; i < failures_.size(); ++i)
            text += (i ? "; " : "") + failures_[i];
        text += outcome_.releases.empty() ? " (no titles proposed)" : "";
        note_(text);
    }
    // Emptied before the call, because the callback may start a new lookup that sets done_ again.
    // outcome_ goes out by reference and the next lookup clears it, so the callee must copy what
    // it keeps.
    auto done = std::move(done_);
    done_ = nullptr;
    if (done)
        done(outcome_);
}

// Gives done the path of the stored cover, or an empty string when there is none, and never before
// this returns. The id is checked before it becomes part of a file name or URL. A stored cover is
// served even when the cover service is off.
void TitleLookup::fetchCover(const Release& release, std::function<void(const std::string&)> done) {
    const std::string id = release.id;
    if (release.source != "musicbrainz" || !isMusicBrainzUuid(id)) {
        QTimer::singleShot(0, this, [done] { done({}); });
        return;
    }
    if (cache_.hasCover(id)) {
        const std::string path = cache_.coverPath(id).string();
        QTimer::singleShot(0, this, [done, path] { done(path); });
        return;
    }
    if (config_.coverArt.isEmpty() || !release.frontCover) {
        QTimer::singleShot(0, this, [done] { done({}); });
        return;
    }
    const QUrl url =
        under(config_.coverArt, QStringLiteral("/release/") + QString::fromStdString(id) +
                                    QStringLiteral("/front-250"));
    get(Service::CoverArt, url, config_.maxCoverBytes, [this, id, done](const Reply& r) {
        std::string why;
        if (!r.error.empty()) {
            why = r.error;
        } else if (r.status == 404) {
            done({});
            return;
        } else if (r.status != 200) {
            why = "server answered " + std::to_string(r.status);
        } else {
            // Only an image that decodes and has the size of a thumbnail is
            // kept; its size is checked before it is decoded. Only pictures
            // of pixels are decoded: a drawing (SVG) could pull in files of
            // this machine by their paths.
            QByteArray body = r.body;
            QBuffer buffer(&body);
            buffer.open(QIODevice::ReadOnly);
            QImageReader reader(&buffer);
            // The format is found from the bytes themselves, not from the type the server named.
            const QByteArray format = reader.format();
            const QSize size = reader.size();
            QImage image;
            // The order matters: read() decodes the picture and so comes last, after format and
            // size have passed.
            if ((format != "jpeg" && format != "png" && format != "gif" && format != "webp") ||
                !size.isValid() || size.width() > 1200 || size.height() > 1200 ||
                !reader.read(&image))
                why = "the cover is not an image of a thumbnail's size";
            else if (!cache_.storeCover(id, image))
                why = "the cover could not be stored in " + cache_.dir().string();
        }
        if (!why.empty()) {
            if (note_)
                note_("cover lookup: Cover Art Archive: " + why);
            done({});
            return;
        }
        done(cache_.coverPath(id).string());
    });
}

}  // namespace platform::lookup
