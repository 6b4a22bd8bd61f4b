#pragma once
// One installation or removal at a time on a machine: the installer, the
// removal utility and the registry editor's writing modes hold an exclusive
// lock on "setup.lock" in the machine root while they change the machine.
//
// A program that finds the lock held waits a little, then asks (Retry or
// Cancel); it never waits without end and without a word. Two ways let a
// program go on under a lock that its starter holds:
//   - handed over: the starter passes its open lock file to the child as a
//     descriptor named by MACHINE_SETUP_LOCK_FD (the installer does so for
//     the removal utility it starts as it ends). The lock is one open file
//     shared by both, so it stays held from the starter's end to the child's,
//     with no moment in which a third program could take it.
//   - borrowed: the starter waits for the child (a registry script merged
//     during the installation). The holder names itself in the lock file and
//     in MACHINE_SETUP_LOCK_OWNER; a child whose parent is that holder goes
//     on without a lock of its own.
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace platform::machine {

inline constexpr const char* kSetupLockFile = "setup.lock";
inline constexpr const char* kSetupLockHandedVariable = "MACHINE_SETUP_LOCK_FD";
inline constexpr const char* kSetupLockOwnerVariable = "MACHINE_SETUP_LOCK_OWNER";
// The text of the box a program shows while another holds the lock.
inline constexpr const char* kSetupLockBusyText =
    "Another installation or removal is running on this machine.";

class SetupLock {
  public:
    // Asked after each wait while another program holds the lock: true to
    // wait again (Retry), false to give up (Cancel).
    using Ask = std::function<bool()>;

    // Takes the lock of the machine with this root folder. Null when the user
    // gave up or the lock file cannot be opened (*error says which).
    static std::unique_ptr<SetupLock> take(const std::filesystem::path& machineRoot, const Ask& ask,
                                           std::string* error = nullptr,
                                           int waitMilliseconds = 2000);
    ~SetupLock();
    SetupLock(const SetupLock&) = delete;
    SetupLock& operator=(const SetupLock&) = delete;

    // The lock file's descriptor (-1 for a borrowed lock), to hand over.
    int descriptor() const { return fd_; }
    bool borrowed() const { return fd_ < 0; }
    // The descriptor of the lock this process holds, or -1.
    static int heldDescriptor();

  private:
    explicit SetupLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace platform::machine
