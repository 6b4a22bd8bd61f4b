#pragma once
// The installer's start for a run without windows (SETUP_UI=unattended:...).
#include <string>

namespace installer::unattended {

// Runs the main sequence over the unattended seam with the options of
// optionsFile, without a display (a QCoreApplication only), for the Windows
// command line's arguments (the text after the program name). Ends the
// process with an ExitStatus; returns one only when the run cannot start.
int RunUnattended(int argc, char** argv, const std::string& arguments,
                  const std::string& optionsFile);

}  // namespace installer::unattended
