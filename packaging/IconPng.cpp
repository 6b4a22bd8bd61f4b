// Writes the player's icon as a PNG file of one size: IconPng SIZE FILE.
#include <QImage>
#include <cstdio>
#include <cstdlib>

#include "player/CdIcon.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SIZE FILE\n", argv[0]);
        return 2;
    }
    char* end = nullptr;
    const long side = std::strtol(argv[1], &end, 10);
    if (*end != '\0' || side < 1 || side > player::kMaxIconSize) {
        std::fprintf(stderr, "%s: size must be 1 to %d\n", argv[0], player::kMaxIconSize);
        return 2;
    }
    if (!player::cdIconImage(static_cast<int>(side)).save(QString::fromLocal8Bit(argv[2]), "PNG")) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
        return 1;
    }
    return 0;
}
