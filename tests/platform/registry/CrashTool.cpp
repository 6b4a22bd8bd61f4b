// Helper of scripts/crash-registry.
//   registry_crash_tool write DB ACKFILE RUN   writes values until killed; after
//                                              each acknowledged write, appends
//                                              a line naming it to ACKFILE
//   registry_crash_tool powerloss DB ACKFILE RUN SEED
//                                              the same through the fault VFS,
//                                              which cuts the power at a write
//                                              or sync chosen by SEED: unsynced
//                                              data is dropped, kept or torn, and
//                                              the writer ends with status 42
//   registry_crash_tool check DB ACKFILE       opens the store, runs its
//                                              integrity check and verifies every
//                                              acknowledged write; exit 0 when sound
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <string>

#include "platform/registry/FaultVfs.h"
#include "platform/registry/Registry.h"

using namespace platform::registry;

namespace {

// The data a value named name must hold: its length and bytes follow from
// the name, so the checker can tell a torn or mixed-up value.
std::vector<uint8_t> dataFor(const std::string& name) {
    size_t h = std::hash<std::string>{}(name);
    size_t len = h % 50 == 0 ? 20000 + h % 5000 : 1 + h % 600;
    std::vector<uint8_t> d(len);
    for (size_t i = 0; i < len; ++i)
        d[i] = uint8_t(h >> (i % 7 * 8)) ^ uint8_t(i);
    return d;
}

bool ack(int fd, const std::string& line) {
    std::string l = line + "\n";
    return ::write(fd, l.data(), l.size()) == ssize_t(l.size());
}

int writer(const char* db, const char* ackFile, const std::string& run,
           const RegistryOptions& options = {}) {
    int fd = ::open(ackFile, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    LONG e = 0;
    auto reg = Registry::open(db, options, &e);
    if (!reg || fd < 0) {
        std::fprintf(stderr, "writer: cannot open (%d)\n", int(e));
        return 1;
    }
    for (long n = 0;; ++n) {
        std::string key = "Software\\Crash\\K" + std::to_string(n % 16);
        HKEY k = 0;
        if (reg->RegCreateKeyA(HKEY_CURRENT_USER, key.c_str(), &k) != 0)
            continue;
        if (n % 10 == 9) {
            // A batch: acknowledged, all of it, once the transaction commits.
            std::vector<std::string> names;
            LONG r = reg->transaction([&]() -> LONG {
                for (int j = 0; j < 5; ++j) {
                    std::string name =
                        "r" + run + "_" + std::to_string(n) + "_" + std::to_string(j);
                    if (LONG x = reg->setValue(k, name, REG_BINARY, dataFor(name)))
                        return x;
                    names.push_back(name);
                }
                return 0;
            });
            if (r == 0)
                for (const auto& name : names)
                    ack(fd, "S\t" + key + "\t" + name);
        } else if (n % 7 == 6) {
            // Deletes the value written just before (in the same key when n % 16 allows).
            std::string prev = "r" + run + "_" + std::to_string(n - 1);
            std::string prevKey = "Software\\Crash\\K" + std::to_string((n - 1) % 16);
            HKEY pk = 0;
            if (reg->RegOpenKeyA(HKEY_CURRENT_USER, prevKey.c_str(), &pk) == 0) {
                // Announced first: a delete that took effect but was killed
                // before its acknowledgement may leave the value either way.
                ack(fd, "d\t" + prevKey + "\t" + prev);
                if (reg->deleteValue(pk, prev) == 0)
                    ack(fd, "D\t" + prevKey + "\t" + prev);
                reg->RegCloseKey(pk);
            }
        } else {
            std::string name = "r" + run + "_" + std::to_string(n);
            std::vector<uint8_t> d = dataFor(name);
            if (reg->RegSetValueExA(k, name.c_str(), 0, REG_BINARY, d.data(), DWORD(d.size())) == 0)
                ack(fd, "S\t" + key + "\t" + name);
        }
        reg->RegCloseKey(k);
    }
}

// The power goes at a write or sync picked by seed: often among the first
// ones (while the store is made and seeded), mostly anywhere later.
int powerLossWriter(const char* db, const char* ackFile, const std::string& run,
                    const std::string& seedText) {
    uint64_t seed = std::hash<std::string>{}(seedText + "/" + run);
    std::mt19937_64 rng(seed);
    uint64_t r = rng();
    int nth = 1 + int(r % 4 == 0 ? (r >> 8) % 80 : (r >> 8) % 1500);
    FaultVfs vfs;
    vfs.powerLossAt(nth, rng());
    RegistryOptions options;
    options.vfs = vfs.name();
    return writer(db, ackFile, run, options);
}

int checker(const char* db, const char* ackFile) {
    LONG e = 0;
    auto reg = Registry::open(db, {}, &e);
    if (!reg) {
        std::fprintf(stderr, "check: the store does not open (%d)\n", int(e));
        return 1;
    }
    std::string detail;
    if (reg->checkIntegrity(&detail) != 0) {
        std::fprintf(stderr, "check: integrity_check: %s\n", detail.c_str());
        return 1;
    }
    // The last acknowledged operation on each value decides what must be there.
    // 'S' must be there, 'D' must be gone, 'd' (a delete begun) may be either.
    std::map<std::pair<std::string, std::string>, char> expected;
    std::ifstream in(ackFile);
    std::string all((std::istreambuf_iterator<char>(in)), {});
    size_t pos = 0;
    while (true) {
        size_t end = all.find('\n', pos);
        if (end == std::string::npos)
            break;  // a torn last line names nothing
        std::string line = all.substr(pos, end - pos);
        pos = end + 1;
        size_t t1 = line.find('\t'), t2 = line.find('\t', t1 + 1);
        if (t1 == std::string::npos || t2 == std::string::npos) {
            std::fprintf(stderr, "check: bad line in the acknowledgements: %s\n", line.c_str());
            return 1;
        }
        char op = line[0];
        auto& slot = expected[{line.substr(t1 + 1, t2 - t1 - 1), line.substr(t2 + 1)}];
        slot = op;
    }
    // Each key's values are read in one go.
    std::map<std::string, std::map<std::string, std::vector<uint8_t>>> stored;
    for (const auto& [kv, op] : expected) {
        if (stored.count(kv.first))
            continue;
        auto& vals = stored[kv.first];
        HKEY k = 0;
        if (reg->RegOpenKeyExA(HKEY_CURRENT_USER, kv.first.c_str(), 0, KEY_READ, &k) != 0)
            continue;
        std::vector<Value> list;
        if (reg->values(k, list) != 0) {
            std::fprintf(stderr, "check: cannot read %s\n", kv.first.c_str());
            return 1;
        }
        for (auto& v : list)
            vals[foldName(v.name)] = std::move(v.data);
        reg->RegCloseKey(k);
    }
    int bad = 0;
    for (const auto& [kv, op] : expected) {
        const auto& vals = stored[kv.first];
        auto it = vals.find(foldName(kv.second));
        bool gone = it == vals.end(), there = !gone && it->second == dataFor(kv.second);
        bool ok = op == 'S' ? there : op == 'D' ? gone : there || gone;
        if (!ok && bad++ < 10)
            std::fprintf(stderr, "check: %s\\%s should be %s (%s)\n", kv.first.c_str(),
                         kv.second.c_str(),
                         op == 'S'   ? "there"
                         : op == 'D' ? "gone"
                                     : "intact or gone",
                         gone ? "missing" : "present");
    }
    if (bad) {
        std::fprintf(stderr, "check: %d of %zu acknowledged writes wrong\n", bad, expected.size());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "write" && argc == 5)
        return writer(argv[2], argv[3], argv[4]);
    if (mode == "powerloss" && argc == 6)
        return powerLossWriter(argv[2], argv[3], argv[4], argv[5]);
    if (mode == "check" && argc == 4)
        return checker(argv[2], argv[3]);
    std::fprintf(stderr,
                 "usage: registry_crash_tool write DB ACKFILE RUN | powerloss DB ACKFILE RUN SEED "
                 "| check DB ACKFILE\n");
    return 2;
}
