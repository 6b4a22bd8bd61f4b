/*
 * Builds the platform objects of a run in the order they depend on each other. The machine comes
 * first, then its programs are copied in, and then the registry, launcher, setup kit and readers
 * are made on top of it. A failure in the machine, program or registry step ends the build with a
 * null result and a reason, and the partly built object is freed. Later objects keep using the
 * machine and the trace, so both must stay in place as long as the services do.
 */
#include "installer/core/InstallerServices.h"

#include <sys/stat.h>

#include <system_error>

#include "platform/machine/HostMenu.h"
#include "platform/machine/HostProgram.h"
#include "platform/rpc/Rpc.h"

namespace installer {

using namespace platform;

namespace fs = std::filesystem;

const std::vector<MachineProgram>& machinePrograms() {
    static const std::vector<MachineProgram> programs = {
        {"REGEDIT.EXE", "regedit"},
        {"ST4UNST.EXE", "st4unst"},
    };
    return programs;
}

// Members are destroyed in reverse order of declaration, so the kit, launcher and registry go
// before the machine and trace they were built on. Keep that order when adding members.
InstallerServices::~InstallerServices() = default;

fs::path InstallerServices::runningProgramFolder() {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    // bringPrograms takes an empty path as having no source folder.
    return ec ? fs::path() : self.parent_path();
}

namespace {

// Same size and change time: the machine's copy is the host program's.
bool sameProgram(const struct stat& a, const struct stat& b) {
    // Contents are not compared, so a changed file with the same size and the same time to the
    // nanosecond counts as unchanged.
    return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
           a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

}  // namespace

bool InstallerServices::bringPrograms(std::string* why) {
    missing_.clear();
    for (const MachineProgram& p : machinePrograms()) {
        // The name is appended without a separator, so windowsDirectory() has to end in a
        // backslash.
        std::string target = machine_->windowsDirectory() + p.windowsName;
        fs::path source = programsFolder_ / p.hostName;
        machine::HostPath present = machine_->resolve(target);
        // Each struct is filled only when its flag below comes out true, so neither may be read
        // before its flag is checked.
        struct stat src, dst;
        // No folder (the executable's could not be read) is no source: a
        // relative name would pick up whatever the current directory holds.
        bool haveSource =
            !programsFolder_.empty() && ::stat(source.c_str(), &src) == 0 && S_ISREG(src.st_mode);
        bool havePresent = present.ok() && ::stat(present.path.c_str(), &dst) == 0;
        if (!haveSource) {
            if (!havePresent)
                missing_.push_back(target);
            // A missing source is not a failure: a copy already in the machine is kept, and
            // otherwise the program is only listed as missing.
            continue;
        }
        if (havePresent && sameProgram(src, dst))
            continue;
        uint32_t rc = machine::installHostProgram(*machine_, source, target);
        // An older copy that cannot be replaced (a read-only drive) still runs.
        if (rc != 0 && !havePresent) {
            *why = "cannot copy " + source.string() + " into the machine as " + target +
                   " (error " + std::to_string(rc) + ")";
            // The first program that fails ends the loop, so later ones are neither copied nor
            // listed as missing.
            return false;
        }
    }
    return true;
}

std::unique_ptr<InstallerServices> InstallerServices::open(const fs::path& root,
                                                           std::string* error) {
    return open(root, InstallerServicesOptions{}, error);
}

std::unique_ptr<InstallerServices> InstallerServices::open(const fs::path& root,
                                                           const InstallerServicesOptions& options,
                                                           std::string* error) {
    // error may be null, in which case the reason is dropped and the null result alone tells of
    // the failure.
    auto fail = [&](std::string why) -> std::unique_ptr<InstallerServices> {
        if (error)
            *error = std::move(why);
        return nullptr;
    };
    // The constructor is private, which make_unique could not call.
    std::unique_ptr<InstallerServices> s(new InstallerServices);
    s->trace_ = Trace::fromEnvironment();

    std::string why;
    s->machine_ = machine::Machine::open(root, &why);
    if (!s->machine_)
        return fail(why);

    s->programsFolder_ =
        options.programsFolder.empty() ? runningProgramFolder() : options.programsFolder;
    // This needs both the machine and programsFolder_ to be set.
    if (!s->bringPrograms(&why))
        return fail(why);

    registry::LONG rc = 0;
    s->registry_ = registry::openMachineRegistry(*s->machine_, &rc);
    if (!s->registry_)
        return fail("cannot open the registry of " + root.string() + " (error " +
                    std::to_string(rc) + ")");

    // The launcher comes before the setup kit because the kit is given its launcher().
    s->programs_ =
        std::make_unique<process::ProgramLauncher>(*s->machine_, std::string(), s->trace_);
    s->setupKit_ =
        std::make_unique<setupkit::SetupKit>(*s->machine_, &s->trace_, s->programs_->launcher());
    // The kit's records read the registry's state before each change.
    s->setupKit_->attachRegistry(s->registry_.get());
    // The callback holds a bare machine pointer, which stays valid because the kit is destroyed
    // before the machine.
    s->setupKit_->onLinkWritten([m = s->machine_.get()] { hostmenu::syncHostMenu(*m); });
    s->profiles_ = std::make_unique<profile::ProfileReader>(*s->machine_);
    s->versions_ =
        std::make_unique<version::VersionLibrary>(*s->machine_, version::realFileOps(), s->trace_);
    s->boxes_ = ui::openMessageBoxesFromEnvironment();
    return s;
}

std::unique_ptr<InstallerServices> InstallerServices::openFromEnvironment(
    const InstallerServicesOptions& options, std::string* error) {
    return open(machine::Machine::defaultRoot(), options, error);
}

std::unique_ptr<InstallerServices> InstallerServices::openFromEnvironment(std::string* error) {
    return openFromEnvironment(InstallerServicesOptions{}, error);
}

// The old kit is destroyed here, so a reference obtained earlier from setupKit() must not be used
// afterwards.
void InstallerServices::useLogFileOps(setupkit::FileOps& ops) {
    setupKit_ =
        std::make_unique<setupkit::SetupKit>(*machine_, &trace_, programs_->launcher(), ops);
    setupKit_->onLinkWritten([m = machine_.get()] { hostmenu::syncHostMenu(*m); });
}

// As with the kit, earlier references from versions() end here.
void InstallerServices::useVersionFileOps(version::FileOps& ops) {
    versions_ = std::make_unique<version::VersionLibrary>(*machine_, ops, trace_);
}

int32_t InstallerServices::RpcNetworkIsProtseqValidA(const char* protseq) const {
    return rpc::RpcNetworkIsProtseqValidA(*machine_, protseq);
}

// The caller owns the conversation, but its callback points at this object's machine, so it must
// not outlive these services.
std::unique_ptr<dde::DdeConversation> InstallerServices::programManager() const {
    auto conversation = std::make_unique<dde::DdeConversation>(*machine_, trace_);
    conversation->onChange([m = machine_.get()] { hostmenu::syncHostMenu(*m); });
    return conversation;
}

}  // namespace installer
