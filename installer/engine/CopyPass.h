#pragma once
// The copy pass over a section of the setup list.
#include <functional>
#include <string>
#include <string_view>

#include "installer/core/SetupState.h"

namespace installer {

void InstallSectionFiles(SetupRun& run, const std::string& section);
void AskForDisk(SetupRun& run, int16_t disk, const std::string& srcName);
void WarnOverwrite(SetupRun& run, const std::string& path);
// True with run.state.ScratchFile open; false when the user chose Ignore.
bool OpenSplitTempFile(SetupRun& run);
// 1 appended, kIgnored ignored. Each chunk appended is handed to appended
// when given.
int16_t AppendSplitPart(SetupRun& run, const std::string& path,
                        const std::function<void(std::string_view)>& appended = {});

}  // namespace installer
