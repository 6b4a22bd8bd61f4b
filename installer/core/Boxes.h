#pragma once
// The run's boxes, busy pointer and status message, asked through its seam.
// Nothing here is logged: the logged boxes are SetupMessageBox and
// SetupWarningBox of installer/log/Log.h.
#include <cstdint>
#include <string>

#include "installer/core/SetupState.h"
#include "installer/core/SetupUi.h"

namespace installer {

// The standard box (flags and results of MessageBoxA), with the arrow pointer
// while it is shown; nothing is logged.
int16_t ShowMessageBox(SetupRun& run, const std::string& text, uint32_t flags,
                       const std::string& title, BoxPurpose purpose = BoxPurpose::Other);

// Shows the status message with text, modeless, painted at once.
void ShowStatusMessage(SetupRun& run, const std::string& text);
// Unloads the status message when it is shown.
void CloseStatusMessage(SetupRun& run);

// 11 busy, 0 normal (counted in BusyCount); other values set that pointer.
void SetBusyPointer(SetupRun& run, int16_t pointer);

}  // namespace installer
