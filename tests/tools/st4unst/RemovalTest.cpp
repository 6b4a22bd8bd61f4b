// The removal utility on logs and records made by driving the setup kit and
// the registry the way the installer does: each kind of action undone, the
// machine afterwards compared with the machine before.
#include "tools/st4unst/Removal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "installer/core/InstallerServices.h"
#include "platform/common/LineFile.h"
#include "platform/machine/SetupLock.h"
#include "platform/registry/Registry.h"
#include "platform/setupkit/LogFormat.h"
#include "platform/setupkit/Records.h"
#include "platform/setupkit/SetupKit.h"
#include "tests/tools/st4unst/MachineSnapshot.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace reg = platform::registry;
namespace kit = platform::setupkit;
namespace dde = platform::dde;
using st4unst_test::machineSnapshot;

const std::string kApp = "C:\\Tray Player";
const std::string kLog = "C:\\WINNT\\TEMP\\ST4UNST.TMP";
const std::string kShared =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";

std::string q(const std::string& a) {
    return "\"" + a + "\"";
}
std::string q(const std::string& a, const std::string& b) {
    return q(a) + ", " + q(b);
}

dde::ProgmanItem item(const std::string& title, const std::string& command) {
    dde::ProgmanItem i;
    i.title = title;
    i.commandLine = command;
    return i;
}

std::string hostText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct RemovalTest : ::testing::Test {
    fs::path root;
    std::unique_ptr<installer::InstallerServices> services;
    std::vector<std::string> boxes;  // texts of the boxes the removal showed
    std::vector<int> answers;        // answers for them, in order (then Ignore)

    void SetUp() override {
        char tmpl[] = "/tmp/pw-st4unst-XXXXXX";
        root = ::mkdtemp(tmpl);
        open();
    }
    void TearDown() override {
        services.reset();
        fs::remove_all(root);
    }
    void open() {
        services.reset();
        std::string error;
        services = installer::InstallerServices::open(
            root, installer::InstallerServicesOptions{fs::path(ST4UNST_BINARY).parent_path()},
            &error);
        ASSERT_TRUE(services) << error;
    }
    platform::machine::Machine& machine() { return services->machine(); }
    reg::Registry& registry() { return services->registry(); }
    kit::SetupKit& k() { return services->setupKit(); }
    std::string snapshot() { return machineSnapshot(machine(), registry()); }
    fs::path host(const std::string& win) { return machine().resolve(win).path; }
    // Drive D (drives/d, fixed) set read-only or not in machine.ini, and the
    // machine opened again to see it.
    void driveD(const char* readOnly) {
        const fs::path ini = root / "machine.ini";
        std::string text = hostText(ini);
        const size_t at = text.find("[Drive D]");
        if (at != std::string::npos)
            text.erase(at);
        text += std::string("[Drive D]\nFolder=drives/d\nType=fixed\nReadOnly=") + readOnly + "\n";
        std::ofstream(ini, std::ios::trunc) << text;
        fs::create_directories(root / "drives" / "d");
        open();
    }

    void write(const std::string& win, const std::string& text) {
        ASSERT_EQ(machine().writeFile(win, text), 0u) << win;
    }
    std::string read(const std::string& win) {
        auto h = machine().resolve(win);
        return h.ok() ? hostText(h.path) : "<missing>";
    }

    // ---- the installer's ways of changing the machine, each one action

    void begin() {
        if (!machine().resolve(kLog).ok())
            write(kLog, "");  // the bootstrap's empty log
        ASSERT_EQ(k().EnableLogging(kLog.c_str()), 0);
    }
    void end() { ASSERT_EQ(k().DisableLogging(), 0); }
    void action(const std::string& key, const std::string& data) {
        ASSERT_EQ(k().NewAction(key.c_str(), data.c_str()), 0);
    }
    void commit() { ASSERT_EQ(k().CommitAction(), 0); }
    void createDir(const std::string& dir) {
        action("CreateDir", q(dir));
        ASSERT_EQ(machine().createDirectory(dir), 0u);
        commit();
    }
    uint32_t count(const std::string& name) {
        reg::HKEY h = 0;
        reg::Value v;
        if (kit::openFullKey(registry(), kShared, false, h) != 0)
            return 0;
        const bool have = registry().queryValue(h, name, v) == 0;
        registry().RegCloseKey(h);
        if (!have || v.data.size() != 4)
            return 0;
        return v.data[0] | v.data[1] << 8 | v.data[2] << 16 | v.data[3] << 24;
    }
    void setCount(const std::string& name, uint32_t n) {
        reg::HKEY h = 0;
        ASSERT_EQ(kit::openFullKey(registry(), kShared, true, h), 0);
        ASSERT_EQ(registry().setDword(h, name, n), 0);
        registry().RegCloseKey(h);
    }
    // A file copied by the copy pass: its action, the file, the shared
    // count (as the installer counts: 1 for a file that was there without
    // one), the note, the commit.
    void file(const std::string& key, const std::string& path, const std::string& text) {
        action(key, q(path));
        const bool existed = machine().resolve(path).ok();
        write(path, text);
        if (key == "SharedFile") {
            uint32_t c = count(path);
            setCount(path, (c ? c : existed ? 1 : 0) + 1);
        }
        ASSERT_EQ(
            k().AddActionNote("File was not found or was an older version -- new file copied"), 0);
        commit();
    }
    void setString(const std::string& key, const std::string& name, const std::string& value) {
        reg::HKEY h = 0;
        ASSERT_EQ(kit::openFullKey(registry(), key, true, h), 0) << key;
        ASSERT_EQ(registry().setString(h, name, value), 0);
        registry().RegCloseKey(h);
    }
    std::string getString(const std::string& key, const std::string& name) {
        reg::HKEY h = 0;
        reg::Value v;
        if (kit::openFullKey(registry(), key, false, h) != 0)
            return "<no key>";
        const bool have = registry().queryValue(h, name, v) == 0;
        registry().RegCloseKey(h);
        return have ? std::string(v.data.begin(), v.data.end() - (v.data.empty() ? 0 : 1))
                    : "<none>";
    }
    void regKey(const std::string& parent, const std::string& sub) {
        action("RegKey", q(parent, sub));
        reg::HKEY h = 0;
        ASSERT_EQ(kit::openFullKey(registry(), parent + "\\" + sub, true, h), 0);
        registry().RegCloseKey(h);
        commit();
    }
    void regValue(const std::string& key, const std::string& name, const std::string& value) {
        action("RegValue", q(key, name));
        setString(key, name, value);
        commit();
    }

    st4unst::Outcome remove() {
        services->setupKit().DisableLogging();
        size_t next = 0;
        st4unst::Remover remover(machine(), registry(),
                                 st4unst::Ui{[&](const std::string& text, uint32_t) {
                                                 boxes.push_back(text);
                                                 return next < answers.size() ? answers[next++] : 5;
                                             },
                                             {}});
        return remover.run(kLog);
    }
};

