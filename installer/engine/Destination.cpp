// The destination's checks and the path dialog's answer.
#include "installer/engine/Destination.h"

#include "installer/core/Boxes.h"
#include "installer/core/SetupUi.h"
#include "installer/core/TextCase.h"
#include "installer/core/Texts.h"
#include "platform/ui/MessageBox.h"

namespace installer {

namespace {

// The path up to and including the first backslash from the fourth
// character on (the drive and the first directory level), or all of it.
std::string topLevel(const std::string& path) {
    const size_t slash = path.size() > 3 ? path.find('\\', 3) : std::string::npos;
    return slash == std::string::npos ? path : path.substr(0, slash + 1);
}

}  // namespace

bool IsOutsideSourceDirFor(SetupRun& run, const std::string& dest) {
    const SetupState& s = run.state;
    if (!equalsNoCase(topLevel(s.SourceDir), topLevel(dest)))
        return true;
    ShowMessageBox(run, LoadSetupText(428) + s.LineBreak + dest + s.LineBreak + LoadSetupText(420),
                   platform::ui::MB_ICONEXCLAMATION, s.SetupTitle);
    return false;
}

bool IsOutsideSourceDir(SetupRun& run) {
    return IsOutsideSourceDirFor(run, run.state.DestDir);
}

void AskDestinationPath(SetupRun& run, const std::string& kind) {
    SetupState& s = run.state;
    std::string path;
    const bool chosen = run.ui().askPath(kind, path);
    s.DialogResult = chosen ? 1 : 2;
    if (chosen) {
        s.Setup1Tag = path;
        s.DestDir = path;
    }
}

}  // namespace installer
