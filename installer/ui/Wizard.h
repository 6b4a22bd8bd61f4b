#pragma once
// The wizard's modal dialogs as the main sequence shows them.
#include <string>

#include "installer/core/SetupState.h"

class QImage;

namespace installer {

// frmWelcome, modal; returns when the user chose OK.
void ShowWelcome(SetupRun& run);
// frmBegin, modal; returns when the install button was pressed with an
// acceptable directory.
void ShowBegin(SetupRun& run);
// True when DestDir lies outside the source's top directory; otherwise shows
// 428/420 and gives false.
bool IsOutsideSourceDir(SetupRun& run);
// frmPath for kind ("D"); DialogResult 1 sets DestDir (trailing backslash).
void AskDestinationPath(SetupRun& run, const std::string& kind);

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
