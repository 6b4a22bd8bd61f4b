/*
 * Starts host programs from Windows-style command lines. run() splits the line, has findProgram()
 * turn the first word into a Windows path and a host file, builds the child's environment and
 * descriptors, and calls posix_spawn; failures become Windows error codes. A child that is waited
 * for is collected at once, while the others go into running_ and are collected by reapFinished()
 * at the next run or on destruction. launch() and launcher() wrap run() for callers that need just
 * an error code.
 */
#include "platform/process/Launcher.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/machine/Machine.h"
#include "platform/process/CommandLine.h"
#include "platform/process/Process.h"

extern char** environ;

namespace platform::process {

namespace {

using machine::ERROR_ACCESS_DENIED;
using machine::ERROR_FILE_NOT_FOUND;
using machine::ERROR_PATH_NOT_FOUND;

// A colon counts as well, so a drive-relative name such as "C:play" is qualified as it stands and
// not searched for.
bool hasDirectoryPart(std::string_view name) {
    return name.find_first_of("\\/:") != std::string_view::npos;
}

// ".EXE" added to a name without an extension; a trailing "." is dropped.
std::string withExtension(std::string_view name) {
    std::string out(name);
    // Only the part after the last separator is examined, so a dot in a directory does not count:
    // "a.b\play" becomes "a.b\play.EXE", while "play." becomes "play".
    size_t last = out.find_last_of("\\/:");
    std::string_view file = std::string_view(out).substr(last == std::string::npos ? 0 : last + 1);
    if (!file.empty() && file.back() == '.') {
        out.pop_back();
    } else if (file.find('.') == std::string_view::npos) {
        out += ".EXE";
    }
    return out;
}

// An empty directory stays empty, since a backslash added to it would mean the root.
std::string withTrailingBackslash(std::string dir) {
    if (!dir.empty() && dir.back() != '\\' && dir.back() != '/')
        dir += '\\';
    return dir;
}

// 0 when the host file is a program, else why not.
uint32_t checkProgram(const std::filesystem::path& host) {
    struct stat st {};
    if (::stat(host.c_str(), &st) != 0) {
        // Every stat failure other than ENOTDIR is reported as file not found.
        return errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND;
    }
    if (S_ISDIR(st.st_mode))
        return ERROR_ACCESS_DENIED;
    // One execute bit for anybody is enough here; if this user may not run the file, posix_spawn
    // fails and spawnError() translates that.
    if (!S_ISREG(st.st_mode) || (st.st_mode & 0111) == 0)
        return ERROR_BAD_EXE_FORMAT;
    return 0;
}

bool isDirectory(const std::filesystem::path& host) {
    struct stat st {};
    return ::stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// err is the value posix_spawn returned, not errno. host is needed to tell the two meanings of
// ENOENT apart.
uint32_t spawnError(int err, const std::filesystem::path& host) {
    switch (err) {
        case ENOENT: {
            // The program is there, so what is missing is the interpreter its
            // "#!" line names: it cannot run on this machine.
            struct stat st {};
            return ::stat(host.c_str(), &st) == 0 ? ERROR_BAD_EXE_FORMAT : ERROR_FILE_NOT_FOUND;
        }
        case ENOTDIR:
            return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
            return ERROR_ACCESS_DENIED;
        case ENOEXEC:
        case ELIBBAD:
            return ERROR_BAD_EXE_FORMAT;
        case ETXTBSY:
            return ERROR_SHARING_VIOLATION;
        case ENOMEM:
        case EAGAIN:
            return ERROR_NOT_ENOUGH_MEMORY;
        case E2BIG:
            return ERROR_INVALID_PARAMETER;
        default:
            return ERROR_GEN_FAILURE;
    }
}

// Callers include the '=' in the prefix, so "MACHINE_ROOT=" does not match a variable called
// MACHINE_ROOTS.
bool startsWith(const char* entry, const std::string& prefix) {
    return std::strncmp(entry, prefix.c_str(), prefix.size()) == 0;
}

// The host environment with MACHINE_ROOT naming this machine and the command
// line handed over as it was given.
std::vector<std::string> childEnvironment(const std::filesystem::path& root,
                                          std::string_view commandLine) {
    const std::string handOver = std::string(kCommandLineVariable) + "=";
    std::vector<std::string> env;
    // Inherited values of these three variables are dropped, so the ones added later are not
    // duplicates. The descriptor variable returns only if run() really hands one over.
    for (char** e = environ; e && *e; ++e) {
        if (!startsWith(*e, "MACHINE_ROOT=") && !startsWith(*e, handOver) &&
            !startsWith(*e, "MACHINE_SETUP_LOCK_FD="))
            env.emplace_back(*e);
    }
    // A command line ends at its first NUL.
    env.push_back(handOver + std::string(commandLine.substr(0, commandLine.find('\0'))));
    std::error_code ec;
    // Made absolute because the child may start in a different directory, where a relative root
    // would point elsewhere. If that fails, the root is passed as given.
    std::filesystem::path abs = std::filesystem::absolute(root, ec);
    env.push_back("MACHINE_ROOT=" + (ec ? root : abs).string());
    return env;
}

// The result points into strings and ends with the null that exec expects. The vector must stay
// alive and unchanged while the pointers are in use.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    out.reserve(strings.size() + 1);
    for (auto& s : strings)
        out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

}  // namespace

std::string errorText(uint32_t code) {
    switch (code) {
        case 0:
            return "The operation completed successfully.";
        case 2:
            return "The system cannot find the file specified.";
        case 3:
            return "The system cannot find the path specified.";
        case 5:
            return "Access is denied.";
        case 8:
            return "Not enough memory resources are available to process this command.";
        case 15:
            return "The system cannot find the drive specified.";
        case 19:
            return "The media is write protected.";
        case 21:
            return "The device is not ready.";
        case 31:
            return "A device attached to the system is not functioning.";
        case 32:
            return "The process cannot access the file because it is being used by another "
                   "process.";
        case 53:
            return "The network path was not found.";
        case 87:
            return "The parameter is incorrect.";
        case 123:
            return "The filename, directory name, or volume label syntax is incorrect.";
        case 193:
            return "The program is not a valid application.";
        default:
            // An unlisted code keeps its number: 1234 gives "Unknown error 1234."
            return "Unknown error " + std::to_string(code) + ".";
    }
}

ProgramLauncher::ProgramLauncher(const machine::Machine& machine, std::string applicationDirectory,
                                 Trace trace)
    : machine_(machine), appDir_(std::move(applicationDirectory)), trace_(std::move(trace)) {}

// Collects children that have already ended; those still running are neither waited for nor
// stopped.
ProgramLauncher::~ProgramLauncher() {
    reapFinished();
}

// hostPath is filled only when error is 0. winPath can be set alongside an error, so that the
// caller can still tell which file was meant.
ProgramLocation ProgramLauncher::findProgram(std::string_view name) const {
    ProgramLocation loc;
    if (name.empty()) {
        loc.error = ERROR_FILE_NOT_FOUND;
        return loc;
    }
    std::string file = withExtension(name);
    // A name with a directory part refers to one place and is never searched for.
    if (hasDirectoryPart(file)) {
        loc.error = machine_.qualify(file, loc.winPath);
        if (loc.error)
            return loc;
        machine::HostPath host = machine_.resolve(loc.winPath);
        if (!host.ok()) {
            loc.error = host.error;
            return loc;
        }
        // Affects only the reported Windows path; the check below uses the host path already
        // resolved.
        realCase(loc.winPath);
        loc.error = checkProgram(host.path);
        if (!loc.error)
            loc.hostPath = host.path;
        return loc;
    }
    // Search order: application directory if set, current, system, then Windows directory. The
    // first match wins.
    std::vector<std::string> dirs;
    if (!appDir_.empty())
        dirs.push_back(appDir_);
    dirs.push_back(machine_.currentDirectory());
    dirs.push_back(machine_.systemDirectory());
    dirs.push_back(machine_.windowsDirectory());
    for (const auto& dir : dirs) {
        std::string qualified;
        if (machine_.qualify(withTrailingBackslash(dir) + file, qualified) != 0)
            continue;
        machine::HostPath host = machine_.resolve(qualified);
        // A directory of that name does not end the search, whereas a name given with a path that
        // leads to a directory fails with ERROR_ACCESS_DENIED.
        if (!host.ok() || isDirectory(host.path))
            continue;
        // The first file of that name is the program, runnable or not.
        loc.winPath = qualified;
        realCase(loc.winPath);
        loc.error = checkProgram(host.path);
        if (!loc.error)
            loc.hostPath = host.path;
        return loc;
    }
    loc.error = ERROR_FILE_NOT_FOUND;
    return loc;
}

void ProgramLauncher::realCase(std::string& winPath) const {
    std::string longPath;
    // On failure the path keeps the spelling it had; this is not treated as an error.
    if (machine_.longPathName(winPath, longPath) == 0 && !longPath.empty())
        winPath = longPath;
}

// Asks for each recorded pid separately, so children started elsewhere in the process keep their
// status. waitpid gives 0 for a child still running, which stays listed; ECHILD means there is
// nothing left to collect, so the entry goes.
void ProgramLauncher::reapFinished() {
    running_.erase(std::remove_if(running_.begin(), running_.end(),
                                  [](pid_t pid) {
                                      int status = 0;
                                      pid_t r = ::waitpid(pid, &status, WNOHANG);
                                      return r == pid || (r < 0 && errno == ECHILD);
                                  }),
                   running_.end());
}

// show has no effect on the start and is only traced. There is no early return, so failed starts
// reach the trace too.
LaunchResult ProgramLauncher::run(std::string_view commandLine, int32_t show, bool wait) {
    reapFinished();
    LaunchResult result;
    std::vector<std::string> argv = splitCommandLine(commandLine);
    ProgramLocation loc;
    if (argv.empty()) {
        loc.error = ERROR_FILE_NOT_FOUND;
    } else {
        loc = findProgram(argv[0]);
    }
    // Copied before the error is looked at, so the trace names the file even when it cannot be
    // run.
    result.program = loc.winPath;
    result.error = loc.error;

    if (!result.error) {
        std::vector<std::string> env = childEnvironment(machine_.root(), commandLine);
        // A descriptor handed over becomes the child's descriptor 3 (through
        // a copy above it, so that dup2 always clears close-on-exec).
        const int handed = handOver_ >= 0 ? ::fcntl(handOver_, F_DUPFD_CLOEXEC, 10) : -1;
        // Used for one start only, and cleared even if the copy failed. When the program was not
        // found this point is not reached, and the descriptor waits for the next run.
        handOver_ = -1;
        if (handed >= 0)
            env.push_back("MACHINE_SETUP_LOCK_FD=3");
        // Taken after the last push_back on env, which could move the strings and leave the
        // pointers dangling.
        std::vector<char*> argp = pointers(argv), envp = pointers(env);

        posix_spawn_file_actions_t actions;
        posix_spawnattr_t attr;
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
        // File actions run in the order they are added: the copy has to land on 3 before the next
        // action closes everything higher, including the source at 10 or above.
        if (handed >= 0)
            posix_spawn_file_actions_adddup2(&actions, handed, 3);
        // The child keeps descriptors 0 to 2, plus 3 when one is handed over.
        posix_spawn_file_actions_addclosefrom_np(&actions, handed >= 0 ? 4 : 3);
        machine::HostPath cwd = machine_.resolve(machine_.currentDirectory());
        // If the current directory has no host path, the child inherits this process's working
        // directory.
        if (cwd.ok())
            posix_spawn_file_actions_addchdir_np(&actions, cwd.path.c_str());
        // The child starts with no blocked signals and default handlers,
        // whatever this process has ignored or blocked.
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setsigdefault(&attr, &all);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

        // With SIGCHLD ignored (a disposition a process inherits across exec)
        // the system reaps a child unseen and its status is lost: while a
        // program is waited for, children are not ignored.
        struct sigaction childAction {};
        bool restoreChildAction = false;
        // The first sigaction call only queries. The setting is replaced only if it would make the
        // system discard the child's status.
        if (wait && ::sigaction(SIGCHLD, nullptr, &childAction) == 0 &&
            (childAction.sa_handler == SIG_IGN || (childAction.sa_flags & SA_NOCLDWAIT))) {
            struct sigaction seen = childAction;
            // A real handler that merely carried SA_NOCLDWAIT stays installed and loses just the
            // flag.
            if (seen.sa_handler == SIG_IGN)
                seen.sa_handler = SIG_DFL;
            seen.sa_flags &= ~SA_NOCLDWAIT;
            // Must happen before the spawn, since a short program could end before a later change
            // took effect. The flag ensures that only a change that succeeded is undone.
            restoreChildAction = ::sigaction(SIGCHLD, &seen, nullptr) == 0;
        }

        pid_t pid = -1;
        int rc =
            ::posix_spawn(&pid, loc.hostPath.c_str(), &actions, &attr, argp.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        // Closes this process's temporary copy, whether or not the start succeeded; the child has
        // its own at 3.
        if (handed >= 0)
            ::close(handed);
        if (rc != 0) {
            result.error = spawnError(rc, loc.hostPath);
        } else {
            result.pid = pid;
            if (!wait) {
                // Recorded so that a later reapFinished() can collect it; otherwise it would
                // remain a zombie after ending.
                running_.push_back(pid);
            } else {
                int status = 0;
                pid_t r;
                // A signal handler can interrupt the wait, which says nothing about the child, so
                // the call is repeated.
                do {
                    r = ::waitpid(pid, &status, 0);
                } while (r < 0 && errno == EINTR);
                result.waited = true;
                // An exit code and a signal exclude each other. The code is the low 8 bits of the
                // status, so exit(256) reads as 0. If waitpid failed, both fields keep their
                // initial values.
                if (r == pid && WIFEXITED(status))
                    result.exitCode = WEXITSTATUS(status);
                if (r == pid && WIFSIGNALED(status))
                    result.signal = WTERMSIG(status);
            }
        }
        // The disposition applies to the whole process, so it is put back after a failed spawn as
        // well.
        if (restoreChildAction)
            ::sigaction(SIGCHLD, &childAction, nullptr);
    }

    // Stays empty when nothing was waited for, which sets it apart from exit code "0"; a killed
    // program gives, for example, "signal 9".
    std::string exit;
    if (result.waited) {
        exit = result.signal ? "signal " + std::to_string(result.signal)
                             : std::to_string(result.exitCode);
    }
    trace_.write("exec", {std::string(commandLine), result.program, std::to_string(show),
                          wait ? "1" : "0", std::to_string(result.error), exit});
    return result;
}

// Reduces the result to 0 or the start error; the exit code and signal are not passed on, even
// when wait is set.
int32_t ProgramLauncher::launch(const std::string& commandLine, int32_t show, bool wait) {
    LaunchResult r = run(commandLine, show, wait);
    return r.started() ? 0 : int32_t(r.error);
}

// The returned function captures this, so it must not be called once the launcher has been
// destroyed.
std::function<int32_t(const std::string&, int32_t, bool)> ProgramLauncher::launcher() {
    return
        [this](const std::string& cmd, int32_t show, bool wait) { return launch(cmd, show, wait); };
}

}  // namespace platform::process
