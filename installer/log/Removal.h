#pragma once
// Moving the log beside the application and registering the removal utility.
#include <string>

#include "installer/core/SetupState.h"

namespace installer {

bool RegisterRemovalUtility(SetupRun& run, const std::string& utilityPath,
                            const std::string& logFile);
void FinishRemovalLog(SetupRun& run);

}  // namespace installer
