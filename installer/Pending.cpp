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

// The attribute carries weight: the routines below that return a value have no return statement
// after this call, which is well formed only because control can't come back. The thrown
// SetupError carries ErrInternal and a text built from the name passed in, so "LogData" gives
// "LogData is not built yet".
[[noreturn]] static void pending(const char* routine) {
    throw SetupError(ErrInternal, std::string(routine) + " is not built yet");
}

// ---- core: texts, boxes, quit, command line, log, registry, autoplay ----
std::string ErrorDescription(uint32_t code) {
    // Puts the decimal number after a fixed word, so 5 gives "error 5". The copy pass falls back
    // to the same wording in its errorText when this call throws.
    return "error " + std::to_string(code);
}
// A reference can be the return type without any table to refer to, because the throw comes before
// anything would be bound to it.
const std::map<int, std::string>& StringTable() { pending("StringTable"); }
std::string LoadSetupText(int number, const TextPairs&) {
    // Text 1 is the one number answered, and its substitution pairs are ignored. Any other number,
    // such as 445, throws, so a caller that builds a message from several texts stops at the first
    // of them and shows no box.
    if (number == 1)
        return "Setup Message";
    pending("LoadSetupText");
}
// No answer code ever reaches the caller: the exception leaves before a button value could be
// returned, so code that loops on the answer doesn't spin here.
int16_t ShowMessageBox(SetupRun&, const std::string&, uint32_t, const std::string&) {
    pending("ShowMessageBox");
}
int16_t SetupMessageBox(SetupRun&, const std::string&, uint32_t, const std::string&, int) {
    pending("SetupMessageBox");
}
int16_t SetupWarningBox(SetupRun&, const std::string&, uint32_t, const std::string&) {
    pending("SetupWarningBox");
}
void ShowStatusMessage(SetupRun&, const std::string&) { pending("ShowStatusMessage"); }
void CloseStatusMessage(SetupRun&) { pending("CloseStatusMessage"); }
void SetBusyPointer(SetupRun&, int16_t) { pending("SetBusyPointer"); }
void PlaceDialog(SetupRun&, QWidget*) { pending("PlaceDialog"); }
void DrawGroove(SetupForm*, int, int, int) { pending("DrawGroove"); }
// Unlike its neighbours this one acts: it passes the reason on to the run's endProcess and ignores
// the widget. Callers in the copy pass have code after this call for the case that it returns.
void QuitSetup(SetupRun& run, QWidget*, int16_t reason) { run.endProcess(reason); }
std::string NextCommandToken(std::string&, bool&) { pending("NextCommandToken"); }
void ReadSetupArguments(SetupRun&, const std::string&, std::string&, std::string&, std::string&) {
    pending("ReadSetupArguments");
}
std::string LogData(std::initializer_list<std::string>) { pending("LogData"); }
void NewLogAction(SetupRun&, const std::string&, const std::string&) { pending("NewLogAction"); }
void CommitLogAction(SetupRun&) { pending("CommitLogAction"); }
void AbortLogAction(SetupRun&) { pending("AbortLogAction"); }
void AddLogActionNote(SetupRun&, const std::string&) { pending("AddLogActionNote"); }
void WriteLogNote(SetupRun&, const std::string&) { pending("WriteLogNote"); }
void WriteLogWarning(SetupRun&, const std::string&) { pending("WriteLogWarning"); }
void WriteLogError(SetupRun&, const std::string&) { pending("WriteLogError"); }
void EnableSetupLog(SetupRun&, const std::string&) { pending("EnableSetupLog"); }
void DisableSetupLog(SetupRun&) { pending("DisableSetupLog"); }
// Throws instead of answering false, so a caller can't take the result for a log with no open
// action.
bool IsLogActionOpen(SetupRun&) { pending("IsLogActionOpen"); }
void CheckLogResult(SetupRun&, int32_t, int) { pending("CheckLogResult"); }
std::string RegKeyName(SetupRun&, uint32_t) { pending("RegKeyName"); }
// The handle parameter is left exactly as the caller set it, since the throw precedes any write.
// The same goes for the output parameters of the other registry routines here.
bool CreateRegKey(SetupRun&, uint32_t, const std::string&, const std::string&, uint32_t&) {
    pending("CreateRegKey");
}
bool SetRegDwordValue(SetupRun&, uint32_t, const std::string&, uint32_t, bool) {
    pending("SetRegDwordValue");
}
bool SetRegStringValue(SetupRun&, uint32_t, const std::string&, const std::string&, bool) {
    pending("SetRegStringValue");
}
bool OpenRegKey(SetupRun&, uint32_t, const std::string&, uint32_t&) { pending("OpenRegKey"); }
bool CloseRegKey(SetupRun&, uint32_t) { pending("CloseRegKey"); }
bool DeleteRegKey(SetupRun&, uint32_t, const std::string&) { pending("DeleteRegKey"); }
int32_t EnumRegSubkey(SetupRun&, uint32_t, uint32_t, std::string&) { pending("EnumRegSubkey"); }
bool DisplayNameFree(SetupRun&, uint32_t, const std::string&) { pending("DisplayNameFree"); }
bool QueryStringValue(SetupRun&, uint32_t, const std::string&, std::string&) {
    pending("QueryStringValue");
}
bool QueryDwordValue(SetupRun&, uint32_t, const std::string&, uint32_t&) {
    pending("QueryDwordValue");
}
std::string QuotePathIfNeeded(const std::string&) { pending("QuotePathIfNeeded"); }
std::string BuildRemovalCommandLine(SetupRun&, const std::string&, const std::string&, int, bool) {
    pending("BuildRemovalCommandLine");
}
uint32_t RootKeyFromName(const std::string&) { pending("RootKeyFromName"); }
void SplitRegKeyPath(SetupRun&, std::string&, uint32_t&) { pending("SplitRegKeyPath"); }
std::string RegErrorText(int32_t) { pending("RegErrorText"); }
bool SetRegStringByPath(SetupRun&, const std::string&, const std::string&, const std::string&) {
    pending("SetRegStringByPath");
}
void RunAutoPlayHook(SetupRun&) { pending("RunAutoPlayHook"); }
// ---- end core ----


}  // namespace installer
