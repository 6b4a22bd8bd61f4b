#pragma once
// The main sequence of the run, every step under the unexpected-error handler.
#include <functional>

#include "installer/core/SetupState.h"

namespace installer {

// Runs the whole installation over the run's seam; ends through QuitSetup
// (RunQuit is put in place when the run has no quit routine).
void RunMainSequence(SetupRun& run);

// Runs one step; an error it raises shows its description and text 507 with
// Retry and Cancel: Retry runs it again, Cancel quits with reason 4 (and runs
// it again when the user declines).
void RunStep(SetupRun& run, const std::function<void()>& step);

}  // namespace installer
