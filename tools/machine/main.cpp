// machine: the installer's machine seen from the host: the medium of a
// removable or CD-ROM drive, the programs registered for removal, and the
// programs of the machine started from the host.
//   machine [--root DIR] insert A: FOLDER   the host folder becomes the medium
//   machine [--root DIR] eject A:           the drive is empty (not ready)
//   machine [--root DIR] medium A:          prints the medium (empty: none)
//   machine [--root DIR] programs           lists the programs registered for
//                                           removal: key, display name, command
//   machine [--root DIR] uninstall [--unattended] NAME
//                                           runs the removal command of the
//                                           program NAME through the machine's
//                                           launcher and waits for it
//   machine [--root DIR] run PROGRAM [ARGS...]
//                                           starts a program of the machine
//                                           with a Windows command line, as a
//                                           link does, and waits for it
//   machine [--root DIR] menu               writes the host's menu entries of
//                                           the machine's links again, prints them
// The machine is MACHINE_ROOT (else the default root) unless --root is given.
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "platform/common/AnsiText.h"
#include "platform/dde/ProgramManager.h"
#include "platform/machine/HostMenu.h"
#include "platform/machine/Media.h"
#include "platform/process/CommandLine.h"
#include "platform/process/Launcher.h"
#include "platform/registry/Registry.h"

namespace fs = std::filesystem;
using namespace platform::machine;
namespace proc = platform::process;
namespace ansi = platform::ansi;

