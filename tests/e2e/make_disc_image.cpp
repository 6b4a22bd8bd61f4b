// make_disc_image DIR STEM SECTORS...: writes DIR/STEM.cue and DIR/STEM.bin,
// a disc image of tracks of these lengths (in sectors), each its own tone.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/platform/mci/DiscImage.h"

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s DIR STEM SECTORS...\n", argv[0]);
        return 2;
    }
    std::vector<uint32_t> tracks;
    for (int i = 3; i < argc; ++i) {
        char* end = nullptr;
        unsigned long n = std::strtoul(argv[i], &end, 10);
        if (!*argv[i] || *end || n == 0 || n > 75 * 60 * 80) {
            std::fprintf(stderr, "%s: \"%s\" is not a track length in sectors\n", argv[0], argv[i]);
            return 2;
        }
        tracks.push_back(static_cast<uint32_t>(n));
    }
    std::puts(mcitest::writeDiscImage(argv[1], argv[2], tracks).c_str());
    return 0;
}
