// Settings store speed: a disc index Save (a title and 20 track titles) in a
// settings file that already holds many discs, key by key against one batch
// (one atomic rewrite). Run: build/bench/settings/bench_settings
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/settings/SettingsStore.h"

namespace {

// The stream in the constructor closes when the constructor ends, so the settings file is complete
// before a benchmark opens its store. The destructor deletes the whole folder, which mkdtemp made
// new for this object.
struct Folder {
    std::filesystem::path dir;
    explicit Folder(int discs) {
        std::string t = (std::filesystem::temp_directory_path() / "pw-setbench-XXXXXX").string();
        if (!mkdtemp(t.data()))
            std::abort();
        dir = t;
        std::filesystem::create_directories(dir / "Plinkwell");
        std::ofstream out(dir / "Plinkwell" / "Plinkwell.ini");
        for (int d = 0; d < discs; ++d) {
            // Sections start at 1000000, so 2,000 discs end at [1001999] and none of them is
            // section 42, which the benchmarks save to.
            out << "[" << 1000000 + d << "]\nTitle=Disc " << d << "\n";
            for (int t = 1; t <= 12; ++t)
                out << "%20" << t << "=Track " << t << " of disc " << d << "\n";
        }
    }
    ~Folder() { std::filesystem::remove_all(dir); }
};

// Gives 21 pairs whose values change with the round, so a save never repeats what the round before
// stored: key " 1" gets "Track 2" in round 1 and "Track 3" in round 2.
std::vector<std::pair<std::string, std::string>> indexEntries(int round) {
    std::vector<std::pair<std::string, std::string>> e = {
        {"Title", "Title " + std::to_string(round)}};
    for (int t = 1; t <= 20; ++t)
        e.emplace_back(" " + std::to_string(t), "Track " + std::to_string(t + round));
    return e;
}

void SaveKeyByKey(benchmark::State& state) {
    Folder f(int(state.range(0)));
    // Declared after f, so the store is destroyed before its folder is removed.
    auto store = platform::settings::openSettingsAt(f.dir.string());
    int round = 0;
    for (auto _ : state)
        for (const auto& [k, v] : indexEntries(++round))
            if (!store->saveSetting("Plinkwell", "42", k, v))
                state.SkipWithError("save");
}

void SaveInOneRewrite(benchmark::State& state) {
    Folder f(int(state.range(0)));
    auto store = platform::settings::openSettingsAt(f.dir.string());
    int round = 0;
    // Building the entries is timed here as in SaveKeyByKey, so the two differ only in how they
    // save.
    for (auto _ : state)
        if (!store->saveSettings("Plinkwell", "42", indexEntries(++round)))
            state.SkipWithError("save");
}

// 2,000 discs: a settings file of about 1 MB.
BENCHMARK(SaveKeyByKey)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(SaveInOneRewrite)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace
