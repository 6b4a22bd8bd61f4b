// Writes a CD-Text pack file for tests: make_cdtext_packs FILE ALBUM TRACK...
// (titles given in UTF-8 are written as ISO-8859-1 where they fit).
#include <cstdio>
#include <fstream>

#include "PackMaker.h"

namespace {
std::string toLatin1(const std::string& utf8) {
    std::string out;
    for (size_t i = 0; i < utf8.size(); ++i) {
        const unsigned char c = utf8[i];
        if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size()) {
            out += static_cast<char>(((c & 3) << 6) | (utf8[++i] & 0x3F));
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s FILE ALBUM [TRACK...]\n", argv[0]);
        return 2;
    }
    packmaker::Block block;
    for (int i = 2; i < argc; ++i)
        block.titles.push_back(toLatin1(argv[i]));
    const packmaker::Bytes packs = packmaker::makePacks({block});
    std::ofstream out(argv[1], std::ios::binary);
    out.write(reinterpret_cast<const char*>(packs.data()),
              static_cast<std::streamsize>(packs.size()));
    return out ? 0 : 1;
}
