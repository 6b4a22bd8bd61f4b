// Title lookup: disc IDs of published tables of contents, the readers of the
// services' replies, the cache, and the client against a local fake server.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <limits>

#include "FakeServices.h"
#include "platform/lookup/DiscIds.h"
#include "platform/lookup/Lookup.h"
#include "platform/lookup/LookupCache.h"
#include "platform/lookup/Replies.h"

namespace {

namespace fs = std::filesystem;
using namespace platform::lookup;

// Makes the one QCoreApplication of the process on the first call and hands back the same one
// later. Event loops and timers need it, so the tests that use them call this first. Qt keeps
// references to argc and argv for the life of the application, which is why they are static and
// not plain locals.
QCoreApplication& app() {
    static int argc = 1;
    static char name[] = "test_lookup";
    static char* argv[] = {name, nullptr};
    static QCoreApplication a(argc, argv);
    return a;
}

// The example of libdiscid's documentation: 22 tracks.
const Toc kLibraryExample{
    1,
    {150,    9700,   25887,  39297,  53795,  63735,  77517,  94877,  107270, 123552, 135522,
     148422, 161197, 174790, 192022, 205545, 218010, 228700, 239590, 255470, 266932, 288750},
    303602,
    {}};
// The example of the MusicBrainz web service's documentation: 12 tracks.
const Toc kServiceExample{
    1,
    {150, 22767, 41887, 58317, 72102, 91375, 104652, 115380, 132165, 143932, 159870, 174597},
    267257,
    {}};
const char* kServiceDiscId = "I5l9cCSFccLKFEKS.7wqSZAorPU-";

// The freedb ID can be followed by hand for the 12-track disc. The start seconds 2, 303, 558 and
// so on have digit sums that add up to 167, or a7. The lead-out at 267257 / 75 = 3563 s less the
// first start at 2 s is 3561 s, or 0de9. The 12 tracks are 0c. Together that is a70de90c.
TEST(DiscIds, PublishedExamples) {
    struct Case {
        Toc toc;
        const char* musicBrainz;
        const char* freedb;
        const char* tocQuery;
    };
    const Case cases[] = {
        {kLibraryExample, "xUp1F2NkfP8s8jaeFn_Av3jNEI4-", "370fce16", nullptr},
        {kServiceExample, kServiceDiscId, "a70de90c",
         "1+12+267257+150+22767+41887+58317+72102+91375+104652+115380+132165+143932+159870+"
         "174597"},
    };
    for (const Case& c : cases) {
        std::string why;
        const auto ids = computeDiscIds(c.toc, &why);
        ASSERT_TRUE(ids) << why;
        EXPECT_EQ(ids->musicBrainz, c.musicBrainz);
        EXPECT_EQ(ids->freedb, c.freedb);
        if (c.tocQuery) {
            EXPECT_EQ(ids->tocQuery, c.tocQuery);
        }
    }
}

// An enhanced CD: the service's example disc with a data session after it.
// Its MusicBrainz identity is the sound session's; freedb counts every track.
TEST(DiscIds, AnEnhancedCdIsKnownByItsSoundSession) {
    Toc enhanced = kServiceExample;
    // The gap between the two sessions is 11400 frames, so the data starts at 267257 + 11400 =
    // 278657. Taking the gap off that start again gives 267257, the lead-out of the sound session,
    // and with it the disc ID of the plain disc.
    const int dataStart = kServiceExample.leadOut + 11400;
    enhanced.starts.push_back(dataStart);
    enhanced.leadOut = dataStart + 30000;
    // Copied before the data flags are set, so this table has the same 13 starts with no flag at
    // all and counts as 13 sound tracks.
    Toc allSound = enhanced;
    enhanced.data.assign(12, false);
    enhanced.data.push_back(true);
    const auto ids = computeDiscIds(enhanced);
    const auto sound = computeDiscIds(kServiceExample);
    const auto whole = computeDiscIds(allSound);
    ASSERT_TRUE(ids && sound && whole);
    EXPECT_EQ(ids->musicBrainz, kServiceDiscId);
    EXPECT_EQ(ids->tocQuery, sound->tocQuery);
    EXPECT_EQ(ids->soundTracks, 12);
    EXPECT_EQ(ids->freedb, whole->freedb);
    EXPECT_NE(ids->freedb, sound->freedb);
    EXPECT_EQ(whole->soundTracks, 13);

    // A data track first or between sound tracks, or a disc of data only,
    // counts as a track of the disc.
    Toc first = allSound;
    first.data.assign(13, false);
    first.data[0] = true;
    Toc between = first;
    between.data[0] = false;
    between.data[5] = true;
    Toc onlyData = allSound;
    onlyData.data.assign(13, true);
    for (const Toc& t : {first, between, onlyData}) {
        const auto i = computeDiscIds(t);
        ASSERT_TRUE(i);
        EXPECT_EQ(i->musicBrainz, whole->musicBrainz);
        EXPECT_EQ(i->soundTracks, 13);
    }
}

TEST(DiscIds, TablesNoDiscHasAreRefused) {
    // The fields are the first track number, the starts, the lead-out and the data flags. The last
    // row has 100 min x 60 s x 75 frames = 450000 frames plus one, so it lies just over the bound.
    const Toc bad[] = {
        {1, {}, 1000, {}},                  // no tracks
        {1, {150, 9000, 8000}, 20000, {}},  // starts fall
        {1, {150, 9000}, 9000, {}},         // lead-out on the last start
        {0, {150}, 9000, {}},               // track 0
        {1, {150}, 100 * 60 * 75 + 1, {}},  // longer than any disc
    };
    for (const Toc& t : bad) {
        std::string why;
        EXPECT_FALSE(computeDiscIds(t, &why));
        EXPECT_FALSE(why.empty());
    }
    // Release IDs go into cover file names and request paths, so the check has to be strict: path
    // parts, upper case, a last group one digit short and an empty string all fail.
    EXPECT_TRUE(isMusicBrainzUuid("b38c5c8a-6e25-4c0e-9f0a-3d6ff2e0ba43"));
    for (const char* id : {"../../etc/passwd", "B38C5C8A-6E25-4C0E-9F0A-3D6FF2E0BA43",
                           "b38c5c8a-6e25-4c0e-9f0a-3d6ff2e0ba4", ""})
        EXPECT_FALSE(isMusicBrainzUuid(id)) << id;
    // The '/' of plain Base64 is not in the alphabet of disc IDs, and in the cache file name made
    // from the ID it would split the path.
    EXPECT_FALSE(isMusicBrainzDiscId("I5l9cCSFccLKFEKS/7wqSZAorPU-"));
}

// Replies written as the MusicBrainz ws/2 documentation shows them.
QJsonObject mbRelease(const QString& id, const QString& title, const QString& artist,
                      const QString& date, const QString& country, int tracks,
                      const QString& discId, const QString& trackPrefix = "Song") {
    // Positions count from 1 and IDs are padded to 12 digits, so track 3 ends in 000000000003. The
    // recording has a title of its own, so a reader that took it in place of the track title would
    // fail the checks for "Song 1".
    QJsonArray t;
    for (int i = 1; i <= tracks; ++i)
        t.append(
            QJsonObject{{"id", QString("00000000-0000-0000-0000-%1").arg(i, 12, 10, QChar('0'))},
                        {"position", i},
                        {"number", QString::number(i)},
                        {"title", QString("%1 %2").arg(trackPrefix).arg(i)},
                        {"length", 200000},
                        {"recording", QJsonObject{{"title", "recording"}}}});
    // An empty discId gives a medium with no disc IDs, which can then be matched only by its
    // number of tracks.
    QJsonArray discs;
    if (!discId.isEmpty())
        discs.append(QJsonObject{{"id", discId}, {"sectors", 267257}});
    return QJsonObject{
        {"id", id},
        {"title", title},
        {"status", "Official"},
        {"date", date},
        {"country", country},
        {"artist-credit", QJsonArray{QJsonObject{{"name", artist}, {"joinphrase", " & "}},
                                     QJsonObject{{"name", "Friends"}, {"joinphrase", ""}}}},
        {"release-group",
         QJsonObject{{"id", "11111111-2222-3333-4444-555555555555"}, {"primary-type", "Album"}}},
        {"cover-art-archive", QJsonObject{{"artwork", true}, {"front", true}, {"count", 1}}},
        {"media", QJsonArray{QJsonObject{{"position", 1},
                                         {"format", "CD"},
                                         {"track-count", tracks},
                                         {"discs", discs},
                                         {"tracks", t}}}}};
}

QString mbDiscReply(const QJsonArray& releases) {
    return QString::fromUtf8(QJsonDocument(QJsonObject{{"id", kServiceDiscId},
                                                       {"offset-count", 12},
                                                       {"sectors", 267257},
                                                       {"releases", releases}})
                                 .toJson());
}

const char* kRelA = "b38c5c8a-6e25-4c0e-9f0a-3d6ff2e0ba43";
const char* kRelB = "c1d2e3f4-0000-4000-8000-000000000002";

DiscIds serviceIds() {
    return *computeDiscIds(kServiceExample);
}

// A reply that can be read but has no matching medium gives an empty list, while a body that is
// not a reply gives no value and a reason. The client caches a miss but asks again after a
// failure, so the two must stay apart.
TEST(Replies, MusicBrainzDiscReplies) {
    const DiscIds ids = serviceIds();
    // A release whose second medium is this disc, and a fuzzy match without disc IDs.
    QJsonObject twoDiscs = mbRelease(kRelA, "Live", "Band", "1998-05-18", "GB", 5, "other");
    QJsonArray media = twoDiscs["media"].toArray();
    // Only the medium of this release is used, so the release fields are empty. It has 12 tracks
    // and the disc's ID, against 5 tracks and another ID for the first medium, and its own title
    // prefix shows which of the two was read.
    QJsonObject second = mbRelease(kRelA, "", "", "", "", 12, kServiceDiscId, "Live Song")["media"]
                             .toArray()[0]
                             .toObject();
    second["position"] = 2;
    media.append(second);
    twoDiscs["media"] = media;
    const QString fuzzy = QString::fromUtf8(
        QJsonDocument(QJsonObject{{"release-count", 1},
                                  {"releases", QJsonArray{mbRelease(kRelB, "Near", "Other", "2001",
                                                                    "DE", 12, "")}}})
            .toJson());
    // Track positions at the very end of the range of numbers.
    QJsonObject farOut = mbRelease(kRelA, "X", "Y", "", "", 12, kServiceDiscId);
    {
        QJsonArray m = farOut["media"].toArray();
        QJsonObject medium = m[0].toObject();
        QJsonArray tracks = medium["tracks"].toArray();
        for (qsizetype i = 0; i < tracks.size(); ++i) {
            QJsonObject t = tracks[i].toObject();
            // The positions run from 2147483647 - 11 = 2147483636 up to 2147483647, the largest
            // int. The sum is taken from left to right, so it does not overflow here, but a reader
            // that added one to the last position in an int would.
            t["position"] = double(std::numeric_limits<int>::max() - 11 + int(i));
            tracks[i] = t;
        }
        // Arrays and objects are taken out of JSON as copies, so the tracks go back into the
        // medium, the medium into the list and the list into the release, or the change would be
        // lost.
        medium["tracks"] = tracks;
        m[0] = medium;
        farOut["media"] = m;
    }
    struct Case {
        const char* name;
        QByteArray body;
        int releases;  // -1: not a reply
        const char* firstTrack;
    };
    // A 12-track medium without disc IDs is taken for its size, and one with 11 tracks is not. In
    // the row that is not UTF-8 the byte E9 has no continuation bytes after it. An unusable
    // release ID drops that release and leaves the reply valid.
    const Case cases[] = {
        {"track positions no disc has", mbDiscReply({farOut}).toUtf8(), 0, nullptr},
        {"medium by disc ID", mbDiscReply({twoDiscs}).toUtf8(), 1, "Live Song 1"},
        {"fuzzy by track count", fuzzy.toUtf8(), 1, "Song 1"},
        {"medium of another size",
         mbDiscReply({mbRelease(kRelA, "X", "Y", "", "", 11, "")}).toUtf8(), 0, nullptr},
        {"not JSON", "<html>busy</html>", -1, nullptr},
        {"not UTF-8", "{\"id\":\"x\",\"releases\":[{\"title\":\"\xe9t\xe9\"}]}", -1, nullptr},
        {"no releases list", "{\"error\":\"Not Found\"}", -1, nullptr},
        {"a release ID that is no MBID",
         mbDiscReply({mbRelease("../../x", "X", "Y", "", "", 12, kServiceDiscId)}).toUtf8(), 0,
         nullptr},
    };
    for (const Case& c : cases) {
        std::string why;
        const auto r = parseMusicBrainzDisc(c.body, ids, 12, &why);
        if (c.releases < 0) {
            EXPECT_FALSE(r) << c.name;
            EXPECT_FALSE(why.empty()) << c.name;
            continue;
        }
        ASSERT_TRUE(r) << c.name << ": " << why;
        ASSERT_EQ(int(r->size()), c.releases) << c.name;
        if (c.firstTrack) {
            EXPECT_EQ(r->front().tracks.front(), c.firstTrack) << c.name;
            EXPECT_EQ(r->front().trackCount(), 12) << c.name;
        }
    }
    const auto one = parseMusicBrainzDisc(mbDiscReply({twoDiscs}).toUtf8(), ids, 12, nullptr);
    EXPECT_EQ(one->front().album, "Live");
    EXPECT_EQ(one->front().artist, "Band & Friends");
    EXPECT_EQ(one->front().year, "1998");
    EXPECT_EQ(one->front().country, "GB");
}

// Replies start with a three-digit code: 200 has its one match on the same line, 210 and 211 a
// list that ends in a lone dot, and 202 is a miss. A miss is an empty list, while an error code, a
// list without its dot, a category with path parts and an empty body are refused.
TEST(Replies, GnudbReplies) {
    struct QueryCase {
        QByteArray body;
        int matches;  // -1: refused
    };
    const QueryCase queries[] = {
        {"200 rock a70de90c Band / Album\r\n", 1},
        {"211 Found inexact matches, list follows (until terminating `.')\r\n"
         "rock a70de90c Band / Album\r\nmisc a70de90d Other / Record\r\n.\r\n",
         2},
        {"210 Found exact matches, list follows (until terminating `.')\n"
         "jazz a70de90c A / B\n.\n",
         1},
        {"202 No match for disc ID a70de90c.\r\n", 0},
        {"211 list\r\nrock a70de90c unterminated\r\n", -1},
        {"211 list\r\n../x a70de90c bad category\r\n.\r\n", -1},
        {"403 Database entry is corrupt.\r\n", -1},
        {"500 Command syntax error.\r\n", -1},
        {"", -1},
    };
    for (const QueryCase& q : queries) {
        std::string why;
        const auto m = parseCddbQuery(q.body, &why);
        if (q.matches < 0) {
            EXPECT_FALSE(m) << q.body.toStdString();
        } else {
            ASSERT_TRUE(m && int(m->size()) == q.matches) << q.body.toStdString() << why;
        }
    }
    const CddbMatch match{"rock", "a70de90c", "Band / Album"};
    // The second DTITLE line goes on from the first with nothing put between them, so the space
    // after its '=' is part of the title. The whole is split at " / " into artist and album, and
    // the escaped tab in TTITLE0 becomes a space.
    const QByteArray entry =
        "210 rock a70de90c CD database entry follows (until terminating `.')\r\n"
        "# xmcd\r\n#\r\n# Track frame offsets:\r\n#\t150\r\n"
        "DISCID=a70de90c\r\nDTITLE=Bänd / A title long enough\r\nDTITLE= to span two lines\r\n"
        "DYEAR=1994\r\nDGENRE=Rock\r\nTTITLE0=First\\tpart\r\nTTITLE1=Second\r\nEXTD=\r\n"
        "EXTT0=\r\nEXTT1=\r\nPLAYORDER=\r\n.\r\n";
    std::string why;
    const auto rel = parseCddbRead(entry, match, 2, &why);
    ASSERT_TRUE(rel) << why;
    EXPECT_EQ(rel->artist, "Bänd");
    EXPECT_EQ(rel->album, "A title long enough to span two lines");
    EXPECT_EQ(rel->year, "1994");
    EXPECT_EQ(rel->tracks, (std::vector<std::string>{"First part", "Second"}));
    EXPECT_EQ(rel->id, "rock/a70de90c");
    // Another number of tracks, no end, a wrong encoding.
    EXPECT_FALSE(parseCddbRead(entry, match, 3, &why));
    // Cuts off the last three bytes, the dot and its CR LF. Without that end the entry may have
    // been cut on the way, so it is refused even though its titles are all there.
    EXPECT_FALSE(parseCddbRead(entry.left(entry.size() - 3), match, 2, &why));
    QByteArray latin = entry;
    latin.replace("Bänd", "B\xe4nd");
    EXPECT_FALSE(parseCddbRead(latin, match, 2, &why));
    EXPECT_NE(why.find("UTF-8"), std::string::npos);
}

Release release(const std::string& id, int tracks) {
    Release r;
    r.source = "musicbrainz";
    r.id = id;
    r.album = "Album";
    r.artist = "Artist";
    r.tracks.assign(size_t(tracks), "t");
    return r;
}

// The blocks share one directory and run in order, and later ones build on files that earlier ones
// left. Most make new LookupCache objects, so what these find has to come from the files.
TEST(LookupCache, KeepsWhatWasFoundBoundedInSize) {
    app();
    QTemporaryDir tmp;
    const fs::path dir = tmp.path().toStdString();
    const DiscIds ids = serviceIds();
    {
        LookupCache cache(dir);
        EXPECT_FALSE(cache.find(ids));
        ASSERT_TRUE(cache.store(ids, {release(kRelA, 12)}));
        const auto found = cache.find(ids);
        ASSERT_TRUE(found);
        EXPECT_EQ(*found, std::vector<Release>{release(kRelA, 12)});
        // A recent miss is a miss; an old one is asked again.
        const DiscIds other = *computeDiscIds(kLibraryExample);
        // An empty list is stored for a known miss. find() then gives a value that is empty,
        // unlike no value at all, which means the services have to be asked.
        ASSERT_TRUE(cache.store(other, {}));
        EXPECT_TRUE(cache.find(other) && cache.find(other)->empty());
        // The third limit is the greatest age of a miss. At -1 even the miss stored a moment ago
        // is too old.
        LookupCache expired(dir, CacheLimits{1u << 20, 1u << 20, -1});
        EXPECT_FALSE(expired.find(other));
    }
    {
        // A damaged miss whose time no clock can give is asked again.
        const DiscIds other = *computeDiscIds(kLibraryExample);
        // 9.3e18 is just over 9223372036854775807, the largest signed 64-bit integer, and the
        // other two lie far outside that range on either side, so a plain conversion to such an
        // integer has no valid result.
        for (const char* time : {"1e300", "-1e300", "9.3e18"}) {
            // Writes the file under the name the cache itself uses. The stream is a temporary that
            // closes at the end of this statement, so the text is in the file before find() reads
            // it.
            std::ofstream(dir / ("disc-" + other.musicBrainz + ".json"))
                << "{\"discid\":\"" << other.musicBrainz << "\",\"toc\":\"" << other.tocQuery
                << "\",\"time\":" << time << ",\"releases\":[]}";
            EXPECT_FALSE(LookupCache(dir).find(other)) << time;
        }
        // Puts a valid entry back, as the next block copies this file.
        ASSERT_TRUE(LookupCache(dir).store(other, {}));
    }
    {
        // An entry of another disc copied under this disc's name does not count.
        const DiscIds other = *computeDiscIds(kLibraryExample);
        // The first block stored an entry for ids, so the copy has to overwrite it. Its content
        // still names the other disc, and find() must go by that and not by the file name.
        fs::copy_file(dir / ("disc-" + other.musicBrainz + ".json"),
                      dir / ("disc-" + ids.musicBrainz + ".json"),
                      fs::copy_options::overwrite_existing);
        EXPECT_FALSE(LookupCache(dir).find(ids));
    }
    {
        // Over the bound the oldest entries go; the newest always stays.
        LookupCache small(dir, CacheLimits{1500, 1u << 20, 7});
        Toc t = kServiceExample;
        std::vector<DiscIds> stored;
        for (int i = 0; i < 10; ++i) {
            // 75 frames are one second, so the lead-outs are 267332, 267407 and so on up to
            // 268007, and each of the ten discs gets an ID and a file of its own.
            t.leadOut += 75;
            stored.push_back(*computeDiscIds(t));
            ASSERT_TRUE(small.store(stored.back(), {release(kRelA, 12)}));
        }
        uint64_t total = 0;
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().extension() == ".json")
                total += e.file_size();
        EXPECT_LE(total, 1500u);
        EXPECT_TRUE(small.find(stored.back()));
        EXPECT_FALSE(small.find(stored.front()));
    }
    LookupCache cache(dir);
    EXPECT_TRUE(cache.coverPath("../../etc/x").empty());
    QImage img(4, 4, QImage::Format_RGB32);
    img.fill(Qt::red);
    ASSERT_TRUE(cache.storeCover(kRelA, img));
    EXPECT_EQ(cache.coverPath(kRelA), dir / "covers" / (std::string(kRelA) + ".png"));
    EXPECT_TRUE(cache.hasCover(kRelA));
}

