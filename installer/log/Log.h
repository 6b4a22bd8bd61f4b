#pragma once
// The installation log, through the setup kit, with the one check of every
// log call's result, and the boxes whose text and answer go into it.
#include <cstdint>
#include <initializer_list>
#include <string>

#include "installer/core/SetupState.h"
#include "installer/core/SetupUi.h"

namespace installer {

// Fields each in double quotes, joined by ", " (nothing escaped).
std::string LogData(std::initializer_list<std::string> fields);

void NewLogAction(SetupRun& run, const std::string& key, const std::string& data);
void CommitLogAction(SetupRun& run);
void AbortLogAction(SetupRun& run);
void AddLogActionNote(SetupRun& run, const std::string& text);
void WriteLogNote(SetupRun& run, const std::string& text);
void WriteLogWarning(SetupRun& run, const std::string& text);
void WriteLogError(SetupRun& run, const std::string& text);
void EnableSetupLog(SetupRun& run, const std::string& file);
void DisableSetupLog(SetupRun& run);
bool IsLogActionOpen(SetupRun& run);
// kind 1: a line whose loss the user may accept; 2: everything else.
void CheckLogResult(SetupRun& run, int32_t code, int kind);

// ShowMessageBox, then the text and the answer written to the log as an
// error note (logKind 1, any value but 2) or a warning note (logKind 2).
int16_t SetupMessageBox(SetupRun& run, const std::string& text, uint32_t flags,
                        const std::string& title, int logKind = 1,
                        BoxPurpose purpose = BoxPurpose::Other);
inline int16_t SetupMessageBox(SetupRun& run, const std::string& text, uint32_t flags,
                               const std::string& title, BoxPurpose purpose) {
    return SetupMessageBox(run, text, flags, title, 1, purpose);
}
int16_t SetupWarningBox(SetupRun& run, const std::string& text, uint32_t flags,
                        const std::string& title, BoxPurpose purpose = BoxPurpose::Other);

}  // namespace installer
