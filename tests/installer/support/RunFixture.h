#pragma once
// A fresh machine in a temporary root with the installer's services over it,
// and a SetupRun over the Qt seam whose boxes write a transcript and take
// scripted answers.
// QuitSetup throws Quit (with its reason) instead of ending the process, so
// tests that call routines directly can see a quit; flows that quit from
// inside a dialog's event loop run in a death test instead (endProcess left
// at its default, which exits with status 0).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "installer/core/InstallerServices.h"
#include "installer/core/SetupState.h"
#include "installer/run/Quit.h"
#include "installer/ui/QtSetupUi.h"

namespace installertest {

namespace fs = std::filesystem;

struct Quit {
    int16_t reason;
};

inline std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::vector<std::string> readLines(const fs::path& p) {
    std::vector<std::string> lines;
    std::ifstream in(p);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class RunFixture {
  public:
    // machineIni: the machine.ini to write before the machine opens (empty:
    // a fresh default nt4 machine). answers: scripted box answers, one a line.
    explicit RunFixture(const std::string& machineIni = "",
                        const std::vector<std::string>& answers = {}) {
        // A fresh name that no other process (of any process-id space) holds.
        std::string tmpl = (fs::temp_directory_path() / "pw-inst-XXXXXX").string();
        if (!::mkdtemp(tmpl.data()))
            ADD_FAILURE() << "cannot make a temporary folder";
        dir = tmpl;
        fs::create_directories(dir / "machine");
        if (!machineIni.empty())
            std::ofstream(dir / "machine" / "machine.ini") << machineIni;
        transcript = dir / "transcript";
        answersFile = dir / "answers";
        trace = dir / "trace";
        {
            std::ofstream a(answersFile);
            for (const auto& line : answers)
                a << line << "\n";
        }
        ::setenv("MSGBOX_TRANSCRIPT", transcript.c_str(), 1);
        ::setenv("MSGBOX_ANSWERS", answersFile.c_str(), 1);
        ::setenv("PLATFORM_TRACE", trace.c_str(), 1);
        std::string error;
        services = installer::InstallerServices::open(dir / "machine", &error);
        if (!services)
            ADD_FAILURE() << "machine did not open: " << error;
        ::unsetenv("MSGBOX_TRANSCRIPT");
        ::unsetenv("MSGBOX_ANSWERS");
        ::unsetenv("PLATFORM_TRACE");
        run = std::make_unique<installer::SetupRun>(*services);
        ui = std::make_unique<installer::QtSetupUi>(*run);
        run->quitRoutine = installer::RunQuit;
        run->state.LineBreak.assign(1, '\n');
        run->state.ParagraphBreak.assign(2, '\n');
        run->state.MessageTitle = "Setup Message";
        run->endProcess = [](int16_t reason) { throw Quit{reason}; };
    }
    ~RunFixture() {
        ui.reset();
        run.reset();
        services.reset();
        if (!std::getenv("PW_KEEP_TEST_DIRS"))
            fs::remove_all(dir);
    }

    platform::machine::Machine& machine() { return services->machine(); }
    installer::SetupState& state() { return run->state; }

    // Host path of a Windows path of the machine (the parent must exist).
    fs::path host(const std::string& winPath) {
        auto h = services->machine().resolveForWrite(winPath);
        return h.ok() ? h.path : fs::path();
    }
    void writeFile(const std::string& winPath, const std::string& data) {
        ASSERT_EQ(services->machine().writeFile(winPath, data), 0u) << winPath;
    }
    // Transcript lines: title \t flags \t answer \t text (escaped).
    std::vector<std::string> boxes() const { return readLines(transcript); }

    fs::path dir, transcript, answersFile, trace;
    std::unique_ptr<installer::InstallerServices> services;
    std::unique_ptr<installer::SetupRun> run;
    std::unique_ptr<installer::QtSetupUi> ui;
};

}  // namespace installertest
