/*
 * Parses raw CD-Text packs into a DiscText and converts text between ISO-8859-1 and UTF-8.
 * parsePacks first gathers the packs that pass their CRC, then settles the character code from
 * them. It next walks them once for titles and once for performers, joining texts that run across
 * packs, and converts the results to UTF-8 at the end. repairCueText stands apart from that path
 * and undoes a double encoding by narrowing the text and testing what comes out. No state outlives
 * a call.
 */
#include <vector>

#include "platform/cdtext/CdText.h"

namespace platform::cdtext {

namespace {

constexpr uint8_t kTitle = 0x80;
constexpr uint8_t kPerformer = 0x81;
constexpr uint8_t kSizeInfo = 0x8F;
constexpr uint8_t kLatin1 = 0x00;
constexpr uint8_t kAscii = 0x01;

bool setWhy(std::string* why, const char* text) {
    if (why)
        *why = text;
    return false;
}

// Printable text only: control characters (a damaged pack) are dropped.
std::string cleaned(const std::string& raw) {
    std::string out;
    // The unsigned type matters: as a signed char, each byte of a multi-byte UTF-8 character would
    // compare below 0x20 and be dropped.
    for (unsigned char c : raw) {
        if (c >= 0x20 && c != 0x7F)
            out += static_cast<char>(c);
    }
    return out;
}

}  // namespace

uint16_t packCrc(const uint8_t* pack16) {
    uint16_t crc = 0;
    for (int i = 0; i < 16; ++i) {
        crc ^= static_cast<uint16_t>(pack16[i]) << 8;
        for (int b = 0; b < 8; ++b)
            crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021)
                                 : static_cast<uint16_t>(crc << 1);
    }
    // The register starts at 0, so sixteen zero bytes yield 0xFFFF after the inversion, not 0.
    return static_cast<uint16_t>(~crc);
}

