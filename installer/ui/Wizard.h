#pragma once
// The wizard's dialogs as the Qt seam shows them. (The destination's checks
// and AskDestinationPath are the engine's, in Destination.h.)
#include <string>

#include "installer/core/SetupState.h"
#include "installer/engine/Destination.h"

class QImage;

namespace installer {

// frmWelcome, modal; returns when the user chose OK.
void ShowWelcome(SetupRun& run);
// frmBegin, modal; returns when the install button was pressed with an
// acceptable directory.
void ShowBegin(SetupRun& run);
// frmPath for kind ("D"), modal: true with the chosen folder (trailing
// backslash) in path; DialogResult is 1 then and 2 after a cancel.
bool ShowPathDialog(SetupRun& run, const std::string& kind, std::string& path);
// frmDskSpace, modal: true when the user chose Install Now (DialogResult 1).
bool ShowDiskSpaceDialog(SetupRun& run);

// The copy dialog: placed, shown modeless, painted, focus on Cancel.
void ShowCopyDialog(SetupRun& run);
void CloseCopyDialog(SetupRun& run);
// The destination-file line of the copy dialog, painted at once (nothing
// when the dialog is not open).
void CopyDialogShowFile(SetupRun& run, const std::string& path);
// PaintProgress on the copy dialog's bar (nothing when it is not open).
void CopyDialogProgress(SetupRun& run, float fraction, bool exact = false);
// Draws the percentage bar into image (its size is the bar's, in pixels).
void PaintProgress(QImage& image, float fraction, bool exact = false);

}  // namespace installer
