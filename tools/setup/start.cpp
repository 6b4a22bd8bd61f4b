// machine-start: starts a Windows command line on the machine of
// MACHINE_ROOT through the machine's program launcher, as a program of the
// machine would (for example an Uninstall entry's UninstallString), waits
// for the program and ends with its exit status.
//   machine-start 'C:\WINNT\ST4UNST.EXE -n "C:\Program Files\Plinkwell\ST4UNST.LOG" '
#include <cstdio>
#include <string>

#include "platform/machine/Machine.h"
#include "platform/process/Launcher.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: machine-start 'WINDOWS COMMAND LINE'\n");
        return 2;
    }
    const auto root = platform::machine::Machine::defaultRoot();
    std::string error;
    auto machine = platform::machine::Machine::open(root, &error);
    if (!machine) {
        std::fprintf(stderr, "machine-start: cannot open the machine at %s: %s\n", root.c_str(),
                     error.c_str());
        return 1;
    }
    platform::process::ProgramLauncher launcher(*machine);
    auto result = launcher.run(argv[1], /*SW_SHOWNORMAL*/ 1, true);
    if (!result.started()) {
        std::fprintf(stderr, "machine-start: cannot start %s: %s\n", argv[1],
                     platform::process::errorText(result.error).c_str());
        return 1;
    }
    if (result.signal != 0) {
        std::fprintf(stderr, "machine-start: %s was ended by signal %d\n", result.program.c_str(),
                     result.signal);
        return 1;
    }
    return result.exitCode;
}
