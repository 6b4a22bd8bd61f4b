/*
 * Sets up a simulated machine with everything an installation reads, and reads back what it left
 * behind. InstallRun builds the machine.ini text, opens a RunFixture on it, fills the setup state
 * with paths that fit the platform and enables the log. A test then adds its input with source()
 * and setupList(), calls installer routines on run(), and looks at files, log actions, registry
 * values and boxes. Setup state is shared through the fixture, so a path changed there also
 * changes where the helpers write and read.
 */
#pragma once
// A run ready for the copy pass and what follows: machines of the three
// platforms, a source folder, a setup list, the log enabled, and readers of
// the log and the registry.
#include <QApplication>
#include <cstdlib>
#include <string>
#include <vector>

#include "installer/core/InstallerServices.h"
#include "installer/core/SetupState.h"
#include "installer/log/Log.h"
#include "platform/registry/Registry.h"
#include "platform/setupkit/LogReader.h"
#include "tests/installer/support/RunFixture.h"
#include "tests/platform/version/PeBuilder.h"

namespace installtest {

using installertest::Quit;
using installertest::RunFixture;
namespace fs = std::filesystem;

// machine.ini of a platform ("nt4", "win95", "nt351") with extra lines:
// sections, or keys of [Machine] before the first section.
inline std::string machineIni(const std::string& platform, const std::string& extra = "") {
    // The extra text is split at its first bracket. "A=1\n[Drive D]\n" puts A=1 under [Machine]
    // and the rest after [Drive C]. Keys must end with a newline, or the [Drive C] header would
    // run on from the last one.
    const size_t section = extra.find('[');
    const std::string keys = extra.substr(0, section);
    // Without a bracket the position is npos, and substr(npos) would throw, so that case is
    // handled apart.
    const std::string rest = section == std::string::npos ? "" : extra.substr(section);
    return "[Machine]\nPlatform=" + platform + "\n" + keys + "[Drive C]\nType=fixed\n" + rest;
}

// The result ends in a backslash because callers append names directly. Platforms other than
// win95, nt351 among them, get C:\WINNT\.
inline std::string winDir(const std::string& platform) {
    return platform == "win95" ? "C:\\WINDOWS\\" : "C:\\WINNT\\";
}

// A PE image with a version resource.
inline std::string versionedFile(uint16_t a, uint16_t b, uint16_t c, uint16_t d,
                                 uint16_t language = 0x0409) {
    pwtest::VersionParams v;
    v.version[0] = a;
    v.version[1] = b;
    v.version[2] = c;
    v.version[3] = d;
    v.language = language;
    auto bytes = pwtest::versionPe(v);
    // The string is only a container for bytes and may hold zeros, so it must be passed on with
    // its length and not as a C string.
    return std::string(bytes.begin(), bytes.end());
}

struct InstallRun {
    explicit InstallRun(const std::string& platform = "nt4", const std::string& extra = "",
                        const std::vector<std::string>& answers = {})
        : fixture(machineIni(platform, extra), answers), platformName(platform) {
        ::setenv("TZ", "UTC", 1);
        // Makes the C library take up the TZ value just set, so local times do not depend on the
        // host. The setting is not restored and lasts for the rest of the test program.
        tzset();
        auto& s = fixture.state();
        s.WinDir = winDir(platform);
        s.WinSysDir = s.WinDir + (platform == "win95" ? "SYSTEM\\" : "SYSTEM32\\");
        s.SourceDir = "C:\\SRC\\";
        // The destination is only named here; its folder is not created, unlike C:\SRC below.
        s.DestDir = "C:\\APP\\";
        s.TempDir = s.WinDir + "TEMP\\";
        s.AppName = "Plinkwell";
        s.SetupTitle = "Plinkwell Setup";
        s.SetupListPath = s.WinDir + "SETUP.LST";
        s.LogFile = s.WinDir + "ST5UNST.LOG";
        s.CurrentDisk = 1;
        machine().createDirectory("C:\\SRC");
        // The log is written empty at its final path before logging is enabled on it.
        fixture.writeFile(s.LogFile, "");
        installer::EnableSetupLog(*fixture.run, s.LogFile);
    }

    installer::SetupRun& run() { return *fixture.run; }
    installer::SetupState& state() { return fixture.state(); }
    platform::machine::Machine& machine() { return fixture.machine(); }

    void source(const std::string& name, const std::string& data) {
        fixture.writeFile(state().SourceDir + name, data);
    }
    // SETUP.LST with a [Setup] section and the file lines given.
    void setupList(const std::vector<std::string>& files, const std::string& setupExtra = "",
                   const std::string& more = "") {
        // Numbering starts at 1, so {"a", "b"} becomes File1=a and File2=b. Text in more that
        // comes before a section header of its own falls under [Files].
        std::string text = "[Setup]\nTitle=Plinkwell\n" + setupExtra + "\n[Files]\n";
        for (size_t i = 0; i < files.size(); ++i)
            text += "File" + std::to_string(i + 1) + "=" + files[i] + "\n";
        text += more;
        fixture.writeFile(state().SetupListPath, text);
    }

