#pragma once
// A run ready to quit: titles, a log, and a stand-in removal utility that
// records the command line it is started with.
#include <chrono>
#include <filesystem>
#include <thread>

#include "installer/log/Log.h"
#include "tests/installer/support/CoreSupport.h"

namespace coretest {

namespace fs = std::filesystem;

struct QuitRun {
    explicit QuitRun(std::vector<std::string> answers, const std::string& machineIni = "")
        : f(machineIni, answers) {
        auto& s = f.state();
        s.AppName = "Plinkwell";
        s.SetupTitle = "Plinkwell Setup";
        s.DestDir = "C:\\APP\\";
        s.LogFile = "C:\\WINNT\\TEMP\\Setup Log.txt";
        f.writeFile(s.LogFile, "");
        installer::EnableSetupLog(*f.run, s.LogFile);
        // The utility, in a folder with a blank in its name.
        EXPECT_EQ(f.machine().createDirectory("C:\\Program Files"), 0u);
        EXPECT_EQ(f.machine().createDirectory("C:\\Program Files\\Tools"), 0u);
        const fs::path tool = f.host("C:\\Program Files\\Tools\\ST4UNST.EXE");
        fs::copy_file(RECORD_COMMAND, tool);
        fs::permissions(tool, fs::perms::owner_all);
        s.RemovalExe = "C:\\Program Files\\Tools\\ST4UNST.EXE";
        record = f.dir / "removal-command-lines";
        ::setenv("RECORD_COMMAND_LINE", record.c_str(), 1);
    }
    // The stand-in writes into the fixture's folder: it is waited for before
    // the folder goes.
    ~QuitRun() {
        size_t started = 0;
        for (const auto& start : starts())
            started += start.second == "0";
        if (started > 0)
            recorded(started);
        ::unsetenv("RECORD_COMMAND_LINE");
    }

    // The command lines the stand-in recorded, waiting a while for the
    // first (it was started without waiting for it).
    std::vector<std::string> recorded(size_t expected = 1) const {
        for (int i = 0; i < 200; ++i) {
            if (installertest::readLines(record).size() >= expected)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        std::vector<std::string> out;
        for (const auto& line : installertest::readLines(record))
            out.push_back(platform::unescapeField(line));
        return out;
    }
    // Program starts, from the trace: command line and result.
    std::vector<std::pair<std::string, std::string>> starts() const {
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& r : traceOf(f, "exec"))
            out.emplace_back(r.at(0), r.at(4));
        return out;
    }

    installertest::RunFixture f;
    fs::path record;
};

}  // namespace coretest
