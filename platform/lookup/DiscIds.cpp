#include "platform/lookup/DiscIds.h"

#include <discid/discid.h>

#include <cctype>
#include <memory>

namespace platform::lookup {

namespace {
bool fail(std::string* why, const char* text) {
    if (why)
        *why = text;
    return false;
}

bool plausible(const Toc& toc, std::string* why) {
    if (toc.starts.empty())
        return fail(why, "the disc has no tracks");
    if (toc.first < 1 || toc.last() > 99)
        return fail(why, "track numbers outside 1-99");
    // A red book disc holds at most about 100 minutes; refuse what no disc has.
    constexpr int kMaxFrames = 100 * 60 * 75;
    int before = -1;
    for (int s : toc.starts) {
        if (s <= before || s < 0)
            return fail(why, "track starts do not rise");
        before = s;
    }
    if (toc.leadOut <= before || toc.leadOut > kMaxFrames)
        return fail(why, "the lead-out is not after the last track");
    return true;
}

// The frames between the sound session and a data session after it.
constexpr int kSessionGap = 11400;

using DiscHandle = std::unique_ptr<DiscId, void (*)(DiscId*)>;

// The library's handle for toc, or null with the reason in *why.
DiscHandle put(const Toc& toc, std::string* why) {
    DiscHandle disc(discid_new(), discid_free);
    if (!disc) {
        fail(why, "out of memory");
        return DiscHandle(nullptr, discid_free);
    }
    // libdiscid takes offsets[0] = lead-out, offsets[i] = start of track i.
    int offsets[100] = {};
    offsets[0] = toc.leadOut;
    for (int i = 0; i < toc.trackCount(); ++i)
        offsets[toc.first + i] = toc.starts[static_cast<size_t>(i)];
    if (!discid_put(disc.get(), toc.first, toc.last(), offsets)) {
        if (why)
            *why = discid_get_error_msg(disc.get());
        return DiscHandle(nullptr, discid_free);
    }
    return disc;
}

// The sound session of toc: toc itself unless it ends in data tracks after
// a sound track whose start leaves room for the gap.
Toc soundSession(const Toc& toc) {
    size_t sound = toc.starts.size();
    while (sound > 0 && sound - 1 < toc.data.size() && toc.data[sound - 1])
        --sound;
    if (sound == 0 || sound == toc.starts.size())
        return toc;
    const int leadOut = toc.starts[sound] - kSessionGap;
    if (leadOut <= toc.starts[sound - 1])
        return toc;
    Toc audio;
    audio.first = toc.first;
    audio.starts.assign(toc.starts.begin(), toc.starts.begin() + static_cast<long>(sound));
    audio.leadOut = leadOut;
    return audio;
}
}  // namespace

std::optional<DiscIds> computeDiscIds(const Toc& toc, std::string* why) {
    if (!plausible(toc, why))
        return std::nullopt;
    const DiscHandle whole = put(toc, why);
    if (!whole)
        return std::nullopt;
    const Toc audio = soundSession(toc);
    DiscHandle sound(nullptr, discid_free);
    if (audio.starts.size() != toc.starts.size()) {
        sound = put(audio, why);
        if (!sound)
            return std::nullopt;
    }
    DiscIds ids;
    ids.musicBrainz = discid_get_id(sound ? sound.get() : whole.get());
    ids.freedb = discid_get_freedb_id(whole.get());
    ids.soundTracks = audio.trackCount();
    // Built by appends: GCC 12 at -O3 takes "+" + std::string for an overlap.
    ids.tocQuery = std::to_string(audio.first);
    for (int n : {audio.last(), audio.leadOut}) {
        ids.tocQuery += '+';
        ids.tocQuery += std::to_string(n);
    }
    for (int s : audio.starts) {
        ids.tocQuery += '+';
        ids.tocQuery += std::to_string(s);
    }
    if (!isMusicBrainzDiscId(ids.musicBrainz) || !isFreedbDiscId(ids.freedb)) {
        fail(why, "the disc ID library gave an identity of an unknown shape");
        return std::nullopt;
    }
    return ids;
}

bool isMusicBrainzDiscId(std::string_view id) {
    if (id.size() != 28)
        return false;
    for (char c : id) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-')
            return false;
    }
    return true;
}

bool isFreedbDiscId(std::string_view id) {
    if (id.size() != 8)
        return false;
    for (char c : id) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

bool isMusicBrainzUuid(std::string_view id) {
    if (id.size() != 36)
        return false;
    for (size_t i = 0; i < id.size(); ++i) {
        const char c = id[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-')
                return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

}  // namespace platform::lookup