    // A missing file gives a marker, so it can be told from an empty one.
    std::string read(const std::string& winPath) {
        auto h = machine().resolve(winPath);
        return h.ok() ? installertest::readFile(h.path) : std::string("<missing>");
    }
    bool exists(const std::string& winPath) { return machine().resolve(winPath).ok(); }

    platform::setupkit::LogReadBack log() {
        return platform::setupkit::readLog(fixture.host(state().LogFile));
    }
    // "key data status" of every action, status C, A or O.
    std::vector<std::string> actions() {
        // The log is parsed again on every call, so the list shows its state at that moment. A
        // status that is neither committed nor aborted counts as O.
        std::vector<std::string> out;
        for (const auto& a : log().actions)
            out.push_back(a.key + " " + a.data + " " +
                          (a.status == platform::setupkit::ActionStatus::Committed ? "C"
                           : a.status == platform::setupkit::ActionStatus::Aborted ? "A"
                                                                                   : "O"));
        return out;
    }
    std::string allLogText() { return installertest::readFile(fixture.host(state().LogFile)); }

    // A DWORD below HKEY_LOCAL_MACHINE, or -1.
    int64_t dword(const std::string& key, const std::string& value) {
        namespace r = platform::registry;
        auto& reg = fixture.services->registry();
        r::HKEY h = 0;
        if (reg.RegOpenKeyA(r::HKEY_LOCAL_MACHINE, key.c_str(), &h) != 0)
            return -1;
        // The wider return type keeps -1 apart from every DWORD: 0xFFFFFFFF comes back as
        // 4294967295.
        uint32_t data = 0;
        r::DWORD type = 0, size = 4;
        const auto rc = reg.RegQueryValueExA(h, value.c_str(), nullptr, &type,
                                             reinterpret_cast<uint8_t*>(&data), &size);
        reg.RegCloseKey(h);
        return rc == 0 && type == r::REG_DWORD ? int64_t(data) : -1;
    }
    // A string below HKEY_LOCAL_MACHINE, or "<none>".
    std::string string(const std::string& key, const std::string& value) {
        namespace r = platform::registry;
        auto& reg = fixture.services->registry();
        r::HKEY h = 0;
        if (reg.RegOpenKeyA(r::HKEY_LOCAL_MACHINE, key.c_str(), &h) != 0)
            return "<none>";
        char data[1024] = {};
        // One byte less than the zeroed buffer is offered, so a terminating zero remains even if
        // the value fills all 1023 bytes.
        r::DWORD type = 0, size = sizeof data - 1;
        const auto rc = reg.RegQueryValueExA(h, value.c_str(), nullptr, &type,
                                             reinterpret_cast<uint8_t*>(data), &size);
        reg.RegCloseKey(h);
        return rc == 0 && type == r::REG_SZ ? std::string(data) : "<none>";
    }

    struct Box {
        std::string title;
        uint32_t flags = 0;
        int answer = 0;
        std::string text;
    };
    // The boxes shown so far, in order.
    std::vector<Box> boxes() {
        std::vector<Box> out;
        for (const auto& line : fixture.boxes()) {
            // Parsing starts with one empty field, and an unescaped tab opens the next.
            std::vector<std::string> f(1);
            for (size_t i = 0; i < line.size(); ++i) {
                if (line[i] == '\t') {
                    f.emplace_back();
                } else if (line[i] == '\\' && i + 1 < line.size()) {
                    // The escaped character is consumed together with its backslash, so a doubled
                    // backslash followed by n gives a backslash and an n, not a line break.
                    const char c = line[++i];
                    f.back() += c == 'n' ? '\n' : c == 't' ? '\t' : c;
                } else {
                    f.back() += line[i];
                }
            }
            // A short line is filled up with empty fields, whose numbers read as 0, instead of
            // being skipped; fields after the fourth are dropped.
            f.resize(4);
            out.push_back({f[0], uint32_t(std::strtoul(f[1].c_str(), nullptr, 10)),
                           std::atoi(f[2].c_str()), f[3]});
        }
        return out;
    }
    bool anyBoxContains(const std::string& text) {
        for (const auto& b : boxes())
            if (b.text.find(text) != std::string::npos)
                return true;
        return false;
    }

    // Its destructor normally deletes the machine's folder, so files and logs have to be read
    // while the InstallRun still exists.
    RunFixture fixture;
    std::string platformName;
};

// The path is relative to HKEY_LOCAL_MACHINE, the form that dword() and string() take as key.
inline const char* const kSharedKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";

}  // namespace installtest
