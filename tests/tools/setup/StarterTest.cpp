// The setup starter: a damaged disk is named for what is wrong with it; a
// machine is prepared once and reused, keeping what its machine.ini says.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "platform/machine/Machine.h"
#include "tools/setup/Starter.h"

namespace fs = std::filesystem;
using platform::machine::DriveType;
using platform::machine::Machine;

namespace {

// Reads the bytes unchanged. A file that is missing or empty gives an empty string.
std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
// Replaces the whole file, which is how tests both damage and restore a disk. The stream is closed
// before the permissions are changed, and the owner's bits are added to those already there;
// without the flag an existing execute bit stays.
void write(const fs::path& p, const std::string& text, bool executable = false) {
    std::ofstream(p, std::ios::binary) << text;
    if (executable)
        fs::permissions(p, fs::perms::owner_all, fs::perm_options::add);
}

// Each test gets its own disk folder with a complete small kit and a programs folder holding the
// two tools that prepareMachine installs from. Tests then change one thing at a time.
class StarterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A writable array, because mkdtemp replaces the X characters in place.
        char tmpl[] = "/tmp/pw-test-starter-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        top_ = tmpl;
        disk_ = top_ / "disk";
        programs_ = top_ / "programs";
        fs::create_directories(disk_);
        fs::create_directories(programs_);
        // File1 is one file of 6 bytes. File2 and File3 are the two parts of BIG.DAT: the first
        // line gives the joined size, 10, and the second gives none. The name BIG,1 is quoted
        // because it contains the separator.
        write(disk_ / "SETUP.LST",
              "[Setup]\nTitle=Plinkwell\nAppExe=Plinkwell.exe\n[Files]\n"
              "File1=1,,Plinkwell.exe,Plinkwell.exe,$(AppPath),,,1/1/2000,6\n"
              "File2=1,x,\"BIG,1\",BIG.DAT,$(AppPath),,,1/1/2000,10\n"
              "File3=1,,BIG.2,BIG.DAT\n");
        write(disk_ / "Plinkwell.exe", "player");
        // The parts hold 4 and 6 bytes, which add up to the 10 listed.
        write(disk_ / "BIG,1", "0123");
        write(disk_ / "BIG.2", "456789");
        write(disk_ / "INSTALL.EXE", "#!/bin/sh\n", true);
        write(programs_ / "st4unst", "#!/bin/sh\n", true);
        write(programs_ / "regedit", "#!/bin/sh\n", true);
    }
    void TearDown() override { fs::remove_all(top_); }

    fs::path top_, disk_, programs_;
};

