#pragma once
// The disk-space pass: the per-drive table, rounding to allocation units and
// the space check (its dialog asked through the seam).
#include <cstdint>
#include <string>

#include "installer/core/SetupState.h"

namespace installer {

void InitDiskSpace(SetupRun& run);
void TallyRequiredSpace(SetupRun& run, const std::string& section);
// True to go on with copying, false to go back to frmBegin. A drive short of
// space asks the seam's confirmSpace once per run (an accepted dialog is not
// shown again).
bool ConfirmDriveSpace(SetupRun& run);
// -1 when unknown (after a warning box).
int32_t FreeBytesOnDrive(SetupRun& run, const std::string& path);
int32_t GetAllocUnit(SetupRun& run, const std::string& path);
// size rounded up to whole units of path's drive row (-1: unchanged).
int32_t RoundToAllocUnit(SetupRun& run, int32_t size, const std::string& path);

}  // namespace installer
