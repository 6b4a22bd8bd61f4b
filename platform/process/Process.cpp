#include "platform/process/Process.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>

#include "platform/process/CommandLine.h"

namespace platform::process {

namespace {

// This process's host arguments.
std::vector<std::string> hostArguments() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> argv;
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find('\0', start);
        if (end == std::string::npos)
            end = all.size();
        argv.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return argv;
}

}  // namespace

std::string joinHostArguments(const std::vector<std::string>& argv) {
    std::string line;
    for (size_t i = 0; i < argv.size(); ++i) {
        if (i > 0)
            line += ' ';
        const std::string& a = argv[i];
        if (a.empty() || a.find_first_of(" \t") != std::string::npos)
            line += '"' + a + '"';
        else
            line += a;
    }
    return line;
}

std::string commandLineFor(const std::vector<std::string>& argv, const char* handedOver) {
    // The launcher split its command line into the arguments it started us
    // with; a handed-over text that does not give back exactly ours was
    // inherited from some other start and is not ours.
    if (handedOver && splitCommandLine(handedOver) == argv)
        return handedOver;
    return joinHostArguments(argv);
}

std::string GetCommandLineA() {
    static std::once_flag once;
    static std::string line;
    std::call_once(once, [] {
        const char* handed = std::getenv(kCommandLineVariable);
        const std::string copy = handed ? handed : "";
        line = commandLineFor(hostArguments(), handed ? copy.c_str() : nullptr);
        ::unsetenv(kCommandLineVariable);
    });
    return line;
}

uint32_t GetCurrentProcessId() {
    return static_cast<uint32_t>(::getpid());
}

}  // namespace platform::process