// The client against the fake server.
struct LookupRun {
    LookupOutcome outcome;
    std::vector<std::string> notes;
    bool done = false;
    int ticks = 0;  // a 50 ms timer of the same event loop, to see it is never blocked
};

// The variable lists addresses by position: MusicBrainz, gnudb, cover art. All point to the one
// fake server, which has a different path for each. The first is added whatever the second
// argument says, and "caa" needs "gnudb" with it, or its address would stand in gnudb's place.
LookupConfig configFor(const fake::Services& s, const QString& what = "mb,gnudb,caa") {
    LookupConfig c;
    std::string value = s.base().toStdString();
    if (what.contains("gnudb"))
        value += "," + s.base().toStdString();
    if (what.contains("caa"))
        value += "," + s.base().toStdString();
    std::string why;
    auto applied = applyLookupVariable(value, c, &why);
    EXPECT_TRUE(applied) << why;
    return applied ? *applied : c;
}

// Starts a lookup and runs the event loop until its callback has come, for 30 seconds at most. The
// notes vector is the one the caller's TitleLookup writes to. It is copied into the result and
// emptied, so a second run on the same lookup starts with none.
LookupRun runLookup(TitleLookup& lookup, const Toc& toc, std::vector<std::string>& notes) {
    LookupRun run;
    // This timer fires only while the event loop is running, so a lookup that blocked the thread
    // would leave ticks near 0.
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++run.ticks; });
    tick.start(50);
    lookup.lookup(toc, [&](const LookupOutcome& o) {
        run.outcome = o;
        run.done = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return run.done; }, 30000));
    run.notes = notes;
    notes.clear();
    return run;
}

