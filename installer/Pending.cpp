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

// ---- install: file install, copy pass, registration, groups, removal, remote ----
bool InstallFile(SetupRun&, const std::string&, const std::string&, const std::string&,
                 const std::string&, bool) {
    pending("InstallFile");
}
int16_t VerifySourceFile(SetupRun&, const std::string&) { pending("VerifySourceFile"); }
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
void InstallSectionFiles(SetupRun&, const std::string&) { pending("InstallSectionFiles"); }
void AskForDisk(SetupRun&, int16_t, const std::string&) { pending("AskForDisk"); }
void WarnOverwrite(SetupRun&, const std::string&) { pending("WarnOverwrite"); }
bool OpenSplitTempFile(SetupRun&) { pending("OpenSplitTempFile"); }
int16_t AppendSplitPart(SetupRun&, const std::string&) { pending("AppendSplitPart"); }
void RegisterInstalledComponents(SetupRun&) { pending("RegisterInstalledComponents"); }
void RegisterExeServer(SetupRun&, const std::string&) { pending("RegisterExeServer"); }
void RegisterRegFile(SetupRun&, const std::string&) { pending("RegisterRegFile"); }
void RegisterAppPath(SetupRun&, const std::string&, const std::string&, const std::string&) {
    pending("RegisterAppPath");
}
void CreateProgramGroup(SetupRun&, QWidget*, const std::string&) { pending("CreateProgramGroup"); }
void CreateProgramIcon(SetupRun&, QWidget*, const std::string&, const std::string&,
                       const std::string&, bool) {
    pending("CreateProgramIcon");
}
void AddProgManGroup(SetupRun&, QWidget*, const std::string&, bool) { pending("AddProgManGroup"); }
void AddProgManItem(SetupRun&, QWidget*, const std::string&, const std::string&, bool) {
    pending("AddProgManItem");
}
void MakeShellFolder(SetupRun&, std::string, bool) { pending("MakeShellFolder"); }
void MakeShellLink(SetupRun&, const std::string&, const std::string&, std::string, bool) {
    pending("MakeShellLink");
}
void QuotesToApostrophes(std::string&) { pending("QuotesToApostrophes"); }
void ActivateProgramManager(SetupRun&) { pending("ActivateProgramManager"); }
bool RegisterRemovalUtility(SetupRun&, const std::string&, const std::string&) {
    pending("RegisterRemovalUtility");
}
void FinishRemovalLog(SetupRun&) { pending("FinishRemovalLog"); }
void RegisterRemoteComponent(SetupRun&, const std::string&, const RegistrationEntry&) {
    pending("RegisterRemoteComponent");
}
// ---- end install ----

}  // namespace installer
