// make_setup_list DISK MANIFEST OUTPUT: writes the setup list of the disk
// folder DISK from MANIFEST (see SetupListWriter.h). OUTPUT is replaced
// atomically, so a failed run leaves no half-written list.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "distribution/SetupListWriter.h"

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
    const std::string out = argv[3];
    std::string tmp = out + ".XXXXXX";
    int fd = ::mkstemp(tmp.data());
    if (fd < 0) {
        std::fprintf(stderr, "%s: cannot write beside %s: %s\n", argv[0], out.c_str(),
                     std::strerror(errno));
        return 1;
    }
    const char* p = list->data();
    size_t left = list->size();
    bool ok = ::fchmod(fd, 0644) == 0;
    while (ok && left > 0) {
        ssize_t w = ::write(fd, p, left);
        if (w < 0 && errno == EINTR)
            continue;
        ok = w > 0;
        if (ok) {
            p += w;
            left -= size_t(w);
        }
    }
    ok = ok && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(tmp.c_str(), out.c_str()) != 0) {
        std::fprintf(stderr, "%s: cannot write %s: %s\n", argv[0], out.c_str(),
                     std::strerror(errno));
        ::unlink(tmp.c_str());
        return 1;
    }
    return 0;
}
