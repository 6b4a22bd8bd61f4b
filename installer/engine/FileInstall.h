#pragma once
// Installing one file with its version check and shared counts.
#include <string>

#include "installer/core/SetupState.h"

namespace installer {

constexpr int16_t kIgnored = 5;  // a step the user chose to ignore

// Closes the file's open log action exactly once; true when copied or up to date.
bool InstallFile(SetupRun& run, const std::string& srcDir, const std::string& dstDir,
                 const std::string& srcName, const std::string& dstName, bool shared);
// 1 present, kIgnored when the user chose Ignore.
int16_t VerifySourceFile(SetupRun& run, const std::string& path);
void IncrementSharedCount(SetupRun& run, const std::string& path, bool shared, bool existedBefore);
bool ReadFileVersion(SetupRun& run, const std::string& path, FileVersionRecord& record,
                     bool remote = false);
bool ReadVersionLine(SetupRun& run, const std::string& path, FileVersionRecord& record);
bool IsNewerVersion(const FileVersionRecord& a, const FileVersionRecord& b);

}  // namespace installer
