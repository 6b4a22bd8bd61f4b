#pragma once
// Program groups and icons: Program Manager on the old shell, shell folders
// and links on the new one.
#include <string>

#include "installer/core/SetupState.h"

namespace installer {

class SetupWindow;

void CreateProgramGroup(SetupRun& run, SetupWindow* form, const std::string& name);
void CreateProgramIcon(SetupRun& run, SetupWindow* form, const std::string& programPath,
                       const std::string& arguments, const std::string& title, bool log = true);
void AddProgManGroup(SetupRun& run, SetupWindow* form, const std::string& name, bool log = true);
void AddProgManItem(SetupRun& run, SetupWindow* form, const std::string& commandLine,
                    const std::string& title, bool log = true);
void MakeShellFolder(SetupRun& run, std::string name, bool log = true);
void MakeShellLink(SetupRun& run, const std::string& programPath, const std::string& arguments,
                   std::string title, bool log = true);
void QuotesToApostrophes(std::string& text);
// Whether title can name the application's program icon, and on the old
// shell its group: a link in the Programs folder whose path is a valid
// Windows path, or a Program Manager command argument that reads back whole.
bool ProgramTitleFits(SetupRun& run, const std::string& title);
void ActivateProgramManager(SetupRun& run);

}  // namespace installer