std::string latin1ToUtf8(const std::string& latin1) {
    std::string out;
    for (unsigned char c : latin1) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            // The top two bits go into the lead byte and the low six into the next: 0xE9 becomes
            // C3 A9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

namespace {

// The bytes of UTF-8 text whose code points are all below 256; nothing
// when the text is not UTF-8 or has a larger code point.
std::optional<std::string> utf8ToLatin1(const std::string& utf8) {
    std::string out;
    for (size_t i = 0; i < utf8.size(); ++i) {
        const unsigned char c = utf8[i];
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size() &&
                   (static_cast<unsigned char>(utf8[i + 1]) & 0xC0) == 0x80) {
            // Leads C2 and C3 cover exactly U+0080 to U+00FF, so two bits of the lead and six of
            // the next byte make the result: C3 A9 gives 0xE9.
            out += static_cast<char>(((c & 0x03) << 6) | (utf8[i + 1] & 0x3F));
            ++i;
        } else {
            return std::nullopt;
        }
    }
    return out;
}

bool validUtf8(const std::string& s) {
    size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = s[i];
        int n = 0;
        uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            n = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            n = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        for (int k = 1; k <= n; ++k) {
            if (i + k >= s.size())
                return false;
            const unsigned char d = s[i + k];
            if ((d & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        // Indexed by the number of continuation bytes: the smallest code point that needs that
        // many. It turns away overlong forms such as C0 80, which decodes to 0 but claims two
        // bytes.
        static const uint32_t least[] = {0, 0x80, 0x800, 0x10000};
        if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n + 1;
    }
    return true;
}

}  // namespace

std::string repairCueText(const std::string& fromLibrary) {
    const auto bytes = utf8ToLatin1(fromLibrary);
    // A UTF-8 "é" (C3 A9) arrives as C3 83 C2 A9 and narrows to C3 A9, which is valid and
    // returned. A true ISO-8859-1 "é" arrives as C3 A9 and narrows to a lone E9, which is not
    // UTF-8, so the text is kept. Plain ASCII narrows to itself.
    if (bytes && *bytes != fromLibrary && validUtf8(*bytes))
        return *bytes;
    return fromLibrary;
}

std::optional<DiscText> parsePacks(const uint8_t* data, size_t size, std::string* why) {
    // Null input counts as empty and ends at the "no title packs" result.
    if (!data)
        size = 0;
    // A drive's reply starts with its length (two bytes, counting the two
    // reserved bytes after it).
    if (size >= 4 && size < 4 + kPackBytes * 2048 && (size - 4) % kPackBytes == 0 &&
        static_cast<size_t>((data[0] << 8) | data[1]) == size - 2) {
        // One pack behind a header makes 22 bytes, whose first two must read 20. A headerless run
        // of whole packs cannot get here, since its size less 4 is no multiple of 18.
        data += 4;
        size -= 4;
    }
    const size_t count = size / kPackBytes;

    // Pointers into the caller's data, in their original order; a skipped pack shows up later as a
    // gap in the sequence numbers.
    std::vector<const uint8_t*> good;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* p = data + i * kPackBytes;
        if (p[0] < 0x80 || p[0] > 0x8F)
            continue;
        if (packCrc(p) != ((p[16] << 8) | p[17]))
            continue;
        good.push_back(p);
    }

    // The first block's character code, from its size information.
    uint8_t charCode = kLatin1;
    for (const uint8_t* p : good) {
        if (p[0] == kSizeInfo && ((p[3] >> 4) & 7) == 0 && p[1] == 0) {
            charCode = p[4];
            break;
        }
    }
    if (charCode != kLatin1 && charCode != kAscii) {
        setWhy(why, "the text is in a character set other than ISO-8859-1");
        return std::nullopt;
    }

    DiscText text;
    bool any = false;
    bool doubleByte = false;
    // The texts of one pack type (titles, performers), track -> raw text.
    auto field = [&](uint8_t type) {
        std::map<int, std::string> titles;
        int track = -1;       // the track the text being read belongs to
        std::string current;  // its characters so far
        bool whole = false;   // current started at its first character
        const uint8_t* previous = nullptr;
        for (const uint8_t* p : good) {
            if (p[0] != type || ((p[3] >> 4) & 7) != 0 || (p[1] & 0x80))
                continue;
            if (p[3] & 0x80) {
                // What was gathered so far is returned only to leave the lambda; the flag makes
                // parsePacks discard it.
                doubleByte = true;
                return titles;
            }
            if (type == kTitle)
                any = true;
            const int packTrack = p[1];
            const int position = p[3] & 0x0F;
            // A pack that does not follow on from the one before (one was lost
            // to a bad CRC) starts again where it says it starts.
            const bool follows = previous && p[2] == static_cast<uint8_t>(previous[2] + 1) &&
                                 packTrack == track &&
                                 position == static_cast<int>(std::min<size_t>(current.size(), 15));
            // The position saturates at 15, and the sequence number wraps from 255 to 0. After
            // twelve characters without a terminator, the next pack must say position 12 to
            // continue the text. If a pack was lost and this one says 12, its text lacks a
            // beginning, so whole stays false until the next zero byte.
            if (!follows) {
                track = packTrack;
                current.clear();
                whole = position == 0;
            }
            previous = p;
            for (int i = 4; i < 16; ++i) {
                if (p[i] != 0) {
                    current += static_cast<char>(p[i]);
                    continue;
                }
                if (whole && track <= 99) {
                    // A lone tab repeats the previous track's text. The copy is stored too, so a
                    // run of tabs carries the text along; if the previous text was lost, this
                    // track gets none.
                    if (current == "\t") {
                        auto before = titles.find(track - 1);
                        if (before != titles.end())
                            titles[track] = before->second;
                    } else {
                        titles[track] = current;
                    }
                }
                // The next character belongs to the following track, even within the same pack.
                // Zero padding therefore creates empty entries, which are dropped during
                // conversion, and can push track past 99, where nothing is stored.
                ++track;
                current.clear();
                whole = true;
            }
        }
        // A text still in current has met no terminator and is left out.
        return titles;
    };
    const std::map<int, std::string> titles = field(kTitle);
    const std::map<int, std::string> performers = field(kPerformer);
    if (doubleByte) {
        setWhy(why, "the text is double-byte");
        return std::nullopt;
    }
    // Only title packs set this, so a disc with performer packs alone gives nothing.
    if (!any) {
        setWhy(why, "no title packs");
        return std::nullopt;
    }
    for (const auto& [t, raw] : titles) {
        std::string s = cleaned(latin1ToUtf8(raw));
        if (s.empty())
            continue;
        if (t == 0)
            text.album = s;
        else
            text.tracks[t] = s;
    }
    if (auto disc = performers.find(0); disc != performers.end())
        text.artist = cleaned(latin1ToUtf8(disc->second));
    return text;
}

}  // namespace platform::cdtext
