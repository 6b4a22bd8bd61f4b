#pragma once
// The open windows of a run under the dialogs (the Qt seam holds them).
#include "installer/core/SetupState.h"

class QWidget;

namespace installer {

struct RunWindows {
    virtual ~RunWindows() = default;

    // Null while not open. frmSetup1 is the backdrop, the parent of every
    // dialog; it puts itself here when made.
    QWidget* frmSetup1 = nullptr;
    QWidget* frmCopy = nullptr;
    QWidget* frmMessage = nullptr;
};

// The windows of run's seam; a SetupError (ErrInternal) when its seam is not
// the dialogs'.
RunWindows& WindowsOf(SetupRun& run);

}  // namespace installer
