// installer: the setup program, over the machine of MACHINE_ROOT.
#include <QApplication>
#include <cstdio>
#include <string>
#include <vector>

#include "installer/core/InstallerServices.h"
#include "installer/core/SetupState.h"
#include "installer/run/MainSequence.h"
#include "installer/ui/Backdrop.h"
#include "installer/ui/QtSetupUi.h"
#include "installer/unattended/Options.h"
#include "installer/unattended/Run.h"
#include "platform/machine/SetupLock.h"
#include "platform/process/CommandLine.h"
#include "platform/process/Process.h"

int main(int argc, char** argv) {
    // The Windows command line, read before anything can start a program.
    const std::string commandLine = platform::process::GetCommandLineA();
    // The arguments: the text after the program name.
    std::string_view rest;
    platform::process::programName(commandLine, &rest);
    // SETUP_UI picks the side that asks: unset, the dialogs; unattended, a
    // run without windows, which needs no display (no QApplication).
    std::string error;
    if (const auto options = installer::unattended::optionsFileFromEnvironment(&error)) {
        if (options->empty()) {
            std::fprintf(stderr, "installer: %s\n", error.c_str());
            return installer::unattended::ExitBadCommandLine;
        }
        return installer::unattended::RunUnattended(argc, argv, std::string(rest), *options);
    }
    // The windows' class is the program's own name, not the Windows path it
    // was started as ("D:\INSTALL.EXE"): the window system takes it from
    // the first argument.
    char programName[] = "installer";
    std::vector<char*> args(argv, argv + argc);
    args[0] = programName;
    args.push_back(nullptr);
    QApplication app(argc, args.data());
    QCoreApplication::setApplicationName(QStringLiteral("installer"));
    auto services = installer::InstallerServices::openFromEnvironment(&error);
    if (!services) {
        std::fprintf(stderr, "installer: cannot open the machine: %s\n", error.c_str());
        return 1;
    }
    // One installation or removal at a time on the machine: held until the
    // process ends, and handed to the removal utility it may start then.
    namespace ui = platform::ui;
    const auto lock = platform::machine::SetupLock::take(
        services->machine().root(),
        [&] {
            return services->boxes().messageBox(
                       nullptr, platform::machine::kSetupLockBusyText, "Setup",
                       ui::MB_RETRYCANCEL | ui::MB_ICONEXCLAMATION | ui::MB_DEFBUTTON2) ==
                   ui::IDRETRY;
        },
        &error);
    if (!lock) {
        std::fprintf(stderr, "installer: %s\n", error.c_str());
        return 1;
    }
    installer::SetupRun run(*services);
    run.CommandLine = std::string(rest);
    installer::QtSetupUi dialogs(run);
    installer::frmSetup1 backdrop(run);
    installer::RunMainSequence(run);
    // The sequence ends through QuitSetup, which ends the process.
    return 0;
}