const QString kDiscPath = QString("/ws/2/discid/") + kServiceDiscId;
const QString kCddb = "/~cddb/cddb.cgi";

// Gives twelve titles, as many as kServiceExample has tracks, since an entry with another count is
// refused. Keys count from 0 and names from 1: for the album "Album" the first line is
// TTITLE0=Album track 1.
QString cddbRead(const QString& artist, const QString& album) {
    QString e =
        "210 rock a70de90c CD database entry follows (until terminating `.')\r\n# xmcd\r\n"
        "DISCID=a70de90c\r\nDTITLE=" +
        artist + " / " + album + "\r\nDYEAR=1994\r\n";
    for (int i = 0; i < 12; ++i)
        e += QString("TTITLE%1=%2 track %3\r\n").arg(i).arg(album).arg(i + 1);
    return e + ".\r\n";
}

// Takes each case through a server, a cache and a client of its own, checks the outcome, the notes
// and the requests seen, then looks the disc up again to see what was cached. MusicBrainz is asked
// first, and gnudb when that gives no release.
TEST(TitleLookup, AnswersAndFailuresOfTheServices) {
    app();
    const QString one =
        mbDiscReply({mbRelease(kRelA, "Album", "Band", "1998", "GB", 12, kServiceDiscId)});
    const QString two = mbDiscReply(
        {mbRelease(kRelA, "Album", "Band", "1998", "GB", 12, kServiceDiscId),
         mbRelease(kRelB, "Album (Remaster)", "Band", "2010", "US", 12, kServiceDiscId)});
    const QString cddbText = "text/plain; charset=UTF-8";
    struct Case {
        const char* name;
        QJsonArray routes;
        int releases;
        const char* source;  // of the first release
        const char* note;    // part of the one note; null: no note
        int requests;        // requests the fake saw
        int timeoutMs = 5000;
    };
    const QJsonObject plain{{"headers", QJsonObject{{"Content-Type", cddbText}}}};
    // A case with no route for kDiscPath is a MusicBrainz miss, after which gnudb is asked and no
    // note is due. The counts follow: one MusicBrainz request, one query and two reads make 4, and
    // a 503 with its retry makes 2. Of the huge replies, the first repeats its body 3 << 20 =
    // 3145728 times, and the second announces 1 << 30 = 1073741824 bytes for a short body.
    const Case cases[] = {
        {"one match",
         {fake::route(kDiscPath, {fake::response(200, one)})},
         1,
         "musicbrainz",
         nullptr,
         1},
        {"several matches",
         {fake::route(kDiscPath, {fake::response(200, two)})},
         2,
         "musicbrainz",
         nullptr,
         1},
        {"MusicBrainz miss, gnudb hit",
         {fake::route(kCddb,
                      {fake::response(200,
                                      "211 Found inexact matches, list follows (until "
                                      "terminating `.')\r\nrock a70de90c Band / Album\r\n"
                                      "misc a70de90c Band / Other\r\n.\r\n",
                                      plain)},
                      "cddb query"),
          fake::route(kCddb, {fake::response(200, cddbRead("Band", "Album"), plain)},
                      "cddb read rock"),
          fake::route(kCddb, {fake::response(200, cddbRead("Band", "Other"), plain)},
                      "cddb read misc")},
         2,
         "gnudb",
         nullptr,
         4},
        {"miss everywhere",
         {fake::route(kCddb, {fake::response(200, "202 No match for disc ID a70de90c.\r\n", plain)},
                      "cddb query")},
         0,
         nullptr,
         nullptr,
         2},
        {"503 then success",
         {fake::route(kDiscPath,
                      {fake::response(503, "{\"error\":\"busy\"}",
                                      QJsonObject{{"headers", QJsonObject{{"Retry-After", "1"}}}}),
                       fake::response(200, one)})},
         1,
         "musicbrainz",
         nullptr,
         2},
        {"slow server",
         {fake::route(kDiscPath, {fake::response(200, one, QJsonObject{{"delay", 3}})}),
          fake::route(kCddb, {fake::response(200, "", QJsonObject{{"delay", 3}})}, "cddb query")},
         0,
         nullptr,
         "no answer within",
         2,
         400},
        {"malformed reply",
         {fake::route(kDiscPath, {fake::response(200, "{\"releases\": [ {\"id\": ")}),
          fake::route(kCddb, {fake::response(200, "garbage\r\n", plain)}, "cddb query")},
         0,
         nullptr,
         "not a JSON object",
         2},
        {"huge reply",
         {fake::route(kDiscPath, {fake::response(200, "[", QJsonObject{{"repeat", 3 << 20}})}),
          fake::route(kCddb,
                      {fake::response(
                          200, "202 x\r\n",
                          QJsonObject{{"content_length", 1 << 30}, {"headers", plain["headers"]}})},
                      "cddb query")},
         0,
         nullptr,
         "too large",
         2},
        {"wrong encoding",
         {fake::route(kDiscPath,
                      {QJsonObject{{"status", 200},
                                   {"body_latin1", QString(one).replace("Album", "Alb\u00e9m")}}}),
          fake::route(kCddb,
                      {QJsonObject{{"status", 200},
                                   {"headers", QJsonObject{{"Content-Type",
                                                            "text/plain; charset=ISO-8859-1"}}},
                                   {"body", "202 x\r\n"}}},
                      "cddb query")},
         0,
         nullptr,
         "not UTF-8",
         2},
        {"server error",
         {fake::route(kDiscPath, {fake::response(500, "{}")}),
          fake::route(kCddb, {fake::response(500, "")}, "cddb query")},
         0,
         nullptr,
         "server answered 500",
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake::Services services(c.routes);
        ASSERT_GT(services.port(), 0);
        QTemporaryDir tmp;
        // Each case has a fresh cache; a shared one would answer the same disc without a request
        // once a case had stored it.
        LookupCache cache(tmp.path().toStdString());
        LookupConfig config = configFor(services);
        config.timeoutMs = c.timeoutMs;
        std::vector<std::string> notes;
        // The callback holds notes by reference, so notes is declared first and outlives the
        // lookup.
        TitleLookup lookup(config, cache, [&](const std::string& n) { notes.push_back(n); });
        const LookupRun run = runLookup(lookup, kServiceExample, notes);
        ASSERT_EQ(int(run.outcome.releases.size()), c.releases);
        if (c.source) {
            EXPECT_EQ(run.outcome.releases.front().source, c.source);
        }
        if (c.note) {
            // One lookup gives one note, even where both services fail. The size is asserted
            // because front() below needs an element.
            ASSERT_EQ(run.notes.size(), 1u);
            EXPECT_NE(run.notes.front().find(c.note), std::string::npos) << run.notes.front();
        } else {
            // The streamed text is evaluated only when the check fails, and then there is a first
            // note to show.
            EXPECT_TRUE(run.notes.empty()) << run.notes.front();
        }
        // The network side goes once nothing is due.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !lookup.connected(); }, 5000));
        if (c.timeoutMs < 5000) {
            // In 400 ms a 50 ms timer can fire about eight times, so asking for three leaves slack
            // for a busy machine.
            EXPECT_GE(run.ticks, 3);  // the loop ran on while the server kept silent
        }
        const auto seen = services.requests();
        EXPECT_EQ(int(seen.size()), c.requests);
        // Every request names the program; requests to one service are at
        // least a second apart; MusicBrainz is asked by ID with the table of
        // contents, gnudb with hello and proto=6.
        for (size_t i = 0; i < seen.size(); ++i) {
            EXPECT_TRUE(seen[i].userAgent.startsWith("Plinkwell/1.0 ( "))
                << seen[i].userAgent.toStdString();
            if (seen[i].path == kDiscPath) {
                EXPECT_TRUE(seen[i].query.contains("inc=artists+recordings+release-groups"));
                EXPECT_TRUE(seen[i].query.contains("toc=1+12+267257+150+22767"));
            } else {
                EXPECT_TRUE(seen[i].query.contains("hello=") && seen[i].query.contains("proto=6"))
                    << seen[i].query.toStdString();
            }
            // In this test each service has one path, so equal neighbours are two requests to the
            // same service. 0.95 leaves a little room below the full second.
            if (i > 0 && seen[i].path == seen[i - 1].path) {
                EXPECT_GE(seen[i].t - seen[i - 1].t, 0.95) << i;
            }
        }
        // What was found, and a clean miss, come from the cache the next
        // time; a failure is asked again.
        const bool cached = !run.outcome.failed;
        // Uses the same client, cache and server. A failing case fails again and has an empty list
        // both times, so the releases must be equal whether or not they came from the cache.
        const LookupRun again = runLookup(lookup, kServiceExample, notes);
        EXPECT_EQ(again.outcome.fromCache, cached);
        EXPECT_EQ(again.outcome.releases, run.outcome.releases);
        if (cached) {
            EXPECT_EQ(services.requests().size(), seen.size());
        }
    }
}

TEST(TitleLookup, NoServerAndLookupOffAskNothing) {
    app();
    int port = 0;
    {
        // Started and stopped just to get the number of a port that its server has left, so that
        // the client finds nobody to answer there.
        fake::Services gone({});
        port = gone.port();
    }
    QTemporaryDir tmp;
    LookupCache cache(tmp.path().toStdString());
    const std::string closed = "http://127.0.0.1:" + std::to_string(port);
    // Two addresses set MusicBrainz and gnudb and leave the cover art service out.
    auto config = applyLookupVariable(closed + "," + closed, LookupConfig{}, nullptr);
    ASSERT_TRUE(config);
    std::vector<std::string> notes;
    TitleLookup lookup(*config, cache, [&](const std::string& n) { notes.push_back(n); });
    const LookupRun run = runLookup(lookup, kServiceExample, notes);
    EXPECT_TRUE(run.outcome.releases.empty());
    ASSERT_EQ(run.notes.size(), 1u);
    EXPECT_NE(run.notes.front().find("MusicBrainz: "), std::string::npos);
    EXPECT_NE(run.notes.front().find("gnudb: "), std::string::npos);

    // The variable: off, one to three addresses (the rest not asked), nothing else.
    struct Case {
        const char* value;
        bool valid, enabled;
        int services;
    };
    // The value "off" clears enabled but keeps the three default addresses, hence 3. A trailing
    // comma makes an empty last address, which refuses the whole value, as do a scheme such as ftp
    // and an address with a user name in it. The last number is not read for a refused value.
    const Case cases[] = {
        {"off", true, false, 3},
        {"http://127.0.0.1:9", true, true, 1},
        {"http://127.0.0.1:9,https://h:1/x,http://h", true, true, 3},
        {"ftp://h", false, false, 0},
        {"http://127.0.0.1:9,", false, false, 0},
        {"a,b,c,d", false, false, 0},
        {"", false, false, 0},
        {"http://user:pw@h", false, false, 0},
    };
    for (const Case& c : cases) {
        std::string why;
        const auto applied = applyLookupVariable(c.value, LookupConfig{}, &why);
        ASSERT_EQ(bool(applied), c.valid) << c.value;
        if (!applied) {
            EXPECT_FALSE(why.empty());
            continue;
        }
        EXPECT_EQ(applied->enabled, c.enabled) << c.value;
        // One address must leave the other two empty, even though the default config has all
        // three.
        EXPECT_EQ(int(!applied->musicBrainz.isEmpty()) + int(!applied->gnudb.isEmpty()) +
                      int(!applied->coverArt.isEmpty()),
                  c.services)
            << c.value;
    }
}

// The path fetchCover hands back (empty: no cover), once it has.
std::string fetchedCover(TitleLookup& lookup, const Release& r) {
    // A start value that is no answer is needed here, since an empty path is one.
    std::string path = "unset";
    lookup.fetchCover(r, [&](const std::string& p) { path = p; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return path != "unset"; }, 20000));
    return path;
}

