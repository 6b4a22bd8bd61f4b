// machine: changes the medium of a removable or CD-ROM drive of the
// installer's machine from outside, while programs run on it.
//   machine [--root DIR] insert A: FOLDER   the host folder becomes the medium
//   machine [--root DIR] eject A:           the drive is empty (not ready)
//   machine [--root DIR] medium A:          prints the medium (empty: none)
//   machine [--root DIR] programs           lists the programs registered for
//                                           removal: key, display name, command
//   machine [--root DIR] uninstall NAME     runs the UninstallString of the
//                                           program NAME (its display name or its
//                                           key, any case) through the machine's
//                                           launcher and waits for it; its exit
//                                           code is the command's
// The machine is MACHINE_ROOT (else the default root) unless --root is given.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "platform/common/AnsiText.h"
#include "platform/machine/Media.h"
#include "platform/process/Launcher.h"
#include "platform/registry/Registry.h"

namespace fs = std::filesystem;
using namespace platform::machine;

namespace {

int usage() {
    std::cerr << "usage: machine [--root DIR] insert DRIVE: FOLDER\n"
                 "       machine [--root DIR] eject DRIVE:\n"
                 "       machine [--root DIR] medium DRIVE:\n"
                 "       machine [--root DIR] programs\n"
                 "       machine [--root DIR] uninstall NAME\n";
    return 2;
}

namespace reg = platform::registry;

struct Registered {
    std::string key, displayName, uninstallString;
};

std::string text(const reg::Value& v) {
    std::string s(v.data.begin(), v.data.end());
    const size_t nul = s.find('\0');
    return nul == std::string::npos ? s : s.substr(0, nul);
}

// The programs below the Uninstall key that carry an UninstallString.
std::vector<Registered> registeredPrograms(reg::Registry& r) {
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
            Registered p{n, "", text(command)};
            if (r.queryValue(k, "DisplayName", display) == reg::ERROR_SUCCESS)
                p.displayName = text(display);
            out.push_back(std::move(p));
        }
        r.RegCloseKey(k);
    }
    r.RegCloseKey(h);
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

int programs(const fs::path& root, const std::string* name) {
    auto m = openExisting(root);
    if (!m)
        return 1;
    reg::LONG rc = 0;
    auto r = reg::openMachineRegistry(*m, &rc);
    if (!r) {
        std::cerr << "machine: cannot open the registry (error " << rc << ")\n";
        return 1;
    }
    const std::vector<Registered> list = registeredPrograms(*r);
    if (!name) {
        for (const Registered& p : list)
            std::cout << platform::ansi::toUtf8(p.key) << "\t"
                      << platform::ansi::toUtf8(p.displayName) << "\t"
                      << platform::ansi::toUtf8(p.uninstallString) << "\n";
        return 0;
    }
    const Registered* found = nullptr;
    for (const Registered& p : list) {
        // The name comes from the host (UTF-8), the registry holds ANSI text.
        bool exact = false;
        const std::string wanted = platform::ansi::fromUtf8(*name, &exact);
        if (exact && (platform::ansi::equalsNoCase(p.displayName, wanted) ||
                      platform::ansi::equalsNoCase(p.key, wanted))) {
            if (found) {
                std::cerr << "machine: more than one program is named \"" << *name
                          << "\": name it by its key\n";
                return 1;
            }
            found = &p;
        }
    }
    if (!found) {
        std::cerr << "machine: no program \"" << *name << "\" is registered for removal\n";
        return 1;
    }
    r.reset();  // the removal changes the registry itself
    // The command line runs as Windows runs it: split by its rules, the
    // program found in the machine, started without a shell.
    platform::process::ProgramLauncher launcher(*m);
    const platform::process::LaunchResult result = launcher.run(found->uninstallString, 1, true);
    if (!result.started()) {
        std::cerr << "machine: cannot start \"" << found->uninstallString
                  << "\": " << platform::process::errorText(result.error) << "\n";
        return 1;
    }
    if (result.signal)
        return 128 + result.signal;
    return result.exitCode;
}

}  // namespace

int main(int argc, char** argv) {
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
        std::error_code ec;
        if (!fs::is_regular_file(root / "machine.ini", ec)) {
            std::cerr << "machine: " << root.string() << ": no machine here\n";
            return 1;
        }
        auto m = Machine::open(root, &error);
        if (!m) {
            std::cerr << "machine: " << error << "\n";
            return 1;
        }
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
        return programs(root, nullptr);
    if (command == "uninstall" && args.size() == 2)
        return programs(root, &args[1]);
    return usage();
}
