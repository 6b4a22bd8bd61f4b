#pragma once
// The installer's three arguments: source directory, log file, removal utility.
#include <string>

#include "installer/core/SetupState.h"

namespace installer {

// The next token of rest (quoted, or up to a blank, "-", "/" or a quote);
// failed is set for an unterminated quote or an empty token.
std::string NextCommandToken(std::string& rest, bool& failed);
// Fills SourceDir, LogFile and RemovalExe from commandLine, or shows 452, 451
// or 453 and quits (reason 5).
void ReadSetupArguments(SetupRun& run, const std::string& commandLine, std::string& source,
                        std::string& log, std::string& removal);

}  // namespace installer