// One release answers with a redirect to the image, which the client has to follow within the one
// fetch. The other sends a body that is no image under an image type, so the type alone must not
// decide.
TEST(TitleLookup, FrontCoverThroughTheRedirect) {
    app();
    const QString image = QString("/images/%1-250.png").arg(kRelA);
    fake::Services services(
        {fake::route(
             QString("/release/%1/front-250").arg(kRelA),
             {QJsonObject{
                 {"status", 307}, {"headers", QJsonObject{{"Location", image}}}, {"body", ""}}}),
         fake::route(image, {QJsonObject{{"status", 200},
                                         {"headers", QJsonObject{{"Content-Type", "image/png"}}},
                                         {"png", QJsonArray{250, 250}}}}),
         fake::route(QString("/release/%1/front-250").arg(kRelB),
                     {QJsonObject{{"status", 200},
                                  {"headers", QJsonObject{{"Content-Type", "image/jpeg"}}},
                                  {"body", "not an image"}}})});
    QTemporaryDir tmp;
    LookupCache cache(tmp.path().toStdString());
    std::vector<std::string> notes;
    TitleLookup lookup(configFor(services), cache,
                       [&](const std::string& n) { notes.push_back(n); });
    struct Case {
        Release release;
        bool cover;
    };
    Release noFront = release(kRelA, 12);
    noFront.frontCover = false;
    // The failing release goes first, so the single note checked after the loop also shows that a
    // later good fetch adds none.
    const Case cases[] = {{release(kRelB, 12), false}, {release(kRelA, 12), true}};
    for (const Case& c : cases) {
        const std::string path = fetchedCover(lookup, c.release);
        EXPECT_EQ(!path.empty(), c.cover) << c.release.id;
        if (c.cover) {
            QImage img(QString::fromStdString(path));
            EXPECT_EQ(img.size(), QSize(250, 250));
            EXPECT_TRUE(path.find("/covers/") != std::string::npos);
        }
    }
    ASSERT_EQ(notes.size(), 1u);  // the one that was no image
    // A second time from the cache, without a request.
    const size_t before = services.requests().size();
    // Starts empty, unlike in fetchedCover(), because a cover is expected here and an empty path
    // must let the wait run out.
    std::string path;
    lookup.fetchCover(release(kRelA, 12), [&](const std::string& p) { path = p; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !path.empty(); }, 5000));
    EXPECT_EQ(services.requests().size(), before);
}

