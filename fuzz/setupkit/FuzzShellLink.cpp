// Parses arbitrary bytes as a shell link and as a Start Menu folder name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/setupkit/ShellLink.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace platform::setupkit;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto link = parseShellLink(text)) {
        // What was read writes back to a link that reads the same.
        auto again = parseShellLink(encodeShellLink(*link));
        if (!again || again->target != link->target || again->title != link->title ||
            again->arguments != link->arguments) {
            std::abort();
        }
    }
    if (auto parts = splitShellFolder(text)) {
        for (const auto& p : *parts) {
            if (p.empty() || p == "." || p == ".." || p.find_first_of("\\/:") != p.npos)
                std::abort();
        }
    }
    return 0;
}
