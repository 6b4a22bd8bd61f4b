#pragma once
// The host side of the machine's menus: every Start Menu link and every
// Program Manager item of a machine gets a desktop entry in the host's
// application menu, which starts the program through the machine tool
// ("machine --root ROOT run PROGRAM ARGS..."), and loses it again when the
// link or item goes.
//
// Entries are "$XDG_DATA_HOME/applications/plinkwell-machine-<id>-<name>.desktop";
// <id> names the machine (machineId), <name> the link or item. syncHostMenu
// makes the host's entries of one machine match its links and items: it
// writes what is missing or changed and deletes what no longer has a link.
// MACHINE_HOST_MENU=0 turns all of it off.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::machine {
class Machine;
}

namespace platform::hostmenu {

// One link or item of the machine, as its desktop entry shows it.
struct MenuItem {
    std::string name;                    // <name> of the file name
    std::string title;                   // the link's or item's title
    std::string program;                 // its program, a Windows path as the link gives it
    std::vector<std::string> arguments;  // split by the Windows rules
    std::string source;                  // where it lives: the link's path, or "group\title"
    std::string icon;                    // a host image file, or a generic icon name
};

struct Settings {
    bool enabled = true;
    std::filesystem::path applications;  // the folder the entries go into
    std::filesystem::path machineTool;   // empty: no entry can be written
};

// MACHINE_HOST_MENU (off when "0", "no", "false" or "off"),
// $XDG_DATA_HOME/applications (else ~/.local/share/applications), and the
// machine tool: MACHINE_TOOL (which the machine tool and the setup starter
// set for the programs they start), else "machine" beside the running
// program, else tools/machine/machine in a folder above it (the build tree).
Settings settingsFromEnvironment();
// Sets MACHINE_TOOL for the programs this one starts, when it is not set and
// the machine tool is found.
void exportMachineTool();

// 16 hex digits naming the machine at root (a hash of its absolute path).
std::string machineId(const std::filesystem::path& root);
// "plinkwell-machine-<id>-"
std::string entryPrefix(const std::filesystem::path& root);

// The Start Menu links (every "*.LNK" below the Programs folder, nested
// folders included) and the Program Manager items of the machine, in a
// stable order with distinct names.
std::vector<MenuItem> menuItems(const machine::Machine& machine);

// One argument of an Exec line, quoted and escaped as desktop entries want
// it (before the string escape of the whole value).
std::string execArgument(std::string_view argument);

// The text of the desktop entry of one item.
std::string desktopEntry(const MenuItem& item, const std::filesystem::path& root,
                         const std::filesystem::path& machineTool);

struct SyncResult {
    std::vector<std::filesystem::path> written, removed;
    std::vector<std::string> problems;  // one sentence each; the rest was done
};

// Makes the host's entries of the machine match its links and items.
SyncResult syncHostMenu(const machine::Machine& machine, const Settings& settings);
// The same with settingsFromEnvironment(); problems go to standard error.
void syncHostMenu(const machine::Machine& machine);

}  // namespace platform::hostmenu
