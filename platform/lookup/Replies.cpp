/*
 * Turns the raw replies of MusicBrainz and gnudb into Release values for one disc. Each parser
 * checks that the bytes are UTF-8 before it decodes them, then the shape of the reply, and gives
 * nothing plus a reason when that is wrong. An empty list is a valid answer and means that the
 * service knows no match. For gnudb the work takes two steps: the query reply yields matches, and
 * the reply to reading one match yields its release. Titles pass through one cleaning step, and a
 * release is kept only when its tracks agree with the disc's track count.
 */
#include "platform/lookup/Replies.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <map>

namespace platform::lookup {

namespace {

// At most this many releases are offered for one disc.
constexpr size_t kMaxReleases = 25;

// Returns nullopt so that a parser can set the reason and leave in one statement; why may be null
// when the caller wants no reason.
std::nullopt_t fail(std::string* why, const std::string& text) {
    if (why)
        *why = text;
    return std::nullopt;
}

// A title as the player may show and store it: one line, no control
// characters, bounded in length.
std::string cleanTitle(const QString& text) {
    QString out;
    out.reserve(std::min<qsizetype>(text.size(), kMaxTitleChars));
    for (QChar c : text) {
        // The bound counts UTF-16 units. A low surrogate may still follow at the bound, so a
        // character made of two units is not cut in half.
        if (out.size() >= kMaxTitleChars && !c.isLowSurrogate())
            break;
        // Line breaks and tabs become spaces here, and simplified() below then folds runs of
        // spaces into one and trims the ends.
        if (c.category() == QChar::Other_Control)
            out.append(QLatin1Char(' '));
        else
            out.append(c);
    }
    return out.simplified().toStdString();
}

// Joins the credited names with the phrases between them: "A" with the joinphrase " & " followed
// by "B" gives "A & B". Only the finished text is cleaned, since cleaning each part would strip
// the spaces around the phrase.
std::string artistCredit(const QJsonValue& credit) {
    QString out;
    for (const QJsonValue& part : credit.toArray()) {
        const QJsonObject o = part.toObject();
        QString name = o.value("name").toString();
        if (name.isEmpty())
            name = o.value("artist").toObject().value("name").toString();
        out += name + o.value("joinphrase").toString();
    }
    return cleanTitle(out);
}

std::string yearOf(const QString& date) {
    if (date.size() >= 4) {
        bool ok = false;
        // "1999-05-01" gives "1999"; a shorter text, or one whose first four characters are not a
        // number, gives an empty year.
        date.left(4).toInt(&ok);
        if (ok)
            return date.left(4).toStdString();
    }
    return {};
}

// The medium of release that is this disc: the one that lists the disc ID,
// else the first with the disc's number of tracks.
std::optional<QJsonObject> mediumOf(const QJsonObject& release, const DiscIds& ids,
                                    int trackCount) {
    const QJsonArray media = release.value("media").toArray();
    const QString discId = QString::fromStdString(ids.musicBrainz);
    // All media are searched for the disc ID before any is taken by track count, so an earlier
    // medium of equal length cannot win over the exact one.
    for (const QJsonValue& m : media) {
        for (const QJsonValue& d : m.toObject().value("discs").toArray()) {
            if (d.toObject().value("id").toString() == discId)
                return m.toObject();
        }
    }
    for (const QJsonValue& m : media) {
        const QJsonObject o = m.toObject();
        if (o.value("tracks").toArray().size() == trackCount)
            return o;
    }
    return std::nullopt;
}

}  // namespace

// Checks the whole body strictly, refusing stray or cut sequences, overlong forms, surrogates and
// values above 0x10FFFF. QString::fromUtf8 would put replacement characters in their place without
// reporting an error.
bool isUtf8(const QByteArray& bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int len = 0;
        uint32_t cp = 0;
        // 0xC0 and 0xC1 are left out because they could only begin an overlong form of an ASCII
        // character.
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the body is refused before its missing bytes are read.
        if (i + len > n)
            return false;
        for (int k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
            // Each continuation byte adds six bits: E2 82 AC starts at 0x02, becomes 0x82 and ends
            // as 0x20AC.
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // The lead byte alone does not settle the range: E0 80 80 decodes to 0, ED A0 80 to the
        // surrogate 0xD800 and F4 90 80 80 to 0x110000, and all three are refused here.
        if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

// A reply of the wrong shape fails as a whole, but a single release that does not fit is skipped
// and the others are kept. The result may therefore be empty although the service listed releases.
std::optional<std::vector<Release>> parseMusicBrainzDisc(const QByteArray& body, const DiscIds& ids,
                                                         int trackCount, std::string* why) {
    if (!isUtf8(body))
        return fail(why, "the MusicBrainz reply is not UTF-8");
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return fail(why, "the MusicBrainz reply is not a JSON object");
    const QJsonObject root = doc.object();
    if (!root.value("releases").isArray()) {
        // A disc ID known only as a CD stub has no releases to offer.
        if (root.contains("releases") || !root.contains("id"))
            return fail(why, "the MusicBrainz reply has no list of releases");
        return std::vector<Release>{};
    }
    std::vector<Release> out;
    for (const QJsonValue& v : root.value("releases").toArray()) {
        // Counts the releases kept, not those read, so skipped ones do not use up the limit.
        if (out.size() >= kMaxReleases)
            break;
        const QJsonObject r = v.toObject();
        const std::string id = r.value("id").toString().toStdString();
        if (!isMusicBrainzUuid(id))
            continue;
        const auto medium = mediumOf(r, ids, trackCount);
        if (!medium)
            continue;
        Release rel;
        rel.source = "musicbrainz";
        rel.id = id;
        rel.album = cleanTitle(r.value("title").toString());
        rel.artist = artistCredit(r.value("artist-credit"));
        rel.year = yearOf(r.value("date").toString());
        const QString country = r.value("country").toString();
        if (country.size() == 2 && country.at(0).isLetter() && country.at(1).isLetter())
            rel.country = country.toStdString();
        // Without a "front" value the default of true stands, so a cover may still be asked for.
        const QJsonValue caa = r.value("cover-art-archive");
        if (caa.isObject() && caa.toObject().contains("front"))
            rel.frontCover = caa.toObject().value("front").toBool();
        // Tracks in their order on the medium.
        std::map<int, std::string> byPosition;
        int next = 1;
        bool numbered = true;  // every position is one a disc's track can have
        for (const QJsonValue& t : medium->value("tracks").toArray()) {
            const QJsonObject o = t.toObject();
            // A track without a whole-number position takes the one after the track before it,
            // starting at 1.
            int pos = o.value("position").toInt(next);
            if (pos < 0 || pos > 99) {
                numbered = false;
                break;
            }
            QString title = o.value("title").toString();
            if (title.isEmpty())
                title = o.value("recording").toObject().value("title").toString();
            byPosition[pos] = cleanTitle(title);
            next = pos + 1;
        }
        // Two tracks at one position share a map slot, so a duplicate leaves the map too small and
        // the release is dropped.
        if (!numbered || static_cast<int>(byPosition.size()) != trackCount)
            continue;
        // The first position need not be 1, but the rest must follow without a gap. For three
        // tracks at 1, 2 and 4 the loop stops at 4 with two titles, and the count below drops the
        // release.
        int expect = byPosition.begin()->first;
        for (auto& [pos, title] : byPosition) {
            if (pos != expect++)
                break;
            rel.tracks.push_back(title);
        }
        if (rel.trackCount() != trackCount)
            continue;
        out.push_back(std::move(rel));
    }
    return out;
}

namespace {

// The lines of a CDDB reply: UTF-8 (proto 6), CR LF or LF.
std::optional<QList<QByteArray>> cddbLines(const QByteArray& body, std::string* why) {
    if (!isUtf8(body)) {
        fail(why, "the gnudb reply is not UTF-8");
        return std::nullopt;
    }
    QList<QByteArray> lines = body.split('\n');
    for (QByteArray& l : lines) {
        if (l.endsWith('\r'))
            l.chop(1);
    }
    // Later code relies on the first line having at least the three characters of a status code.
    if (lines.isEmpty() || lines.front().size() < 3) {
        fail(why, "the gnudb reply is empty");
        return std::nullopt;
    }
    return lines;
}

// Reads "200 rock ..." as 200. "2000" gives -1, because a space or the end of the line must follow
// the three digits. The line must hold at least three characters, which cddbLines ensures for the
// first one.
int statusCode(const QByteArray& line) {
    bool ok = false;
    const int code = line.left(3).toInt(&ok);
    return ok && (line.size() == 3 || line.at(3) == ' ') ? code : -1;
}

std::optional<CddbMatch> matchOf(const QByteArray& text) {
    const QList<QByteArray> parts = text.split(' ');
    if (parts.size() < 2)
        return std::nullopt;
    CddbMatch m;
    m.category = parts[0].toStdString();
    m.discId = parts[1].toStdString();
    // The text is cut from the original line, not from the parts, so its own spaces survive. With
    // "rock" and an eight-character disc ID it starts at 4 + 8 + 2 = 14.
    m.text = cleanTitle(QString::fromUtf8(text.mid(parts[0].size() + parts[1].size() + 2)));
    if (!isCddbCategory(m.category) || !isFreedbDiscId(m.discId))
        return std::nullopt;
    return m;
}

// Undoes the escapes for line break, tab and backslash; any other escaped character stands for
// itself, and a lone backslash at the end is kept. Working on bytes is sound because a backslash
// byte never occurs inside a longer UTF-8 sequence.
QString unescapeCddb(const QByteArray& value) {
    QByteArray out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            const char n = value[++i];
            out.append(n == 'n' ? '\n' : n == 't' ? '\t' : n);
        } else {
            out.append(value[i]);
        }
    }
    return QString::fromUtf8(out);
}

}  // namespace

bool isCddbCategory(const std::string& category) {
    if (category.empty() || category.size() > 20)
        return false;
    for (char c : category) {
        if (c < 'a' || c > 'z')
            return false;
    }
    return true;
}

std::optional<std::vector<CddbMatch>> parseCddbQuery(const QByteArray& body, std::string* why) {
    auto lines = cddbLines(body, why);
    if (!lines)
        return std::nullopt;
    const int code = statusCode(lines->front());
    // Code 202 means no match, which is an answer and not a failure.
    if (code == 202)
        return std::vector<CddbMatch>{};
    if (code == 200) {
        // A single match stands on the status line itself, after the code and its space.
        auto m = matchOf(lines->front().mid(4));
        if (!m)
            return fail(why, "the gnudb match line is not one");
        return std::vector<CddbMatch>{*m};
    }
    // Here the matches follow one per line up to a lone dot. Reaching the end without the dot
    // means a cut reply, so the whole list is refused.
    if (code == 210 || code == 211) {
        std::vector<CddbMatch> out;
        for (qsizetype i = 1; i < lines->size(); ++i) {
            const QByteArray& l = lines->at(i);
            if (l == ".")
                return out;
            auto m = matchOf(l);
            if (!m)
                return fail(why, "a gnudb match line is not one");
            // Matches beyond the limit are dropped but still checked, and the loop goes on to look
            // for the closing dot.
            if (out.size() < kMaxReleases)
                out.push_back(*m);
        }
        return fail(why, "the gnudb list of matches does not end");
    }
    return fail(why, "gnudb answered " + lines->front().left(80).toStdString());
}

std::optional<Release> parseCddbRead(const QByteArray& body, const CddbMatch& match, int trackCount,
                                     std::string* why) {
    auto lines = cddbLines(body, why);
    if (!lines)
        return std::nullopt;
    if (statusCode(lines->front()) != 210)
        return fail(why, "gnudb answered " + lines->front().left(80).toStdString());
    std::map<QByteArray, QByteArray> values;  // a key spread over lines is joined
    bool ended = false;
    for (qsizetype i = 1; i < lines->size(); ++i) {
        const QByteArray& l = lines->at(i);
        if (l == ".") {
            ended = true;
            break;
        }
        if (l.startsWith('#') || l.isEmpty())
            continue;
        const qsizetype eq = l.indexOf('=');
        if (eq <= 0)
            return fail(why, "a gnudb entry line is not KEY=value");
        // Long values come as repeated keys: "TTITLE0=Long " and "TTITLE0=name" become "Long
        // name". Joining comes before unescaping, so an escape split over two lines is whole
        // again.
        values[l.left(eq)] += l.mid(eq + 1);
    }
    if (!ended)
        return fail(why, "the gnudb entry does not end");
    Release rel;
    rel.source = "gnudb";
    rel.id = match.category + "/" + match.discId;
    const QString dtitle = unescapeCddb(values["DTITLE"]);
    // Only the first separator splits, so "A / B / C" gives the artist "A" and the album "B / C".
    // Without one, the whole text serves as both.
    const qsizetype sep = dtitle.indexOf(QStringLiteral(" / "));
    if (sep >= 0) {
        rel.artist = cleanTitle(dtitle.left(sep));
        rel.album = cleanTitle(dtitle.mid(sep + 3));
    } else {
        rel.artist = rel.album = cleanTitle(dtitle);
    }
    rel.year = yearOf(unescapeCddb(values["DYEAR"]).trimmed());
    // The ID of a gnudb release is no MusicBrainz release ID, which a cover is filed under.
    rel.frontCover = false;
    // Title numbers start at 0, so 12 tracks allow TTITLE0 to TTITLE11. This pass refuses an entry
    // with more titles, which the loop below would otherwise cut short without notice; that loop
    // refuses one with a title missing.
    for (const auto& [key, value] : values) {
        if (!key.startsWith("TTITLE"))
            continue;
        bool ok = false;
        const int n = key.mid(6).toInt(&ok);
        if (!ok || n < 0 || n >= trackCount)
            return fail(why, "the gnudb entry has another number of tracks");
    }
    for (int n = 0; n < trackCount; ++n) {
        const auto it = values.find("TTITLE" + QByteArray::number(n));
        if (it == values.end())
            return fail(why, "the gnudb entry has another number of tracks");
        rel.tracks.push_back(cleanTitle(unescapeCddb(it->second)));
    }
    return rel;
}

}  // namespace platform::lookup
