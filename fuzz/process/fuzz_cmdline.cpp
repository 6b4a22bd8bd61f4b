// Splits arbitrary command lines; a line built back from the pieces must split
// into the same pieces, and every argument quoted alone must come back whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/process/CommandLine.h"

using namespace platform::process;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string line(reinterpret_cast<const char*>(data), size);
    auto argv = splitCommandLine(line);
    for (const auto& a : argv) {
        if (a.find('\0') != std::string::npos)
            std::abort();
    }
    // A program name holding a quote has no written form that survives.
    if (!argv.empty() && argv[0].find('"') == std::string::npos) {
        if (splitCommandLine(joinCommandLine(argv)) != argv)
            std::abort();
    }
    std::string arg = line.substr(0, line.find('\0'));
    auto back = splitArguments(quoteArgument(arg));
    if (back.size() != 1 || back[0] != arg)
        std::abort();
    return 0;
}
