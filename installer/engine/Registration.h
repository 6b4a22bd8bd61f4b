#pragma once
// Registering installed components and the application path.
#include <string>

#include "installer/core/SetupState.h"

namespace installer {

void RegisterInstalledComponents(SetupRun& run);
void RegisterExeServer(SetupRun& run, const std::string& file);
void RegisterRegFile(SetupRun& run, const std::string& path);
void RegisterAppPath(SetupRun& run, const std::string& appExe, const std::string& appDir,
                     const std::string& pathValue);

}  // namespace installer
