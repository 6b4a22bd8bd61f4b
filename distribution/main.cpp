// make_setup_list DISK MANIFEST OUTPUT: writes the setup list of the disk
// folder DISK from MANIFEST (see SetupListWriter.h). OUTPUT is replaced
// atomically, so a failed run leaves no half-written list.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "distribution/SetupListWriter.h"
#include "platform/common/FileWrite.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s DISK MANIFEST OUTPUT\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[2], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "%s: cannot read %s: %s\n", argv[0], argv[2], std::strerror(errno));
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::string error;
    auto manifest = distribution::parseManifest(text.str(), &error);
    if (!manifest) {
        std::fprintf(stderr, "%s: %s: %s\n", argv[0], argv[2], error.c_str());
        return 1;
    }
    auto list = distribution::setupList(argv[1], *manifest, &error);
    if (!list) {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
        return 1;
    }
    if (!platform::replaceFile(argv[3], *list)) {
        std::fprintf(stderr, "%s: cannot write %s: %s\n", argv[0], argv[3], std::strerror(errno));
        return 1;
    }
    return 0;
}
