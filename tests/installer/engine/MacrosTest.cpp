// The Windows and System folders and every destination macro, with and
// without the new shell and with the registry values they read missing.
#include <gtest/gtest.h>

#include "installer/engine/Macros.h"
#include "installer/engine/Paths.h"
#include "platform/registry/Registry.h"
#include "tests/installer/support/RunFixture.h"

namespace {

using namespace installer;
using installertest::RunFixture;
namespace reg = platform::registry;

void setMachineString(RunFixture& f, const std::string& key, const std::string& name,
                      const std::string& value) {
    reg::HKEY h = 0;
    ASSERT_EQ(f.services->registry().RegCreateKeyA(reg::HKEY_LOCAL_MACHINE, key.c_str(), &h), 0);
    ASSERT_EQ(f.services->registry().setString(h, name, value), 0);
    f.services->registry().RegCloseKey(h);
}

void deleteMachineValue(RunFixture& f, const std::string& key, const std::string& name) {
    reg::HKEY h = 0;
    ASSERT_EQ(f.services->registry().RegOpenKeyA(reg::HKEY_LOCAL_MACHINE, key.c_str(), &h), 0);
    f.services->registry().RegDeleteValueA(h, name.c_str());
    f.services->registry().RegCloseKey(h);
}

// The string value, or nullopt when it is missing.
std::optional<std::string> machineString(RunFixture& f, const std::string& key,
                                         const std::string& name) {
    reg::HKEY h = 0;
    if (f.services->registry().RegOpenKeyA(reg::HKEY_LOCAL_MACHINE, key.c_str(), &h) != 0)
        return std::nullopt;
    reg::Value v;
    reg::LONG rc = f.services->registry().queryValue(h, name, v);
    f.services->registry().RegCloseKey(h);
    if (rc != 0)
        return std::nullopt;
    std::string s(v.data.begin(), v.data.end());
    return s.substr(0, s.find('\0'));
}

void startRun(RunFixture& f, const std::string& destDir = "C:\\Apps\\Plink\\") {
    f.state().WinDir = WindowsFolder(*f.run);
    f.state().WinSysDir = SystemFolder(*f.run);
    f.state().DestDir = destDir;
}

const char* const kDao = "SOFTWARE\\Microsoft\\Shared Tools\\DAO";

TEST(Folders, WindowsAndSystemWithTrailingBackslash) {
    RunFixture nt;
    EXPECT_EQ(WindowsFolder(*nt.run), "C:\\WINNT\\");
    EXPECT_EQ(SystemFolder(*nt.run), "C:\\WINNT\\SYSTEM32\\");
    RunFixture win95("[Machine]\nPlatform=win95\n");
    EXPECT_EQ(WindowsFolder(*win95.run), "C:\\WINDOWS\\");
    EXPECT_EQ(SystemFolder(*win95.run), "C:\\WINDOWS\\SYSTEM\\");
    EXPECT_EQ(CurrentVersionKey(), "SOFTWARE\\Microsoft\\Windows\\CurrentVersion");
}

TEST(Folders, FirstFixedDrive) {
    RunFixture f("[Drive A]\nType=removable\n[Drive C]\nType=cdrom\n[Drive E]\n[Drive F]\n");
    EXPECT_EQ(GetFirstFixedDrive(*f.run), "E:\\");
    // Z: is never looked at; without a fixed drive among A: to Y:, C:\ stands in.
    RunFixture none("[Drive C]\nType=ramdisk\n[Drive Z]\n");
    EXPECT_EQ(GetFirstFixedDrive(*none.run), "C:\\");
}

TEST(Macros, PlainTextAndTheFolderMacros) {
    RunFixture f;
    startRun(f);
    const std::pair<std::string, std::string> cases[] = {
        {"$(AppPath)", "C:\\Apps\\Plink\\"},
        {"$(AppPath)DATA", "C:\\Apps\\Plink\\DATA"},
        {"$(apppath)\\DATA", "C:\\Apps\\Plink\\DATA"},
        {"$(APPPATH)\\\\DATA", "C:\\Apps\\Plink\\\\DATA"},  // only one backslash is eaten
        {"$(WinPath)", "C:\\WINNT\\"},
        {"$(WinPath)FONTS\\", "C:\\WINNT\\FONTS\\"},
        {"$(WinSysPath)", "C:\\WINNT\\SYSTEM32\\"},
        {"$(WinSysPathSysFile)\\X", "C:\\WINNT\\SYSTEM32\\X"},
        {"$(ProgramFiles)\\Plink", "C:\\Program Files\\Plink"},
        {"$(CommonFiles)", "C:\\Program Files\\Common Files\\"},
        {"$(CommonFilesSys)", "C:\\Program Files\\Common Files\\System\\"},
        {"$(Unknown)\\X", "C:\\Apps\\Plink\\$(Unknown)\\X"},  // not a macro
        {"$(NoClose\\X", "C:\\Apps\\Plink\\$(NoClose\\X"},
        {"D:\\DIR", "D:\\DIR"},
        {"\\DIR", "\\DIR"},
        {"SUB\\DIR", "C:\\Apps\\Plink\\SUB\\DIR"},
        {"", "C:\\Apps\\Plink\\"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(ExpandDestMacro(*f.run, in), out) << in;

    // Before an application directory is chosen "$(AppPath)" is the marker.
    f.state().DestDir.clear();
    EXPECT_EQ(ExpandDestMacro(*f.run, "$(AppPath)\\SUB"), "?");
    EXPECT_EQ(ExpandDestMacro(*f.run, "$(AppPath)"), "?");
    // A platform that gave no Windows directory: the root of the current drive.
    f.state().WinDir.clear();
    EXPECT_EQ(ExpandDestMacro(*f.run, "$(WinPath)X"), "\\X");
    EXPECT_TRUE(f.boxes().empty());
}

TEST(Macros, RegistryValuesMissingOrWithoutTheNewShell) {
    const std::string cv = CurrentVersionKey();
    {
        // The new shell with both values gone: the first fixed drive, the
        // Windows and the System directories stand in.
        RunFixture f("[Drive A]\nType=removable\n[Drive C]\n");
        startRun(f);
        deleteMachineValue(f, cv, "ProgramFilesDir");
        deleteMachineValue(f, cv, "CommonFilesDir");
        EXPECT_EQ(GetCommonFilesDir(*f.run), "");
        EXPECT_EQ(ExpandDestMacro(*f.run, "$(ProgramFiles)\\Plink"), "C:\\Plink");
        EXPECT_EQ(ExpandDestMacro(*f.run, "$(CommonFiles)X"), "C:\\WINNT\\X");
        EXPECT_EQ(ExpandDestMacro(*f.run, "$(CommonFilesSys)"), "C:\\WINNT\\SYSTEM32\\");
    }
    {
        // Without the new shell the values are not read at all.
        RunFixture f("[Machine]\nNewShell=0\n[Drive C]\nType=removable\n[Drive D]\n");
        startRun(f);
        EXPECT_EQ(GetCommonFilesDir(*f.run), "");
        EXPECT_EQ(ExpandDestMacro(*f.run, "$(ProgramFiles)\\Plink"), "D:\\Plink");
        EXPECT_EQ(ExpandDestMacro(*f.run, "$(CommonFiles)"), "C:\\WINNT\\");
        EXPECT_EQ(ExpandDestMacro(*f.run, "$(CommonFilesSys)"), "C:\\WINNT\\SYSTEM32\\");
    }
    {
        // A common-files value without its trailing backslash gets one.
        RunFixture f;
        startRun(f);
        setMachineString(f, cv, "CommonFilesDir", "D:\\Shared");
        EXPECT_EQ(GetCommonFilesDir(*f.run), "D:\\Shared\\");
        EXPECT_EQ(ExpandDestMacro(*f.run, "$(CommonFilesSys)\\X"), "D:\\Shared\\System\\X");
        setMachineString(f, cv, "ProgramFilesDir", "E:\\Progs\\");
        EXPECT_EQ(ExpandDestMacro(*f.run, "$(ProgramFiles)Plink"), "E:\\Progs\\Plink");
    }
}

TEST(Macros, DataAccessPathReadOrWritten) {
    {
        RunFixture f;
        startRun(f);
        setMachineString(f, kDao, "Path", "D:\\Engines\\DAO\\DAO350.DLL");
        EXPECT_EQ(ExpandDestMacro(*f.run, "$(MSDAOPath)"), "D:\\Engines\\DAO\\");
        EXPECT_EQ(machineString(f, kDao, "Path"), "D:\\Engines\\DAO\\DAO350.DLL");
    }
    {
        // A registry that refuses the value: the box of the registry write,
        // and the made-up directory all the same.
        RunFixture f(
            "[Registry]\nReadOnlyKeys=HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Shared Tools\n");
        startRun(f);
        f.state().SetupTitle = "Plinkwell Setup";
        EXPECT_EQ(GetDaoPath(*f.run), "C:\\Program Files\\Common Files\\Microsoft Shared\\DAO\\");
        EXPECT_EQ(machineString(f, kDao, "Path"), std::nullopt);
        auto boxes = f.boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0],
                  "Plinkwell Setup\t48\t1\tAn error occurred trying to update the Windows "
                  "registration database.");
    }
    struct Case {
        std::string ini;
        bool dropCommonFiles;
        std::string dir;
    };
    const Case cases[] = {
        {"", false, "C:\\Program Files\\Common Files\\Microsoft Shared\\DAO\\"},
        {"[Machine]\nNewShell=0\n", false, "C:\\WINNT\\MSAPPS\\DAO\\"},
        {"[Machine]\nPlatform=win95\n", false,
         "C:\\Program Files\\Common Files\\Microsoft Shared\\DAO\\"},
        // The new shell without a common-files value: the Windows directory
        // stands in, never a relative path.
        {"", true, "C:\\WINNT\\Microsoft Shared\\DAO\\"},
    };
    for (const auto& c : cases) {
        RunFixture f(c.ini);
        startRun(f);
        if (c.dropCommonFiles)
            deleteMachineValue(f, CurrentVersionKey(), "CommonFilesDir");
        EXPECT_EQ(machineString(f, kDao, "Path"), std::nullopt);
        EXPECT_EQ(ExpandDestMacro(*f.run, "$(MSDAOPath)\\"), c.dir) << c.ini;
        EXPECT_EQ(machineString(f, kDao, "Path"), c.dir + "DAO3032.DLL") << c.ini;
        // The second time the value is there and is only read.
        EXPECT_EQ(GetDaoPath(*f.run), c.dir);
        EXPECT_TRUE(f.boxes().empty());
    }
}

}  // namespace
