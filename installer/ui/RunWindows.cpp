/*
 * Finds a run's window pointers by casting its user interface object to RunWindows.
 */
#include "installer/ui/RunWindows.h"

#include "installer/core/SetupUi.h"

namespace installer {

RunWindows& WindowsOf(SetupRun& run) {
    auto* windows = dynamic_cast<RunWindows*>(&run.ui());
    if (!windows)
        throw SetupError(ErrInternal);
    return *windows;
}

}  // namespace installer
