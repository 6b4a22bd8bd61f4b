/*
 * Passes boxes and status messages on to the run's current seam, and keeps the nesting count
 * behind the busy pointer.
 */
#include "installer/core/Boxes.h"

#include "platform/ui/Screen.h"

namespace installer {

namespace pui = platform::ui;

int16_t ShowMessageBox(SetupRun& run, const std::string& text, uint32_t flags,
                       const std::string& title, BoxPurpose purpose) {
    return run.ui().messageBox(text, flags, title, purpose);
}

void ShowStatusMessage(SetupRun& run, const std::string& text) {
    run.ui().showStatus(text);
}

void CloseStatusMessage(SetupRun& run) {
    run.ui().closeStatus();
}

// Busy calls nest: after two busy calls, one normal call still leaves the hourglass and the second
// restores the arrow. A surplus normal call stays at 0, and any other pointer leaves the count
// alone.
void SetBusyPointer(SetupRun& run, int16_t pointer) {
    int16_t& count = run.state.BusyCount;
    if (pointer == pui::POINTER_HOURGLASS) {
        ++count;
    } else if (pointer != pui::POINTER_DEFAULT) {
        run.ui().setPointer(pointer);
        return;
    } else if (count > 0) {
        --count;
    }
    run.ui().setPointer(count > 0 ? pui::POINTER_HOURGLASS : pui::POINTER_DEFAULT);
}

}  // namespace installer
