#include "installer/unattended/Run.h"

#include <QCoreApplication>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "installer/core/InstallerServices.h"
#include "installer/core/SetupState.h"
#include "installer/run/MainSequence.h"
#include "installer/unattended/Options.h"
#include "installer/unattended/UnattendedUi.h"
#include "platform/machine/SetupLock.h"
#include "platform/ui/MessageBox.h"

namespace installer::unattended {

int RunUnattended(int argc, char** argv, const std::string& arguments,
                  const std::string& optionsFile) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("installer"));
    // The progress goes to a pipe no one may read any more: a write that
    // fails is not a reason to leave the machine half installed.
    std::signal(SIGPIPE, SIG_IGN);
    // The variable is this run's: the programs it starts do not inherit it.
    ::unsetenv(kUiVariable);
    Options options;
    std::string error;
    if (!readOptionsFile(optionsFile, options, &error)) {
        std::fprintf(stderr, "installer: %s\n", error.c_str());
        return ExitBadCommandLine;
    }
    // The programs the run starts (the removal utility, the registry
    // editor) write their boxes to the run's transcript too.
    const char* transcript = std::getenv("MSGBOX_TRANSCRIPT");
    if ((!transcript || !*transcript) && !options.log.empty())
        ::setenv("MSGBOX_TRANSCRIPT", options.log.c_str(), 1);
    transcript = std::getenv("MSGBOX_TRANSCRIPT");

    auto services = InstallerServices::openFromEnvironment(&error);
    if (!services) {
        std::fprintf(stderr, "installer: cannot open the machine: %s\n", error.c_str());
        return ExitFailed;
    }
    SetupRun run(*services);
    run.CommandLine = arguments;
    UnattendedUi ui(run, options, ProgressReport::onStandardError(), transcript ? transcript : "");
    run.useUi(ui);
    run.endProcess = [&ui](int16_t reason) {
        const int status = ui.exitStatus(reason);
        ui.logEnd(status);
        std::fflush(nullptr);
        std::_Exit(status);
    };
    namespace pui = platform::ui;
    const auto lock = platform::machine::SetupLock::take(
        services->machine().root(),
        [&] {
            return ui.messageBox(platform::machine::kSetupLockBusyText,
                                 pui::MB_RETRYCANCEL | pui::MB_ICONEXCLAMATION | pui::MB_DEFBUTTON2,
                                 "Setup", BoxPurpose::Other) == pui::IDRETRY;
        },
        &error);
    if (!lock) {
        std::fprintf(stderr, "installer: %s\n", error.c_str());
        ui.logEnd(ExitFailed);
        return ExitFailed;
    }
    RunMainSequence(run);
    // The sequence ends through QuitSetup, which ends the process.
    return ExitFailed;
}

}  // namespace installer::unattended
