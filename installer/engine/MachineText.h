#pragma once
// Text files of the machine read whole, as lines.
#include <string>
#include <vector>

#include "installer/core/SetupState.h"

namespace installer {

// The lines of a file of the machine (line feeds end lines, a carriage
// return before one is dropped); false when it cannot be opened or read.
bool ReadMachineLines(SetupRun& run, const std::string& path, std::vector<std::string>& lines);

}  // namespace installer