TEST_F(StarterTest, DamagedDisksAreNamedForWhatIsWrong) {
    std::string error;
    auto ok = setupstarter::checkDisk(disk_, &error);
    ASSERT_TRUE(ok) << error;
    EXPECT_EQ(ok->title, "Plinkwell");
    // Lines are counted, not resulting files: the two parts of BIG.DAT count as two.
    EXPECT_EQ(ok->files, 3);

    const std::string list = read(disk_ / "SETUP.LST");
    // Each damage is a function run inside the loop, so it acts on a disk the previous round has
    // restored. The text beside it need only occur somewhere in the error.
    struct Case {
        std::function<void()> damage;
        const char* why;
    } cases[] = {
        {[&] { fs::remove(disk_ / "SETUP.LST"); }, "SETUP.LST: missing or unreadable"},
        {[&] {
             write(disk_ / "SETUP.LST",
                   "[Setup]\nAppExe=a\n[Files]\nFile1=1,,a,a,b,,,1/1/2000,1\n");
         },
         "has no Title"},
        {[&] { write(disk_ / "SETUP.LST", "[Setup]\nTitle=T\n[Files]\n"); }, "lists no File1"},
        {[&] { write(disk_ / "SETUP.LST", "[Setup]\nTitle=T\n[Files]\nFile1=1\n"); },
         "File1 cannot be read"},
        {[&] { fs::remove(disk_ / "BIG.2"); }, "File3 lists BIG.2, which"},
        {[&] { write(disk_ / "BIG.2", "45678"); },
         "File2 lists a split file of 10 bytes, its parts hold 9 bytes"},
        {[&] { write(disk_ / "Plinkwell.exe", "playe"); },
         "File1 lists Plinkwell.exe of 6 bytes, the disk holds 5 bytes"},
        {[&] { fs::remove(disk_ / "INSTALL.EXE"); }, "INSTALL.EXE: missing or not runnable"},
        {[&] { fs::permissions(disk_ / "INSTALL.EXE", fs::perms::all, fs::perm_options::remove); },
         "INSTALL.EXE: missing or not runnable"},
    };
    // With BIG.2 cut to 5 bytes the parts hold 4 + 5 = 9 of 10 bytes, and with Plinkwell.exe cut
    // to 5 the count is one short of 6. Sizes are thus compared per file or, for a split file,
    // over the sum of its parts.
    for (const Case& c : cases) {
        c.damage();
        EXPECT_FALSE(setupstarter::checkDisk(disk_, &error)) << c.why;
        EXPECT_NE(error.find(c.why), std::string::npos) << error;
        // Back to a good disk.
        write(disk_ / "SETUP.LST", list);
        write(disk_ / "Plinkwell.exe", "player");
        write(disk_ / "BIG.2", "456789");
        // This undoes both a removed installer and one without permissions. In the second case an
        // ordinary user cannot open the file for writing, so its bytes stay as they were and
        // adding the owner's bits is what repairs it.
        write(disk_ / "INSTALL.EXE", "#!/bin/sh\n", true);
    }
    EXPECT_FALSE(setupstarter::checkDisk(top_ / "nowhere", &error));
    EXPECT_NE(error.find("not a folder"), std::string::npos) << error;
}

TEST_F(StarterTest, EachFileLineIsCheckedOnTheDiskItNames) {
    // Disk 2 holds README.TXT and the second part of a split file begun on disk 1.
    const fs::path disk2 = top_ / "disk2";
    fs::create_directories(disk2);
    // The first field of a file line is its disk number: File3 and File4 now name disk 2, while
    // File2, which gives the size of the whole split file, stays on disk 1.
    write(disk_ / "SETUP.LST",
          "[Setup]\nTitle=Plinkwell\n[Files]\n"
          "File1=1,,Plinkwell.exe,Plinkwell.exe,$(AppPath),,,1/1/2000,6\n"
          "File2=1,x,\"BIG,1\",BIG.DAT,$(AppPath),,,1/1/2000,10\n"
          "File3=2,,BIG.2,BIG.DAT\n"
          "File4=2,,README.TXT,README.TXT,$(AppPath),,,1/1/2000,5\n");
    fs::rename(disk_ / "BIG.2", disk2 / "BIG.2");
    write(disk2 / "README.TXT", "hello");
    std::string error;
    // The position in the list gives the disk number, the first folder being disk 1.
    auto ok = setupstarter::checkDisks({disk_, disk2}, &error);
    ASSERT_TRUE(ok) << error;
    EXPECT_EQ(ok->files, 4);

    // A case also carries its own list of disks, since two of the faults lie in which folders are
    // given, or in what order, and need no damage.
    struct Case {
        std::vector<fs::path> disks;
        std::function<void()> damage;
        std::string why;
    } cases[] = {
        // The kit of two disks named with its first disk alone.
        {{disk_}, [] {}, "File3 lists BIG.2 on disk 2, but one disk was given"},
        // A file of disk 2 that only disk 1 holds is missing all the same.
        {{disk_, disk2},
         [&] { fs::rename(disk2 / "README.TXT", disk_ / "README.TXT"); },
         "File4 lists README.TXT on disk 2, which " + disk2.string() + " does not hold"},
        {{disk_, disk2},
         [&] { write(disk2 / "BIG.2", "4567"); },
         "File2 lists a split file of 10 bytes, its parts hold 8 bytes"},
        // Only disk 1 carries the installer.
        {{disk2, disk_}, [] {}, "SETUP.LST: missing or unreadable"},
    };
    for (const Case& c : cases) {
        c.damage();
        EXPECT_FALSE(setupstarter::checkDisks(c.disks, &error)) << c.why;
        EXPECT_NE(error.find(c.why), std::string::npos) << error;
        // The second case moves README.TXT to disk 1, so the copy there has to go before the file
        // is written back to disk 2. In the other rounds there is nothing to remove, which is not
        // an error.
        fs::remove(disk_ / "README.TXT");
        write(disk2 / "README.TXT", "hello");
        write(disk2 / "BIG.2", "456789");
    }
}

