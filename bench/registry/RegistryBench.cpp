// Registry store speed: durable writes (each its own commit with
// synchronous=FULL; target 2,000 committed values a second), batched writes,
// reads and path lookups. Run: build/bench/registry/bench_registry
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include "platform/registry/Registry.h"

using namespace platform::registry;

namespace {

struct Store {
    std::filesystem::path dir;
    std::unique_ptr<Registry> reg;
    HKEY key = 0;
    Store() {
        std::string t = (std::filesystem::temp_directory_path() / "pw-regbench-XXXXXX").string();
        if (!mkdtemp(t.data()))
            std::abort();
        dir = t;
        reg = Registry::open(dir / "registry.db");
        if (!reg || reg->RegCreateKeyA(HKEY_CURRENT_USER, "Software\\Bench\\Values", &key))
            std::abort();
    }
    ~Store() {
        reg.reset();
        std::filesystem::remove_all(dir);
    }
};

void DurableSetDword(benchmark::State& state) {
    Store s;
    DWORD i = 0;
    for (auto _ : state) {
        if (s.reg->setDword(s.key, "v" + std::to_string(i % 1000), i))
            state.SkipWithError("write");
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(DurableSetDword)->Unit(benchmark::kMicrosecond)->UseRealTime();

void DurableSetString(benchmark::State& state) {
    Store s;
    std::string text(size_t(state.range(0)), 'x');
    DWORD i = 0;
    for (auto _ : state) {
        if (s.reg->setString(s.key, "s" + std::to_string(i++ % 1000), text))
            state.SkipWithError("write");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(DurableSetString)->Arg(100)->Arg(4000)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BatchedSetDword(benchmark::State& state) {
    Store s;
    const int batch = int(state.range(0));
    DWORD i = 0;
    for (auto _ : state) {
        LONG e = s.reg->transaction([&]() -> LONG {
            for (int j = 0; j < batch; ++j, ++i)
                if (LONG r = s.reg->setDword(s.key, "b" + std::to_string(i % 5000), i))
                    return r;
            return 0;
        });
        if (e)
            state.SkipWithError("batch");
    }
    state.SetItemsProcessed(state.iterations() * batch);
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
        s.reg->setDword(s.key, "q" + std::to_string(i), DWORD(i));
    int i = 0;
    for (auto _ : state) {
        DWORD type = 0, data = 0, cb = sizeof data;
        std::string name = "q" + std::to_string(i++ % 1000);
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
