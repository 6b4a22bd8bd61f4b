// machine_snapshot ROOT PROGRAMS: prints what the machine at ROOT is (see
// MachineSnapshot.h), after bringing the machine's programs from PROGRAMS in
// as every program of the machine does at its start.
#include <iostream>

#include "installer/core/InstallerServices.h"
#include "tests/tools/st4unst/MachineSnapshot.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: machine_snapshot ROOT PROGRAMS\n";
        return 2;
    }
    std::string error;
    auto services = installer::InstallerServices::open(
        argv[1], installer::InstallerServicesOptions{argv[2]}, &error);
    if (!services) {
        std::cerr << "machine_snapshot: " << error << "\n";
        return 1;
    }
    std::cout << st4unst_test::machineSnapshot(services->machine(), services->registry());
    return 0;
}
