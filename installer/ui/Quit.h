#pragma once
// QuitSetup: the one way out of the run.
#include <cstdint>

#include "installer/core/SetupState.h"

class QWidget;

namespace installer {

// Asks first for reasons 3 and 4 (returns when the user declines); otherwise
// aborts an open log action, deletes the temporary and scratch files, unloads
// window (unless it is frmSetup1), shows the final message, closes the log,
// hands over to the removal utility after an unsuccessful end, writes the
// AutoPlay command after a successful one, and ends the process through
// run.endProcess.
void QuitSetup(SetupRun& run, QWidget* window, int16_t reason);

}  // namespace installer