// The machine finds a disk's names without regard to case, as Windows does:
// a disk whose names changed case on the way (copied to a file system that
// shows them in lower case) is one the installer reads, not a damaged one.
TEST_F(StarterTest, NamesOfAnotherCaseAreFoundAsTheMachineFindsThem) {
    for (const char* name : {"SETUP.LST", "Plinkwell.exe", "BIG.2", "INSTALL.EXE"}) {
        std::string lower = name;
        // The cast to unsigned char is needed because std::tolower is undefined for negative
        // values.
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        fs::rename(disk_ / name, disk_ / lower);
    }
    // The list will spell this path DOCS\READ ME.TXT, so the folder and the file must each be
    // matched without regard to case, and the backslash taken as a separator.
    fs::create_directories(disk_ / "Docs");
    write(disk_ / "Docs" / "Read Me.txt", "hello");
    // The old list is read while the arguments are built, before write empties the file, so this
    // appends a line.
    write(disk_ / "setup.lst",
          read(disk_ / "setup.lst") +
              "File4=1,,DOCS\\READ ME.TXT,README.TXT,$(AppPath),,,1/1/2000,5\n");
    std::string error;
    auto ok = setupstarter::checkDisk(disk_, &error);
    ASSERT_TRUE(ok) << error;
    EXPECT_EQ(ok->title, "Plinkwell");
    EXPECT_EQ(ok->files, 4);
    // A name that no entry matches in any case is still missing.
    write(disk_ / "setup.lst",
          read(disk_ / "setup.lst") + "File5=1,,DOCS\\NONE.TXT,NONE.TXT,$(AppPath),,,1/1/2000,5\n");
    EXPECT_FALSE(setupstarter::checkDisk(disk_, &error));
    EXPECT_NE(error.find("File5 lists DOCS\\NONE.TXT, which"), std::string::npos) << error;
}

TEST_F(StarterTest, PreparesAFreshMachineOnceAndReusesIt) {
    const fs::path root = top_ / "machine";
    std::string error;
    // The machine root does not exist yet; preparing creates the machine, adds the disk as a drive
    // and puts the tools in place.
    auto p = setupstarter::prepareMachine(root, disk_, programs_, &error);
    ASSERT_TRUE(p) << error;
    EXPECT_EQ(p->drive, "D:");
    // The installer gets three arguments: the drive it is started from, the log to write, and the
    // removal utility's path on the machine.
    EXPECT_EQ(p->commandLine,
              "D:\\INSTALL.EXE D:\\ C:\\WINNT\\TEMP\\PWSETUP.LOG C:\\WINNT\\ST4UNST.EXE");
    // Kept to show that the second call below leaves machine.ini as it is. The block that follows
    // closes its machine before that call.
    const std::string ini = read(root / "machine.ini");
    {
        auto m = Machine::open(root, &error);
        ASSERT_TRUE(m) << error;
        auto d = m->driveOf("D:\\");
        ASSERT_TRUE(d);
        EXPECT_EQ(d->type, DriveType::CdRom);
        EXPECT_TRUE(d->readOnly);
        // Both paths are made canonical, so a symbolic link in the temporary path does not make
        // them differ.
        EXPECT_EQ(fs::canonical(d->host), fs::canonical(disk_));
        ASSERT_TRUE(m->driveOf("C:\\"));
        EXPECT_EQ(read(m->resolve("C:\\WINNT\\SETUP.LST").path), read(disk_ / "SETUP.LST"));
        // The log is there but empty, ready for the installer.
        EXPECT_EQ(read(m->resolve(p->log).path), "");
        EXPECT_TRUE(m->resolve(p->utility).ok());
    }
    // Again: the same drive, no second section, a log of its own.
    auto again = setupstarter::prepareMachine(root, disk_, programs_, &error);
    ASSERT_TRUE(again) << error;
    EXPECT_EQ(again->drive, "D:");
    // PWSETUP.LOG was taken by the first call, so the second picks a numbered name and leaves the
    // earlier log alone.
    EXPECT_EQ(again->log, "C:\\WINNT\\TEMP\\PWSET001.LOG");
    EXPECT_EQ(read(root / "machine.ini"), ini);
}

