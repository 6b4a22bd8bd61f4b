#pragma once
// The destination directory: its check against the source and the path
// dialog's answer.
#include <string>

#include "installer/core/SetupState.h"

namespace installer {

// True when dest lies outside the source's top directory (the drive and the
// first folder, compared without case); otherwise shows 428/420 and gives
// false.
bool IsOutsideSourceDirFor(SetupRun& run, const std::string& dest);
// The same for DestDir.
bool IsOutsideSourceDir(SetupRun& run);
// The path dialog for kind ("D") through the seam: DialogResult 1 with
// DestDir (and Setup1Tag) set to the chosen folder (trailing backslash), or
// 2 when the user cancelled.
void AskDestinationPath(SetupRun& run, const std::string& kind);

}  // namespace installer
