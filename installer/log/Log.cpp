#include "installer/log/Log.h"

#include "installer/core/Boxes.h"
#include "installer/core/InstallerServices.h"
#include "installer/core/Quit.h"
#include "installer/core/Texts.h"
#include "platform/ui/MessageBox.h"

namespace installer {

namespace pui = platform::ui;

std::string LogData(std::initializer_list<std::string> fields) {
    std::string data;
    // The separator goes before each field but the first: Main and Tools give "Main", "Tools". An
    // empty field still gives a pair of quotes, so positions hold; an empty list gives an empty
    // text.
    bool first = true;
    for (const std::string& field : fields) {
        if (!first)
            data += ", ";
        first = false;
        data += '"';
        data += field;
        data += '"';
    }
    return data;
}

namespace {
platform::setupkit::SetupKit& kit(SetupRun& run) {
    return run.services.setupKit();
}
}  // namespace

void NewLogAction(SetupRun& run, const std::string& key, const std::string& data) {
    CheckLogResult(run, kit(run).NewAction(key.c_str(), data.c_str()), 2);
}

void CommitLogAction(SetupRun& run) {
    CheckLogResult(run, kit(run).CommitAction(), 2);
}

void AbortLogAction(SetupRun& run) {
    CheckLogResult(run, kit(run).AbortAction(), 2);
}

void AddLogActionNote(SetupRun& run, const std::string& text) {
    CheckLogResult(run, kit(run).AddActionNote(text.c_str()), 1);
}

void WriteLogNote(SetupRun& run, const std::string& text) {
    CheckLogResult(run, kit(run).LogNote(text.c_str()), 1);
}

void WriteLogWarning(SetupRun& run, const std::string& text) {
    const std::string title = LoadSetupText(2003), context = LoadSetupText(2004);
    CheckLogResult(run, kit(run).LogWarning(title.c_str(), context.c_str(), text.c_str()), 2);
}

void WriteLogError(SetupRun& run, const std::string& text) {
    const std::string title = LoadSetupText(2002), context = LoadSetupText(2004);
    CheckLogResult(run, kit(run).LogError(title.c_str(), context.c_str(), text.c_str()), 2);
}

void EnableSetupLog(SetupRun& run, const std::string& file) {
    CheckLogResult(run, kit(run).EnableLogging(file.c_str()), 2);
}

void DisableSetupLog(SetupRun& run) {
    CheckLogResult(run, kit(run).DisableLogging(), 2);
}

// A plain question to the kit: the answer is no result code and must not go to CheckLogResult.
bool IsLogActionOpen(SetupRun& run) {
    return kit(run).fWithinAction() != 0;
}

void CheckLogResult(SetupRun& run, int32_t code, int kind) {
    if (code == 0)
        return;
    SetupState& s = run.state;
    if (s.LogReportFlag) {
        // A log call failed while an earlier failure was being reported:
        // close the log and end without asking.
        kit(run).DisableLogging();
        SetupMessageBox(run, LoadSetupText(507), pui::MB_OK | pui::MB_ICONEXCLAMATION,
                        s.SetupTitle);
        QuitSetup(run, QuitFatal);
        return;
    }
    s.LogReportFlag = true;
    // The flag is cleared however the report ends (a declined quit returns).
    struct Clear {
        bool& flag;
        ~Clear() { flag = false; }
    } clear{s.LogReportFlag};
    SetupWindow* window = run.ui().copyWindow() ? run.ui().copyWindow() : run.ui().backdrop();
    const std::string text = LoadSetupText(507);
    if (kind == 1) {
        const int16_t answer =
            ShowMessageBox(run, text, pui::MB_OKCANCEL | pui::MB_ICONEXCLAMATION, s.SetupTitle);
        if (answer != pui::IDOK)
            QuitSetup(run, window, QuitGaveUp);
    } else {
        ShowMessageBox(run, text, pui::MB_OK | pui::MB_ICONEXCLAMATION, s.SetupTitle);
        QuitSetup(run, window, QuitGaveUp);
    }
}

int16_t SetupMessageBox(SetupRun& run, const std::string& text, uint32_t flags,
                        const std::string& title, int logKind, BoxPurpose purpose) {
    const int16_t result = ShowMessageBox(run, text, flags, title, purpose);
    const int buttonText = result >= 1 && result <= 7 ? 2100 + result - 1 : 2107;
    const std::string note = text + run.state.LineBreak + "(" +
                             LoadSetupText(2012, {{"|1", LoadSetupText(buttonText)}}) + ")";
    if (logKind == 2)
        WriteLogWarning(run, note);
    else
        WriteLogError(run, note);
    return result;
}

int16_t SetupWarningBox(SetupRun& run, const std::string& text, uint32_t flags,
                        const std::string& title, BoxPurpose purpose) {
    return SetupMessageBox(run, text, flags, title, 2, purpose);
}

}  // namespace installer
