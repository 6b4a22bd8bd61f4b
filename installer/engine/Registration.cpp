#include "installer/engine/Registration.h"

#include "installer/core/Boxes.h"
#include "installer/core/InstallerServices.h"
#include "installer/core/Quit.h"
#include "installer/core/SetupUi.h"
#include "installer/core/TextCase.h"
#include "installer/core/Texts.h"
#include "installer/engine/Macros.h"
#include "installer/engine/Paths.h"
#include "installer/log/Log.h"
#include "installer/log/RegOps.h"
#include "installer/log/RemovalCommand.h"
#include "installer/remote/Remote.h"
#include "platform/common/IgnoringErrors.h"
#include "platform/registry/Registry.h"
#include "platform/ui/MessageBox.h"

namespace installer {

using platform::ignoringErrors;

using namespace platform::ui;
namespace kit = platform::setupkit;

namespace {

void redrawBackdrop(SetupRun& run) {
    run.ui().redrawBackdrop();
}

// The text of a DLLSelfRegister result (0: none).
int selfRegisterText(int32_t result) {
    switch (result) {
        case kit::SELFREG_DONE:
            return 0;
        case kit::SELFREG_OLE_NOT_INITIALISED:
            return 2202;
        case kit::SELFREG_NOT_LOADED:
            return 2203;
        case kit::SELFREG_NO_ENTRY_POINT:
            return 2204;
        case kit::SELFREG_FAILED:
            return 2205;
        // An unknown result gets the same text as a call that throws.
        default:
            return 2201;
    }
}

void registerLibrary(SetupRun& run, const RegistrationEntry& entry) {
    SetupState& s = run.state;
    NewLogAction(run, "DllSelfRegister", LogData({entry.file}));
    for (;;) {
        int text = 2201;
        try {
            text = selfRegisterText(run.services.setupKit().DLLSelfRegister(entry.file.c_str()));
        } catch (const std::exception&) {
            text = 2201;
        }
        if (text == 0) {
            CommitLogAction(run);
            return;
        }
        ignoringErrors([&] { WriteLogError(run, LoadSetupText(text, {{"|1", entry.file}})); });
        int16_t answer;
        for (;;) {
            answer = SetupMessageBox(run, LoadSetupText(2200, {{"|1", entry.file}}),
                                     MB_ABORTRETRYIGNORE | MB_ICONEXCLAMATION | MB_DEFBUTTON1,
                                     s.SetupTitle);
            if (answer != IDABORT)
                break;
            QuitSetup(run, QuitGaveUp);
        }
        if (answer == IDIGNORE) {
            AbortLogAction(run);
            return;
        }
        // Retry: the same action stays open.
    }
}

}  // namespace

void RegisterExeServer(SetupRun& run, const std::string& file) {
    const std::string command = QuotePathIfNeeded(file) + " /REGSERVER";
    const int32_t ran = run.services.setupKit().SyncShell(command.c_str(), 7);
    redrawBackdrop(run);
    // Its exit status is not examined; a program that could not be started is.
    if (ran == 0)
        throw SetupError(2, ErrorDescription(2));
}

void RegisterRegFile(SetupRun& run, const std::string& path) {
    SetupState& s = run.state;
    bool present = false;
    ignoringErrors([&] { present = FilePresent(run, path); });
    if (present) {
        ignoringErrors([&] {
            std::string shortPath = path;
            ignoringErrors([&] { shortPath = GetShortPath(run, path); });
            const std::string command = "REGEDIT /S " + shortPath;
            run.services.setupKit().SyncShell(command.c_str(), 7);
            redrawBackdrop(run);
        });
        return;
    }
    SetupMessageBox(run, LoadSetupText(468, {{"|1", path}}), MB_OK | MB_ICONEXCLAMATION,
                    s.SetupTitle);
    QuitSetup(run, QuitFatal);
}

void RegisterInstalledComponents(SetupRun& run) {
    SetupState& s = run.state;
    if (!s.RegistrationListFilled)
        return;
    // Entries are taken by index: a step may not add to the list, but a copy
    // keeps the loop sound whatever it does.
    const std::vector<RegistrationEntry> list = s.RegistrationList;
    for (const RegistrationEntry& entry : list) {
        if (equalsNoCase(entry.kind, "$(DLLSELFREGISTER)")) {
            ignoringErrors([&] { registerLibrary(run, entry); });
        } else if (equalsNoCase(entry.kind, "$(EXESELFREGISTER)")) {
            if (!equalsNoCase(GetFileExtension(entry.file), "EXE"))
                continue;
            ignoringErrors([&] {
                NewLogAction(run, "ExeSelfRegister", LogData({entry.file}));
                bool failed = false;
                try {
                    RegisterExeServer(run, entry.file);
                } catch (const std::exception&) {
                    failed = true;
                }
                if (failed)
                    AbortLogAction(run);
                else
                    CommitLogAction(run);
            });
        } else if (equalsNoCase(entry.kind, "$(REMOTE)")) {
            ignoringErrors([&] {
                NewLogAction(run, "RemoteRegister", LogData({entry.file}));
                bool failed = false;
                try {
                    RegisterRemoteComponent(run, entry.file, entry);
                } catch (const std::exception&) {
                    failed = true;
                }
                if (failed)
                    AbortLogAction(run);
                else
                    CommitLogAction(run);
            });
        } else {
            ignoringErrors([&] { RegisterRegFile(run, entry.kind); });
        }
    }
    s.RegistrationList.clear();
}

// Does nothing without the new shell. A registry failure only shows a message; the caller is not
// told and setup goes on.
void RegisterAppPath(SetupRun& run, const std::string& appExe, const std::string& appDirIn,
                     const std::string& pathValue) {
    SetupState& s = run.state;
    if (!HasNewShell(run))
        return;
    std::string appDir = appDirIn;
    EnsureTrailingSlash(appDir);
    uint32_t key = 0;
    const bool opened = CreateRegKey(run, platform::registry::HKEY_LOCAL_MACHINE,
                                     CurrentVersionKey(), "App Paths\\" + appExe, key);
    bool ok = opened;
    if (opened) {
        // The empty name addresses the key's default value. The call stands before "&& ok" so that
        // "Path" is still written after this one fails.
        ok = SetRegStringValue(run, key, "", appDir + appExe) && ok;
        if (!pathValue.empty())
            ok = SetRegStringValue(run, key, "Path", pathValue) && ok;
    }
    if (opened && ok) {
        CloseRegKey(run, key);
        return;
    }
    if (opened)
        CloseRegKey(run, key);
    SetupMessageBox(run, LoadSetupText(462), MB_OK | MB_ICONEXCLAMATION, s.SetupTitle);
}

}  // namespace installer
