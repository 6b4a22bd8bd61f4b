/*
 * Hands a quit to the run's quitRoutine; without one it throws, since returning would look like a
 * declined quit.
 */
#include "installer/core/Quit.h"

#include "installer/core/SetupUi.h"

namespace installer {

void QuitSetup(SetupRun& run, SetupWindow* window, int16_t reason) {
    if (!run.quitRoutine)
        throw SetupError(ErrInternal);
    run.quitRoutine(run, window, reason);
}

void QuitSetup(SetupRun& run, int16_t reason) {
    QuitSetup(run, run.ui().backdrop(), reason);
}

}  // namespace installer
