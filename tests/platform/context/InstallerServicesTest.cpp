// The installer's services over one fresh machine, working together: the
// registry editor started through the setup kit reads the same registry the
// installer writes.
#include "platform/context/InstallerServices.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using namespace platform;

namespace {

// The folder is named after the process id, so test processes running side by side do not share a
// root. The constructor clears what an earlier process with the same id left, but makes no folder.
// Declare it before the services: locals are destroyed in reverse order, so the folder goes last,
// also when an ASSERT returns early.
struct TempRoot {
    fs::path path = fs::temp_directory_path() / ("pw-services-" + std::to_string(::getpid()));
    TempRoot() { fs::remove_all(path); }
    ~TempRoot() { fs::remove_all(path); }
};

// Gives an empty string both when the path does not resolve and when the host file cannot be
// opened, so callers see a failed text check in either case.
std::string hostText(machine::Machine& m, const std::string& winPath) {
    auto h = m.resolve(winPath);
    if (!h.ok())
        return {};
    std::ifstream in(h.path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(InstallerServices, FreshMachineHasItsRegistryEditorAndSeededRegistry) {
    TempRoot root;
    std::string error;
    auto s = InstallerServices::open(root.path, &error);
    ASSERT_TRUE(s) << error;
    EXPECT_TRUE(s->machine().resolve("C:\\WINNT\\REGEDIT.EXE").ok());
    EXPECT_TRUE(fs::exists(root.path / "registry.db"));

    registry::HKEY key = 0;
    ASSERT_EQ(
        s->registry().RegOpenKeyExA(registry::HKEY_CLASSES_ROOT, "AudioCD\\shell\\play\\command", 0,
                                    registry::KEY_READ, &key),
        0);
    s->registry().RegCloseKey(key);
    EXPECT_EQ(s->RpcNetworkIsProtseqValidA("not_a_sequence"), 1704);
}

TEST(InstallerServices, SyncShellRunsTheMachinesRegistryEditorOverTheSameRegistry) {
    TempRoot root;
    auto s = InstallerServices::open(root.path);
    ASSERT_TRUE(s);
    registry::HKEY key = 0;
    ASSERT_EQ(
        s->registry().RegCreateKeyA(registry::HKEY_LOCAL_MACHINE, "Software\\Plinkwell Test", &key),
        0);
    const char value[] = "C:\\Program Files\\Plinkwell\\";
    // sizeof counts the closing NUL as well, so 28 bytes are stored for the 27 characters of the
    // path.
    ASSERT_EQ(s->registry().RegSetValueExA(key, "Path", 0, registry::REG_SZ,
                                           reinterpret_cast<const uint8_t*>(value), sizeof value),
              0);
    s->registry().RegCloseKey(key);

    // Exit code aside, SyncShell reports -1 when the program ran.
    ASSERT_EQ(
        s->setupKit().SyncShell(
            "REGEDIT /E C:\\WINNT\\TEMP\\OUT.REG \"HKEY_LOCAL_MACHINE\\Software\\Plinkwell Test\"",
            0),
        -1);
    std::string exported = hostText(s->machine(), "C:\\WINNT\\TEMP\\OUT.REG");
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(exported.rfind("REGEDIT4", 0), 0u) << exported;
    EXPECT_NE(exported.find("[HKEY_LOCAL_MACHINE\\Software\\Plinkwell Test]"), std::string::npos)
        << exported;
    // The export doubles each backslash, and the C++ literal doubles them again: four here are two
    // in the file and one in the stored value.
    EXPECT_NE(exported.find("\"Path\"=\"C:\\\\Program Files\\\\Plinkwell\\\\\""), std::string::npos)
        << exported;

    // A program that does not exist did not run.
    EXPECT_EQ(s->setupKit().SyncShell("NOSUCH.EXE", 0), 0);
}

// A log writer whose writes fail from the chosen one on.
struct FailingWrites : setupkit::FileOps {
    int okWrites = 0;
    ssize_t write(int fd, const void* buf, size_t n) override {
        // With okWrites at 1, the first call sees 1 and passes, the second sees 0 and fails; the
        // count then stays below zero, so later calls fail too.
        if (okWrites-- > 0)
            return FileOps::write(fd, buf, n);
        errno = ENOSPC;
        return -1;
    }
};

TEST(InstallerServices, TheLogCanBeWrittenThroughOtherFileCalls) {
    TempRoot root;
    auto s = InstallerServices::open(root.path);
    ASSERT_TRUE(s);
    FailingWrites ops;
    ops.okWrites = 1;  // the header and begin lines go in one write
    s->useLogFileOps(ops);
    ASSERT_EQ(s->setupKit().EnableLogging("C:\\WINNT\\TEMP\\SETUP.LOG"), 0);
    // EnableLogging has used up the one good write, so this action's line meets ENOSPC, which
    // comes back as 112, and no action is left open.
    EXPECT_EQ(s->setupKit().NewAction("CreateDir", "\"C:\\APP\""), 112);
    EXPECT_EQ(s->setupKit().fWithinAction(), 0);
}

TEST(InstallerServices, AnUnusableRootIsReportedNotReplaced) {
    TempRoot root;
    fs::create_directories(root.path);
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // open reads it.
    std::ofstream(root.path / "machine.ini") << "[Machine]\nPlatform=os2\n";
    std::string error;
    EXPECT_FALSE(InstallerServices::open(root.path, &error));
    EXPECT_FALSE(error.empty());
    std::ifstream in(root.path / "machine.ini");
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first, "[Machine]");
}

}  // namespace
