#pragma once
// The removal utility's work: undoing an installation from its log and the
// setup kit's records beside it, action by action in reverse order, then
// removing its Uninstall entry, putting the AutoPlay command back when it
// names a program that is gone, and deleting the log and the records.
//
// Every step can be repeated: the utility keeps a journal in the records
// ("undone" after each step, "undoing" with what a count step read), so a run
// that was killed is finished by the next one.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform::machine {
class Machine;
}
namespace platform::registry {
class Registry;
}

namespace st4unst {

struct Options {
    std::string log;     // -n: the log's Windows path
    int endCode = 0;     // -e: 1 setup error, 2 quit after a failure, 3 cancelled by the user
    bool force = false;  // -f: no confirmation
    bool quiet = false;  // -q: every box takes its default, no window is shown
    pid_t waitPid = 0;   // -w: wait for this process to end first
    int waitSeconds = 120;
};

// Parses the utility's arguments (after the program name). False with
// *error set for an unknown switch, a missing or bad value, or no -n.
bool parseArguments(const std::vector<std::string>& args, Options& out, std::string* error);

// Whether a process has ended (gone, or a zombie nobody has reaped yet).
bool processEnded(pid_t pid);

// What the removal asks of its user: a message box with Windows flags and
// result, and the progress of the steps.
struct Ui {
    std::function<int(const std::string& text, uint32_t flags)> box;
    std::function<void(int done, int total, const std::string& what)> progress;
};

struct Outcome {
    bool finished = false;             // every step done, log and records deleted
    std::vector<std::string> kept;     // what stays by design (changed since, still used)
    std::vector<std::string> skipped;  // steps the user chose to ignore
    // What the log names and the records do not attest, or what a damaged
    // log may have made: left where it is, with the reason.
    std::vector<std::string> stayed;
    std::string damage;   // the log or the records are damaged (the first bad line)
    std::string problem;  // why nothing was done (log missing, ...)
};

class Remover {
  public:
    Remover(platform::machine::Machine& machine, platform::registry::Registry& registry, Ui ui);

    // The application's name for the confirmation: the DisplayName of the
    // Uninstall entry that names this log, else the log's folder.
    std::string applicationName(const std::string& logWinPath);

    // Undoes what the log records; Abort in a Retry/Ignore box stops there
    // (the log stays, so a later run goes on).
    Outcome run(const std::string& logWinPath);

  private:
    struct Impl;
    platform::machine::Machine& machine_;
    platform::registry::Registry& registry_;
    Ui ui_;
};

}  // namespace st4unst
