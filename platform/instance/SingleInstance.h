#pragma once
// One running instance per user: a lock file held with flock(), so a crash
// releases it with the process and never leaves a stale lock.
#include <memory>
#include <string>
#include <vector>

namespace platform::instance {

class InstanceLock {
  public:
    virtual ~InstanceLock() = default;
};

// Takes the per-user lock of app (<folder>/<app>.lock) in the first of these
// folders where one can be made: $XDG_RUNTIME_DIR, the settings folder
// ($XDG_CONFIG_HOME/<app>, else ~/.config/<app>), the cache folder
// ($XDG_CACHE_HOME/<app>, else ~/.cache/<app>), a private per-user folder
// under /tmp. Each must belong to the user. Returns null when another process
// holds it, or when it cannot be made anywhere (then standard error says why).
std::unique_ptr<InstanceLock> acquireInstanceLock(const std::string& app);

// Why acquireInstanceLock gave null: another process holds the lock, or the
// lock could not be made at all (a message on standard error says why).
enum class LockFailure { None, HeldElsewhere, CannotMake };
std::unique_ptr<InstanceLock> acquireInstanceLock(const std::string& app, LockFailure* failure);

// The folders tried for the lock file of the current user, in order.
std::vector<std::string> instanceLockFolders(const std::string& app);

}  // namespace platform::instance