// Every kind of action the installer logs, over a machine that already held
// some of what it changes: afterwards the machine is the machine before.
TEST_F(RemovalTest, AnInstallationOfEveryKindIsUndoneExactly) {
    const std::string sys = "C:\\WINNT\\SYSTEM32\\";
    write(sys + "OLDLIB.DLL", "the old library");
    write(sys + "COUNTED.DLL", "counted by another program");
    setCount(sys + "COUNTED.DLL", 1);
    setString("HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor", "Setting", "before");
    setString(std::string(kit::kAutoPlayKey), "", "\"C:\\OTHER\\CDPLAYER.EXE\"");
    ASSERT_EQ(machine().createDirectory("C:\\OTHER"), 0u);
    write("C:\\OTHER\\CDPLAYER.EXE", "another player");
    write("C:\\WINNT\\TEMP\\MERGE.REG",
          "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\Merged]\r\n\"A\"=\"1\"\r\n\r\n"
          "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor]\r\n\"Setting\"=\"from the script\"\r\n");
    {
        dde::ProgramManagerStore store(machine().root() / "progman.groups");
        store.groups().push_back({"Accessories", "", 1, {item("Clock", "CLOCK.EXE")}});
        ASSERT_TRUE(store.save());
    }
    const std::string before = snapshot();

    begin();
    createDir(kApp);
    createDir(kApp + "\\DATA");
    file("PrivateFile", kApp + "\\Plinkwell.exe", "the player");
    file("PrivateFile", kApp + "\\DATA\\README.TXT", "read me");
    file("SystemFile", sys + "OLDLIB.DLL", "the new library");
    file("SharedFile", sys + "NEWLIB.DLL", "a new shared library");
    file("SharedFile", sys + "COUNTED.DLL", "counted, newer");
    // The registry editor merges a script (no action of its own).
    ASSERT_EQ(k().SyncShell("REGEDIT /S C:\\WINNT\\TEMP\\MERGE.REG", 7), -1);
    ASSERT_EQ(getString("HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\Merged", "A"), "1");
    regKey("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion",
           "App Paths\\Plinkwell.exe");
    regValue(
        "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App "
        "Paths\\Plinkwell.exe",
        "", kApp + "\\Plinkwell.exe");
    regValue("HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor", "Setting", "after");
    action("ShellFolder", q("Tray Player"));
    ASSERT_EQ(k().fCreateShellFolder("Tray Player"), 1);
    commit();
    action("ShellLink", q("Tray Player", "Tray Player"));
    ASSERT_EQ(
        k().fCreateShellLink("Tray Player", "Tray Player", (kApp + "\\Plinkwell.exe").c_str(), ""),
        1);
    commit();
    // Program Manager's group and items (the conversation's effect).
    action("ProgManGroup", q("Tray Player"));
    {
        dde::ProgramManagerStore store(machine().root() / "progman.groups");
        ASSERT_TRUE(store.load());
        store.groups().push_back({"Tray Player", "", 1, {}});
        store.activeGroup = "Tray Player";
        ASSERT_TRUE(store.save());
    }
    commit();
    action("ProgManItem", q("Accessories", "Clock"));
    {
        dde::ProgramManagerStore store(machine().root() / "progman.groups");
        ASSERT_TRUE(store.load());
        store.findGroup("Accessories")->items.push_back(item("Clock", "NEWCLOCK.EXE"));
        store.activeGroup = "Accessories";
        ASSERT_TRUE(store.save());
    }
    commit();
    // The end of a successful run: the log moves beside the application,
    // the Uninstall entry names it, and the AutoPlay command the player.
    end();
    ASSERT_EQ(k().EnableLogging(kLog.c_str()), 0);
    const std::string finalLog = kApp + "\\ST4UNST.LOG";
    ASSERT_EQ(machine().copyFile(kLog, finalLog, true), 0u);
    ASSERT_EQ(k().EnableLogging(finalLog.c_str()), 0);
    setString(
        "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ST4UNST #1",
        "UninstallString", "C:\\WINNT\\ST4UNST.EXE -n \"" + finalLog + "\" ");
    setString(
        "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ST4UNST #1",
        "DisplayName", "Tray Player");
    ASSERT_EQ(machine().deleteFile(kLog), 0u);
    ASSERT_EQ(k().DisableLogging(), 0);
    EXPECT_FALSE(fs::exists(kit::recordsPath(host("C:\\WINNT\\TEMP") / "ST4UNST.TMP")))
        << "the records of the log that was moved go with it";
    EXPECT_FALSE(fs::exists(kit::copiesFolder(host("C:\\WINNT\\TEMP") / "ST4UNST.TMP")));
    ASSERT_EQ(k().RecordAutoPlayValue(finalLog.c_str()), 0);
    setString(std::string(kit::kAutoPlayKey), "", "\"" + kApp + "\\Plinkwell.exe\"");
    ASSERT_NE(snapshot(), before);

    st4unst::Remover remover(machine(), registry(), st4unst::Ui{});
    EXPECT_EQ(remover.applicationName(finalLog), "Tray Player");
    const st4unst::Outcome out = remover.run(finalLog);
    EXPECT_TRUE(out.finished) << out.problem;
    EXPECT_TRUE(out.kept.empty()) << out.kept.front();
    EXPECT_EQ(st4unst_test::snapshotDifference(before, snapshot()), "");
    EXPECT_EQ(read(sys + "OLDLIB.DLL"), "the old library");
    EXPECT_EQ(count(sys + "COUNTED.DLL"), 1u);
}

// Shared files without the kit's records (an older log): the count goes
// down by one, and the file and its count go only at 0.
TEST_F(RemovalTest, SharedCountsFallAndTheFileGoesAtZero) {
    const std::string a = "C:\\WINNT\\SYSTEM32\\ONCE.DLL", b = "C:\\WINNT\\SYSTEM32\\TWICE.DLL";
    write(b, "two users");
    setCount(b, 1);  // another program's copy, counted once
    begin();
    file("SharedFile", a, "one user");
    file("SharedFile", b, "two users");
    end();
    setCount(b, 3);  // and another installation counts it since
    const st4unst::Outcome out = remove();
    EXPECT_TRUE(out.finished);
    EXPECT_EQ(read(a), "<missing>");
    EXPECT_EQ(getString(kShared, a), "<none>");
    EXPECT_EQ(read(b), "two users");
    EXPECT_EQ(count(b), 2u);

    // With records, another installation's count after ours is respected too.
    open();
    begin();
    file("SharedFile", a, "ours");
    end();
    setCount(a, 2);
    remove();
    EXPECT_EQ(read(a), "ours");
    EXPECT_EQ(count(a), 1u);
}

