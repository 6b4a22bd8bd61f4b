#include "platform/context/InstallerServices.h"

#include "platform/rpc/Rpc.h"
#include "tools/regedit/Regedit.h"

namespace platform {

InstallerServices::~InstallerServices() = default;

std::unique_ptr<InstallerServices> InstallerServices::open(const std::filesystem::path& root,
                                                           std::string* error) {
    auto fail = [&](std::string why) -> std::unique_ptr<InstallerServices> {
        if (error)
            *error = std::move(why);
        return nullptr;
    };
    std::unique_ptr<InstallerServices> s(new InstallerServices);
    s->trace_ = Trace::fromEnvironment();

    std::string why;
    s->machine_ = machine::Machine::open(root, &why);
    if (!s->machine_)
        return fail(why);

    // The registry editor is a program of every machine.
    std::string regedit = s->machine_->windowsDirectory() + "REGEDIT.EXE";
    if (!s->machine_->resolve(regedit).ok()) {
        uint32_t rc = regedit::installRegedit(*s->machine_);
        if (rc != 0)
            return fail("cannot put the registry editor into " + regedit + " (error " +
                        std::to_string(rc) + ")");
    }

    registry::LONG rc = 0;
    s->registry_ = registry::openMachineRegistry(*s->machine_, &rc);
    if (!s->registry_)
        return fail("cannot open the registry of " + root.string() + " (error " +
                    std::to_string(rc) + ")");

    s->programs_ =
        std::make_unique<process::ProgramLauncher>(*s->machine_, std::string(), s->trace_);
    s->setupKit_ =
        std::make_unique<setupkit::SetupKit>(*s->machine_, &s->trace_, s->programs_->launcher());
    s->profiles_ = std::make_unique<profile::ProfileReader>(*s->machine_);
    s->versions_ =
        std::make_unique<version::VersionLibrary>(*s->machine_, version::realFileOps(), s->trace_);
    s->boxes_ = ui::openMessageBoxesFromEnvironment();
    return s;
}

std::unique_ptr<InstallerServices> InstallerServices::openFromEnvironment(std::string* error) {
    return open(machine::Machine::defaultRoot(), error);
}

void InstallerServices::useLogFileOps(setupkit::FileOps& ops) {
    setupKit_ =
        std::make_unique<setupkit::SetupKit>(*machine_, &trace_, programs_->launcher(), ops);
}

int32_t InstallerServices::RpcNetworkIsProtseqValidA(const char* protseq) const {
    return rpc::RpcNetworkIsProtseqValidA(*machine_, protseq);
}

std::unique_ptr<dde::DdeConversation> InstallerServices::programManager() const {
    return std::make_unique<dde::DdeConversation>(*machine_, trace_);
}

}  // namespace platform
