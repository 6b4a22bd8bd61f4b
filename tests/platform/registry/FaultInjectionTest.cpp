// Fails the 1st, 2nd, ... write, sync and truncate of the store's files in
// turn, until a run gets through without reaching the fault. Each time the
// failing call reports an error, every acknowledged write survives a reopen
// and the file passes its integrity check. A power cut loses nothing synced.
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>

#include "platform/registry/FaultVfs.h"
#include "tests/platform/registry/RegistryFixture.h"

namespace {

using namespace regtest;
using Op = FaultVfs::Op;
namespace fs = std::filesystem;

// The workload: keys, values of growing size (so the WAL fills and is
// checkpointed and cut back), overwrites, deletions and one batch.
// acknowledged records what the store said it holds after each call.
struct Workload {
    std::map<std::string, std::string> acknowledged;  // "key|name" -> data ("" = deleted)
    std::vector<LONG> failures;

    void note(LONG e) {
        if (e != ERROR_SUCCESS)
            failures.push_back(e);
    }
    void run(Registry& reg) {
        for (int i = 0; i < 16; ++i) {
            std::string path = "Software\\F\\K" + std::to_string(i % 4);
            HKEY k = 0;
            LONG e = reg.RegCreateKeyA(HKEY_CURRENT_USER, path.c_str(), &k);
            note(e);
            if (e)
                continue;
            std::string name = std::string("v").append(std::to_string(i % 9));
            std::string data(size_t(100 + i * 500), char('a' + i % 26));
            e = reg.setString(k, name, data);
            note(e);
            if (e == 0)
                acknowledged[path + "|" + name] = data;
            if (e == 0 && i % 5 == 4) {
                e = reg.deleteValue(k, name);
                note(e);
                if (e == 0)
                    acknowledged[path + "|" + name] = "";
            }
            reg.RegCloseKey(k);
        }
        std::vector<std::pair<std::string, std::string>> batch;
        LONG e = reg.transaction([&]() -> LONG {
            HKEY k = 0;
            if (LONG r = reg.RegCreateKeyA(HKEY_CURRENT_USER, "Software\\F\\Batch", &k))
                return r;
            for (int j = 0; j < 6; ++j) {
                std::string n = std::string("b").append(std::to_string(j)), d(2000, char('A' + j));
                if (LONG r = reg.setString(k, n, d)) {
                    reg.RegCloseKey(k);
                    return r;
                }
                batch.emplace_back("Software\\F\\Batch|" + n, d);
            }
            reg.RegCloseKey(k);
            return ERROR_SUCCESS;
        });
        note(e);
        if (e == 0)
            for (auto& [k, v] : batch)
                acknowledged[k] = v;
    }
};

// The value as the store has it now; "" when missing.
std::string valueIn(Registry& reg, const std::string& keyAndName) {
    size_t bar = keyAndName.find('|');
    HKEY k = 0;
    if (reg.RegOpenKeyExA(HKEY_CURRENT_USER, keyAndName.substr(0, bar).c_str(), 0, KEY_READ, &k))
        return "";
    Value v;
    LONG e = reg.queryValue(k, keyAndName.substr(bar + 1), v);
    reg.RegCloseKey(k);
    if (e || v.data.empty())
        return "";
    return std::string(v.data.begin(), v.data.end() - 1);
}

TEST(RegistryFaults, EveryInjectedFailureIsReportedAndLosesNothingAcknowledged) {
    const LONG allowed[] = {ERROR_CANTWRITE, ERROR_CANTREAD, ERROR_CANTOPEN};
    for (Op op : {Op::Write, Op::Sync, Op::Truncate}) {
        for (bool persistent : {false, true}) {
            // A lasting fault covers every later call too, so every third
            // position is enough there.
            int n = 1, reported = 0;
            for (;; n += persistent ? 3 : 1) {
                SCOPED_TRACE(testing::Message() << "op " << int(op) << " nth " << n
                                                << (persistent ? " persistent" : " once"));
                TempDir d;
                auto file = d.path() / "registry.db";
                FaultVfs vfs;
                RegistryOptions o;
                o.vfs = vfs.name();
                o.walAutoCheckpoint = 8;
                o.journalSizeLimit = 16 * 1024;
                Workload w;
                {
                    auto reg = openOrFail(file, o);
                    ASSERT_TRUE(reg);
                    vfs.failAt(op, n, persistent);
                    w.run(*reg);
                    bool fired = vfs.fired();
                    vfs.clear();
                    if (!fired) {
                        EXPECT_TRUE(w.failures.empty());
                        break;
                    }
                    // A checkpoint after a commit may absorb the fault; a
                    // call that failed said so with a clear code.
                    for (LONG e : w.failures)
                        EXPECT_NE(std::find(std::begin(allowed), std::end(allowed), e),
                                  std::end(allowed))
                            << e;
                    reported += !w.failures.empty();
                }
                auto reg = openOrFail(file);
                ASSERT_TRUE(reg);
                std::string detail;
                EXPECT_EQ(reg->checkIntegrity(&detail), 0) << detail;
                for (const auto& [key, data] : w.acknowledged)
                    EXPECT_EQ(valueIn(*reg, key), data) << key;
            }
            EXPECT_GT(n, 1) << "the workload never reached op " << int(op);
            // Truncation happens only when the log is cut back, where SQLite
            // treats a failure as harmless.
            if (op != Op::Truncate) {
                EXPECT_GT(reported, 0);
            }
        }
    }
}

TEST(RegistryFaults, AFailedOpenIsReportedAndTheFileStaysUsable) {
    for (Op op : {Op::Write, Op::Sync}) {
        for (int n = 1;; ++n) {
            TempDir d;
            auto file = d.path() / "registry.db";
            FaultVfs vfs;
            RegistryOptions o;
            o.vfs = vfs.name();
            vfs.failAt(op, n);
            LONG e = 0;
            auto reg = Registry::open(file, o, &e);
            bool fired = vfs.fired();
            if (!fired) {
                EXPECT_TRUE(reg);
                break;
            }
            if (!reg) {
                EXPECT_NE(e, 0);
            }
            reg.reset();
            // Opening again without faults gives a sound, seeded registry.
            reg = openOrFail(file);
            ASSERT_TRUE(reg);
            EXPECT_EQ(reg->checkIntegrity(), 0);
            EXPECT_EQ(readString(*reg, HKEY_CLASSES_ROOT, "AudioCD", ""), "Audio CD") << n;
        }
    }
}

// Rows a child writes over the power-loss VFS until the power goes; each row
// is acknowledged (in a file outside the VFS) once its insert returned.
struct PowerRun {
    int status = -1;
    int acked = 0, missing = 0;
    bool sound = false;
};

PowerRun powerCutRun(const fs::path& dir, const char* synchronous, int nth, uint64_t seed) {
    const fs::path db = dir / "power.db", acks = dir / "acks";
    fs::remove(db);
    fs::remove(db.string() + "-wal");
    fs::remove(db.string() + "-shm");
    fs::remove(acks);
    PowerRun out;
    pid_t pid = fork();
    if (pid == 0) {
        FaultVfs vfs;
        vfs.powerLossAt(nth, seed);
        sqlite3* h = nullptr;
        if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                            vfs.name().c_str()) != SQLITE_OK)
            _exit(1);
        const std::string setup = std::string("PRAGMA journal_mode=WAL; PRAGMA synchronous=") +
                                  synchronous +
                                  "; CREATE TABLE IF NOT EXISTS t(i INTEGER, b BLOB);";
        if (sqlite3_exec(h, setup.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
            _exit(1);
        std::ofstream ack(acks);
        for (int i = 0;; ++i) {
            const std::string sql =
                "INSERT INTO t VALUES(" + std::to_string(i) + ", randomblob(700))";
            if (sqlite3_exec(h, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
                _exit(2);
            ack << i << std::endl;
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    out.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    sqlite3* h = nullptr;
    if (sqlite3_open(db.c_str(), &h) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        out.sound =
            sqlite3_prepare_v2(h, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW &&
            std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))) == "ok";
        sqlite3_finalize(st);
        std::ifstream in(acks);
        for (int i; in >> i;) {
            ++out.acked;
            const std::string q = "SELECT count(*) FROM t WHERE i = " + std::to_string(i);
            st = nullptr;
            bool there = sqlite3_prepare_v2(h, q.c_str(), -1, &st, nullptr) == SQLITE_OK &&
                         sqlite3_step(st) == SQLITE_ROW && sqlite3_column_int(st, 0) == 1;
            sqlite3_finalize(st);
            out.missing += !there;
        }
    }
    sqlite3_close(h);
    return out;
}

TEST(RegistryFaults, APowerCutLosesOnlyWhatWasNeverSynced) {
    TempDir dir;
    int lostWithoutSync = 0;
    for (uint64_t seed = 1; seed <= 12; ++seed) {
        const int nth = 20 + int(seed * 37 % 200);
        // Synced commits survive whatever the cut does to the rest.
        PowerRun full = powerCutRun(dir.path(), "FULL", nth, seed);
        EXPECT_EQ(full.status, FaultVfs::kPowerLossStatus) << seed;
        EXPECT_TRUE(full.sound) << seed;
        EXPECT_EQ(full.missing, 0) << seed << ": " << full.acked << " acknowledged";
        // Without syncs the cut takes acknowledged rows away: the layer shows
        // what a kill never could.
        PowerRun off = powerCutRun(dir.path(), "OFF", nth, seed);
        EXPECT_EQ(off.status, FaultVfs::kPowerLossStatus) << seed;
        lostWithoutSync += off.missing;
    }
    EXPECT_GT(lostWithoutSync, 0);
}

}  // namespace
