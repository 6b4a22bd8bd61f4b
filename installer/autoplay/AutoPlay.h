#pragma once
// Writing a registry string by its full key path, and the AutoPlay command
// that makes the installed player start for audio CDs.
#include <cstdint>
#include <string>

#include "installer/core/SetupState.h"

namespace installer {

uint32_t RootKeyFromName(const std::string& name);
void SplitRegKeyPath(SetupRun& run, std::string& path, uint32_t& root);
std::string RegErrorText(int32_t code);
bool SetRegStringByPath(SetupRun& run, const std::string& path, const std::string& valueName,
                        const std::string& value);
// Points the audio-CD play command at DestDir's Plinkwell.exe.
void RunAutoPlayHook(SetupRun& run);

}  // namespace installer
