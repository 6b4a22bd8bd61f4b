#include "installer/log/Removal.h"

#include <cstdio>
#include <exception>

#include "installer/core/Boxes.h"
#include "installer/core/InstallerServices.h"
#include "installer/core/Quit.h"
#include "installer/core/SetupUi.h"
#include "installer/core/Texts.h"
#include "installer/engine/Macros.h"
#include "installer/engine/Paths.h"
#include "installer/log/Groups.h"
#include "installer/log/Log.h"
#include "installer/log/RegOps.h"
#include "installer/log/RemovalCommand.h"
#include "platform/registry/Registry.h"
#include "platform/ui/MessageBox.h"

namespace installer {

using namespace platform::ui;

namespace {

const char* const kUtility = "ST4UNST";

}  // namespace

bool RegisterRemovalUtility(SetupRun& run, const std::string& utilityPath,
                            const std::string& logFile) {
    SetupState& s = run.state;
    uint32_t uninstallKey = 0, appKey = 0;
    bool uninstallOpen = false, appOpen = false;
    std::string appKeyName;
    try {
        const std::string commandLine =
            BuildRemovalCommandLine(run, utilityPath, logFile, 0, false);
        if (HasNewShell(run)) {
            uninstallOpen = CreateRegKey(run, platform::registry::HKEY_LOCAL_MACHINE,
                                         CurrentVersionKey() + "\\Uninstall", "", uninstallKey);
            if (!uninstallOpen)
                throw SetupError(ErrInternal);
            // The first free "ST4UNST #n".
            int n = 1;
            for (;;) {
                uint32_t existing = 0;
                if (!OpenRegKey(run, uninstallKey, std::string(kUtility) + " #" + std::to_string(n),
                                existing))
                    break;
                CloseRegKey(run, existing);
                ++n;
            }
            // A display name no other installation uses.
            std::string name = s.AppName;
            if (!DisplayNameFree(run, uninstallKey, name)) {
                const std::string withDir = s.AppName + " (" + s.DestDir + ")";
                name = withDir;
                for (int m = 3; !DisplayNameFree(run, uninstallKey, name); ++m)
                    name = withDir + " #" + std::to_string(m);
            }
            appKeyName = std::string(kUtility) + " #" + std::to_string(n);
            // The entry's key and both its values in one transaction: a run
            // killed between them leaves none of them, never an entry
            // without the UninstallString that lets the removal find it.
            std::exception_ptr failure;
            const platform::registry::LONG written =
                run.services.registry().transaction([&]() -> platform::registry::LONG {
                    try {
                        appOpen = CreateRegKey(run, uninstallKey, appKeyName, "", appKey);
                        if (appOpen && SetRegStringValue(run, appKey, "DisplayName", name, false) &&
                            SetRegStringValue(run, appKey, "UninstallString", commandLine, false))
                            return platform::registry::ERROR_SUCCESS;
                    } catch (...) {
                        failure = std::current_exception();
                    }
                    return platform::registry::ERROR_CANTWRITE;
                });
            if (failure)
                std::rethrow_exception(failure);
            if (written != platform::registry::ERROR_SUCCESS)
                throw SetupError(ErrInternal);
            CloseRegKey(run, appKey);
            CloseRegKey(run, uninstallKey);
            return true;
        }
        if (s.GroupCreated) {
            AddProgManItem(run, run.ui().backdrop(), commandLine,
                           LoadSetupText(454, {{"|1", s.AppName}}), true);
            return true;
        }
        SetupMessageBox(run, LoadSetupText(508, {{"|1", utilityPath}}), MB_OK | MB_ICONEXCLAMATION,
                        s.SetupTitle);
        QuitSetup(run, QuitFatal);
        return false;
    } catch (const std::exception&) {
        // The half-made key goes again.
        if (appOpen) {
            CloseRegKey(run, appKey);
            DeleteRegKey(run, uninstallKey, appKeyName);
        }
        if (uninstallOpen)
            CloseRegKey(run, uninstallKey);
        return false;
    }
}

void FinishRemovalLog(SetupRun& run) {
    SetupState& s = run.state;
    platform::machine::Machine& machine = run.services.machine();
    // A name is free when nothing is there: a file that cannot be read (or
    // no file at all, such as a pipe) still belongs to someone else.
    auto free = [&](const std::string& path) {
        uint32_t attributes = 0;
        return !FilePresent(run, path) &&
               machine.attributes(path, attributes) == platform::machine::ERROR_FILE_NOT_FOUND;
    };
    std::string newLog = s.DestDir + kUtility + ".LOG";
    bool found = free(newLog);
    for (int n = 0; !found && n <= 999; ++n) {
        char suffix[8];
        std::snprintf(suffix, sizeof suffix, ".%03d", n);
        newLog = s.DestDir + kUtility + suffix;
        found = free(newLog);
    }
    // Only the copy this run made is deleted again.
    bool copied = false;
    auto copyFailure = [&] {
        if (copied)
            machine.deleteFile(newLog);
        SetupMessageBox(run, LoadSetupText(467, {{"|1", s.LogFile}}), MB_OK | MB_ICONEXCLAMATION,
                        s.SetupTitle);
        QuitSetup(run, QuitFatal);
    };
    if (!found) {
        copyFailure();
        return;
    }
    try {
        const uint32_t rc = machine.copyFile(s.LogFile, newLog, true);
        if (rc != 0)
            throw SetupError(rc, ErrorDescription(rc));
        copied = true;
        EnableSetupLog(run, newLog);
    } catch (const std::exception&) {
        copyFailure();
        return;
    }
    if (!RegisterRemovalUtility(run, s.RemovalExe, newLog)) {
        SetupMessageBox(run, LoadSetupText(HasNewShell(run) ? 455 : 456),
                        MB_OK | MB_ICONEXCLAMATION, s.SetupTitle);
        QuitSetup(run, QuitFatal);
        return;
    }
    machine.deleteFile(s.LogFile);
    s.LogFile = newLog;
    // The AutoPlay command before the hook rewrites it at the end of the run:
    // the removal utility puts it back when it names the removed player.
    run.services.setupKit().RecordAutoPlayValue(newLog.c_str());
}

}  // namespace installer
