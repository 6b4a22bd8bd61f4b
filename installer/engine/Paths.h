#pragma once
// Path, drive and platform utilities over the machine.
#include <cstdint>
#include <optional>
#include <string>

#include "installer/core/SetupState.h"

namespace installer {

void EnsureTrailingSlash(std::string& path);
std::string TrimAtNul(const std::string& text);
bool IsUncPath(const std::string& text);
std::optional<std::string> GetUncShareRoot(const std::string& path);
std::string GetFileExtension(const std::string& path);
std::string GetFileNamePart(const std::string& path);
// Uses the machine's current directory when path has no backslash.
std::string GetDirPart(SetupRun& run, const std::string& path);
uint32_t GetDriveTypeByIndex(SetupRun& run, int index);
// Throw SetupError(2) when the platform gives no name.
std::string GetShortPath(SetupRun& run, const std::string& path);
std::string GetLongPath(SetupRun& run, const std::string& path);
bool DirectoryPresent(SetupRun& run, const std::string& path);
bool IsWritableDir(SetupRun& run, const std::string& path);
bool FilePresent(SetupRun& run, const std::string& path);
bool OnWindowsNT(SetupRun& run);
bool OnWindows95(SetupRun& run);
bool HasNewShell(SetupRun& run);

std::string ValidateDirPath(SetupRun& run, const std::string& path, bool mustExist,
                            bool showMessage);
bool DriveReadable(SetupRun& run, const std::string& path, const std::string& title);
// False only when the user chose Ignore.
bool CreateDirectoryChain(SetupRun& run, const std::string& path, bool allowIgnore = true);
bool CreateDirLogged(SetupRun& run, const std::string& path);

}  // namespace installer
