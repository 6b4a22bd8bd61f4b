// Reading every file line of a 10,000-line setup list into records (each
// line's destination expanded and validated) beside reading the same keys
// with the bare profile reader, on a fresh machine. Both passes run with the
// list already parsed (as the run's second pass finds it) and from an empty
// cache (as its first pass does); "x_bare" is the ratio of the two.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "installer/engine/Macros.h"
#include "installer/engine/SetupList.h"
#include "installer/core/InstallerServices.h"

namespace fs = std::filesystem;
using namespace installer;
using Clock = std::chrono::steady_clock;

namespace {

// Times two ways of reading the same generated setup list: one plain profile call per key, and the
// installer's own entry reader, which turns each line into a record. Both benchmarks go through
// run(), which takes the shared fixture from bench(), times a bare pass and then an entry pass in
// each iteration, and reports the entry pass as the benchmark's time. The fixture is built on
// first use and then shared, so the profile cache carries over between iterations unless run()
// clears it.
constexpr int kFileLines = 9990;

struct Bench {
    fs::path root;
    std::unique_ptr<installer::InstallerServices> services;
    std::unique_ptr<SetupRun> run;
};

// The destinations the lines cycle through.
const char* const kDirs[] = {"$(AppPath)",
                             "$(WinSysPath)",
                             "$(WinSysPathSysFile)",
                             "$(AppPath)\\Data",
                             "$(ProgramFiles)\\Plinkwell\\Tools",
                             "$(CommonFiles)\\Plinkwell",
                             "$(WinPath)Fonts",
                             "Help"};

// The fixture is allocated once and never deleted, so the exit handler registered below can still
// call bench() to find the folder to remove.
Bench& bench() {
    static Bench* b = [] {
        auto* b = new Bench;
        std::string tmpl = (fs::temp_directory_path() / "pw-bench-setuplist-XXXXXX").string();
        if (!::mkdtemp(tmpl.data()))
            std::abort();
        b->root = tmpl;
        std::ofstream(b->root / "answers");  // a box takes its default, never waits
        ::setenv("MSGBOX_ANSWERS", (b->root / "answers").c_str(), 1);
        ::unsetenv("MSGBOX_TRANSCRIPT");
        ::unsetenv("PLATFORM_TRACE");
        std::string error;
        b->services = installer::InstallerServices::open(b->root / "machine", &error);
        if (!b->services) {
            fprintf(stderr, "machine: %s\n", error.c_str());
            std::abort();
        }
        b->run = std::make_unique<SetupRun>(*b->services);
        SetupState& s = b->run->state;
        s.LineBreak = "\n";
        s.ParagraphBreak = "\n\n";
        s.WinDir = WindowsFolder(*b->run);
        s.WinSysDir = SystemFolder(*b->run);
        s.SetupListPath = s.WinDir + "SETUP.LST";
        s.DestDir = "C:\\Program Files\\Plinkwell\\";
        std::string text =
            "[Setup]\r\nTitle=Plinkwell CD Player\r\nAppExe=PLINK.EXE\r\n"
            "DefaultDir=$(ProgramFiles)\\Plinkwell\r\nForceUseDefDir=0\r\n"
            "AppPath=$(AppPath)\r\nProtocol1=ncacn_ip_tcp,TCP/IP\r\n[Files]\r\n";
        for (int i = 1; i <= kFileLines; ++i) {
            const std::string n = std::to_string(i);
            const bool quoted = i % 5 == 0;
            const std::string name = quoted ? "\"Component " + n + ".dll\"" : "COMP" + n + ".DLL";
            const std::string dir = kDirs[i % (sizeof kDirs / sizeof *kDirs)];
            const bool sys = dir.find("SysFile") != std::string::npos;
            text += "File" + n + "=1,," + name + "," + name + "," + dir + ",$(DLLSELFREGISTER)," +
                    (sys ? "" : "$(Shared)") + ",7/14/97,123456,4.71.1." + n + "\r\n";
        }
        // The temporary stream closes at the end of this statement, so the whole list is on disk
        // before anything reads it. Binary mode keeps the \r\n endings as written.
        std::ofstream(b->services->machine().resolveForWrite(s.SetupListPath).path,
                      std::ios::binary)
            << text;
        std::atexit([] { fs::remove_all(bench().root); });
        return b;
    }();
    return *b;
}

double bareKeys(Bench& b) {
    char buf[255];
    size_t total = 0;
    const std::string path = b.run->state.SetupListPath;
    auto t0 = Clock::now();
    // Asks for one key past the last, File9991, to match the failing call that ends fileEntries():
    // 9,991 calls on each side.
    for (int n = 1; n <= kFileLines + 1; ++n) {
        const std::string key = "File" + std::to_string(n);
        total += b.services->profiles().GetPrivateProfileStringA("Files", key.c_str(), "", buf,
                                                                 sizeof buf, path.c_str());
    }
    benchmark::DoNotOptimize(total);
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

double fileEntries(Bench& b, benchmark::State& state) {
    SetupFileEntry e;
    int n = 1;
    auto t0 = Clock::now();
    while (ReadFileEntry(*b.run, "Files", n, e))
        ++n;
    const double t = std::chrono::duration<double>(Clock::now() - t0).count();
    // n stops at the first entry that failed, so a full read leaves 9991. A smaller value means
    // the time covers only part of the list.
    if (n != kFileLines + 1)
        state.SkipWithError("not every line was read");
    return t;
}

void run(benchmark::State& state, bool cold) {
    Bench& b = bench();
    double bare = 0, entries = 0;
    for (auto _ : state) {
        if (cold)
            b.services->profiles().cache().clear();
        bare += bareKeys(b);
        // Cleared again because the bare pass has just filled the cache; otherwise only that pass
        // would pay for the parse.
        if (cold)
            b.services->profiles().cache().clear();
        const double t = fileEntries(b, state);
        entries += t;
        state.SetIterationTime(t);
    }
    state.counters["bare_ms"] = 1000 * bare / double(state.iterations());
    // Both sums cover the same iterations, so their ratio is that of the averages: 30 ms against
    // 20 ms gives 1.5.
    state.counters["x_bare"] = entries / bare;
    state.counters["lines"] = kFileLines;
}

void BM_FileEntriesParsedList(benchmark::State& state) {
    run(state, false);
}
void BM_FileEntriesFromEmptyCache(benchmark::State& state) {
    run(state, true);
}
// Manual time makes the value from SetIterationTime() the reported one, which keeps the bare pass
// and the cache clearing out of it.
BENCHMARK(BM_FileEntriesParsedList)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileEntriesFromEmptyCache)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
