// Registry store speed: durable writes (each its own commit with
// synchronous=FULL; target 2,000 committed values a second), batched writes,
// reads and path lookups. Run: build/bench/registry/bench_registry
//
// Every timed write stores a value that differs from the one it replaces, so
// each commit has pages to write and sync; the store is opened through a
// counting VFS and a durable run that syncs less than once a commit is
// reported as an error, not as a figure.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include "platform/registry/FaultVfs.h"
#include "platform/registry/Registry.h"

using namespace platform::registry;

namespace {

// "v12": a prefix letter and a number.
std::string valueName(char prefix, DWORD n) {
    std::string name(1, prefix);
    name.append(std::to_string(n));
    return name;
}

struct Store {
    std::filesystem::path dir;
    // Declared before reg: the VFS outlives the connection that uses it.
    FaultVfs vfs;  // no failure armed: it only counts the syncs
    std::unique_ptr<Registry> reg;
    HKEY key = 0;
    Store() {
        std::string t = (std::filesystem::temp_directory_path() / "pw-regbench-XXXXXX").string();
        if (!mkdtemp(t.data()))
            std::abort();
        dir = t;
        RegistryOptions options;
        options.vfs = vfs.name();
        reg = Registry::open(dir / "registry.db", options);
        if (!reg || reg->RegCreateKeyA(HKEY_CURRENT_USER, "Software\\Bench\\Values", &key))
            std::abort();
        vfs.clear();  // count from the first timed write on
    }
    ~Store() {
        reg.reset();
        std::filesystem::remove_all(dir);
    }

    // Syncs per commit as a counter; fewer than one means a commit reached
    // no disk and the timing is no durable figure.
    void checkSyncs(benchmark::State& state, int64_t commits) const {
        double syncs = vfs.calls(FaultVfs::Op::Sync);
        state.counters["syncs/commit"] = commits ? syncs / double(commits) : 0;
        if (commits && syncs < double(commits))
            state.SkipWithError("fewer syncs than commits");
    }
};

// Name i % 1000 gets value i: every pass over the names stores new values.
void DurableSetDword(benchmark::State& state) {
    Store s;
    DWORD i = 0;
    for (auto _ : state) {
        if (s.reg->setDword(s.key, valueName('v', i % 1000), i))
            state.SkipWithError("write");
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
    s.checkSyncs(state, state.iterations());
}
BENCHMARK(DurableSetDword)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The text of the given length starts with the write's number, so a name
// written again on a later pass gets a text it did not hold.
void DurableSetString(benchmark::State& state) {
    Store s;
    const size_t length = size_t(state.range(0));
    std::string text(length, 'x');
    DWORD i = 0;
    for (auto _ : state) {
        std::string number = std::to_string(i);
        text.replace(0, number.size(), number);
        if (s.reg->setString(s.key, valueName('s', i % 1000), text))
            state.SkipWithError("write");
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
    s.checkSyncs(state, state.iterations());
}
BENCHMARK(DurableSetString)->Arg(100)->Arg(4000)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BatchedSetDword(benchmark::State& state) {
    Store s;
    const int batch = int(state.range(0));
    DWORD i = 0;
    for (auto _ : state) {
        LONG e = s.reg->transaction([&]() -> LONG {
            for (int j = 0; j < batch; ++j, ++i)
                if (LONG r = s.reg->setDword(s.key, valueName('b', i % 5000), i))
                    return r;
            return 0;
        });
        if (e)
            state.SkipWithError("batch");
    }
    state.SetItemsProcessed(state.iterations() * batch);
    s.checkSyncs(state, state.iterations());
}
BENCHMARK(BatchedSetDword)->Arg(100)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The floor under any durable write here: one 4 KiB write and fdatasync.
void FdatasyncFloor(benchmark::State& state) {
    Store s;
    int fd = ::open((s.dir / "raw").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    char page[4096] = {};
    off_t off = 0;
    for (auto _ : state) {
        if (::pwrite(fd, page, sizeof page, off) != ssize_t(sizeof page) || ::fdatasync(fd) != 0)
            state.SkipWithError("io");
        off = (off + 4096) % (1 << 20);
    }
    ::close(fd);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(FdatasyncFloor)->Unit(benchmark::kMicrosecond)->UseRealTime();

void QueryValue(benchmark::State& state) {
    Store s;
    for (int i = 0; i < 1000; ++i)
        s.reg->setDword(s.key, valueName('q', i), DWORD(i));
    int i = 0;
    for (auto _ : state) {
        DWORD type = 0, data = 0, cb = sizeof data;
        std::string name = valueName('q', i++ % 1000);
        s.reg->RegQueryValueExA(s.key, name.c_str(), nullptr, &type,
                                reinterpret_cast<uint8_t*>(&data), &cb);
        benchmark::DoNotOptimize(data);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(QueryValue);

void OpenDeepKey(benchmark::State& state) {
    Store s;
    HKEY k = 0;
    const char* path = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\A\\B\\C";
    s.reg->RegCreateKeyA(HKEY_LOCAL_MACHINE, path, &k);
    s.reg->RegCloseKey(k);
    for (auto _ : state) {
        s.reg->RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &k);
        s.reg->RegCloseKey(k);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(OpenDeepKey);

}  // namespace
