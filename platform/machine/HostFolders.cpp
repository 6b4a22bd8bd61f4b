/*
 * Compares canonical paths as plain text and has the C library resolve links.
 */
#include "platform/machine/HostFolders.h"

#include <cstdlib>

namespace platform::machine::host {

bool within(const std::string& path, const std::string& dir) {
    if (path == dir)
        return true;
    // The slash keeps /a/bc from counting as inside /a/b; dir must not be empty.
    std::string prefix = dir.back() == '/' ? dir : dir + "/";
    return path.compare(0, prefix.size(), prefix) == 0;
}

std::optional<std::string> realPath(const std::filesystem::path& p) {
    char* r = ::realpath(p.c_str(), nullptr);
    if (!r)
        return std::nullopt;
    std::string out(r);
    std::free(r);
    return out;
}

}  // namespace platform::machine::host
