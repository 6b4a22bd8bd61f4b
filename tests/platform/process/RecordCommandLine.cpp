// Appends the Windows command line this program was started with, as one
// escaped line, to the host file named by RECORD_COMMAND_LINE.
#include <cstdlib>

#include "platform/common/LineFile.h"
#include "platform/process/Process.h"

int main() {
    const char* file = std::getenv("RECORD_COMMAND_LINE");
    if (!file)
        return 2;
    return platform::appendFields(file, {platform::process::GetCommandLineA()}) ? 0 : 1;
}
