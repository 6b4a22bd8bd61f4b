#include "tools/setup/Unattended.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/machine/Machine.h"
#include "platform/machine/SetupLock.h"
#include "platform/process/Launcher.h"

namespace setupstarter {

namespace fs = std::filesystem;
namespace un = installer::unattended;

bool startTranscript(std::string& log, std::string* error) {
    if (log.empty())
        return true;
    std::error_code ec;
    const fs::path path = fs::absolute(log, ec).lexically_normal();
    if (ec) {
        *error = "--log " + log + ": " + ec.message();
        return false;
    }
    const int fd = ::open(path.c_str(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0) {
        *error = "--log " + log + ": cannot make the file: " + std::strerror(errno);
        return false;
    }
    ::close(fd);
    log = path.string();
    return true;
}

namespace {

// Waits until no program holds the machine's setup lock: the removal
// utility the installer handed its hold to has ended. Bounded, so that a
// utility that hangs cannot keep the starter forever.
bool waitForRemoval(const fs::path& root) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    std::string error;
    auto lock = platform::machine::SetupLock::take(
        root, [&] { return std::chrono::steady_clock::now() < until; }, &error, 500);
    if (!lock)
        std::fprintf(stderr, "setup: the removal did not end: %s\n", error.c_str());
    return lock != nullptr;
}

}  // namespace

int runUnattended(const fs::path& root, const Prepared& prepared,
                  const std::vector<fs::path>& disks, un::Options options) {
    options.drive = prepared.drive;
    options.disks.clear();
    for (const fs::path& d : disks)
        options.disks.push_back(d.string());
    const char* tmp = std::getenv("TMPDIR");
    std::string error;
    const std::string file = un::writeOptionsFile(options, tmp && *tmp ? tmp : "/tmp", &error);
    if (file.empty()) {
        std::fprintf(stderr, "setup: %s\n", error.c_str());
        return un::ExitFailed;
    }
    ::setenv(un::kUiVariable, (std::string(un::kUiPrefix) + file).c_str(), 1);
    auto machine = platform::machine::Machine::open(root, &error);
    if (!machine) {
        ::unlink(file.c_str());
        std::fprintf(stderr, "setup: cannot open the machine at %s: %s\n", root.c_str(),
                     error.c_str());
        return un::ExitFailed;
    }
    // The temporary log's host file, while it exists (the removal deletes it).
    const auto log = machine->resolve(prepared.log);
    std::error_code ec;
    // The machine's setup lock is taken here and handed to the installer
    // (which hands it on to the removal utility): a machine busy with
    // another installation is refused before the installer starts, and the
    // wait below is for this run's removal only.
    auto lock = platform::machine::SetupLock::take(root, nullptr, &error);
    if (!lock) {
        ::unlink(file.c_str());
        if (log.ok())
            fs::remove(log.path, ec);  // the starter's own, still empty
        std::fprintf(stderr, "setup: %s\n", error.c_str());
        return un::ExitFailed;
    }
    platform::process::ProgramLauncher launcher(*machine);
    launcher.handOverOnNextStart(lock->descriptor());
    const auto result = launcher.run(prepared.commandLine, /*SW_SHOWNORMAL*/ 1, true);
    lock.reset();
    ::unlink(file.c_str());
    if (!result.started()) {
        std::fprintf(stderr, "setup: cannot start %s: %s\n", prepared.commandLine.c_str(),
                     platform::process::errorText(result.error).c_str());
        return un::ExitFailed;
    }
    int status = result.exitCode;
    if (result.signal != 0) {
        std::fprintf(stderr, "setup: the installer was ended by signal %d\n", result.signal);
        status = un::ExitNotRemoved;
    }
    if (status == un::ExitInstalled || status == un::ExitNotRemoved)
        return status;
    // After an unsuccessful end the removal utility undoes the run; once it
    // is done the temporary log is gone with everything it recorded. A run
    // that ended before it logged anything (an options file it refused, a
    // machine busy with another installation) handed nothing over: its
    // empty log, without records, is the starter's own and goes.
    const bool ended = waitForRemoval(root);
    if (ended && log.ok() && fs::is_regular_file(log.path, ec) &&
        fs::file_size(log.path, ec) == 0 && !ec && !fs::exists(log.path.string() + ".rec", ec) &&
        !fs::exists(log.path.string() + ".rec.d", ec))
        fs::remove(log.path, ec);
    if (!ended || !log.ok() || fs::exists(log.path, ec)) {
        std::fprintf(stderr,
                     "setup: the installation did not finish and its removal is not complete: "
                     "the temporary log %s is kept; remove the rest with\n"
                     "  machine run %s -n \"%s\" -q\n",
                     prepared.log.c_str(), prepared.utility.c_str(), prepared.log.c_str());
        return un::ExitNotRemoved;
    }
    if (status != un::ExitFailed && status != un::ExitCancelled &&
        status != un::ExitDiskUnreadable && status != un::ExitBadCommandLine)
        return un::ExitFailed;
    return status;
}

}  // namespace setupstarter
