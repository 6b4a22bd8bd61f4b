// The digest of an installed file is that of all its bytes in the records'
// format (XXH3-128 from format 3 on, FNV-1a before), also for a file of many
// read blocks, and nothing for what is no regular file; a recorded digest of
// either format is checked with its own hash.
#include <gtest/gtest.h>
#include <unistd.h>
#include <xxhash.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/setupkit/LogFormat.h"
#include "platform/setupkit/Records.h"

namespace fs = std::filesystem;
namespace kit = platform::setupkit;
namespace lf = platform::setupkit::logformat;

TEST(FileDigest, AllTheBytesOfAFileInEitherFormat) {
    char tmpl[] = "/tmp/pw-test-digest-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const fs::path dir = tmpl;
    for (size_t size : {size_t(0), size_t(1), size_t(65536), size_t(3 * 262144 + 17)}) {
        std::string bytes(size, '\0');
        for (size_t i = 0; i < size; ++i)
            bytes[i] = char((i * 131 + i / 65536) & 0xFF);
        const fs::path f = dir / std::string("f").append(std::to_string(size));
        std::ofstream(f, std::ios::binary) << bytes;
        const XXH128_hash_t x = XXH3_128bits(bytes.data(), bytes.size());
        const std::string xxh =
            std::to_string(size) + ":" + lf::hex16(x.high64) + lf::hex16(x.low64);
        const std::string fnv = std::to_string(size) + ":" + lf::hex16(lf::fnv1a64(bytes));
        EXPECT_EQ(kit::fileDigest(f), xxh) << size;
        EXPECT_EQ(kit::fileDigest(f, 3), xxh) << size;
        EXPECT_EQ(kit::fileDigest(f, 2), fnv) << size;
        EXPECT_EQ(kit::fileDigest(f, 1), fnv) << size;
        EXPECT_TRUE(kit::digestMatches(f, xxh)) << size;
        EXPECT_TRUE(kit::digestMatches(f, fnv)) << "records of format 2 still read";
        // One byte more, or a malformed digest, matches neither.
        std::ofstream(f, std::ios::binary | std::ios::app) << 'x';
        EXPECT_FALSE(kit::digestMatches(f, xxh)) << size;
        EXPECT_FALSE(kit::digestMatches(f, fnv)) << size;
    }
    const fs::path f = dir / "f1";
    for (const std::string& bad :
         std::vector<std::string>{"", ":", "2:", "2:abc", "abc", kit::fileDigest(f) + "0"})
        EXPECT_FALSE(kit::digestMatches(f, bad)) << bad;
    EXPECT_EQ(kit::fileDigest(dir), "");
    EXPECT_EQ(kit::fileDigest(dir / "missing"), "");
    EXPECT_FALSE(kit::digestMatches(dir / "missing", kit::fileDigest(f)));
    fs::remove_all(dir);
}
