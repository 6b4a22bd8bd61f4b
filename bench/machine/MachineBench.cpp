// Lookups in a large folder (a System directory of 5,000 files): the exact
// name, another case (which lists the folder), an alias, and listings.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/machine/Machine.h"

namespace fs = std::filesystem;
using namespace platform::machine;

namespace {

struct BigMachine {
    fs::path root;
    std::unique_ptr<Machine> m;
    BigMachine() {
        // A writable array, because mkdtemp puts the final name into it.
        char tmpl[] = "/tmp/pw-bench-machine-XXXXXX";
        if (!mkdtemp(tmpl))
            abort();
        root = tmpl;
        // The loop below creates files but no folders, so it relies on SYSTEM32 being there once
        // the machine is open.
        m = Machine::open(root);
        fs::path sys = root / "drives/c/WINNT/SYSTEM32";
        for (int i = 0; i < 5000; ++i) {
            // Odd numbers get short names such as LIB4999.DLL, even ones long names with spaces.
            // The lookups below depend on this: 4999 exists just as LIB, 4998 just as a long name.
            std::string name = i % 2 ? "LIB" + std::to_string(i) + ".DLL"
                                     : "Long Library Name " + std::to_string(i) + ".dll";
            std::ofstream(sys / name) << "x";
        }
    }
    ~BigMachine() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

// One folder serves all the benchmarks here; it is built on first use and removed at program exit.
BigMachine& big() {
    static BigMachine b;
    return b;
}

void BM_ResolveExact(benchmark::State& state) {
    // Called ahead of the loop so that creating 5,000 files is not timed.
    big();
    for (auto _ : state)
        benchmark::DoNotOptimize(big().m->resolve("C:\\WINNT\\SYSTEM32\\LIB4999.DLL"));
}
BENCHMARK(BM_ResolveExact);

void BM_ResolveOtherCase(benchmark::State& state) {
    big();
    for (auto _ : state)
        benchmark::DoNotOptimize(big().m->resolve("c:\\winnt\\system32\\lib4999.dll"));
}
BENCHMARK(BM_ResolveOtherCase);

void BM_ShortPathName(benchmark::State& state) {
    std::string out;
    big();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            big().m->shortPathName("C:\\WINNT\\SYSTEM32\\Long Library Name 4998.dll", out));
}
BENCHMARK(BM_ShortPathName);

// The vector is reused across iterations, so its allocation need not be repeated in the timing.
void BM_ListDll(benchmark::State& state) {
    std::vector<DirEntry> out;
    big();
    for (auto _ : state)
        benchmark::DoNotOptimize(big().m->listDirectory("C:\\WINNT\\SYSTEM32\\*.DLL", out));
}
BENCHMARK(BM_ListDll);

}  // namespace
