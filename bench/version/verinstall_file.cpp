// Installs one host file into a folder the way VerInstallFileA does (temporary
// copy, sync, version check, rename, folder sync) and prints the time it took.
// Usage: verinstall_file SOURCE DEST_FOLDER [DEST_NAME]
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "platform/version/Install.h"

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: %s SOURCE DEST_FOLDER [DEST_NAME]\n", argv[0]);
        return 2;
    }
    platform::version::InstallRequest rq;
    rq.source = argv[1];
    rq.destDir = argv[2];
    rq.destName = argc == 4 ? argv[3] : rq.source.filename().string();
    const auto start = std::chrono::steady_clock::now();
    const auto r = platform::version::installFile(rq);
    const double secs =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (r.bits != 0) {
        std::fprintf(stderr, "%s: not installed, result bits 0x%05x\n", argv[1], r.bits);
        return 1;
    }
    std::printf("%.6f\n", secs);
    return 0;
}