// What the user did after the installation: a file in a folder of ours
// keeps the folder; a value that was there before and was changed since
// keeps the user's value; a value of ours the user changed goes with the
// application.
TEST_F(RemovalTest, WhatTheUserMadeSinceStays) {
    const std::string key = "HKEY_CURRENT_USER\\Software\\Tray";
    setString(key, "Mine", "before");
    begin();
    createDir(kApp);
    file("PrivateFile", kApp + "\\Plinkwell.exe", "player");
    regValue(key, "Mine", "installed");
    regValue(key, "Ours", "installed");
    end();
    write(kApp + "\\NOTES.TXT", "the user's notes");
    setString(key, "Mine", "the user's choice");
    setString(key, "Ours", "the user's too");
    const st4unst::Outcome out = remove();
    EXPECT_TRUE(out.finished);
    EXPECT_EQ(read(kApp + "\\NOTES.TXT"), "the user's notes");
    EXPECT_EQ(read(kApp + "\\Plinkwell.exe"), "<missing>");
    EXPECT_EQ(getString(key, "Mine"), "the user's choice");
    EXPECT_EQ(getString(key, "Ours"), "<none>");
    EXPECT_EQ(out.kept.size(), 2u);  // the folder and the value
    EXPECT_FALSE(fs::exists(host(kLog))) << "the log goes";
}

// A machine an earlier installer filled, which passed Windows names to the
// host as they were: a name with "\xE9" (é in Windows-1252) is a host name of
// that raw byte, not UTF-8. Its log holds the Windows names; the removal
// finds the files and folders by them and leaves the machine as it was.
TEST_F(RemovalTest, NamesAnEarlierMachineKeptAsRawBytesAreRemovedWhole) {
    const std::string before = snapshot();
    const std::string dir = kApp + "\\Caf\xE9";
    begin();
    createDir(kApp);
    const fs::path app = host(kApp);
    action("CreateDir", q(dir));
    fs::create_directory(app / "Caf\xE9");
    commit();
    for (const std::string name : {"Caf\xE9\\Cr\xE8me.txt", "\xC9T\xC9.TXT"}) {
        action("PrivateFile", q(kApp + "\\" + name));
        std::string hostName = name;
        std::replace(hostName.begin(), hostName.end(), '\\', '/');
        std::ofstream(app / hostName, std::ios::binary) << "made the old way";
        ASSERT_EQ(
            k().AddActionNote("File was not found or was an older version -- new file copied"), 0);
        commit();
    }
    end();
    ASSERT_TRUE(fs::exists(app / "Caf\xE9/Cr\xE8me.txt"));
    ASSERT_TRUE(fs::exists(app / "\xC9T\xC9.TXT"));
    EXPECT_EQ(read(kApp + "\\\xE9t\xE9.txt"), "made the old way");

    const st4unst::Outcome out = remove();
    EXPECT_TRUE(out.finished) << out.problem;
    EXPECT_TRUE(out.kept.empty()) << out.kept.front();
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    EXPECT_FALSE(fs::exists(app));
    EXPECT_EQ(st4unst_test::snapshotDifference(before, snapshot()), "");
}

// A run killed in the middle of a copy: the action is open, the placeholder
// and the installer's temporary file are in the folder. Both go: the records
// say the file was missing when the action began.
TEST_F(RemovalTest, AnOpenActionCountsAsMadeAndItsTemporariesGo) {
    const std::string before = snapshot();
    {
        // A kit of its own, dropped without closing the log, as a crash does.
        kit::SetupKit crashed(machine(), nullptr);
        crashed.attachRegistry(&registry());
        write(kLog, "");
        ASSERT_EQ(crashed.EnableLogging(kLog.c_str()), 0);
        ASSERT_EQ(crashed.NewAction("CreateDir", q(kApp).c_str()), 0);
        ASSERT_EQ(machine().createDirectory(kApp), 0u);
        ASSERT_EQ(crashed.CommitAction(), 0);
        ASSERT_EQ(crashed.NewAction("PrivateFile", q(kApp + "\\BIG.DAT").c_str()), 0);
        write(kApp + "\\BIG.DAT", "");
        write(kApp + "\\VER3A7F.TMP", "half a copy");
    }
    const st4unst::Outcome out = remove();
    EXPECT_TRUE(out.finished) << out.problem;
    write(kLog, "");  // the bootstrap's log was there before
    machine().deleteFile(kLog);
    EXPECT_EQ(st4unst_test::snapshotDifference(before, snapshot()), "");
}