TEST_F(StarterTest, KeepsWhatMachineIniSays) {
    // Without drive sections a machine has C: only; adding the CD-ROM drive keeps it.
    const fs::path root = top_ / "win95";
    fs::create_directories(root);
    // The text has no newline at its end. The drive section added to it must start on a line of
    // its own, or the platform value, checked below, would be spoiled.
    write(root / "machine.ini", "[Machine]\nPlatform=win95");
    std::string error;
    auto p = setupstarter::prepareMachine(root, disk_, programs_, &error);
    ASSERT_TRUE(p) << error;
    EXPECT_EQ(p->log, "C:\\WINDOWS\\TEMP\\PWSETUP.LOG");
    auto m = Machine::open(root, &error);
    ASSERT_TRUE(m) << error;
    EXPECT_EQ(m->platform(), "win95");
    ASSERT_TRUE(m->driveOf("C:\\"));
    EXPECT_EQ(m->driveOf("C:\\")->type, DriveType::Fixed);

    // A machine with a CD-ROM drive of its own: the disk goes into that one.
    const fs::path other = top_ / "other";
    fs::create_directories(other / "cd");
    // Drive E is chosen for its type, although C and D come before it in the file.
    write(other / "machine.ini", "[Drive C]\n[Drive D]\n[Drive E]\nType=cdrom\nFolder=cd\n");
    p = setupstarter::prepareMachine(other, disk_, programs_, &error);
    ASSERT_TRUE(p) << error;
    EXPECT_EQ(p->drive, "E:");
    // rfind with position 0 tests the beginning of the string only, as the log and utility paths
    // after it are not of interest here.
    EXPECT_EQ(p->commandLine.rfind("E:\\INSTALL.EXE E:\\ ", 0), 0u) << p->commandLine;
}

TEST_F(StarterTest, ADiskHoldingTheMachineIsRefusedBeforeMachineIniChanges) {
    // The machine root lies inside the disk folder, so the disk's drive would contain the machine
    // itself.
    const fs::path root = disk_ / "machine";
    std::string error;
    ASSERT_TRUE(Machine::open(root, &error)) << error;
    const std::string ini = read(root / "machine.ini");
    EXPECT_FALSE(setupstarter::prepareMachine(root, disk_, programs_, &error));
    EXPECT_NE(error.find("hold the machine root"), std::string::npos) << error;
    // The refusal has to come before anything is written to machine.ini; the machine must still
    // open afterwards.
    EXPECT_EQ(read(root / "machine.ini"), ini);
    EXPECT_TRUE(Machine::open(root, &error)) << error;
}

TEST_F(StarterTest, TheRemovalUtilityMustBeThere) {
    // The disk itself is whole, so the failure comes from the programs folder alone. The error
    // also gives the Windows path at which the installer would expect the utility.
    fs::remove(programs_ / "st4unst");
    std::string error;
    EXPECT_FALSE(setupstarter::prepareMachine(top_ / "machine", disk_, programs_, &error));
    EXPECT_NE(error.find("the removal utility is missing"), std::string::npos) << error;
    EXPECT_NE(error.find("C:\\WINNT\\ST4UNST.EXE"), std::string::npos) << error;
}

}  // namespace
