#pragma once
// One running instance per user: a lock file held with flock(), so a crash
// releases it with the process and never leaves a stale lock.
#include <memory>
#include <string>

namespace platform::instance {

class InstanceLock {
  public:
    virtual ~InstanceLock() = default;
};

// Takes the per-user lock of app in $XDG_RUNTIME_DIR, else in a per-user folder
// under /tmp. Returns null when another process holds it (or it cannot be made).
std::unique_ptr<InstanceLock> acquireInstanceLock(const std::string& app);

// Why acquireInstanceLock gave null: another process holds the lock, or the
// lock could not be made at all (a message on standard error says why).
enum class LockFailure { None, HeldElsewhere, CannotMake };
std::unique_ptr<InstanceLock> acquireInstanceLock(const std::string& app, LockFailure* failure);

// The folder that holds the lock file of the current user.
std::string instanceLockFolder(const std::string& app);

}  // namespace platform::instance
