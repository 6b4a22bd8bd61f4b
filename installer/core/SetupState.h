#pragma once
// The run-wide record of one installation (SetupState), the run that owns it
// with the platform services and the user's seam (SetupRun), the quit
// reasons and the error that steps raise to their callers.
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "installer/core/Errors.h"
#include "installer/core/SetupTypes.h"
#include "platform/machine/MachineFile.h"

namespace installer {

class InstallerServices;
class SetupUi;
class SetupWindow;
struct SetupRun;

// Reasons passed to QuitSetup.
enum QuitReason : int16_t {
    QuitUserExit = 3,   // the user asked to leave
    QuitGaveUp = 4,     // the user gave up after an error
    QuitFatal = 5,      // setup cannot continue
    QuitSucceeded = 6,  // setup finished
};

// One row of the disk-space table.
struct DriveRow {
    int32_t FreeBytes = -1;
    int32_t RequiredBytes = 0;
    int32_t AllocUnitBytes = -1;
};

struct SetupState {
    // The run and its texts.
    std::string LineBreak;       // "\n"
    std::string ParagraphBreak;  // "\n\n"
    std::string MessageTitle;    // text 1
    std::string WinDir;          // trailing backslash
    std::string WinSysDir;       // trailing backslash
    std::string SourceDir;       // trailing backslash
    std::string LogFile;
    std::string RemovalExe;
    std::string SetupListPath;
    std::string AppName;
    std::string SetupTitle;  // text 505 with the title
    std::string AppExe;
    bool ForceUseDefDir = false;
    std::string DestDir;
    int16_t CurrentDisk = 0;
    std::string CurrentGroup;
    bool GroupCreated = false;
    int16_t BusyCount = 0;

    // Dialog hand-over: frmSetup1's Tag and the result of the last dialog.
    std::string Setup1Tag;
    int16_t DialogResult = 0;

    // Disk space.
    std::string DriveLetters;
    std::vector<DriveRow> DriveTable;  // row i belongs to DriveLetters[i]
    int32_t BytesTotal = 0;
    std::string TempDir;
    int32_t TempSpaceNeeded = 0;
    bool CurrentFileSplit = false;
    int32_t CurrentFileExistingSize = 0;
    bool SpaceDialogShown = false;

    // Setup list.
    std::string PendingSplitName;
    DestDirMemo FileLineDirs;  // directories of file lines validated in this pass

    // Copy.
    bool IgnoreConfirmed = false;
    // The temporary-file name VerInstallFileA handed back for the file being
    // installed (empty when none); deleted in TempFileDir on every quit.
    std::string TempFileName;
    std::string TempFileDir;
    int16_t SourceDriveType = 0;
    platform::machine::MachineFile ScratchFile;  // open while a split file is joined
    int32_t BytesDone = 0;
    std::string AppInstallDir;
    std::string AutomationManagerPath;
    std::string ConnectionManagerPath;
    bool OverwriteWarned = false;
    std::vector<RegistrationEntry> RegistrationList;
    bool RegistrationListFilled = false;
    // The placeholder InstallFile made for the file in progress (empty when
    // none); removed when the run quits while the file's prompt is open.
    std::string PendingPlaceholder;

    // Log.
    bool LogReportFlag = false;

    // Registry key names for the log: (handle, full name), first match wins.
    std::vector<std::pair<uint32_t, std::string>> RegKeyNameTable;

    // Remote servers.
    std::vector<std::pair<std::string, std::string>> ProtocolList;  // (sequence, name)
    bool ProtocolErrorShown = false;                                // text 908, once per run
};

// What a quit does: the questions, the clean-up and the hand-off
// (RunQuit of installer/run/Quit.h). QuitSetup calls it.
using QuitRoutine = void (*)(SetupRun& run, SetupWindow* window, int16_t reason);

// One run of the installer: the platform, the record and the seam through
// which it asks its user.
struct SetupRun {
    explicit SetupRun(InstallerServices& services);

    InstallerServices& services;
    SetupState state;

    // The text of the command line after the program name.
    std::string CommandLine;

    // The user's seam: the one put in place, else the services' boxes
    // without windows (ServicesUi).
    SetupUi& ui() const { return ui_ ? *ui_ : *servicesUi_; }
    // Puts ui in place (it must outlive the run's use of it).
    void useUi(SetupUi& ui) { ui_ = &ui; }

    // The quit's routine; RunMainSequence puts RunQuit in place when none
    // is set. A quit without one is a SetupError (ErrInternal).
    QuitRoutine quitRoutine = nullptr;

    // Ends the process; QuitSetup's last act. The program flushes and exits
    // with status 0; tests replace it (a test's hook may throw).
    std::function<void(int16_t reason)> endProcess;

    ~SetupRun();

  private:
    SetupUi* ui_ = nullptr;
    std::unique_ptr<SetupUi> servicesUi_;
};

}  // namespace installer
