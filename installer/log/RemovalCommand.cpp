/*
 * Builds the command line that starts the removal utility, with the log's long path and optional
 * parts for an end code and for waiting on this process.
 */
#include "installer/log/RemovalCommand.h"

#include "installer/engine/Paths.h"
#include "platform/process/Process.h"

namespace installer {

std::string QuotePathIfNeeded(const std::string& text) {
    if (text.find_first_of(" ,") != std::string::npos)
        return '"' + text + '"';
    return text;
}

std::string BuildRemovalCommandLine(SetupRun& run, const std::string& utilityPath,
                                    const std::string& logFile, int endCode, bool wait) {
    const std::string program = QuotePathIfNeeded(utilityPath);
    const std::string logPart = "-n \"" + GetLongPath(run, logFile) + "\"";
    std::string endPart, forcePart, waitPart;
    // End code 0 leaves out both switches; 2 gives "-e 2 -f".
    if (endCode != 0) {
        endPart = "-e " + std::to_string(endCode);
        forcePart = " -f";
    }
    if (wait) {
        // "-w", then the process id with its own leading blank.
        waitPart = " -w  " + std::to_string(platform::process::GetCurrentProcessId());
    }
    // With no optional parts the line ends in the blank after the quoted log path.
    return program + " " + logPart + " " + endPart + forcePart + waitPart;
}

}  // namespace installer
