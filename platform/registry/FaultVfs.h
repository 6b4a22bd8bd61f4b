#pragma once
// A SQLite VFS for tests that wraps the default one and makes the Nth write,
// sync or truncate of any file fail with an I/O error, so tests can check
// that every such failure reaches the caller as an error and loses nothing
// that was acknowledged. Pass name() as RegistryOptions::vfs.
#include <string>

struct sqlite3_vfs;

namespace platform::registry {

class FaultVfs {
  public:
    enum class Op { Write, Sync, Truncate };

    // Registers a VFS under a name of its own; unregistered on destruction
    // (close every connection that uses it first).
    FaultVfs();
    ~FaultVfs();
    FaultVfs(const FaultVfs&) = delete;
    FaultVfs& operator=(const FaultVfs&) = delete;

    const std::string& name() const { return name_; }

    // From now on, the nth call (1 = the next one) of op fails; with
    // persistent, every later call of op fails too. Resets the counters.
    void failAt(Op op, int nth, bool persistent = false);
    // No more failures; counters reset.
    void clear();
    // Calls of op since the last failAt or clear.
    int calls(Op op) const { return calls_[int(op)]; }
    // Whether an injected failure has happened since the last failAt.
    bool fired() const { return fired_; }

    // Used by the VFS's file methods: whether this call of op is to fail.
    bool shouldFail(Op op);

  private:
    std::string name_;
    sqlite3_vfs* vfs_ = nullptr;
    Op op_ = Op::Write;
    int nth_ = 0;  // 0: no failure armed
    bool persistent_ = false;
    bool fired_ = false;
    int calls_[3] = {0, 0, 0};
};

}  // namespace platform::registry
