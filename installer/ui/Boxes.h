#pragma once
// Message boxes, the status window, the busy pointer, dialog placement and
// the etched groove.
#include <cstdint>
#include <string>

#include "installer/core/SetupState.h"

class QWidget;

namespace installer {

class SetupForm;

// The standard box (flags and results of MessageBoxA), with the arrow pointer
// while it is shown; nothing is logged.
int16_t ShowMessageBox(SetupRun& run, const std::string& text, uint32_t flags,
                       const std::string& title);
// ShowMessageBox, then the text and the answer written to the log as an
// error note (logKind 1, any value but 2) or a warning note (logKind 2).
int16_t SetupMessageBox(SetupRun& run, const std::string& text, uint32_t flags,
                        const std::string& title, int logKind = 1);
int16_t SetupWarningBox(SetupRun& run, const std::string& text, uint32_t flags,
                        const std::string& title);

// Shows frmMessage with text, modeless, painted at once (run.frmMessage).
void ShowStatusMessage(SetupRun& run, const std::string& text);
// Unloads frmMessage when it is shown.
void CloseStatusMessage(SetupRun& run);

// 11 busy, 0 normal (counted in BusyCount); other values set that pointer.
void SetBusyPointer(SetupRun& run, int16_t pointer);

// Centres the window horizontally and in the upper 85 % of the screen.
void PlaceDialog(SetupRun& run, QWidget* window);

// The groove from (x, y) of length twips, kept by the form's drawing.
void DrawGroove(SetupForm* window, int x, int y, int length);

}  // namespace installer