TEST(TitleLookup, ACoverCutShortIsNotKept) {
    app();
    // A photo as the archive serves it, of which the connection carries only
    // the first half before it ends.
    QImage photo(250, 250, QImage::Format_RGB32);
    // Red and green follow x and y, which stay below 250, and blue is the low byte of their
    // product: at x = 20, y = 30 it is 600 & 255 = 88. The picture so has detail down to its last
    // row.
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x)
            photo.setPixel(x, y, qRgb(x, y, (x * y) & 0xFF));
    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(photo.save(&buffer, "JPEG", 90));
    }
    const QByteArray half = jpeg.left(jpeg.size() / 2);
    // The first reply announces the full length and sends half of it, so the client can tell that
    // it was cut. A JPEG decoder may still draw the rows it got, so decoding alone might not show
    // the loss.
    fake::Services services(
        {fake::route(QString("/release/%1/front-250").arg(kRelA),
                     {QJsonObject{{"status", 200},
                                  {"headers", QJsonObject{{"Content-Type", "image/jpeg"}}},
                                  {"body_hex", QString::fromLatin1(half.toHex())},
                                  {"content_length", int(jpeg.size())},
                                  {"close", true}}}),
         // A reply that names no length ends with its connection, and is whole.
         fake::route(QString("/release/%1/front-250").arg(kRelB),
                     {QJsonObject{{"status", 200},
                                  {"headers", QJsonObject{{"Content-Type", "image/jpeg"}}},
                                  {"body_hex", QString::fromLatin1(jpeg.toHex())},
                                  {"content_length", -1},
                                  {"close", true}}})});
    ASSERT_GT(services.port(), 0);
    QTemporaryDir tmp;
    LookupCache cache(tmp.path().toStdString());
    std::vector<std::string> notes;
    TitleLookup lookup(configFor(services), cache,
                       [&](const std::string& n) { notes.push_back(n); });
    EXPECT_EQ(fetchedCover(lookup, release(kRelA, 12)), "");
    EXPECT_FALSE(cache.hasCover(kRelA));
    // The cut cover gives this one note, and the count is still 1 after the whole cover below.
    EXPECT_EQ(notes.size(), 1u);
    const std::string path = fetchedCover(lookup, release(kRelB, 12));
    EXPECT_EQ(path, cache.coverPath(kRelB).string());
    EXPECT_EQ(QImage(QString::fromStdString(path)).size(), QSize(250, 250));
    EXPECT_EQ(notes.size(), 1u);
}

