// Scaffolding while the installer is being built: every routine below is
// declared by its unit's header and not written yet. Each block is removed
// by the work that writes its routines; none of it may remain.
#include <QImage>
#include <QString>

#include "installer/autoplay/AutoPlay.h"
#include "installer/engine/CopyPass.h"
#include "installer/engine/FileInstall.h"
#include "installer/engine/Macros.h"
#include "installer/engine/Paths.h"
#include "installer/engine/Registration.h"
#include "installer/engine/SetupList.h"
#include "installer/log/Groups.h"
#include "installer/log/Log.h"
#include "installer/log/RegOps.h"
#include "installer/log/Removal.h"
#include "installer/log/RemovalCommand.h"
#include "installer/remote/Remote.h"
#include "installer/ui/Backdrop.h"
#include "installer/ui/Boxes.h"
#include "installer/ui/CommandLine.h"
#include "installer/ui/DiskSpace.h"
#include "installer/ui/Quit.h"
#include "installer/ui/Texts.h"
#include "installer/ui/Wizard.h"

namespace installer {

[[noreturn]] static void pending(const char* routine) {
    throw SetupError(ErrInternal, std::string(routine) + " is not built yet");
}

// ---- engine: paths, macros, setup list ----
std::time_t ListDate::toLocalTime() const {
    pending("ListDate::toLocalTime");
}
void EnsureTrailingSlash(std::string&) {
    pending("EnsureTrailingSlash");
}
std::string TrimAtNul(const std::string&) {
    pending("TrimAtNul");
}
bool IsUncPath(const std::string&) {
    pending("IsUncPath");
}
std::optional<std::string> GetUncShareRoot(const std::string&) {
    pending("GetUncShareRoot");
}
std::string GetFileExtension(const std::string&) {
    pending("GetFileExtension");
}
std::string GetFileNamePart(const std::string&) {
    pending("GetFileNamePart");
}
std::string GetDirPart(SetupRun&, const std::string&) {
    pending("GetDirPart");
}
uint32_t GetDriveTypeByIndex(SetupRun&, int) {
    pending("GetDriveTypeByIndex");
}
std::string GetShortPath(SetupRun&, const std::string&) {
    pending("GetShortPath");
}
std::string GetLongPath(SetupRun&, const std::string&) {
    pending("GetLongPath");
}
bool DirectoryPresent(SetupRun&, const std::string&) {
    pending("DirectoryPresent");
}
bool IsWritableDir(SetupRun&, const std::string&) {
    pending("IsWritableDir");
}
bool FilePresent(SetupRun&, const std::string&) {
    pending("FilePresent");
}
bool OnWindowsNT(SetupRun&) {
    pending("OnWindowsNT");
}
bool OnWindows95(SetupRun&) {
    pending("OnWindows95");
}
bool HasNewShell(SetupRun&) {
    pending("HasNewShell");
}
std::string ValidateDirPath(SetupRun&, const std::string&, bool, bool) {
    pending("ValidateDirPath");
}
bool DriveReadable(SetupRun&, const std::string&, const std::string&) {
    pending("DriveReadable");
}
bool CreateDirectoryChain(SetupRun&, const std::string&, bool) {
    pending("CreateDirectoryChain");
}
bool CreateDirLogged(SetupRun&, const std::string&) {
    pending("CreateDirLogged");
}
std::string CurrentVersionKey() {
    return "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
}
std::string WindowsFolder(SetupRun&) {
    pending("WindowsFolder");
}
std::string SystemFolder(SetupRun&) {
    pending("SystemFolder");
}
std::string ExpandDestMacro(SetupRun&, const std::string&) {
    pending("ExpandDestMacro");
}
std::string GetCommonFilesDir(SetupRun&) {
    pending("GetCommonFilesDir");
}
std::string GetDaoPath(SetupRun&) {
    pending("GetDaoPath");
}
std::string GetFirstFixedDrive(SetupRun&) {
    pending("GetFirstFixedDrive");
}
std::string ReadSetupValue(SetupRun&, const std::string&, const std::string&, const std::string&) {
    pending("ReadSetupValue");
}
bool ReadFileEntry(SetupRun&, const std::string&, int, SetupFileEntry&) {
    pending("ReadFileEntry");
}
std::string ReadListField(const std::string&, size_t&, bool&) {
    pending("ReadListField");
}
ListDate ParseListDate(const std::string&) {
    pending("ParseListDate");
}
void ParseVersionText(const std::string&, FileVersionRecord&) {
    pending("ParseVersionText");
}
bool ReadRemoteEntry(SetupRun&, const std::string&, int, RegistrationEntry&) {
    pending("ReadRemoteEntry");
}
// ---- end engine ----

// ---- wizard: backdrop, dialogs, disk space, copy dialog ----
void ShowBackdrop(SetupRun&) {
    pending("ShowBackdrop");
}
void PaintBackdrop(QImage&, const QString&) {
    pending("PaintBackdrop");
}
void ShowWelcome(SetupRun&) {
    pending("ShowWelcome");
}
void ShowBegin(SetupRun&) {
    pending("ShowBegin");
}
bool IsOutsideSourceDir(SetupRun&) {
    pending("IsOutsideSourceDir");
}
void AskDestinationPath(SetupRun&, const std::string&) {
    pending("AskDestinationPath");
}
void ShowCopyDialog(SetupRun&) {
    pending("ShowCopyDialog");
}
void CloseCopyDialog(SetupRun&) {
    pending("CloseCopyDialog");
}
void CopyDialogShowFile(SetupRun&, const std::string&) {
    pending("CopyDialogShowFile");
}
void CopyDialogProgress(SetupRun&, float, bool) {
    pending("CopyDialogProgress");
}
void PaintProgress(QImage&, float, bool) {
    pending("PaintProgress");
}
void InitDiskSpace(SetupRun&) {
    pending("InitDiskSpace");
}
void TallyRequiredSpace(SetupRun&, const std::string&) {
    pending("TallyRequiredSpace");
}
bool ConfirmDriveSpace(SetupRun&) {
    pending("ConfirmDriveSpace");
}
int32_t FreeBytesOnDrive(SetupRun&, const std::string&) {
    pending("FreeBytesOnDrive");
}
int32_t GetAllocUnit(SetupRun&, const std::string&) {
    pending("GetAllocUnit");
}
int32_t RoundToAllocUnit(SetupRun&, int32_t, const std::string&) {
    pending("RoundToAllocUnit");
}
// ---- end wizard ----

// ---- install: file install, copy pass, registration, groups, removal, remote ----
bool InstallFile(SetupRun&, const std::string&, const std::string&, const std::string&,
                 const std::string&, bool) {
    pending("InstallFile");
}
int16_t VerifySourceFile(SetupRun&, const std::string&) {
    pending("VerifySourceFile");
}
void IncrementSharedCount(SetupRun&, const std::string&, bool, bool) {
    pending("IncrementSharedCount");
}
bool ReadFileVersion(SetupRun&, const std::string&, FileVersionRecord&, bool) {
    pending("ReadFileVersion");
}
bool ReadVersionLine(SetupRun&, const std::string&, FileVersionRecord&) {
    pending("ReadVersionLine");
}
bool IsNewerVersion(const FileVersionRecord&, const FileVersionRecord&) {
    pending("IsNewerVersion");
}
void InstallSectionFiles(SetupRun&, const std::string&) {
    pending("InstallSectionFiles");
}
void AskForDisk(SetupRun&, int16_t, const std::string&) {
    pending("AskForDisk");
}
void WarnOverwrite(SetupRun&, const std::string&) {
    pending("WarnOverwrite");
}
bool OpenSplitTempFile(SetupRun&) {
    pending("OpenSplitTempFile");
}
int16_t AppendSplitPart(SetupRun&, const std::string&) {
    pending("AppendSplitPart");
}
void RegisterInstalledComponents(SetupRun&) {
    pending("RegisterInstalledComponents");
}
void RegisterExeServer(SetupRun&, const std::string&) {
    pending("RegisterExeServer");
}
void RegisterRegFile(SetupRun&, const std::string&) {
    pending("RegisterRegFile");
}
void RegisterAppPath(SetupRun&, const std::string&, const std::string&, const std::string&) {
    pending("RegisterAppPath");
}
void CreateProgramGroup(SetupRun&, QWidget*, const std::string&) {
    pending("CreateProgramGroup");
}
void CreateProgramIcon(SetupRun&, QWidget*, const std::string&, const std::string&,
                       const std::string&, bool) {
    pending("CreateProgramIcon");
}
void AddProgManGroup(SetupRun&, QWidget*, const std::string&, bool) {
    pending("AddProgManGroup");
}
void AddProgManItem(SetupRun&, QWidget*, const std::string&, const std::string&, bool) {
    pending("AddProgManItem");
}
void MakeShellFolder(SetupRun&, std::string, bool) {
    pending("MakeShellFolder");
}
void MakeShellLink(SetupRun&, const std::string&, const std::string&, std::string, bool) {
    pending("MakeShellLink");
}
void QuotesToApostrophes(std::string&) {
    pending("QuotesToApostrophes");
}
void ActivateProgramManager(SetupRun&) {
    pending("ActivateProgramManager");
}
bool RegisterRemovalUtility(SetupRun&, const std::string&, const std::string&) {
    pending("RegisterRemovalUtility");
}
void FinishRemovalLog(SetupRun&) {
    pending("FinishRemovalLog");
}
void RegisterRemoteComponent(SetupRun&, const std::string&, const RegistrationEntry&) {
    pending("RegisterRemoteComponent");
}
// ---- end install ----

}  // namespace installer
