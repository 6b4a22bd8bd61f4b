#pragma once
// Destination macros and the system folders.
#include <string>

#include "installer/core/SetupState.h"

namespace installer {

std::string CurrentVersionKey();           // "SOFTWARE\Microsoft\Windows\CurrentVersion"
std::string WindowsFolder(SetupRun& run);  // trailing backslash, or empty
std::string SystemFolder(SetupRun& run);
std::string ExpandDestMacro(SetupRun& run, const std::string& text);
std::string GetCommonFilesDir(SetupRun& run);
std::string GetDaoPath(SetupRun& run);
std::string GetFirstFixedDrive(SetupRun& run);

}  // namespace installer
