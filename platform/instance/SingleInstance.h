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

}  // namespace platform::instance
