#pragma once
// Starting programs of the machine from Windows command lines.
//
// The program name is looked up in the machine: a name with a directory part
// (a "\", "/" or drive colon) as that path, against the current directory;
// a bare name in the application directory, the current directory, the System
// directory and the Windows directory, in that order. A name without an
// extension gets ".EXE"; a name ending in "." means the name without one. A
// program of the machine is a host executable inside a drive folder: a regular
// file with an execute bit (a script starting with "#!" counts).
//
// The program is started with posix_spawn, never through a shell, with the
// arguments split by the rules of CommandLine.h; Windows paths among them are
// passed unchanged, since the program resolves them in the machine itself.
// Its environment is the host environment of this process with MACHINE_ROOT
// set to this machine's root, so it opens the same machine, and
// MACHINE_COMMAND_LINE set to the command line exactly as given (Process.h);
// the Windows environment (TMP, TEMP, ...) stays in the machine, where the
// program reads it, and host variables of the same names keep their host
// values. Its host working directory is the host folder of the machine's
// current directory. It inherits standard input, output and error and no
// other descriptor. The show state has no effect on a host program and is
// recorded in the trace.
//
// Trace kind "exec": command line, program (its Windows path, empty when not
// found), show state, wait (0 or 1), result (a Windows error code, 0 when it
// started), exit (the exit code when waited for, "signal N" when a signal
// ended it, else empty).
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/common/Trace.h"

namespace platform::machine {
class Machine;
}

namespace platform::process {

// Results of a start besides the machine's path errors (2, 3, 5, 15, 21, ...).
constexpr uint32_t ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr uint32_t ERROR_GEN_FAILURE = 31;
constexpr uint32_t ERROR_SHARING_VIOLATION = 32;
constexpr uint32_t ERROR_INVALID_PARAMETER = 87;
constexpr uint32_t ERROR_BAD_EXE_FORMAT = 193;

// The system's text for a Windows error code, e.g. 2 "The system cannot find
// the file specified."; an unknown code gives "Unknown error <code>.".
std::string errorText(uint32_t code);

struct ProgramLocation {
    uint32_t error = 0;              // 0 when found and runnable
    std::string winPath;             // the program's qualified Windows path
    std::filesystem::path hostPath;  // valid when error == 0
};

struct LaunchResult {
    uint32_t error = 0;   // 0 when the program started
    std::string program;  // its Windows path (empty when not found)
    pid_t pid = -1;
    bool waited = false;
    int32_t exitCode = 0;  // when waited and it exited
    int signal = 0;        // when waited and a signal ended it
    bool started() const { return error == 0; }
};

class ProgramLauncher {
  public:
    // applicationDirectory: searched first for bare names (may be empty).
    explicit ProgramLauncher(const machine::Machine& machine, std::string applicationDirectory = {},
                             Trace trace = Trace::fromEnvironment());
    ~ProgramLauncher();
    ProgramLauncher(const ProgramLauncher&) = delete;
    ProgramLauncher& operator=(const ProgramLauncher&) = delete;

    void setApplicationDirectory(std::string winDir) { appDir_ = std::move(winDir); }
    const std::string& applicationDirectory() const { return appDir_; }

    // Finds the program a command line names (its argv[0]). Errors: 2 not
    // found, 3 its directory missing, 5 a directory or a path that leaves its
    // drive, 193 not an executable, or the machine's error for the path.
    ProgramLocation findProgram(std::string_view name) const;

    // Starts the program of commandLine; with wait, returns after it ended.
    LaunchResult run(std::string_view commandLine, int32_t show, bool wait);

    // The next program started gets this open descriptor as its descriptor 3,
    // named by MACHINE_SETUP_LOCK_FD (the machine's setup lock handed over
    // to the removal utility, SetupLock.h); no other program gets it.
    void handOverOnNextStart(int fd) { handOver_ = fd; }

    // The setup kit's launcher: 0 when the program ran (when waiting: has
    // ended), else the Windows error code why it could not start. Its exit code
    // is not the result. The kit's SyncShell turns 0 into its -1 "it ran".
    int32_t launch(const std::string& commandLine, int32_t show, bool wait);

    // launch as a function object (the kit's Launcher type); the launcher
    // must outlive it.
    std::function<int32_t(const std::string&, int32_t, bool)> launcher();

  private:
    void reapFinished();
    // Gives each component of an existing path its real case.
    void realCase(std::string& winPath) const;

    const machine::Machine& machine_;
    std::string appDir_;
    Trace trace_;
    std::vector<pid_t> running_;  // started without waiting, not yet reaped
    int handOver_ = -1;
};

}  // namespace platform::process