// A run killed while it wrote a link into a folder that was there before:
// the open action takes the writer's temporary file with the link; one that
// a writer still at work holds locked stays.
TEST_F(RemovalTest, AnOpenLinkActionTakesItsWritersTemporaryFile) {
    const std::string before = snapshot();
    fs::path folder;
    {
        kit::SetupKit crashed(machine(), nullptr);
        crashed.attachRegistry(&registry());
        write(kLog, "");
        ASSERT_EQ(crashed.EnableLogging(kLog.c_str()), 0);
        ASSERT_EQ(crashed.NewAction("ShellLink", q("", "Tray Player").c_str()), 0);
        ASSERT_EQ(
            crashed.fCreateShellLink("", "Tray Player", (kApp + "\\Plinkwell.exe").c_str(), ""), 1);
        for (const auto& e : fs::recursive_directory_iterator(machine().root()))
            if (e.path().filename() == "Tray Player.LNK")
                folder = e.path().parent_path();
    }
    ASSERT_FALSE(folder.empty());
    std::ofstream(folder / ".pwtmp-Ab12Cd") << "SHELL LINK 1\nTitle=Tray";
    std::ofstream(folder / ".pwtmp-Ef34Gh") << "another writer's";
    const int held = ::open((folder / ".pwtmp-Ef34Gh").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    const st4unst::Outcome out = remove();
    EXPECT_TRUE(out.finished) << out.problem;
    EXPECT_FALSE(fs::exists(folder / ".pwtmp-Ab12Cd"));
    EXPECT_TRUE(fs::exists(folder / ".pwtmp-Ef34Gh"));
    ::close(held);
    fs::remove(folder / ".pwtmp-Ef34Gh");
    write(kLog, "");  // the bootstrap's log was there before
    machine().deleteFile(kLog);
    EXPECT_EQ(st4unst_test::snapshotDifference(before, snapshot()), "");
}

// A link that was there before, of which no copy could be kept (the copies'
// folder could not be made), and a run killed before it wrote its own link
// there: the user's link is still the user's, and stays.
TEST_F(RemovalTest, ALinkThereBeforeWithoutACopyStays) {
    std::string programs = machine().startMenuProgramsFolder();
    if (programs.back() != '\\')
        programs += '\\';
    const std::string link = programs + "Tray Player.LNK";
    write(link, "the user's own link");
    write(kLog, "");
    const fs::path copies = kit::copiesFolder(host(kLog));
    std::ofstream(copies) << "in the way";
    {
        kit::SetupKit crashed(machine(), nullptr);
        crashed.attachRegistry(&registry());
        ASSERT_EQ(crashed.EnableLogging(kLog.c_str()), 0);
        ASSERT_EQ(crashed.NewAction("ShellLink", q("", "Tray Player").c_str()), 0);
    }
    fs::remove(copies);
    const st4unst::Outcome out = remove();
    EXPECT_TRUE(out.problem.empty()) << out.problem;
    EXPECT_EQ(read(link), "the user's own link");
}

// The lines of a file of checked lines as their fields (check fields off),
// and back with the check chain computed again, as anyone can.
std::vector<std::vector<std::string>> fieldsOf(const std::string& text) {
    std::vector<std::vector<std::string>> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> f = platform::splitFields(line);
        f.pop_back();  // the check field
        out.push_back(std::move(f));
    }
    return out;
}
std::string chained(const std::vector<std::vector<std::string>>& lines) {
    std::string out;
    uint64_t prev = kit::logformat::kChainSeed;
    for (const auto& f : lines) {
        std::string line = kit::logformat::encodeLine(f, prev);
        prev = kit::logformat::chainValue(std::string_view(line).substr(0, line.size() - 1));
        out += line;
    }
    return out;
}
void putText(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

const std::string kUninstall =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ST4UNST #1";

// A log whose lines were edited to name what another program, the user, the
// setup source or the system holds, with its check chain computed again:
// nothing the installation did not make is deleted, what the installation
// made goes, and the outcome names what stayed and why.
TEST_F(RemovalTest, AForgedLogDeletesNothingTheInstallationDidNotMake) {
    const std::string other = "C:\\OTHER\\CDPLAYER.EXE", source = "C:\\SRC\\PLINKWEL.EXE",
                      system = "C:\\WINNT\\REGEDIT.EXE", notes = kApp + "\\NOTES.TXT";
    const std::string autoPlay = std::string(kit::kAutoPlayKey);
    const std::string appPaths =
        "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths";
    ASSERT_EQ(machine().createDirectory("C:\\OTHER"), 0u);
    ASSERT_EQ(machine().createDirectory("C:\\SRC"), 0u);
    write(other, "another player");
    write(source, "the setup source");
    write(system, "the system's editor");
    setString(autoPlay, "", "\"" + other + "\"");
    reg::HKEY h = 0;
    ASSERT_EQ(kit::openFullKey(registry(), appPaths, true, h), 0);
    registry().RegCloseKey(h);

    begin();
    createDir(kApp);
    file("PrivateFile", kApp + "\\Plinkwell.exe", "player");
    file("SharedFile", "C:\\WINNT\\SYSTEM32\\PWSHARE.DLL", "shared");
    regKey("HKEY_LOCAL_MACHINE\\SOFTWARE", "Tray\\Player");
    regValue("HKEY_LOCAL_MACHINE\\SOFTWARE\\Tray\\Player", "Path", kApp);
    end();
    write(notes, "the user's notes");
    std::string shortApp;
    ASSERT_EQ(machine().shortPathName(kApp, shortApp), 0u);
    const std::string alias = shortApp + "\\..\\OTHER\\.\\CDPLAYER.EXE";

    const std::vector<std::string> targets{other, notes, source, system, alias};
    auto lines = fieldsOf(hostText(host(kLog)));
    ASSERT_EQ(lines.back()[0], "end");
    std::vector<std::vector<std::string>> forged;
    for (const char* kind : {"PrivateFile", "SharedFile", "SystemFile"}) {
        for (const std::string& t : targets) {
            forged.push_back({"action", kind, q(t)});
            forged.push_back(
                {"note", "File was not found or was an older version -- new file copied"});
            forged.push_back({"commit"});
        }
    }
    forged.push_back(
        {"action", "RegValue", q("HKEY_CLASSES_ROOT\\AudioCD\\Shell\\Play\\command", "")});
    forged.push_back({"commit"});
    forged.push_back(
        {"action", "RegKey",
         q("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "App Paths")});
    forged.push_back({"commit"});
    lines.insert(lines.end() - 1, forged.begin(), forged.end());
    putText(host(kLog), chained(lines));

    const st4unst::Outcome out = remove();
    EXPECT_FALSE(out.finished) << "never called removed while the log names what stays";
    EXPECT_EQ(read(other), "another player");
    EXPECT_EQ(read(notes), "the user's notes");
    EXPECT_EQ(read(source), "the setup source");
    EXPECT_EQ(read(system), "the system's editor");
    EXPECT_EQ(getString(autoPlay, ""), "\"" + other + "\"");
    EXPECT_NE(getString(appPaths, ""), "<no key>") << "the empty key that was there stays";
    // What the installation made goes all the same.
    EXPECT_EQ(read(kApp + "\\Plinkwell.exe"), "<missing>");
    EXPECT_EQ(read("C:\\WINNT\\SYSTEM32\\PWSHARE.DLL"), "<missing>");
    EXPECT_EQ(getString("HKEY_LOCAL_MACHINE\\SOFTWARE\\Tray\\Player", "Path"), "<no key>");
    EXPECT_TRUE(fs::exists(host(kLog))) << "the log stays for a later look";
    std::string stayed;
    for (const std::string& s : out.stayed)
        stayed += s + "\n";
    for (const std::string& t : targets)
        EXPECT_NE(stayed.find(t + " (no record that this installation put it there)"),
                  std::string::npos)
            << t << " in:\n"
            << stayed;
    EXPECT_NE(stayed.find("Play\\command\\(Default) (no record"), std::string::npos) << stayed;
    EXPECT_NE(stayed.find("App Paths (no record"), std::string::npos) << stayed;

    // Records written again in the old format, with its unkeyed chain, are
    // not believed either: nothing more goes.
    const fs::path rec = kit::recordsPath(host(kLog));
    auto recLines = fieldsOf(hostText(rec));
    recLines.erase(recLines.begin());  // the version line
    for (auto& f : recLines) {
        if (f[0] == "file" && f.size() > 2)
            f[2] = other;  // "file" records that now name the other program's file
    }
    putText(rec, chained(recLines));
    const st4unst::Outcome again = remove();
    EXPECT_FALSE(again.finished);
    EXPECT_NE(again.damage.find("not believed"), std::string::npos) << again.damage;
    EXPECT_EQ(read(other), "another player");
    EXPECT_EQ(read(notes), "the user's notes");
}

// Records of the first format, left by an older kit on a machine that has
// no key yet, are read as they always were: the installation goes.
TEST_F(RemovalTest, RecordsOfTheFirstFormatAreReadAsBefore) {
    const std::string before = snapshot();
    begin();
    createDir(kApp);
    file("PrivateFile", kApp + "\\Plinkwell.exe", "player");
    file("SharedFile", "C:\\WINNT\\SYSTEM32\\PWSHARE.DLL", "shared");
    regKey("HKEY_LOCAL_MACHINE\\SOFTWARE", "Tray");
    regValue("HKEY_LOCAL_MACHINE\\SOFTWARE\\Tray", "Path", kApp);
    end();
    const fs::path rec = kit::recordsPath(host(kLog));
    auto lines = fieldsOf(hostText(rec));
    lines.erase(lines.begin());  // no version line
    for (auto& f : lines) {
        if (f[0] == "file" && f.size() > 6)
            f.pop_back();  // no time field
    }
    putText(rec, chained(lines));
    fs::remove(root / "records.key");
    const st4unst::Outcome out = remove();
    EXPECT_TRUE(out.finished) << out.damage;
    EXPECT_TRUE(out.stayed.empty());
    write(kLog, "");  // the bootstrap's log was there before
    machine().deleteFile(kLog);
    EXPECT_EQ(st4unst_test::snapshotDifference(before, snapshot()), "");
}

// Logs and records damaged in every way a disk, a crash or a hand can damage
// them: the removal undoes what the intact part of the log and the records
// prove, and whenever anything stayed it is not called finished and keeps
// the log and the Uninstall entry.
TEST_F(RemovalTest, ADamagedLogRemovesWhatItProvesAndNeverSaysRemovedWithFilesLeft) {
    struct Case {
        std::string name;
        // Damages the log or the records; returns the byte offset up to
        // which the log (or, for records, the records) is still intact.
        std::function<int64_t(const fs::path& log, const fs::path& rec)> damage;
        bool records = false;  // the offset is one of the records file
    };
    std::mt19937 random(25);
    auto size = [](const fs::path& p) { return static_cast<int64_t>(fs::file_size(p)); };
    auto lineStart = [](const std::string& text, int64_t at) {
        const size_t nl = text.rfind('\n', at > 0 ? static_cast<size_t>(at - 1) : 0);
        return at == 0 || nl == std::string::npos ? int64_t(0) : static_cast<int64_t>(nl + 1);
    };
    std::vector<Case> cases;
    for (int i = 0; i < 10; ++i) {
        const unsigned pick = static_cast<unsigned>(random());
        cases.push_back({"cut " + std::to_string(i), [=](const fs::path& log, const fs::path&) {
                             const int64_t at = 1 + pick % (size(log) - 1);
                             fs::resize_file(log, static_cast<uintmax_t>(at));
                             return at;
                         }});
    }
    for (int i = 0; i < 10; ++i) {
        const unsigned pick = static_cast<unsigned>(random());
        cases.push_back({"flip " + std::to_string(i), [=](const fs::path& log, const fs::path&) {
                             std::string text = hostText(log);
                             const size_t at = pick % text.size();
                             text[at] = static_cast<char>(text[at] ^ 0x01);
                             putText(log, text);
                             return lineStart(text, static_cast<int64_t>(at));
                         }});
    }
    cases.push_back({"reordered", [&](const fs::path& log, const fs::path&) {
                         std::string text = hostText(log);
                         std::vector<std::string> lines;
                         std::istringstream in(text);
                         for (std::string l; std::getline(in, l);)
                             lines.push_back(l + "\n");
                         // Two file actions (action, note, commit) change places.
                         size_t first = 0;
                         while (lines[first].rfind("action\tPrivateFile", 0) != 0)
                             ++first;
                         std::rotate(lines.begin() + static_cast<long>(first),
                                     lines.begin() + static_cast<long>(first + 3),
                                     lines.begin() + static_cast<long>(first + 6));
                         int64_t intact = 0;
                         for (size_t i = 0; i < first; ++i)
                             intact += static_cast<int64_t>(lines[i].size());
                         std::string joined;
                         for (const auto& l : lines)
                             joined += l;
                         putText(log, joined);
                         return intact;
                     }});
    cases.push_back({"a file's lines taken out, chain computed again",
                     [&](const fs::path& log, const fs::path&) {
                         const std::string text = hostText(log);
                         auto lines = fieldsOf(text);
                         size_t at = 0;
                         while (!(lines[at][0] == "action" && lines[at][1] == "PrivateFile" &&
                                  lines[at][2].find("FILE3") != std::string::npos))
                             ++at;
                         int64_t intact = 0;
                         std::istringstream in(text);
                         std::string l;
                         for (size_t i = 0; i < at && std::getline(in, l); ++i)
                             intact += static_cast<int64_t>(l.size() + 1);
                         lines.erase(lines.begin() + static_cast<long>(at),
                                     lines.begin() + static_cast<long>(at + 3));
                         putText(log, chained(lines));
                         return intact;
                     }});
    cases.push_back({"empty", [](const fs::path& log, const fs::path&) {
                         putText(log, "");
                         return int64_t(0);
                     }});
    cases.push_back({"records deleted",
                     [](const fs::path&, const fs::path& rec) {
                         fs::remove(rec);
                         return int64_t(0);
                     },
                     true});
    for (int i = 0; i < 2; ++i) {
        const unsigned pick = static_cast<unsigned>(random());
        cases.push_back({"records cut " + std::to_string(i),
                         [=](const fs::path&, const fs::path& rec) {
                             const int64_t at = 1 + pick % (size(rec) - 1);
                             fs::resize_file(rec, static_cast<uintmax_t>(at));
                             return at;
                         },
                         true});
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        boxes.clear();
        begin();
        createDir(kApp);
        std::vector<std::string> files;
        for (int i = 0; i < 8; ++i) {
            files.push_back(kApp + "\\FILE" + std::to_string(i) + ".DAT");
            file(i == 4 ? "SharedFile" : "PrivateFile", files.back(), "file " + std::to_string(i));
        }
        regValue("HKEY_LOCAL_MACHINE\\SOFTWARE\\Tray", "Path", kApp);
        end();
        setString(kUninstall, "UninstallString", "C:\\WINNT\\ST4UNST.EXE -n \"" + kLog + "\"");
        const fs::path log = host(kLog), rec = kit::recordsPath(log);
        // Where each file's action line ends in the log, and its "file"
        // record in the records.
        std::map<std::string, std::pair<int64_t, int64_t>> ends;
        for (const auto& [path, text] : {std::pair{log, hostText(log)}, {rec, hostText(rec)}}) {
            size_t pos = 0;
            while (pos < text.size()) {
                const size_t nl = text.find('\n', pos);
                const std::string line = text.substr(pos, nl - pos);
                for (const std::string& f : files) {
                    std::string esc = platform::escapeField(f);
                    if (path == log && line.rfind("action\t", 0) == 0 &&
                        line.find("\t\"" + esc + "\"\t") != std::string::npos)
                        ends[f].first = static_cast<int64_t>(nl + 1);
                    if (path == rec && line.rfind("file\t", 0) == 0 &&
                        line.find("\t" + esc + "\t") != std::string::npos)
                        ends[f].second = static_cast<int64_t>(nl + 1);
                }
                pos = nl + 1;
            }
        }
        const int64_t intact = c.damage(log, rec);
        const st4unst::Outcome out = remove();
        std::string said = out.damage + "\n";
        for (const auto& l : {out.stayed, out.kept, out.skipped})
            for (const std::string& t : l)
                said += t + "\n";
        SCOPED_TRACE(said);
        bool left = false;
        for (const std::string& f : files) {
            const bool proven = c.records ? ends[f].second <= intact : ends[f].first <= intact;
            if (proven) {
                EXPECT_EQ(read(f), "<missing>") << f << " is proven installed and must go";
            }
            left = left || read(f) != "<missing>";
        }
        if (left) {
            EXPECT_FALSE(out.finished) << "never finished while installed files stay";
            EXPECT_NE(getString(kUninstall, "UninstallString"), "<no key>");
            EXPECT_TRUE(fs::exists(log));
            EXPECT_FALSE(out.stayed.empty() && out.damage.empty() && out.skipped.empty())
                << "what stayed is said";
        }
        if (left && !c.records && intact < size(log)) {
            EXPECT_NE(out.damage.find("line "), std::string::npos) << out.damage;
        }
    }
}

// A file in use is reported with Retry and Ignore; Ignore leaves it and the
// log, so a later run finishes the removal.
// A log written before such names were refused may hold a file action whose
// name no Windows file can have (a wildcard judged "up to date"): it is
// passed over with a note, and the rest is removed as always.
TEST_F(RemovalTest, AnOldLogsWildcardNameIsPassedOverAndTheRestRemoved) {
    begin();
    createDir(kApp);
    file("PrivateFile", kApp + "\\A.DAT", "a");
    action("PrivateFile", q(kApp + "\\*.*"));
    ASSERT_EQ(k().AddActionNote("File currently on disk was already up to date"), 0);
    commit();
    file("PrivateFile", kApp + "\\B.DAT", "b");
    end();
    const st4unst::Outcome out = remove();
    EXPECT_TRUE(out.finished) << out.problem << out.damage;
    EXPECT_EQ(read(kApp + "\\A.DAT"), "<missing>");
    EXPECT_EQ(read(kApp + "\\B.DAT"), "<missing>");
    EXPECT_FALSE(machine().resolve(kApp).ok()) << "the folder goes too";
    ASSERT_EQ(out.kept.size(), 1u);
    EXPECT_NE(out.kept[0].find("*.*"), std::string::npos) << out.kept[0];
    EXPECT_NE(out.kept[0].find("not a file name"), std::string::npos) << out.kept[0];
    EXPECT_TRUE(boxes.empty()) << boxes.front();
}

TEST_F(RemovalTest, AFileInUseAsksAndIgnoreKeepsTheLogForALaterRun) {
    begin();
    file("PrivateFile", "C:\\WINNT\\TRAY.DLL", "busy");
    end();
    const int fd = ::open(host("C:\\WINNT\\TRAY.DLL").c_str(), O_RDONLY);
    ASSERT_EQ(::flock(fd, LOCK_SH), 0);
    answers = {4, 5};  // Retry (still in use), then Ignore
    st4unst::Outcome out = remove();
    EXPECT_FALSE(out.finished);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_NE(boxes[0].find("in use"), std::string::npos) << boxes[0];
    EXPECT_EQ(read("C:\\WINNT\\TRAY.DLL"), "busy");
    EXPECT_TRUE(fs::exists(host(kLog)));
    ::close(fd);
    out = remove();
    EXPECT_TRUE(out.finished);
    EXPECT_EQ(read("C:\\WINNT\\TRAY.DLL"), "<missing>");
}

// ---- the program itself, its windows driven by one answers script

struct RemovalProgramTest : RemovalTest {
    fs::path answersFile() { return root / "answers"; }
    fs::path transcriptFile() { return root / "transcript"; }
    void answer(const std::string& lines) {
        std::ofstream(answersFile(), std::ios::trunc) << lines;
        fs::remove(transcriptFile());
    }
    // scripted: with the answers file (else a box waits for a click that
    // never comes, and the run holds on where it is).
    pid_t start(const std::vector<std::string>& args, bool scripted = true,
                const std::string& transcript = {}) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string v = *e;
            if (v.rfind("MACHINE_ROOT=", 0) && v.rfind("MSGBOX_", 0) && v.rfind("QT_QPA", 0))
                env.push_back(v);
        }
        env.push_back("MACHINE_ROOT=" + root.string());
        if (scripted)
            env.push_back("MSGBOX_ANSWERS=" + answersFile().string());
        env.push_back("MSGBOX_TRANSCRIPT=" +
                      (transcript.empty() ? transcriptFile().string() : transcript));
        env.push_back("QT_QPA_PLATFORM=offscreen");
        std::vector<std::string> argv{ST4UNST_BINARY};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> a, e;
        for (auto& s : argv)
            a.push_back(s.data());
        a.push_back(nullptr);
        for (auto& s : env)
            e.push_back(s.data());
        e.push_back(nullptr);
        pid_t pid = -1;
        EXPECT_EQ(::posix_spawn(&pid, ST4UNST_BINARY, nullptr, nullptr, a.data(), e.data()), 0);
        return pid;
    }
    int finish(pid_t pid) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    int run(const std::vector<std::string>& args) { return finish(start(args)); }
    // The boxes shown: title, flags, answer, text.
    std::vector<std::string> shown() {
        std::vector<std::string> out;
        std::ifstream in(transcriptFile());
        for (std::string l; std::getline(in, l);)
            out.push_back(l);
        return out;
    }
    void installSome(int files) {
        begin();
        createDir(kApp);
        for (int i = 0; i < files; ++i)
            file(i % 3 ? "PrivateFile" : "SharedFile", kApp + "\\FILE" + std::to_string(i) + ".DAT",
                 "file " + std::to_string(i));
        regKey("HKEY_LOCAL_MACHINE\\SOFTWARE", "Tray\\Player");
        regValue("HKEY_LOCAL_MACHINE\\SOFTWARE\\Tray\\Player", "Path", kApp);
        end();
        setString(
            "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ST4UNST "
            "#1",
            "DisplayName", "Tray Player");
        setString(
            "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ST4UNST "
            "#1",
            "UninstallString", "C:\\WINNT\\ST4UNST.EXE -n \"" + kLog + "\" ");
    }
};

TEST_F(RemovalProgramTest, TheUserIsAskedFirstAndToldAtTheEnd) {
    const std::string before = snapshot();
    installSome(3);
    answer("No\n");
    EXPECT_EQ(run({"-n", kLog}), 3);
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_NE(shown()[0].find("completely remove 'Tray Player'"), std::string::npos) << shown()[0];
    EXPECT_EQ(read(kApp + "\\FILE1.DAT"), "file 1") << "declined: nothing removed";

    answer("Yes\nOK\n");
    EXPECT_EQ(run({"-n", kLog}), 0);
    ASSERT_EQ(shown().size(), 2u);
    EXPECT_NE(shown()[1].find("'Tray Player' was removed"), std::string::npos) << shown()[1];
    write(kLog, "");  // the bootstrap's log was there before
    machine().deleteFile(kLog);
    EXPECT_EQ(st4unst_test::snapshotDifference(before, snapshot()), "");
}

// A damaged log: the utility says so in its own words, naming the first bad
// line and what it did not remove, keeps the Uninstall entry and the log,
// and ends with 1; never "removed".
TEST_F(RemovalProgramTest, ADamagedLogIsReportedAndNothingIsCalledRemoved) {
    installSome(3);
    std::string text = hostText(host(kLog));
    const size_t at = text.find("FILE1.DAT");
    ASSERT_NE(at, std::string::npos);
    text[at] = 'X';
    putText(host(kLog), text);
    answer("Yes\nOK\n");
    EXPECT_EQ(run({"-n", kLog}), 1);
    ASSERT_EQ(shown().size(), 2u);
    const std::string last = shown()[1];
    EXPECT_NE(last.find("is damaged: line 10: "), std::string::npos) << last;
    EXPECT_NE(last.find("FILE1.DAT (its line in the installation log is damaged or missing)"),
              std::string::npos)
        << last;
    EXPECT_EQ(last.find("removed from your computer"), std::string::npos) << last;
    EXPECT_EQ(read(kApp + "\\FILE1.DAT"), "file 1");
    EXPECT_EQ(read(kApp + "\\FILE2.DAT"), "<missing>") << "what the intact part proves goes";
    EXPECT_NE(getString(kUninstall, "UninstallString"), "<no key>");
    EXPECT_TRUE(fs::exists(host(kLog)));
}

// A log that is a FIFO or a folder is no log: reported at once in a box,
// never waited on, never a crash; the utility ends with 1.
TEST_F(RemovalProgramTest, ALogThatIsAFifoOrAFolderIsReportedAtOnce) {
    installSome(1);
    const fs::path log = host(kLog);
    for (const std::string kind : {"fifo", "folder"}) {
        SCOPED_TRACE(kind);
        fs::remove(log);
        ASSERT_EQ(kind == "fifo" ? ::mkfifo(log.c_str(), 0600) : ::mkdir(log.c_str(), 0700), 0)
            << log << ": " << std::strerror(errno);
        answer("Yes\nOK\n");
        const pid_t pid = start({"-n", kLog});
        int status = -1;
        for (int i = 0; i < 2000 && ::waitpid(pid, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!WIFEXITED(status) && !WIFSIGNALED(status)) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            ADD_FAILURE() << "the utility waited on the log";
            continue;
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
        ASSERT_FALSE(shown().empty());
        EXPECT_NE(shown().back().find("cannot be read"), std::string::npos) << shown().back();
        fs::remove_all(log);
    }
}

// Two removals at once: while one holds the machine's setup lock (here
// waiting at its question), the other waits with its box; Cancel leaves
// everything as it is, Retry goes on once the first has ended.
TEST_F(RemovalProgramTest, TwoRemovalsAtOnceTheSecondWaitsWithItsBox) {
    const std::string before = snapshot();
    installSome(3);
    const std::string busy = platform::machine::kSetupLockBusyText;
    auto holder = [&] {
        std::ifstream in(root / platform::machine::kSetupLockFile);
        pid_t pid = 0;
        in >> pid;
        return pid;
    };
    auto startFirst = [&] {
        const pid_t first = start({"-n", kLog}, false, (root / "first.boxes").string());
        for (int i = 0; i < 1000 && holder() != first; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(holder(), first) << "the first removal holds the lock";
        return first;
    };
    pid_t first = startFirst();

    answer("Retry\nCancel\n");
    EXPECT_EQ(run({"-n", kLog, "-f"}), 1);
    ASSERT_EQ(shown().size(), 2u);
    EXPECT_NE(shown()[0].find(busy), std::string::npos) << shown()[0];
    EXPECT_NE(shown()[1].find(busy), std::string::npos) << shown()[1];
    EXPECT_EQ(read(kApp + "\\FILE1.DAT"), "file 1") << "cancelled: nothing removed";

    answer("Retry\nRetry\nRetry\nRetry\nRetry\n");
    const pid_t second = start({"-n", kLog, "-f"});
    for (int i = 0; i < 1000 && shown().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(shown().empty());
    EXPECT_NE(shown()[0].find(busy), std::string::npos) << shown()[0];
    ::kill(first, SIGKILL);  // the first ends (here before it changed anything)
    finish(first);
    EXPECT_EQ(finish(second), 0) << hostText(transcriptFile());
    EXPECT_NE(shown().back().find("'Tray Player' was removed"), std::string::npos)
        << shown().back();
    write(kLog, "");  // the bootstrap's log was there before
    machine().deleteFile(kLog);
    EXPECT_EQ(st4unst_test::snapshotDifference(before, snapshot()), "");
}

// The installer's hand-off: no question, and the utility waits for the
// installer (here a child that ends and is left a zombie) before it starts.
TEST_F(RemovalProgramTest, StartedByTheInstallerItWaitsAndAsksNothing) {
    installSome(2);
    pid_t installer = ::fork();
    if (installer == 0) {
        ::usleep(400000);
        _exit(0);
    }
    answer("");
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(run({"-n", kLog, "-e", "3", "-f", "-w", std::to_string(installer)}), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(300));
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_NE(shown()[0].find("unfinished installation was removed"), std::string::npos);
    EXPECT_EQ(read(kApp + "\\FILE1.DAT"), "<missing>");
    ::waitpid(installer, nullptr, 0);

    answer("");
    EXPECT_EQ(run({"-n", kLog, "-x"}), 2) << "a bad command line";
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_NE(shown()[0].find("Invalid command line"), std::string::npos);
}

// Killed at a random moment and run again, the utility finishes the removal
// and the machine is the machine before.
TEST_F(RemovalProgramTest, KilledAndRunAgainItFinishes) {
    std::mt19937 random(std::random_device{}());
    for (int trial = 0; trial < 4; ++trial) {
        if (trial > 0) {
            services.reset();
            fs::remove_all(root);
            ASSERT_TRUE(fs::create_directories(root));
            open();
        }
        const std::string before = snapshot();
        installSome(60);
        answer("");
        pid_t pid = start({"-n", kLog, "-f"});
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 300));
        ::kill(pid, SIGKILL);
        // A run that had finished before the kill (or was killed after its
        // last deletion, on the way out) leaves nothing to do; a second run
        // then rightly reports that the log is gone.
        const bool killed = finish(pid) != 0;
        const fs::path logHost = machine().resolveForWrite(kLog).path;
        if (killed && (fs::exists(logHost) || fs::exists(logHost.string() + ".rec") ||
                       fs::exists(logHost.string() + ".rec.d"))) {
            EXPECT_EQ(run({"-n", kLog, "-f"}), 0) << "trial " << trial << "; boxes:\n"
                                                  << hostText(transcriptFile());
        }
        write(kLog, "");
        machine().deleteFile(kLog);
        ASSERT_EQ(st4unst_test::snapshotDifference(before, snapshot()), "") << "trial " << trial;
    }
}

// A read-only drive is reported too, never passed over silently.
TEST_F(RemovalTest, AReadOnlyDriveAsksAndIgnoreKeepsTheLog) {
    driveD("0");
    begin();
    file("PrivateFile", "D:\\DATA.DAT", "on drive D");
    end();
    driveD("1");
    answers = {5};  // Ignore
    st4unst::Outcome out = remove();
    EXPECT_FALSE(out.finished);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("read-only drive"), std::string::npos) << boxes[0];
    EXPECT_EQ(read("D:\\DATA.DAT"), "on drive D");
    EXPECT_TRUE(fs::exists(host(kLog)));
    driveD("0");
    out = remove();
    EXPECT_TRUE(out.finished);
    EXPECT_EQ(read("D:\\DATA.DAT"), "<missing>");
}

// A run killed mid-copy onto a drive that is read-only when the removal
// runs: nothing on that drive changes, the machine's hidden temporary file
// included, until the drive is writable again.
TEST_F(RemovalTest, AReadOnlyDriveKeepsEvenTheTemporaryFilesOfAKilledCopy) {
    driveD("0");
    {
        kit::SetupKit crashed(machine(), nullptr);
        crashed.attachRegistry(&registry());
        write(kLog, "");
        ASSERT_EQ(crashed.EnableLogging(kLog.c_str()), 0);
        ASSERT_EQ(crashed.NewAction("PrivateFile", q("D:\\DATA.DAT").c_str()), 0);
        write("D:\\DATA.DAT", "");
    }
    const fs::path temp = root / "drives" / "d" / ".pwtmp-Ab12Cd";
    std::ofstream(temp) << "half a copy";
    driveD("1");
    answers = {5};  // Ignore
    st4unst::Outcome out = remove();
    EXPECT_FALSE(out.finished);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("read-only drive"), std::string::npos) << boxes[0];
    EXPECT_TRUE(fs::exists(temp));
    EXPECT_TRUE(fs::exists(root / "drives" / "d" / "DATA.DAT"));
    driveD("0");
    out = remove();
    EXPECT_TRUE(out.finished) << out.problem;
    EXPECT_FALSE(fs::exists(temp));
    EXPECT_FALSE(fs::exists(root / "drives" / "d" / "DATA.DAT"));
}

TEST(RemovalArguments, SwitchesAreReadAsTheInstallerWritesThem) {
    struct Case {
        std::vector<std::string> args;
        bool ok;
        int endCode;
        bool force;
        pid_t pid;
    } cases[] = {
        {{"-n", "C:\\APP\\ST4UNST.LOG"}, true, 0, false, 0},
        {{"-n", "C:\\WINNT\\TEMP\\X.TMP", "-e", "3", "-f", "-w", "4242"}, true, 3, true, 4242},
        {{"/N", "L", "/E", "1", "/F"}, true, 1, true, 0},
        {{"-e", "2"}, false, 0, false, 0},             // no log
        {{"-n", "L", "-e", "4"}, false, 0, false, 0},  // no such end code
        {{"-n", "L", "-w", "x"}, false, 0, false, 0},  // no number
        {{"-n", "L", "-w", "0"}, false, 0, false, 0},  // no process
        {{"-n", "L", "extra"}, false, 0, false, 0},    // trailing text
        {{"-n"}, false, 0, false, 0},                  // no value
    };
    for (const Case& c : cases) {
        st4unst::Options o;
        std::string why;
        EXPECT_EQ(st4unst::parseArguments(c.args, o, &why), c.ok) << c.args[0] << " " << why;
        if (c.ok) {
            EXPECT_EQ(o.endCode, c.endCode);
            EXPECT_EQ(o.force, c.force);
            EXPECT_EQ(o.waitPid, c.pid);
        } else {
            EXPECT_FALSE(why.empty());
        }
    }
}

TEST(RemovalWait, AZombieCountsAsEnded) {
    pid_t child = ::fork();
    if (child == 0)
        _exit(0);
    // Not reaped: a zombie until waitpid.
    for (int i = 0; i < 200 && !st4unst::processEnded(child); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(st4unst::processEnded(child));
    EXPECT_FALSE(st4unst::processEnded(::getpid()));
    ::waitpid(child, nullptr, 0);
}

}  // namespace