TEST(TitleLookup, ACoverDrawnFromLocalFilesIsNotKept) {
    app();
    // A picture of the user's own, and a cover that is a drawing which
    // pulls it in by its path.
    QTemporaryDir own;
    const QString picture = own.path() + "/own.png";
    QImage green(50, 50, QImage::Format_RGB32);
    green.fill(Qt::green);
    // Asserted because without this file the drawing would have nothing to pull in and the test
    // would prove nothing.
    ASSERT_TRUE(green.save(picture, "PNG"));
    const QString drawing =
        "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
        "width='250' height='250'><image x='0' y='0' width='250' height='250' xlink:href='" +
        picture + "'/></svg>";
    fake::Services services(
        {fake::route(QString("/release/%1/front-250").arg(kRelA),
                     {QJsonObject{{"status", 200},
                                  {"headers", QJsonObject{{"Content-Type", "image/svg+xml"}}},
                                  {"body", drawing}}})});
    ASSERT_GT(services.port(), 0);
    QTemporaryDir tmp;
    LookupCache cache(tmp.path().toStdString());
    std::vector<std::string> notes;
    TitleLookup lookup(configFor(services), cache,
                       [&](const std::string& n) { notes.push_back(n); });
    // The drawing counts as a failed cover: an empty path, no file in the cache and one note. So
    // nothing of the local picture ends up among the covers.
    EXPECT_EQ(fetchedCover(lookup, release(kRelA, 12)), "");
    EXPECT_FALSE(cache.hasCover(kRelA));
    EXPECT_EQ(notes.size(), 1u);
}

}  // namespace
