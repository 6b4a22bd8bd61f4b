// The services' replies: a MusicBrainz discid reply, a gnudb query and read.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/lookup/Replies.h"

// Gives the same bytes to three reply parsers in turn. A parser may refuse them; only an accepted
// result is checked, and a broken promise traps so that the fuzzer records the input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray body(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // The last text describes a disc with first track 1 and last track 2, which agrees with the
    // track count of 2 passed to the parsers.
    platform::lookup::DiscIds ids{"I5l9cCSFccLKFEKS.7wqSZAorPU-", "a70de90c", "1+2+9000+150+4000"};
    std::string why;
    if (auto releases = platform::lookup::parseMusicBrainzDisc(body, ids, 2, &why)) {
        for (const auto& r : *releases) {
            // Every release offered fits the disc and has a checked ID.
            if (r.trackCount() != 2 || !platform::lookup::isMusicBrainzUuid(r.id))
                __builtin_trap();
        }
    }
    if (auto matches = platform::lookup::parseCddbQuery(body, &why)) {
        for (const auto& m : *matches) {
            if (!platform::lookup::isCddbCategory(m.category) ||
                !platform::lookup::isFreedbDiscId(m.discId))
                __builtin_trap();
        }
    }
    // A fixed match lets the read parser run even when the query parser accepted nothing.
    const platform::lookup::CddbMatch match{"rock", "a70de90c", "x"};
    if (auto r = platform::lookup::parseCddbRead(body, match, 2, &why)) {
        if (r->trackCount() != 2)
            __builtin_trap();
    }
    return 0;
}
