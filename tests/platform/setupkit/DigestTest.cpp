// The digest of an installed file is that of all its bytes, also for a file
// of many read blocks, and nothing for what is no regular file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/setupkit/LogFormat.h"
#include "platform/setupkit/Records.h"

namespace fs = std::filesystem;
namespace lf = platform::setupkit::logformat;

TEST(FileDigest, AllTheBytesOfAFile) {
    char tmpl[] = "/tmp/pw-test-digest-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const fs::path dir = tmpl;
    for (size_t size : {size_t(0), size_t(1), size_t(65536), size_t(3 * 65536 + 17)}) {
        std::string bytes(size, '\0');
        for (size_t i = 0; i < size; ++i)
            bytes[i] = char((i * 131 + i / 65536) & 0xFF);
        const fs::path f = dir / std::string("f").append(std::to_string(size));
        std::ofstream(f, std::ios::binary) << bytes;
        EXPECT_EQ(platform::setupkit::fileDigest(f),
                  std::to_string(size) + ":" + lf::hex16(lf::fnv1a64(bytes)))
            << size;
    }
    EXPECT_EQ(platform::setupkit::fileDigest(dir), "");
    EXPECT_EQ(platform::setupkit::fileDigest(dir / "missing"), "");
    fs::remove_all(dir);
}
