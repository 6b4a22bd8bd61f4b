// setup: starts Plinkwell's installer on the machine of MACHINE_ROOT.
//   setup [--prepare] [DISK1 [DISK2 ...]]
// DISK1 is the setup disk folder (default: the build's setup disk,
// ../setup-disk beside this program); the folders after it are the further
// disks of a set, each checked against the file lines that name it. The
// machine is made when missing; disk 1 becomes its CD-ROM drive, SETUP.LST
// goes into its Windows directory, a temporary log is made, the removal
// utility is brought in, and the installer is started from the disk through
// the machine's program launcher; setup waits for it and ends with its exit
// status. When the installer asks for another disk, it is changed in the
// drive with "machine insert" before pressing OK (setup prints how).
// --prepare does everything but the start and prints the command line instead.
//   setup --unattended [--dir WINPATH] [--log FILE] [--overwrite=ask|yes|no]
//         [--remote-address=ADDR] [--remote-protocol=SEQ] [DISK1 [DISK2 ...]]
// runs the installer without a window and without a display (see
// tools/setup/Unattended.h); its exit status is one of
// installer::unattended::ExitStatus.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "installer/core/InstallerServices.h"
#include "installer/unattended/Options.h"
#include "platform/machine/HostMenu.h"
#include "platform/machine/Machine.h"
#include "platform/process/Launcher.h"
#include "tools/setup/Starter.h"
#include "tools/setup/Unattended.h"

namespace fs = std::filesystem;
namespace un = installer::unattended;

namespace {

const char* const kUsage =
    "usage: setup [--prepare] [DISK1 [DISK2 ...]]\n"
    "       setup --unattended [--dir WINPATH] [--log FILE] [--overwrite=ask|yes|no]\n"
    "             [--remote-address=ADDRESS] [--remote-protocol=PROTOCOL] [DISK1 [DISK2 ...]]\n";

}  // namespace

int main(int argc, char** argv) {
    bool prepareOnly = false, unattended = false;
    un::Options options;
    std::vector<fs::path> disks;
    const std::vector<std::string> args(argv + 1, argv + argc);
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--prepare" && !prepareOnly && !unattended && disks.empty()) {
            prepareOnly = true;
        } else if (args[i] == "--unattended" && !prepareOnly && !unattended && disks.empty()) {
            unattended = true;
            size_t used = 0;
            std::string error;
            if (!un::parseSwitches(std::vector<std::string>(args.begin() + i + 1, args.end()),
                                   options, &used, &error)) {
                std::fprintf(stderr, "setup: %s\n%s", error.c_str(), kUsage);
                return un::ExitBadCommandLine;
            }
            i += used;
        } else if (!args[i].empty() && args[i][0] != '-') {
            disks.push_back(fs::absolute(args[i]).lexically_normal());
        } else {
            if (unattended)
                std::fprintf(stderr, "setup: %s: the switches come before the disks\n",
                             args[i].c_str());
            std::fprintf(stderr, "%s", kUsage);
            return 2;
        }
    }
    // A reader of the output that has gone does not end an unattended run
    // (or the wait for its removal): its exit status still comes.
    if (unattended)
        std::signal(SIGPIPE, SIG_IGN);
    const fs::path here = installer::InstallerServices::runningProgramFolder();
    if (disks.empty()) {
        if (here.empty()) {
            std::fprintf(stderr, "setup: name the setup disk folder: setup DISK\n");
            return 2;
        }
        disks.push_back(here.parent_path() / "setup-disk");
    }
    const fs::path& disk = disks.front();
    std::string error;
    auto check = setupstarter::checkDisks(disks, &error);
    if (!check) {
        std::fprintf(stderr, "setup: %s\n", error.c_str());
        return unattended ? un::ExitDiskUnreadable : 1;
    }
    // The transcript file is made before the machine is touched: a name that
    // cannot be written is a bad command line.
    if (unattended && !setupstarter::startTranscript(options.log, &error)) {
        std::fprintf(stderr, "setup: %s\n", error.c_str());
        return un::ExitBadCommandLine;
    }
    const fs::path root = platform::machine::Machine::defaultRoot();
    auto prepared = setupstarter::prepareMachine(root, disk, here, &error);
    if (!prepared) {
        std::fprintf(stderr, "setup: %s\n", error.c_str());
        return unattended ? un::ExitFailed : 1;
    }
    std::printf("setup: %s from drive %s of the machine at %s\n", check->title.c_str(),
                prepared->drive.c_str(), root.c_str());
    // The installer writes the host's menu entries with the machine tool.
    platform::hostmenu::exportMachineTool();
    fs::path tool = platform::hostmenu::settingsFromEnvironment().machineTool;
    if (tool.empty())
        tool = "machine";
    for (size_t n = 1; n < disks.size() && !unattended; ++n)
        std::printf(
            "setup: when the installer asks for disk %zu, change the disk in %s first:\n"
            "  %s --root %s insert %s %s\n",
            n + 1, prepared->drive.c_str(), tool.c_str(), root.c_str(), prepared->drive.c_str(),
            disks[n].c_str());
    if (prepareOnly) {
        std::printf("%s\n", prepared->commandLine.c_str());
        return 0;
    }
    std::fflush(stdout);
    if (unattended)
        return setupstarter::runUnattended(root, *prepared, disks, options);
    auto machine = platform::machine::Machine::open(root, &error);
    if (!machine) {
        std::fprintf(stderr, "setup: cannot open the machine at %s: %s\n", root.c_str(),
                     error.c_str());
        return 1;
    }
    platform::process::ProgramLauncher launcher(*machine);
    auto result = launcher.run(prepared->commandLine, /*SW_SHOWNORMAL*/ 1, true);
    if (!result.started()) {
        std::fprintf(stderr, "setup: cannot start %s: %s\n", prepared->commandLine.c_str(),
                     platform::process::errorText(result.error).c_str());
        return 1;
    }
    if (result.signal != 0) {
        std::fprintf(stderr, "setup: the installer was ended by signal %d\n", result.signal);
        return 1;
    }
    return result.exitCode;
}
