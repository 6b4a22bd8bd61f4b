#pragma once
// The removal utility's command line.
#include <cstdint>
#include <string>

#include "installer/core/SetupState.h"

namespace installer {

// The text in double quotes when it holds a blank or a comma.
std::string QuotePathIfNeeded(const std::string& text);
// program "-n "<long log>" " [-e code -f] [ -w  pid]. Throws SetupError(2)
// when the log's long name cannot be had.
std::string BuildRemovalCommandLine(SetupRun& run, const std::string& utilityPath,
                                    const std::string& logFile, int endCode, bool wait = false);

}  // namespace installer
