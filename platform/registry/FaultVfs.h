#pragma once
// A SQLite VFS for tests that wraps the default one and makes the Nth write,
// sync or truncate of any file fail with an I/O error, so tests can check
// that every such failure reaches the caller as an error and loses nothing
// that was acknowledged. Pass name() as RegistryOptions::vfs.
//
// In its power-loss mode it cuts the power instead: at the Nth write or sync
// what every file got since its last sync is dropped, kept or torn at random,
// and the process ends, as if the machine had lost power.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "platform/common/PowerLoss.h"

struct sqlite3_vfs;
struct sqlite3_file;

namespace platform::registry {

using platform::UnsyncedFile;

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

    // The exit status of a process whose power was cut.
    static constexpr int kPowerLossStatus = 42;
    // From now on the writes, resizes and syncs of every file opened later
    // are followed; the nth write or sync call (1 = the next one, counted
    // together) is where the power goes: the write is made, the sync is not,
    // then cutPower() runs.
    void powerLossAt(int nth, uint64_t seed, std::function<void()> onCut = {});
    // Leaves each file as a disk might after losing power, then calls the
    // onCut given (by default ends the process with kPowerLossStatus).
    void cutPower();

    // Used by the VFS's file methods in power-loss mode.
    struct Followed;
    Followed* follow(const char* name);
    void forget(const char* name);
    void beforeWrite(Followed* f, sqlite3_file* real, int64_t off, int n);
    void beforeTruncate(Followed* f, sqlite3_file* real, int64_t size);
    void afterSync(Followed* f);
    // Counts a write or sync; true when the power is to go now.
    bool powerGoesNow();

  private:
    std::string name_;
    sqlite3_vfs* vfs_ = nullptr;
    Op op_ = Op::Write;
    int nth_ = 0;  // 0: no failure armed
    bool persistent_ = false;
    bool fired_ = false;
    int calls_[3] = {0, 0, 0};

    int powerNth_ = 0;  // 0: power-loss mode off
    int powerCalls_ = 0;
    std::mt19937_64 rng_;
    std::function<void()> onCut_;
    std::map<std::string, std::unique_ptr<Followed>> followed_;
};

struct FaultVfs::Followed {
    std::string path;
    UnsyncedFile model;
};

}  // namespace platform::registry
