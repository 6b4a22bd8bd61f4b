// Parses arbitrary Program Manager command strings and runs the parsed
// commands on a store in memory.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/dde/DdeCommand.h"
#include "platform/dde/ProgramManager.h"

using namespace platform::dde;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<DdeCommand> commands;
    std::string error;
    if (!parseExecuteString(text, commands, &error))
        return 0;
    ProgramManagerStore store("/nonexistent/progman.groups");  // never loaded or saved
    ProgramManagerServer server;
    server.run(store, commands, &error);
    // Run twice: the second pass meets groups and items that now exist.
    server.run(store, commands, &error);
    return 0;
}
