#pragma once
// The installer's platform, assembled once per run: the machine, its
// registry, programs, the setup-kit library, the profile and version
// readers, Program Manager and message boxes. The installer's start builds
// one; tests build one over a temporary machine root.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/common/Trace.h"
#include "platform/dde/ProgramManager.h"
#include "platform/machine/Machine.h"
#include "platform/process/Launcher.h"
#include "platform/profile/Profile.h"
#include "platform/registry/Registry.h"
#include "platform/setupkit/SetupKit.h"
#include "platform/ui/MessageBox.h"
#include "platform/version/Version.h"

namespace installer {

// A program of every machine: the file in the machine's Windows directory and
// the host program it is copied from.
struct MachineProgram {
    const char* windowsName;  // "REGEDIT.EXE"
    const char* hostName;     // "regedit"
};
// The registry editor (REGEDIT.EXE from regedit) and the removal utility
// (ST4UNST.EXE from st4unst).
const std::vector<MachineProgram>& machinePrograms();

struct InstallerServicesOptions {
    // The host folder holding the machine's programs under their host names;
    // empty: the folder of the running executable.
    std::filesystem::path programsFolder;
};

class InstallerServices {
  public:
    // Opens the machine at root (a fresh one when root is missing or empty),
    // brings the machine's programs into its Windows directory and opens its
    // registry. A program is copied in when the machine lacks it or holds a
    // copy that differs from the host program in size or change time; a
    // program missing from the programs folder leaves the machine as it is
    // and is listed by missingPrograms() when the machine has no copy. Null
    // with *error set when the machine or its registry cannot be opened, or a
    // program the machine lacks cannot be copied in. Trace and message boxes
    // follow PLATFORM_TRACE, MSGBOX_TRANSCRIPT and MSGBOX_ANSWERS.
    static std::unique_ptr<InstallerServices> open(const std::filesystem::path& root,
                                                   const InstallerServicesOptions& options,
                                                   std::string* error = nullptr);
    // The same with the programs beside the running executable.
    static std::unique_ptr<InstallerServices> open(const std::filesystem::path& root,
                                                   std::string* error = nullptr);
    // The same at MACHINE_ROOT (default $XDG_DATA_HOME/plinkwell-machine).
    static std::unique_ptr<InstallerServices> openFromEnvironment(
        const InstallerServicesOptions& options, std::string* error = nullptr);
    static std::unique_ptr<InstallerServices> openFromEnvironment(std::string* error = nullptr);

    // The folder of the running executable (from /proc/self/exe); empty when
    // it cannot be read.
    static std::filesystem::path runningProgramFolder();

    ~InstallerServices();

    // The folder the machine's programs were looked for in.
    const std::filesystem::path& programsFolder() const { return programsFolder_; }
    // Windows paths ("C:\WINNT\ST4UNST.EXE") of the machine's programs that
    // neither the machine nor the programs folder holds.
    const std::vector<std::string>& missingPrograms() const { return missing_; }

    platform::machine::Machine& machine() { return *machine_; }
    platform::registry::Registry& registry() { return *registry_; }
    platform::process::ProgramLauncher& programs() { return *programs_; }
    platform::setupkit::SetupKit& setupKit() { return *setupKit_; }
    platform::profile::ProfileReader& profiles() { return *profiles_; }
    platform::version::VersionLibrary& versions() { return *versions_; }
    platform::ui::MessageBoxes& boxes() { return *boxes_; }
    // Puts other boxes in place (a test's, which may act while a box is up);
    // returns the ones that were there.
    std::unique_ptr<platform::ui::MessageBoxes> replaceBoxes(
        std::unique_ptr<platform::ui::MessageBoxes> boxes) {
        std::swap(boxes_, boxes);
        return boxes;
    }
    const platform::Trace& trace() const { return trace_; }

    // Replaces the setup kit with a fresh one whose log file calls go through
    // ops (which must outlive it), so that a test can make the Nth write or
    // sync of the installation log fail. No log may be enabled.
    void useLogFileOps(platform::setupkit::FileOps& ops);
    // Replaces the version routines with ones whose installs change the disk
    // through ops (which must outlive them), for a test's failing sync.
    void useVersionFileOps(platform::version::FileOps& ops);

    // RpcNetworkIsProtseqValidA against the machine's protocol sequences.
    int32_t RpcNetworkIsProtseqValidA(const char* protseq) const;
    // A new conversation with the machine's Program Manager.
    std::unique_ptr<platform::dde::DdeConversation> programManager() const;

  private:
    InstallerServices() = default;
    // Brings each of machinePrograms() into the machine; false with *why set
    // when one the machine lacks cannot be copied in.
    bool bringPrograms(std::string* why);

    std::filesystem::path programsFolder_;
    std::vector<std::string> missing_;
    platform::Trace trace_;
    std::unique_ptr<platform::machine::Machine> machine_;
    std::unique_ptr<platform::registry::Registry> registry_;
    std::unique_ptr<platform::process::ProgramLauncher> programs_;
    std::unique_ptr<platform::setupkit::SetupKit> setupKit_;
    std::unique_ptr<platform::profile::ProfileReader> profiles_;
    std::unique_ptr<platform::version::VersionLibrary> versions_;
    std::unique_ptr<platform::ui::MessageBoxes> boxes_;
};

}  // namespace installer
