#pragma once
// The installer's platform, assembled once per run: the machine, its
// registry, programs, the setup-kit library, the profile and version
// readers, Program Manager and message boxes. The installer's start builds
// one; tests build one over a temporary machine root.
#include <filesystem>
#include <memory>
#include <string>

#include "platform/common/Trace.h"
#include "platform/dde/ProgramManager.h"
#include "platform/machine/Machine.h"
#include "platform/process/Launcher.h"
#include "platform/profile/Profile.h"
#include "platform/registry/Registry.h"
#include "platform/setupkit/SetupKit.h"
#include "platform/ui/MessageBox.h"
#include "platform/version/Version.h"

namespace platform {

class InstallerServices {
  public:
    // Opens the machine at root (a fresh one when root is missing or empty),
    // puts the registry editor into its Windows directory when it is not
    // there, and opens its registry. Null with *error set when any of these
    // fails. Trace and message boxes follow PLATFORM_TRACE, MSGBOX_TRANSCRIPT
    // and MSGBOX_ANSWERS.
    static std::unique_ptr<InstallerServices> open(const std::filesystem::path& root,
                                                   std::string* error = nullptr);
    // The same at MACHINE_ROOT (default $XDG_DATA_HOME/plinkwell-machine).
    static std::unique_ptr<InstallerServices> openFromEnvironment(std::string* error = nullptr);

    ~InstallerServices();

    machine::Machine& machine() { return *machine_; }
    registry::Registry& registry() { return *registry_; }
    process::ProgramLauncher& programs() { return *programs_; }
    setupkit::SetupKit& setupKit() { return *setupKit_; }
    profile::ProfileReader& profiles() { return *profiles_; }
    version::VersionLibrary& versions() { return *versions_; }
    ui::MessageBoxes& boxes() { return *boxes_; }
    // Puts other boxes in place (a test's, which may act while a box is up);
    // returns the ones that were there.
    std::unique_ptr<ui::MessageBoxes> replaceBoxes(std::unique_ptr<ui::MessageBoxes> boxes) {
        std::swap(boxes_, boxes);
        return boxes;
    }
    const Trace& trace() const { return trace_; }

    // Replaces the setup kit with a fresh one whose log file calls go through
    // ops (which must outlive it), so that a test can make the Nth write or
    // sync of the installation log fail. No log may be enabled.
    void useLogFileOps(setupkit::FileOps& ops);

    // RpcNetworkIsProtseqValidA against the machine's protocol sequences.
    int32_t RpcNetworkIsProtseqValidA(const char* protseq) const;
    // A new conversation with the machine's Program Manager.
    std::unique_ptr<dde::DdeConversation> programManager() const;

  private:
    InstallerServices() = default;

    Trace trace_;
    std::unique_ptr<machine::Machine> machine_;
    std::unique_ptr<registry::Registry> registry_;
    std::unique_ptr<process::ProgramLauncher> programs_;
    std::unique_ptr<setupkit::SetupKit> setupKit_;
    std::unique_ptr<profile::ProfileReader> profiles_;
    std::unique_ptr<version::VersionLibrary> versions_;
    std::unique_ptr<ui::MessageBoxes> boxes_;
};

}  // namespace platform
