// Reading every key of a 10,000-line setup list through the profile reader,
// and the parse rate on its own.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/machine/Machine.h"
#include "platform/profile/Profile.h"

namespace fs = std::filesystem;
using namespace platform::profile;

namespace {

struct SetupList {
    std::string text;
    std::vector<std::pair<std::string, std::string>> keys;  // (section, key)
};

// A setup list of 10,000 lines: a [Setup] section and 9,990 file lines.
const SetupList& setupList() {
    static SetupList list = [] {
        SetupList l;
        l.text =
            "[Setup]\r\nTitle=Plinkwell CD Player\r\nAppExe=PLINK.EXE\r\n"
            "DefaultDir=$(ProgramFiles)\\Plinkwell\r\nForceUseDefDir=0\r\n"
            "AppPath=$(AppPath)\r\nProtocol1=ncacn_ip_tcp,TCP/IP\r\n[Files]\r\n";
        for (const char* k :
             {"Title", "AppExe", "DefaultDir", "ForceUseDefDir", "AppPath", "Protocol1"})
            l.keys.emplace_back("Setup", k);
        int lines = 8;
        for (int i = 1; lines < 10000; ++i, ++lines) {
            std::string n = std::to_string(i);
            l.text += "File" + n + "=1,,COMP" + n + ".DL_,COMPONENT" + n +
                      ".DLL,$(WinSysPath),$(DLLSELFREGISTER),$(Shared),7/14/97,123456,4.71.1" + n +
                      "\r\n";
            l.keys.emplace_back("Files", "File" + n);
        }
        return l;
    }();
    return list;
}

// The setup list as a host file, removed again when the program ends.
struct ListFile {
    fs::path path =
        fs::temp_directory_path() / ("pw_bench_setup_" + std::to_string(::getpid()) + ".lst");
    ListFile() { std::ofstream(path, std::ios::binary | std::ios::trunc) << setupList().text; }
    ~ListFile() {
        std::error_code ec;
        fs::remove(path, ec);
    }
    ListFile(const ListFile&) = delete;
    ListFile& operator=(const ListFile&) = delete;
};

const fs::path& setupListFile() {
    static const ListFile file;
    return file.path;
}

// Every key, as the installer reads them: one call each, 255-character buffer,
// starting from an empty cache so the one parse is counted.
void BM_ReadAllKeysOf10000LineFile(benchmark::State& state) {
    const auto& l = setupList();
    const fs::path& file = setupListFile();
    char buf[255];
    for (auto _ : state) {
        ProfileCache cache;
        size_t total = 0;
        for (const auto& [section, key] : l.keys)
            total += getPrivateProfileStringHost(cache, file, section.c_str(), key.c_str(), "", buf,
                                                 sizeof buf);
        benchmark::DoNotOptimize(total);
        if (cache.parseCount() != 1)
            state.SkipWithError("parsed more than once");
    }
    state.counters["keys"] = double(l.keys.size());
}
BENCHMARK(BM_ReadAllKeysOf10000LineFile)->Unit(benchmark::kMillisecond);

// The same through the Windows path the installer uses, WinDir + "SETUP.LST"
// of a machine, with a new reader (and so an empty cache) each time.
void BM_ReadAllKeysThroughMachine(benchmark::State& state) {
    const auto& l = setupList();
    std::string tmpl = (fs::temp_directory_path() / "pw-bench-profile-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) {
        state.SkipWithError("no temporary folder");
        return;
    }
    auto machine = platform::machine::Machine::open(fs::path(tmpl) / "root");
    if (!machine) {
        fs::remove_all(tmpl);
        state.SkipWithError("no machine");
        return;
    }
    const std::string list = machine->windowsDirectory() + "SETUP.LST";
    machine->writeFile(list, l.text);
    char buf[255];
    for (auto _ : state) {
        ProfileReader reader(*machine);
        size_t total = 0;
        for (const auto& [section, key] : l.keys)
            total += reader.GetPrivateProfileStringA(section.c_str(), key.c_str(), "", buf,
                                                     sizeof buf, list.c_str());
        benchmark::DoNotOptimize(total);
        if (reader.cache().parseCount() != 1)
            state.SkipWithError("parsed more than once");
    }
    fs::remove_all(tmpl);
}
BENCHMARK(BM_ReadAllKeysThroughMachine)->Unit(benchmark::kMillisecond);

void BM_ParseSetupList(benchmark::State& state) {
    const auto& l = setupList();
    for (auto _ : state) {
        auto d = ProfileData::parse(l.text);
        benchmark::DoNotOptimize(d.get());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(l.text.size()));
}
BENCHMARK(BM_ParseSetupList)->Unit(benchmark::kMillisecond);

}  // namespace
