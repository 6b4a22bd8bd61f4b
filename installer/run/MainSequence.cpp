/*
 * Drives an installation from loading the first text to the closing quit, as a chain of small
 * steps run through RunStep, which repeats a failing step until it succeeds or the run is quit.
 * The steps hand their results on mainly through run.state: directories and arguments come first,
 * then the setup list's values, the destination, the copy, registration, icons and the end of the
 * log. Later steps read fields that earlier ones fill, so the order matters.
 */
#include "installer/run/MainSequence.h"

#include "installer/core/Boxes.h"
#include "installer/core/Quit.h"
#include "installer/core/SetupUi.h"
#include "installer/core/TextCase.h"
#include "installer/core/Texts.h"
#include "installer/engine/CopyPass.h"
#include "installer/engine/Destination.h"
#include "installer/engine/DiskSpace.h"
#include "installer/engine/Macros.h"
#include "installer/engine/Paths.h"
#include "installer/engine/Registration.h"
#include "installer/engine/SetupList.h"
#include "installer/log/Groups.h"
#include "installer/log/Log.h"
#include "installer/log/Removal.h"
#include "installer/run/CommandLine.h"
#include "installer/run/Quit.h"
#include "platform/ui/MessageBox.h"

namespace installer {

using namespace platform::ui;

namespace {

bool containsNoCase(const std::string& haystack, const std::string& needle) {
    return findNoCase(haystack, needle) != std::string::npos;
}

}  // namespace

// Returns only once step has finished without an error. A retry calls the whole step again,
// including whatever it did before the error, so a step should hold only work that can be
// repeated.
void RunStep(SetupRun& run, const std::function<void()>& step) {
    SetupState& s = run.state;
    for (;;) {
        std::string description;
        try {
            step();
            return;
        } catch (const SetupError& e) {
            description = e.what();
        } catch (const std::exception& e) {
            // The text of an exception other than SetupError is not shown; the user sees the
            // general description for ErrInternal.
            description = ErrorDescription(ErrInternal);
        }
        const std::string message = description + s.ParagraphBreak + LoadSetupText(507);
        const int16_t answer = SetupMessageBox(run, message, MB_RETRYCANCEL | MB_ICONEXCLAMATION,
                                               s.SetupTitle, BoxPurpose::StepFailed);
        if (answer == IDCANCEL)
            QuitSetup(run, QuitGaveUp);
        // Retry, or a declined quit: the step runs again.
    }
}

void RunMainSequence(SetupRun& run) {
    SetupState& s = run.state;
    // Set before anything below can quit; a routine the caller has already supplied is kept.
    if (!run.quitRoutine)
        run.quitRoutine = RunQuit;
    const auto step = [&run](const std::function<void()>& f) { RunStep(run, f); };

    // 1. Line breaks.
    s.LineBreak.assign(1, '\n');
    // Needed first, because RunStep puts ParagraphBreak into its error message.
    s.ParagraphBreak.assign(2, '\n');

    // 2. The string table.
    bool textsRead = true;
    // Read outside RunStep, whose own message needs text 507 from the same table. If this read
    // fails, the box below falls back on fixed wording and an empty title.
    try {
        s.MessageTitle = LoadSetupText(1);
    } catch (const std::exception&) {
        textsRead = false;
    }
    if (!textsRead) {
        SetupMessageBox(run, "An error occurred while initializing string resources used by Setup.",
                        MB_ICONSTOP, "");
        QuitSetup(run, QuitFatal);
    }

    // 3, 4. The Windows and System directories.
    step([&] {
        s.WinDir = WindowsFolder(run);
        s.WinSysDir = SystemFolder(run);
    });
    step([&] {
        if (!containsNoCase(s.WinSysDir, s.WinDir) && !IsWritableDir(run, s.WinSysDir))
            s.WinSysDir = s.WinDir;
    });

    // 5. The command line.
    step([&] {
        ReadSetupArguments(run, run.CommandLine, s.SourceDir, s.LogFile, s.RemovalExe);
        EnsureTrailingSlash(s.SourceDir);
    });

    // 6 to 9. The setup list and the titles.
    step([&] { s.SetupListPath = s.WinDir + "SETUP.LST"; });
    step([&] { s.AppName = ReadSetupValue(run, s.SetupListPath, "Setup", "Title"); });
    step([&] {
        if (s.AppName.empty()) {
            SetupMessageBox(run, LoadSetupText(506), MB_ICONSTOP, s.MessageTitle);
            // Filled before the quit, though the name is empty, because RunQuit uses SetupTitle as
            // the title of its final message.
            s.SetupTitle = LoadSetupText(505, {{"|1", s.AppName}});
            QuitSetup(run, QuitFatal);
        }
    });
    step([&] { s.SetupTitle = LoadSetupText(505, {{"|1", s.AppName}}); });
    // A title that the application's icon or its group cannot carry would
    // end the run only after every file was copied: it is refused now.
    step([&] {
        // AppExe is read straight from the list because s.AppExe is not filled until later. The
        // title is checked if a group will be made (no new shell) or the application gets an icon;
        // with a new shell and no AppExe it names neither.
        const bool named =
            !HasNewShell(run) || !ReadSetupValue(run, s.SetupListPath, "Setup", "AppExe").empty();
        if (named && !ProgramTitleFits(run, s.AppName))
            ReportInvalidLine(run, "Setup", s.AppName);
    });

    // 10, 11. Backdrop and welcome.
    step([&] { run.ui().showBackdrop(); });
    step([&] { run.ui().welcome(); });

    // 12 to 16. Application, default directory.
    step([&] { s.AppExe = ReadSetupValue(run, s.SetupListPath, "Setup", "AppExe"); });
    step([&] {
        s.ForceUseDefDir = ReadSetupValue(run, s.SetupListPath, "Setup", "ForceUseDefDir") == "1";
    });
    step([&] {
        s.DestDir =
            ExpandDestMacro(run, ReadSetupValue(run, s.SetupListPath, "Setup", "DefaultDir"));
    });
    step([&] {
        // Asks until the destination is neither empty nor the path of an existing file. The
        // trailing slash is added only after this loop, so the test sees the path without it.
        while (FilePresent(run, s.DestDir) || s.DestDir.empty()) {
            const int16_t answer = SetupMessageBox(run, LoadSetupText(500),
                                                   MB_OKCANCEL | MB_ICONQUESTION, s.MessageTitle);
            if (answer == IDCANCEL)
                QuitSetup(run, QuitFatal);
            else
                AskDestinationPath(run, "D");
        }
    });
    step([&] { EnsureTrailingSlash(s.DestDir); });

    // 17. Destination and space, until the space check passes.
    for (;;) {
        // When ConfirmDriveSpace gives false, the whole block runs again from begin, so the
        // required space is tallied anew on each pass.
        step([&] { run.ui().begin(); });
        step([&] { InitDiskSpace(run); });
        step([&] {
            SetBusyPointer(run, 11);
            ShowStatusMessage(run, LoadSetupText(501));
        });
        step([&] { TallyRequiredSpace(run, "Files"); });
        step([&] {
            CloseStatusMessage(run);
            SetBusyPointer(run, 0);
        });
        // Declared inside the loop, so each pass starts from false and only ConfirmDriveSpace can
        // end it.
        bool spaceOk = false;
        step([&] { spaceOk = ConfirmDriveSpace(run); });
        if (spaceOk)
            break;
    }

    // 18. The copy dialog.
    step([&] {
        SetBusyPointer(run, 11);
        run.ui().showCopy();
        run.ui().copyProgress(0.0f, true);
    });

    // 19 to 23. The copy.
    step([&] { s.CurrentDisk = 1; });
    // Enabled before the first directory is created or file copied; after an unsuccessful end
    // RunQuit passes this same LogFile to the removal utility.
    step([&] { EnableSetupLog(run, s.LogFile); });
    step([&] { CreateDirectoryChain(run, s.DestDir, false); });
    // The same section that TallyRequiredSpace measured above, so the space check covers the files
    // copied here.
    step([&] { InstallSectionFiles(run, "Files"); });
    step([&] {
        run.ui().copyProgress(1.0f, true);
        run.ui().closeCopy();
        SetBusyPointer(run, 0);
    });

    // 24. System update.
    step([&] {
        ShowStatusMessage(run, LoadSetupText(503));
        RegisterInstalledComponents(run);
    });

    // 25 to 32. Icons.
    step([&] { ShowStatusMessage(run, LoadSetupText(502)); });
    step([&] {
        // One group serves both managers, so it is made when either path is set, and each icon
        // only when its own path is.
        if (!s.AutomationManagerPath.empty() || !s.ConnectionManagerPath.empty()) {
            CreateProgramGroup(run, run.ui().backdrop(), LoadSetupText(510));
            if (!s.ConnectionManagerPath.empty())
                CreateProgramIcon(run, run.ui().backdrop(), s.ConnectionManagerPath, "",
                                  LoadSetupText(512), false);
            if (!s.AutomationManagerPath.empty())
                CreateProgramIcon(run, run.ui().backdrop(), s.AutomationManagerPath, "",
                                  LoadSetupText(511), false);
        }
    });
    step([&] { s.CurrentGroup.clear(); });
    step([&] { ShowStatusMessage(run, LoadSetupText(502)); });
    step([&] {
        if (!HasNewShell(run)) {
            CreateProgramGroup(run, run.ui().backdrop(), s.AppName);
            // Set after the call, so a group whose creation fails is not marked as created.
            s.GroupCreated = true;
        }
    });
    step([&] {
        // AppInstallDir must end in a backslash, as the file name is appended directly.
        if (!s.AppExe.empty())
            CreateProgramIcon(run, run.ui().backdrop(), s.AppInstallDir + s.AppExe, "", s.AppName);
    });
    step([&] {
        if (!s.AppExe.empty())
            RegisterAppPath(run, s.AppExe, s.AppInstallDir,
                            ReadSetupValue(run, s.SetupListPath, "Setup", "AppPath"));
    });
    step([&] {
        CloseStatusMessage(run);
        ActivateProgramManager(run);
    });

    // 33 to 35. Completion.
    step([&] {
        // Every log action should be closed by now. One still open makes the run a failure:
        // RunQuit aborts it, and the removal log is not finished as for a success.
        if (IsLogActionOpen(run)) {
            SetupMessageBox(run, LoadSetupText(509), MB_ICONEXCLAMATION, s.SetupTitle);
            QuitSetup(run, QuitFatal);
        }
    });
    step([&] { FinishRemovalLog(run); });
    // Called outside step, so no Retry box surrounds the successful end; RunQuit asks nothing for
    // this reason and goes on to end the process.
    QuitSetup(run, QuitSucceeded);
}

}  // namespace installer
