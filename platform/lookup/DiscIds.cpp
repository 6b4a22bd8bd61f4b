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
}  // namespace

std::optional<DiscIds> computeDiscIds(const Toc& toc, std::string* why) {
    if (!plausible(toc, why))
        return std::nullopt;
    std::unique_ptr<DiscId, void (*)(DiscId*)> disc(discid_new(), discid_free);
    if (!disc) {
        fail(why, "out of memory");
        return std::nullopt;
    }
    // libdiscid takes offsets[0] = lead-out, offsets[i] = start of track i.
    int offsets[100] = {};
    offsets[0] = toc.leadOut;
    for (int i = 0; i < toc.trackCount(); ++i)
        offsets[toc.first + i] = toc.starts[static_cast<size_t>(i)];
    if (!discid_put(disc.get(), toc.first, toc.last(), offsets)) {
        if (why)
            *why = discid_get_error_msg(disc.get());
        return std::nullopt;
    }
    DiscIds ids;
    ids.musicBrainz = discid_get_id(disc.get());
    ids.freedb = discid_get_freedb_id(disc.get());
    // Built by appends: GCC 12 at -O3 takes "+" + std::string for an overlap.
    ids.tocQuery = std::to_string(toc.first);
    for (int n : {toc.last(), toc.leadOut}) {
        ids.tocQuery += '+';
        ids.tocQuery += std::to_string(n);
    }
    for (int s : toc.starts) {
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
