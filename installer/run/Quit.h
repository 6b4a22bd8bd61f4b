#pragma once
// RunQuit: what QuitSetup does.
#include <cstdint>

#include "installer/core/SetupState.h"

namespace installer {

class SetupWindow;

// Asks first for reasons 3 and 4 (returns when the user declines); otherwise
// aborts an open log action, deletes the temporary and scratch files, unloads
// window (unless it is the backdrop), shows the final message, closes the
// log, hands over to the removal utility after an unsuccessful end, writes
// the AutoPlay command after a successful one, hides the backdrop and ends
// the process through run.endProcess. Every question and message goes
// through the run's seam.
void RunQuit(SetupRun& run, SetupWindow* window, int16_t reason);

}  // namespace installer
