// installer: the setup program, over the machine of MACHINE_ROOT.
#include <QApplication>
#include <cstdio>
#include <string>

#include "installer/ui/Backdrop.h"
#include "installer/ui/MainSequence.h"
#include "installer/ui/SetupState.h"
#include "platform/context/InstallerServices.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    std::string error;
    auto services = platform::InstallerServices::openFromEnvironment(&error);
    if (!services) {
        std::fprintf(stderr, "installer: cannot open the machine: %s\n", error.c_str());
        return 1;
    }
    installer::SetupRun run(*services);
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            run.CommandLine += ' ';
        run.CommandLine += argv[i];
    }
    installer::frmSetup1 backdrop(run);
    installer::RunMainSequence(run);
    return 0;
}
