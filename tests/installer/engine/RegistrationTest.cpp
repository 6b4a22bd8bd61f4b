// Registering installed components and the application path.
#include <cstdlib>

#include "installer/engine/Registration.h"
#include "tests/installer/support/InstallFixture.h"

namespace {

using namespace installtest;
using installer::RegistrationEntry;

// A program of the machine that writes its arguments, one a line, to record.
void recordingProgram(InstallRun& r, const std::string& winPath, const fs::path& record) {
    r.fixture.writeFile(winPath, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" +
                                     record.string() + "'\n");
    fs::permissions(r.fixture.host(winPath), fs::perms::owner_all);
}

void copyHostFile(InstallRun& r, const fs::path& from, const std::string& winPath) {
    r.fixture.writeFile(winPath, installertest::readFile(from));
}

std::vector<std::string> execLines(InstallRun& r) {
    std::vector<std::string> out;
    for (const auto& line : installertest::readLines(r.fixture.trace))
        if (line.rfind("exec\t", 0) == 0)
            out.push_back(line.substr(5, line.find('\t', 5) - 5));
    return out;
}

TEST(Registration, ALibraryWithoutEntryPointIsLoggedAskedAndRetriedUnderOneAction) {
    InstallRun r("nt4", "", {"Retry", "Ignore"});
    r.machine().createDirectory("C:\\APP");
    copyHostFile(r, SELFREG_LIB_NOENTRY, "C:\\APP\\NOENTRY.DLL");
    copyHostFile(r, SELFREG_LIB_OK, "C:\\APP\\GOOD.DLL");
    const fs::path marker = r.fixture.dir / "registered";
    ::setenv("SETUPKIT_SELFREG_MARKER", marker.c_str(), 1);
    r.state().RegistrationList = {{"C:\\APP\\NOENTRY.DLL", "$(DLLSELFREGISTER)", "", "", 0},
                                  {"C:\\APP\\GOOD.DLL", "$(dllselfregister)", "", "", 0}};
    r.state().RegistrationListFilled = true;
    installer::RegisterInstalledComponents(r.run());
    ::unsetenv("SETUPKIT_SELFREG_MARKER");

    EXPECT_EQ(r.actions(), (std::vector<std::string>{"DllSelfRegister \"C:\\APP\\NOENTRY.DLL\" A",
                                                     "DllSelfRegister \"C:\\APP\\GOOD.DLL\" C"}));
    const auto log = r.log();
    ASSERT_GE(log.errors.size(), 2u);
    EXPECT_NE(log.errors[0].text.find(
                  "No entrypoint for DllRegisterServer() was found in 'C:\\APP\\NOENTRY.DLL'"),
              std::string::npos)
        << log.errors[0].text;
    EXPECT_EQ(log.errors[0].action, 0);
    const auto boxes = r.boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "An error occurred while registering the file 'C:\\APP\\NOENTRY.DLL'");
    EXPECT_EQ(boxes[0].flags, 0x32u);
    EXPECT_EQ(installertest::readFile(marker), "ok\n");
    EXPECT_TRUE(r.state().RegistrationList.empty());
}

TEST(Registration, ProgramsAndScriptsAreRunWithTheirCommandLines) {
    InstallRun r;
    const fs::path record = r.fixture.dir / "args";
    r.machine().createDirectory("C:\\My Tools");
    recordingProgram(r, "C:\\My Tools\\SERVER.EXE", record);
    recordingProgram(r, "C:\\My Tools\\LIBRARY.DLL", record);
    r.fixture.writeFile("C:\\My Tools\\settings file.reg",
                        "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Plinkwell Test]\n"
                        "\"Mode\"=\"merged\"\n");
    // The machine's registry editor, from the build.
    const char* bin = std::getenv("PW_BINARY_DIR");
    ASSERT_TRUE(bin) << "PW_BINARY_DIR is not set";
    copyHostFile(r, fs::path(bin) / "installer" / "regedit", r.state().WinDir + "REGEDIT.EXE");
    fs::permissions(r.fixture.host(r.state().WinDir + "REGEDIT.EXE"), fs::perms::owner_all);
    r.state().RegistrationList = {
        {"C:\\My Tools\\SERVER.EXE", "$(ExeSelfRegister)", "", "", 0},
        {"C:\\My Tools\\LIBRARY.DLL", "$(EXESELFREGISTER)", "", "", 0},
        {"C:\\My Tools\\SETTINGS.REG", "C:\\My Tools\\settings file.reg", "", "", 0}};
    r.state().RegistrationListFilled = true;
    installer::RegisterInstalledComponents(r.run());

    EXPECT_EQ(installertest::readFile(record), "/REGSERVER\n");
    EXPECT_EQ(execLines(r),
              (std::vector<std::string>{"\"C:\\\\My Tools\\\\SERVER.EXE\" /REGSERVER",
                                        "REGEDIT /S C:\\\\MYTOOL~1\\\\SETTIN~1.REG"}));
    EXPECT_EQ(r.actions(),
              std::vector<std::string>{"ExeSelfRegister \"C:\\My Tools\\SERVER.EXE\" C"});
    EXPECT_EQ(r.string("SOFTWARE\\Plinkwell Test", "Mode"), "merged");
}

TEST(Registration, AMissingScriptEndsTheRunAndAMissingProgramAbortsItsAction) {
    InstallRun r;
    r.state().RegistrationList = {{"C:\\APP\\GONE.EXE", "$(EXESELFREGISTER)", "", "", 0},
                                  {"C:\\APP\\X.REG", "C:\\APP\\X.REG", "", "", 0}};
    r.state().RegistrationListFilled = true;
    try {
        installer::RegisterInstalledComponents(r.run());
        ADD_FAILURE() << "the run did not end";
    } catch (const Quit& q) {
        EXPECT_EQ(q.reason, installer::QuitFatal);
    }
    EXPECT_EQ(r.actions(), std::vector<std::string>{"ExeSelfRegister \"C:\\APP\\GONE.EXE\" A"});
    ASSERT_FALSE(r.boxes().empty());
    EXPECT_EQ(r.boxes()[0].text,
              "The file 'C:\\APP\\X.REG' could not be registered because it was not found.");
}

TEST(Registration, TheAppPathsKeyOnTheNewShellOnly) {
    struct Case {
        std::string platform, pathValue;
        std::string defaultValue, path;
    };
    const std::string key =
        "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\PLINKWELL.EXE";
    const Case cases[] = {
        {"nt4", "C:\\APP\\LIB", "C:\\APP\\PLINKWELL.EXE", "C:\\APP\\LIB"},
        {"win95", "", "C:\\APP\\PLINKWELL.EXE", "<none>"},
        {"nt351", "C:\\APP\\LIB", "<none>", "<none>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.platform);
        InstallRun r(c.platform);
        installer::RegisterAppPath(r.run(), "PLINKWELL.EXE", "C:\\APP", c.pathValue);
        EXPECT_EQ(r.string(key, ""), c.defaultValue);
        EXPECT_EQ(r.string(key, "Path"), c.path);
        EXPECT_TRUE(r.boxes().empty());
    }
}

TEST(Registration, NothingHappensForAListNeverFilled) {
    InstallRun r;
    r.state().RegistrationList = {{"C:\\X.REG", "C:\\X.REG", "", "", 0}};
    installer::RegisterInstalledComponents(r.run());
    EXPECT_TRUE(r.boxes().empty());
}

}  // namespace
