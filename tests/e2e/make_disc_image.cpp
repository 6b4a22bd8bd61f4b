// make_disc_image DIR STEM SECTORS...: writes DIR/STEM.cue and DIR/STEM.bin,
// a disc image of tracks of these lengths (in sectors), each its own tone; a
// length written dN is a raw data track (MODE1/2352) of N sectors.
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
    std::vector<size_t> data;
    for (int i = 3; i < argc; ++i) {
        const char* text = argv[i];
        if (*text == 'd') {
            data.push_back(tracks.size());
            ++text;
        }
        char* end = nullptr;
        unsigned long n = std::strtoul(text, &end, 10);
        if (!*text || *end || n == 0 || n > 75 * 60 * 80) {
            std::fprintf(stderr, "%s: \"%s\" is not a track length in sectors\n", argv[0], argv[i]);
            return 2;
        }
        tracks.push_back(static_cast<uint32_t>(n));
    }
    std::puts((data.empty() ? mcitest::writeDiscImage(argv[1], argv[2], tracks)
                            : mcitest::writeMixedDiscImage(argv[1], argv[2], tracks, data))
                  .c_str());
    return 0;
}
