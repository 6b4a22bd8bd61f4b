#pragma once
// Canonical host folders: the real path of a host path, and whether one
// canonical path lies within another. Below the machine and its media, which
// both check that a folder stays inside another.
#include <filesystem>
#include <optional>
#include <string>

namespace platform::machine::host {

// True when path equals dir or lies below it (both canonical).
bool within(const std::string& path, const std::string& dir);
// The canonical path of p (symbolic links resolved), or nothing when it
// cannot be resolved.
std::optional<std::string> realPath(const std::filesystem::path& p);

}  // namespace platform::machine::host
