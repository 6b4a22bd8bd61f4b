// The installer's services over one fresh machine, working together: the
// registry editor started through the setup kit reads the same registry the
// installer writes.
#include "installer/core/InstallerServices.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using namespace platform;
using namespace installer;

namespace {

struct TempRoot {
    fs::path path = fs::temp_directory_path() / ("pw-services-" + std::to_string(::getpid()));
    TempRoot() { fs::remove_all(path); }
    ~TempRoot() { fs::remove_all(path); }
};

std::string fileText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string hostText(machine::Machine& m, const std::string& winPath) {
    auto h = m.resolve(winPath);
    return h.ok() ? fileText(h.path) : std::string();
}

// The machine's programs from the build.
InstallerServicesOptions built() {
    return InstallerServicesOptions{PW_MACHINE_PROGRAMS_DIR};
}

// A programs folder of its own with stand-ins for the programs.
struct ProgramsFolder {
    fs::path path = fs::temp_directory_path() / ("pw-programs-" + std::to_string(::getpid()));
    ProgramsFolder() {
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~ProgramsFolder() { fs::remove_all(path); }
    void put(const std::string& name, const std::string& text) const {
        std::ofstream(path / name, std::ios::binary | std::ios::trunc) << text;
        fs::permissions(path / name, fs::perms::owner_all | fs::perms::group_read |
                                         fs::perms::group_exec | fs::perms::others_read |
                                         fs::perms::others_exec);
    }
    InstallerServicesOptions options() const { return InstallerServicesOptions{path}; }
};

ino_t inodeOf(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_ino;
}

TEST(InstallerServices, FreshMachineHasItsRegistryEditorAndSeededRegistry) {
    TempRoot root;
    std::string error;
    auto s = InstallerServices::open(root.path, built(), &error);
    ASSERT_TRUE(s) << error;
    auto regedit = s->machine().resolve("C:\\WINNT\\REGEDIT.EXE");
    ASSERT_TRUE(regedit.ok());
    EXPECT_EQ(::access(regedit.path.c_str(), X_OK), 0);
    EXPECT_EQ(fileText(regedit.path), fileText(fs::path(PW_MACHINE_PROGRAMS_DIR) / "regedit"));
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
    auto s = InstallerServices::open(root.path, built());
    ASSERT_TRUE(s);
    registry::HKEY key = 0;
    ASSERT_EQ(
        s->registry().RegCreateKeyA(registry::HKEY_LOCAL_MACHINE, "Software\\Plinkwell Test", &key),
        0);
    const char value[] = "C:\\Program Files\\Plinkwell\\";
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
    EXPECT_EQ(exported.rfind("REGEDIT4", 0), 0u) << exported;
    EXPECT_NE(exported.find("[HKEY_LOCAL_MACHINE\\Software\\Plinkwell Test]"), std::string::npos)
        << exported;
    EXPECT_NE(exported.find("\"Path\"=\"C:\\\\Program Files\\\\Plinkwell\\\\\""), std::string::npos)
        << exported;

    // A program that does not exist did not run.
    EXPECT_EQ(s->setupKit().SyncShell("NOSUCH.EXE", 0), 0);
}

// A log writer whose writes fail from the chosen one on.
struct FailingWrites : setupkit::FileOps {
    int okWrites = 0;
    ssize_t write(int fd, const void* buf, size_t n) override {
        if (okWrites-- > 0)
            return FileOps::write(fd, buf, n);
        errno = ENOSPC;
        return -1;
    }
};

TEST(InstallerServices, TheLogCanBeWrittenThroughOtherFileCalls) {
    TempRoot root;
    FailingWrites ops;  // outlives the setup kit that writes through it
    ops.okWrites = 1;   // the header and begin lines go in one write
    auto s = InstallerServices::open(root.path);
    ASSERT_TRUE(s);
    s->useLogFileOps(ops);
    ASSERT_EQ(s->setupKit().EnableLogging("C:\\WINNT\\TEMP\\SETUP.LOG"), 0);
    EXPECT_EQ(s->setupKit().NewAction("CreateDir", "\"C:\\APP\""), 112);
    EXPECT_EQ(s->setupKit().fWithinAction(), 0);
}

TEST(InstallerServices, AnUnusableRootIsReportedNotReplaced) {
    TempRoot root;
    fs::create_directories(root.path);
    std::ofstream(root.path / "machine.ini") << "[Machine]\nPlatform=os2\n";
    std::string error;
    EXPECT_FALSE(InstallerServices::open(root.path, &error));
    EXPECT_FALSE(error.empty());
    std::ifstream in(root.path / "machine.ini");
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first, "[Machine]");
}

TEST(InstallerServices, ProgramsComeFromBesideTheRunningExecutableUnlessTold) {
    fs::path self = fs::canonical("/proc/self/exe");
    EXPECT_EQ(InstallerServices::runningProgramFolder(), self.parent_path());

    // Nothing named regedit or st4unst lies beside this test: the machine
    // opens without them and says which it lacks.
    TempRoot root;
    std::string error;
    auto s = InstallerServices::open(root.path, &error);
    ASSERT_TRUE(s) << error;
    EXPECT_EQ(s->programsFolder(), self.parent_path());
    EXPECT_EQ(s->missingPrograms(),
              (std::vector<std::string>{"C:\\WINNT\\REGEDIT.EXE", "C:\\WINNT\\ST4UNST.EXE"}));
    EXPECT_FALSE(s->machine().resolve("C:\\WINNT\\REGEDIT.EXE").ok());
}

TEST(InstallerServices, ProgramsAreCopiedInRefreshedWhenChangedAndKeptWhenGone) {
    TempRoot root;
    ProgramsFolder programs;
    programs.put("regedit", "editor, first build");
    programs.put("st4unst", "removal utility");
    std::string error;
    fs::path regedit, st4unst;
    {
        auto s = InstallerServices::open(root.path, programs.options(), &error);
        ASSERT_TRUE(s) << error;
        EXPECT_TRUE(s->missingPrograms().empty());
        regedit = s->machine().resolve("C:\\WINNT\\REGEDIT.EXE").path;
        st4unst = s->machine().resolve("C:\\WINNT\\ST4UNST.EXE").path;
        EXPECT_EQ(fileText(regedit), "editor, first build");
        EXPECT_EQ(fileText(st4unst), "removal utility");
        EXPECT_EQ(::access(st4unst.c_str(), X_OK), 0);
    }
    // Unchanged: not copied again. Changed: replaced. Gone: the machine's
    // copy stays and is not missing.
    ino_t unchanged = inodeOf(st4unst);
    programs.put("regedit", "editor, second build");
    fs::remove(programs.path / "st4unst");
    {
        auto s = InstallerServices::open(root.path, programs.options(), &error);
        ASSERT_TRUE(s) << error;
        EXPECT_TRUE(s->missingPrograms().empty());
    }
    EXPECT_EQ(fileText(regedit), "editor, second build");
    EXPECT_EQ(fileText(st4unst), "removal utility");
    programs.put("st4unst", "removal utility");
    fs::last_write_time(programs.path / "st4unst", fs::last_write_time(st4unst));
    {
        auto s = InstallerServices::open(root.path, programs.options(), &error);
        ASSERT_TRUE(s) << error;
    }
    EXPECT_EQ(inodeOf(st4unst), unchanged);
}

TEST(InstallerServices, AProgramThatCannotBeCopiedInIsReported) {
    TempRoot root;
    fs::create_directories(root.path);
    std::ofstream(root.path / "machine.ini") << "[Machine]\n[Drive C]\nReadOnly=1\n";
    ProgramsFolder programs;
    programs.put("regedit", "editor");
    std::string error;
    EXPECT_FALSE(InstallerServices::open(root.path, programs.options(), &error));
    EXPECT_NE(error.find("REGEDIT.EXE"), std::string::npos) << error;
    EXPECT_NE(error.find("(error 5)"), std::string::npos) << error;
}

}  // namespace
