// The text of a disc in a drive, with the library's drive calls stood in for
// by this file: the reply the library hands back is exactly as large as it
// allocates it, whatever length the drive's header claims.
#include <cdio/cdio.h>

#include <cdio/disc.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "PackMaker.h"
#include "platform/cdtext/CdText.h"

namespace {

// The reply of the drive in the test, and the buffer size the library gives it.
packmaker::Bytes gReply;
size_t gAllocated = 0;
int gOpen = 0;
char gDrive;

}  // namespace

extern "C" CdIo_t* cdio_open(const char*, driver_id_t) {
    ++gOpen;
    return reinterpret_cast<CdIo_t*>(&gDrive);
}

extern "C" void cdio_destroy(CdIo_t*) {
    --gOpen;
}

extern "C" uint8_t* cdio_get_cdtext_raw(CdIo_t*) {
    // As the library does: at most its own maximum is read from the drive,
    // and the drive's header comes back as the drive wrote it.
    auto* raw = static_cast<uint8_t*>(std::malloc(gAllocated));
    std::memset(raw, 0, gAllocated);
    std::memcpy(raw, gReply.data(), std::min(gAllocated, gReply.size()));
    return raw;
}

namespace {

using platform::cdtext::DiscText;

TEST(DriveText, TheReplyIsReadNoFurtherThanTheLibraryFilledIt) {
    const packmaker::Block road{{"Road Songs", "Song One", "Two"}};
    const DiscText want{"Road Songs", {{1, "Song One"}, {2, "Two"}}, ""};
    const packmaker::Bytes packs = packmaker::makePacks({road});
    struct Case {
        const char* name;
        size_t claimed;    // the packs' bytes the drive's header claims
        size_t allocated;  // the bytes the library hands back
    };
    const Case cases[] = {
        {"an honest drive", packs.size(), packs.size() + 4},
        // Eight blocks of text, more than the library reads (9,216 bytes).
        {"more text than the library reads", 2040 * 18, 9216 + 2},
        {"a header that claims everything", 0xFFFF - 2, 9216 + 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gReply = packmaker::withHeader(packs);
        gReply[0] = static_cast<uint8_t>((c.claimed + 2) >> 8);
        gReply[1] = static_cast<uint8_t>((c.claimed + 2) & 0xFF);
        gAllocated = c.allocated;
        auto reader = platform::cdtext::openDiscTextReader("/dev/test-drive", nullptr);
        ASSERT_TRUE(reader);
        EXPECT_EQ(reader->read(), want);
        EXPECT_EQ(gOpen, 0);
    }
}

}  // namespace
