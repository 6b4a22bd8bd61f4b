// REGEDIT: the machine's registry editor (see Regedit.h).
#include <iostream>

#include "platform/machine/Machine.h"
#include "tools/regedit/Regedit.h"

// Opens the machine at the default root and passes the arguments, without the program name, to
// runRegedit, whose result is the exit code; a failed open gives 1.
int main(int argc, char** argv) {
    std::string error;
    auto machine =
        platform::machine::Machine::open(platform::machine::Machine::defaultRoot(), &error);
    if (!machine) {
        std::cerr << "REGEDIT: cannot open the machine: " << error << "\n";
        return 1;
    }
    return regedit::runRegedit(std::vector<std::string>(argv + 1, argv + argc), *machine, std::cout,
                               std::cerr);
}
