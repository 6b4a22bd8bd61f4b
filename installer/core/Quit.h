#pragma once
// QuitSetup: the one way out of the run.
#include <cstdint>

#include "installer/core/SetupState.h"

namespace installer {

class SetupWindow;

// Quits the run through its quit routine (RunQuit of installer/run/Quit.h,
// which holds the questions, the clean-up and the hand-off): for reasons 3
// and 4 it asks first and returns when the user declines; otherwise the
// process ends. window is the window the quit was asked from (unloaded on
// the way out unless it is the backdrop; null for none).
void QuitSetup(SetupRun& run, SetupWindow* window, int16_t reason);
// The same, asked from the backdrop.
void QuitSetup(SetupRun& run, int16_t reason);

}  // namespace installer
