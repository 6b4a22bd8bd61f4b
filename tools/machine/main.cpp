// machine: changes the medium of a removable or CD-ROM drive of the
// installer's machine from outside, while programs run on it.
//   machine [--root DIR] insert A: FOLDER   the host folder becomes the medium
//   machine [--root DIR] eject A:           the drive is empty (not ready)
//   machine [--root DIR] medium A:          prints the medium (empty: none)
// The machine is MACHINE_ROOT (else the default root) unless --root is given.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "platform/machine/Media.h"

namespace fs = std::filesystem;
using namespace platform::machine;

namespace {

int usage() {
    std::cerr << "usage: machine [--root DIR] insert DRIVE: FOLDER\n"
                 "       machine [--root DIR] eject DRIVE:\n"
                 "       machine [--root DIR] medium DRIVE:\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    fs::path root = Machine::defaultRoot();
    if (args.size() >= 2 && args[0] == "--root") {
        root = args[1];
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.empty())
        return usage();
    std::string error;
    const std::string& command = args[0];
    if (command == "insert" && args.size() == 3) {
        if (!insertMedium(root, args[1], fs::absolute(args[2]), &error)) {
            std::cerr << "machine: " << error << "\n";
            return 1;
        }
        return 0;
    }
    if (command == "eject" && args.size() == 2) {
        if (!ejectMedium(root, args[1], &error)) {
            std::cerr << "machine: " << error << "\n";
            return 1;
        }
        return 0;
    }
    if (command == "medium" && args.size() == 2) {
        std::error_code ec;
        if (!fs::is_regular_file(root / "machine.ini", ec)) {
            std::cerr << "machine: " << root.string() << ": no machine here\n";
            return 1;
        }
        auto m = Machine::open(root, &error);
        if (!m) {
            std::cerr << "machine: " << error << "\n";
            return 1;
        }
        std::string drive = args[1];
        if (drive.size() == 2)
            drive += "\\";
        auto d = m->driveOf(drive);
        if (!d || !hasChangeableMedium(d->type)) {
            std::cerr << "machine: " << args[1] << " is not a removable or CD-ROM drive\n";
            return 1;
        }
        if (d->ready)
            std::cout << d->host.string() << "\n";
        else
            std::cout << "\n";
        return 0;
    }
    return usage();
}