namespace {

int usage() {
    std::cerr << "usage: machine [--root DIR] insert DRIVE: FOLDER\n"
                 "       machine [--root DIR] eject DRIVE:\n"
                 "       machine [--root DIR] medium DRIVE:\n"
                 "       machine [--root DIR] programs\n"
                 "       machine [--root DIR] uninstall [--unattended] NAME\n"
                 "       machine [--root DIR] run PROGRAM [ARGUMENTS...]\n"
                 "       machine [--root DIR] menu\n";
    return 2;
}

namespace reg = platform::registry;

struct Registered {
    std::string key, displayName, uninstallString;
    std::string title;  // a Program Manager item's title (empty for an Uninstall key)
};

std::string text(const reg::Value& v) {
    std::string s(v.data.begin(), v.data.end());
    const size_t nul = s.find('\0');
    return nul == std::string::npos ? s : s.substr(0, nul);
}

// The programs below the Uninstall key that carry an UninstallString.
std::vector<Registered> uninstallKeys(reg::Registry& r) {
    std::vector<Registered> out;
    reg::HKEY h = 0;
    if (r.openKey(reg::HKEY_LOCAL_MACHINE,
                  "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall", reg::KEY_READ,
                  h) != reg::ERROR_SUCCESS)
        return out;
    std::vector<std::string> names;
    r.subKeys(h, names);
    for (const std::string& n : names) {
        reg::HKEY k = 0;
        if (r.openKey(h, n, reg::KEY_READ, k) != reg::ERROR_SUCCESS)
            continue;
        reg::Value command, display;
        if (r.queryValue(k, "UninstallString", command) == reg::ERROR_SUCCESS &&
            (command.type == reg::REG_SZ || command.type == reg::REG_EXPAND_SZ)) {
            Registered p{n, "", text(command), ""};
            if (r.queryValue(k, "DisplayName", display) == reg::ERROR_SUCCESS)
                p.displayName = text(display);
            out.push_back(std::move(p));
        }
        r.RegCloseKey(k);
    }
    r.RegCloseKey(h);
    return out;
}

// Whether a command line starts the machine's removal utility.
bool runsRemovalUtility(const Machine& m, const std::string& commandLine) {
    const proc::ProgramLauncher launcher(m);
    const proc::ProgramLocation where = launcher.findProgram(proc::programName(commandLine));
    const HostPath utility = m.resolve(m.windowsDirectory() + "ST4UNST.EXE");
    std::error_code ec;
    return where.error == 0 && utility.ok() && fs::equivalent(where.hostPath, utility.path, ec);
}

// The removal items of the machine's Program Manager (the old shell
// registers an installation's removal so): items that start the removal
// utility with a log. Named by their group, the application's own.
std::vector<Registered> programManagerItems(const Machine& m) {
    std::vector<Registered> out;
    platform::dde::ProgramManagerStore store(m.root() / "progman.groups");
    if (!store.load())
        return out;
    for (const auto& g : store.groups()) {
        for (const auto& it : g.items) {
            if (!runsRemovalUtility(m, it.commandLine))
                continue;
            const auto argv = proc::splitCommandLine(it.commandLine);
            const bool namesLog = std::any_of(
                argv.begin() + (argv.empty() ? 0 : 1), argv.end(), [](const std::string& a) {
                    return reg::foldName(a) == "-n" || reg::foldName(a) == "/n";
                });
            if (namesLog)
                out.push_back({"Program Manager\\" + g.name + "\\" + it.title, g.name,
                               it.commandLine, it.title});
        }
    }
    return out;
}

std::unique_ptr<Machine> openExisting(const fs::path& root) {
    std::error_code ec;
    if (!fs::is_regular_file(root / "machine.ini", ec)) {
        std::cerr << "machine: " << root.string() << ": no machine here\n";
        return nullptr;
    }
    std::string error;
    auto m = Machine::open(root, &error);
    if (!m)
        std::cerr << "machine: " << error << "\n";
    return m;
}

std::vector<Registered> registeredPrograms(Machine& m, bool& ok) {
    reg::LONG rc = 0;
    auto r = reg::openMachineRegistry(m, &rc);
    ok = r != nullptr;
    if (!r) {
        std::cerr << "machine: cannot open the registry (error " << rc << ")\n";
        return {};
    }
    std::vector<Registered> list = uninstallKeys(*r);
    for (Registered& p : programManagerItems(m))
        list.push_back(std::move(p));
    return list;
}

// Starts a command line of the machine and waits: its exit status.
int runAndWait(Machine& m, const std::string& commandLine, const std::string& appDir) {
    proc::ProgramLauncher launcher(m, appDir);
    const proc::LaunchResult result = launcher.run(commandLine, /*SW_SHOWNORMAL*/ 1, true);
    if (!result.started()) {
        std::cerr << "machine: cannot start " << commandLine << ": "
                  << proc::errorText(result.error) << "\n";
        return 1;
    }
    if (result.signal)
        return 128 + result.signal;
    return result.exitCode;
}

int programs(const fs::path& root) {
    auto m = openExisting(root);
    if (!m)
        return 1;
    bool ok = false;
    // The registry holds Windows-1252 text; the terminal takes UTF-8.
    for (const Registered& p : registeredPrograms(*m, ok))
        std::cout << ansi::toUtf8(p.key) << "\t" << ansi::toUtf8(p.displayName) << "\t"
                  << ansi::toUtf8(p.uninstallString) << "\n";
    return ok ? 0 : 1;
}

int uninstall(const fs::path& root, const std::string& name, bool unattended) {
    // Unattended, the output may go to a pipe whose reader has gone: the
    // removal's status still comes.
    if (unattended)
        std::signal(SIGPIPE, SIG_IGN);
    auto m = openExisting(root);
    if (!m)
        return 1;
    bool ok = false;
    const std::vector<Registered> list = registeredPrograms(*m, ok);
    if (!ok)
        return 1;
    const Registered* found = nullptr;
    // The name comes from the host (UTF-8), the registry holds ANSI text.
    bool exact = false;
    const std::string wanted = ansi::fromUtf8(name, &exact);
    for (const Registered& p : list) {
        if (exact &&
            (ansi::equalsNoCase(p.displayName, wanted) || ansi::equalsNoCase(p.key, wanted) ||
             (!p.title.empty() && ansi::equalsNoCase(p.title, wanted)))) {
            if (found) {
                std::cerr << "machine: more than one program is named \"" << name
                          << "\": name it by its key (machine programs lists them)\n";
                return 1;
            }
            found = &p;
        }
    }
    if (!found) {
        std::cerr << "machine: no program \"" << name << "\" is registered for removal\n";
        return 1;
    }
    std::string command = found->uninstallString;
    if (unattended) {
        // -q is the machine's removal utility's own switch; another program
        // could take it for something else.
        if (!runsRemovalUtility(*m, command)) {
            std::cerr << "machine: \"" << name
                      << "\" is not removed by the machine's removal utility, so it cannot "
                         "be removed unattended: "
                      << command << "\n";
            return 1;
        }
        while (!command.empty() && (command.back() == ' ' || command.back() == '\t'))
            command.pop_back();
        command += " -q";
    }
    // The command line runs as Windows runs it: split by its rules, the
    // program found in the machine, started without a shell.
    const int status = runAndWait(*m, command, {});
    platform::hostmenu::syncHostMenu(*m);
    if (unattended) {
        if (status == 0)
            return 0;
        // The removal utility has listed what stayed (its lines above).
        std::cerr << "machine: \"" << name << "\" was not completely removed (the removal "
                  << "ended with status " << status
                  << "); what stayed is listed above, and it is still registered for removal\n";
        return 1;
    }
    return status;
}

// The Windows path of a host path inside one of the machine's drives.
std::optional<std::string> windowsPathOf(const Machine& m, const fs::path& host) {
    std::error_code ec;
    const fs::path p = fs::weakly_canonical(host, ec);
    if (ec)
        return std::nullopt;
    for (const Drive& d : m.drives()) {
        const fs::path folder = fs::weakly_canonical(d.host, ec);
        if (ec)
            continue;
        const fs::path rel = p.lexically_relative(folder);
        if (rel.empty() || *rel.begin() == "..")
            continue;
        std::string win = d.root;
        for (const fs::path& part : rel) {
            if (part == ".")
                continue;
            if (win.back() != '\\')
                win += '\\';
            win += ansi::fromUtf8(part.string());
        }
        return win;
    }
    return std::nullopt;
}

int run(const fs::path& root, const std::vector<std::string>& argv) {
    auto m = openExisting(root);
    if (!m)
        return 1;
    const std::string& program = argv[0];
    std::error_code ec;
    // "/" counts as "\" in a Windows path, but a name that is a host path
    // outside the machine is not what the user means.
    if (program.size() > 1 && program[0] == '/' && fs::exists(program, ec)) {
        if (auto win = windowsPathOf(*m, program)) {
            std::cerr << "machine: " << program << " is a host path; in the machine it is "
                      << ansi::toUtf8(*win) << ": machine run \"" << ansi::toUtf8(*win) << "\"\n";
        } else {
            std::cerr << "machine: " << program
                      << " is outside the machine; machine run starts the machine's programs "
                         "only\n";
        }
        return 1;
    }
    // The command line comes from the host in UTF-8; the machine's names are Windows-1252.
    std::vector<std::string> winArgv;
    for (const std::string& a : argv)
        winArgv.push_back(ansi::fromUtf8(a));
    const proc::ProgramLauncher finder(*m);
    const proc::ProgramLocation where = finder.findProgram(winArgv[0]);
    if (where.error != 0) {
        std::string why;
        switch (where.error) {
            case ERROR_FILE_NOT_FOUND:
                why = "the machine has no such program";
                break;
            case ERROR_PATH_NOT_FOUND:
                why = "its folder does not exist in the machine";
                break;
            case ERROR_ACCESS_DENIED:
                why = "it is a folder, or it leads outside the machine";
                break;
            default:
                why = proc::errorText(where.error);
                break;
        }
        std::cerr << "machine: cannot run " << program
                  << (where.winPath.empty() || where.winPath == winArgv[0]
                          ? ""
                          : " (" + ansi::toUtf8(where.winPath) + ")")
                  << ": " << why << "\n";
        return 1;
    }
    // A link starts its program in the program's folder.
    std::string folder = where.winPath.substr(0, where.winPath.rfind('\\') + 1);
    // A path that is not a full one ("App\X.EXE", "C:X.EXE") was found against
    // the current directory, which changes now: the program is named by the
    // path it was found at, or the launcher would look for another.
    const std::string& name = winArgv[0];
    const bool full = (name.size() >= 3 && name[1] == ':' && (name[2] == '\\' || name[2] == '/')) ||
                      (name.size() >= 2 && (name[0] == '\\' || name[0] == '/') &&
                       (name[1] == '\\' || name[1] == '/'));
    if (!full && name.find_first_of("\\/:") != std::string::npos)
        winArgv[0] = where.winPath;
    m->setCurrentDirectory(folder);
    return runAndWait(*m, proc::joinCommandLine(winArgv), folder);
}

int menu(const fs::path& root) {
    auto m = openExisting(root);
    if (!m)
        return 1;
    platform::hostmenu::Settings settings = platform::hostmenu::settingsFromEnvironment();
    if (!settings.enabled) {
        std::cerr << "machine: the host menu is turned off (MACHINE_HOST_MENU)\n";
        return 1;
    }
    if (settings.applications.empty()) {
        std::cerr
            << "machine: no folder for the host menu: neither XDG_DATA_HOME nor HOME is set\n";
        return 1;
    }
    const platform::hostmenu::SyncResult r = platform::hostmenu::syncHostMenu(*m, settings);
    for (const std::string& p : r.problems)
        std::cerr << "machine: " << p << "\n";
    const std::string prefix = platform::hostmenu::entryPrefix(m->root());
    for (const auto& item : platform::hostmenu::menuItems(*m))
        std::cout << (settings.applications / (prefix + item.name + ".desktop")).string() << "\t"
                  << item.title << "\n";
    return r.problems.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // The programs it starts write the host's menu entries with this tool.
    platform::hostmenu::exportMachineTool();
    std::vector<std::string> args(argv + 1, argv + argc);
    fs::path root = Machine::defaultRoot();
    if (args.size() >= 2 && args[0] == "--root") {
        root = args[1];
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.empty())
        return usage();
    std::string error;
    const std::string& command = args[0];
    if (command == "insert" && args.size() == 3) {
        if (!insertMedium(root, args[1], fs::absolute(args[2]), &error)) {
            std::cerr << "machine: " << error << "\n";
            return 1;
        }
        return 0;
    }
    if (command == "eject" && args.size() == 2) {
        if (!ejectMedium(root, args[1], &error)) {
            std::cerr << "machine: " << error << "\n";
            return 1;
        }
        return 0;
    }
    if (command == "medium" && args.size() == 2) {
        auto m = openExisting(root);
        if (!m)
            return 1;
        std::string drive = args[1];
        if (drive.size() == 2)
            drive += "\\";
        auto d = m->driveOf(drive);
        if (!d || !hasChangeableMedium(d->type)) {
            std::cerr << "machine: " << args[1] << " is not a removable or CD-ROM drive\n";
            return 1;
        }
        if (d->ready)
            std::cout << d->host.string() << "\n";
        else
            std::cout << "\n";
        return 0;
    }
    if (command == "programs" && args.size() == 1)
        return programs(root);
    if (command == "uninstall" && args.size() == 2 && args[1] != "--unattended")
        return uninstall(root, args[1], false);
    if (command == "uninstall" && args.size() == 3 && args[1] == "--unattended")
        return uninstall(root, args[2], true);
    if (command == "run" && args.size() >= 2 && !args[1].empty())
        return run(root, std::vector<std::string>(args.begin() + 1, args.end()));
    if (command == "menu" && args.size() == 1)
        return menu(root);
    return usage();
}
