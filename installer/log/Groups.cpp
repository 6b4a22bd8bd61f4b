#include "installer/log/Groups.h"

#include <QCoreApplication>

#include "installer/core/Boxes.h"
#include "installer/core/InstallerServices.h"
#include "installer/core/Quit.h"
#include "installer/core/Texts.h"
#include "installer/engine/Paths.h"
#include "installer/log/Log.h"
#include "platform/dde/DdeCommand.h"
#include "platform/dde/ProgramManager.h"
#include "platform/machine/WinPath.h"
#include "platform/ui/MessageBox.h"

namespace installer {

using namespace platform::ui;
namespace dde = platform::dde;

namespace {

void letEventsRun() {
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}

enum class ProgManKind { Item, Group };

// One conversation with Program Manager for a group or an item. Every link
// step gives the form run time's error number; none of them is reported:
// whatever Program Manager answers (282 nobody answered, 285 refused, 293
// no link), the run goes on and the action counts as done.
void SendProgManCommands(SetupRun& run, const std::string& group, const std::string& commandLine,
                         const std::string& title, ProgManKind kind, bool log) {
    SetBusyPointer(run, 11);
    std::unique_ptr<dde::DdeConversation> conversation = run.services.programManager();
    dde::DdeLink link(*conversation);
    // A failed try lets waiting events run before the next; after 20 failures the commands are
    // still sent and the log action is still committed.
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (link.setLinkTopic("PROGMAN|PROGMAN") == 0)
            break;
        letEventsRun();
    }
    link.setLinkMode(2);
    for (int i = 0; i < 10; ++i)
        letEventsRun();
    link.setLinkTimeout(100);
    if (kind == ProgManKind::Item) {
        if (log)
            NewLogAction(run, "ProgManItem", LogData({group, title}));
        // ReplaceItem first takes away an item of the same title, so that running setup twice
        // leaves one icon; with no such item its refusal is ignored.
        link.linkExecute("[ReplaceItem(" + title + ")]");
        link.linkExecute("[AddItem(" + commandLine + "," + title + ",,,)]");
    } else {
        if (log)
            NewLogAction(run, "ProgManGroup", LogData({group}));
        link.linkExecute("[CreateGroup(" + group + ")]");
        link.linkExecute("[ShowGroup(" + group + ", 1)]");
    }
    link.setLinkMode(0);
    link.setLinkTopic("");
    SetBusyPointer(run, 0);
    if (log)
        CommitLogAction(run);
}

}  // namespace

// LogData sets names between double quotes without escaping, so a quote inside a name would end
// its field early: My "Big" App becomes My 'Big' App.
void QuotesToApostrophes(std::string& text) {
    for (char& c : text)
        if (c == '"')
            c = '\'';
}

bool ProgramTitleFits(SetupRun& run, const std::string& title) {
    if (HasNewShell(run)) {
        // The application's link goes to the Programs folder itself.
        std::string name = title;
        QuotesToApostrophes(name);
        const std::optional<std::string> link =
            run.services.setupKit().shellLinkPath("", name.c_str());
        return link && link->size() < platform::machine::winpath::kMaxPath;
    }
    // The group and the item's title travel as arguments of Program Manager
    // commands; a title that splits or loses blanks there names another item.
    std::vector<dde::DdeCommand> group, item;
    return dde::parseExecuteString("[CreateGroup(" + title + ")]", group) && group.size() == 1 &&
           group[0].args == std::vector<std::string>{title} &&
           dde::parseExecuteString("[AddItem(X," + title + ",,,)]", item) && item.size() == 1 &&
           item[0].args.size() >= 2 && item[0].args[1] == title;
}

void CreateProgramGroup(SetupRun& run, SetupWindow* form, const std::string& name) {
    if (HasNewShell(run))
        MakeShellFolder(run, name, true);
    else
        AddProgManGroup(run, form, name, true);
}

void CreateProgramIcon(SetupRun& run, SetupWindow* form, const std::string& programPath,
                       const std::string& arguments, const std::string& title, bool log) {
    if (HasNewShell(run))
        MakeShellLink(run, programPath, arguments, title, log);
    else
        AddProgManItem(run, form, GetShortPath(run, programPath) + " " + arguments, title, log);
}

void AddProgManGroup(SetupRun& run, SetupWindow*, const std::string& name, bool log) {
    run.state.CurrentGroup = name;
    SendProgManCommands(run, name, "", "", ProgManKind::Group, log);
}

void AddProgManItem(SetupRun& run, SetupWindow*, const std::string& commandLine,
                    const std::string& title, bool log) {
    SendProgManCommands(run, run.state.CurrentGroup, commandLine, title, ProgManKind::Item, log);
}

void MakeShellFolder(SetupRun& run, std::string name, bool log) {
    SetupState& s = run.state;
    QuotesToApostrophes(name);
    s.CurrentGroup = name;
    if (name.empty())
        return;
    if (log)
        NewLogAction(run, "ShellFolder", LogData({name}));
    while (run.services.setupKit().fCreateShellFolder(name.c_str()) == 0) {
        const int16_t answer = SetupMessageBox(run, LoadSetupText(465, {{"|1", name}}),
                                               MB_RETRYCANCEL | MB_ICONEXCLAMATION, s.SetupTitle);
        if (answer == IDCANCEL)
            QuitSetup(run, QuitUserExit);
    }
    if (log)
        CommitLogAction(run);
}

void MakeShellLink(SetupRun& run, const std::string& programPath, const std::string& arguments,
                   std::string title, bool log) {
    SetupState& s = run.state;
    if (log)
        NewLogAction(run, "ShellLink", LogData({s.CurrentGroup, title}));
    QuotesToApostrophes(title);
    while (run.services.setupKit().fCreateShellLink(s.CurrentGroup.c_str(), title.c_str(),
                                                    programPath.c_str(), arguments.c_str()) == 0) {
        const int16_t answer =
            SetupMessageBox(run, LoadSetupText(466, {{"|1", title}}),
                            MB_ABORTRETRYIGNORE | MB_ICONEXCLAMATION, s.SetupTitle);
        if (answer == IDABORT) {
            QuitSetup(run, QuitGaveUp);
        } else if (answer == IDIGNORE) {
            if (log)
                AbortLogAction(run);
            return;
        }
    }
    if (log)
        CommitLogAction(run);
}

void ActivateProgramManager(SetupRun&) {
    // Program Manager of the machine is a DDE server with no window of its
    // own on this desktop, so there is nothing to bring to the front.
}

}  // namespace installer
