// Media of removable and CD-ROM drives, changed from outside while the
// machine is open.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/machine/MachineFile.h"
#include "platform/machine/Media.h"
#include "tests/platform/machine/MachineFixture.h"

using namespace platform::machine;
using namespace machinetest;

namespace {

// Checks that an open machine follows changes to a drive's medium made from outside, whether by
// insertMedium and ejectMedium, by a direct write to the medium file or by the command-line tool.
// The tests open a Machine on an ini text, change something on the host, then question the same
// object through listDirectory, resolve or driveOf, so an answer kept too long fails them. Folders
// that play the discs lie in base_, which also holds the machine root. The last test leaves media
// aside and covers cutting and seeking in a MachineFile.
const char* kIni =
    "[Drive C]\n"
    "[Drive A]\nType=removable\nReady=0\nFolder=media-a\n"
    "[Drive E]\nType=cdrom\nFolder=disc-e\n"
    "[Drive D]\nType=fixed\n";

class MediaTest : public MachineTest {
  protected:
    // The one file in the folder carries the folder's name as its text. The returned path is what
    // insertMedium takes, and calling again with the same name after removing the folder puts a
    // different disc at the same path.
    fs::path disk(const std::string& name, const std::string& file) {
        fs::path d = base_ / name;
        writeText(d / file, name);
        return d;
    }
    // A failed listing comes back as the single name "error", so a comparison with expected files
    // fails with a readable text. Names keep the order listDirectory gives; callers compare lists
    // of one file, so that order does not matter to them.
    static std::vector<std::string> names(Machine& m, const std::string& pattern) {
        std::vector<DirEntry> out;
        std::vector<std::string> n;
        if (m.listDirectory(pattern, out) != 0)
            return {"error"};
        for (const auto& e : out)
            n.push_back(e.name);
        return n;
    }
};

TEST_F(MediaTest, AnOpenMachineSeesEachInsertAndEjectAtTheNextAccess) {
    auto m = open(kIni);
    ASSERT_TRUE(m);
    fs::path one = disk("disk1", "PART1.CAB"), two = disk("disk2", "PART2.CAB");
    std::vector<DirEntry> out;
    // Drive A: has a Folder in kIni but also Ready=0, and the latter decides until a medium is
    // inserted.
    EXPECT_EQ(m->listDirectory("A:\\*.*", out), ERROR_NOT_READY);

    std::string error;
    ASSERT_TRUE(insertMedium(root(), "A:", one, &error)) << error;
    EXPECT_EQ(names(*m, "A:\\*.*"), std::vector<std::string>{"PART1.CAB"});
    EXPECT_TRUE(m->driveOf("A:\\")->ready);

    // The drive is named "a" here and "A:" above; both forms must reach the same drive. Inserting
    // over a present medium replaces it without an eject in between.
    ASSERT_TRUE(insertMedium(root(), "a", two, &error)) << error;
    EXPECT_EQ(names(*m, "A:\\*.*"), std::vector<std::string>{"PART2.CAB"});
    // With disk2 in the drive the old name is a missing file, not a missing medium. After the
    // eject below, the error turns into ERROR_NOT_READY.
    EXPECT_EQ(m->resolve("A:\\PART1.CAB").error, ERROR_FILE_NOT_FOUND);

    ASSERT_TRUE(ejectMedium(root(), "A:", &error)) << error;
    EXPECT_EQ(m->resolve("A:\\PART2.CAB").error, ERROR_NOT_READY);
    EXPECT_FALSE(m->driveOf("A:\\")->ready);
    // Index 1 is drive A:, the second section of kIni. The list must agree with driveOf, so both
    // have to take the medium into account.
    EXPECT_FALSE(m->drives()[1].ready);
    // The configured type stays.
    EXPECT_EQ(m->driveType("A:\\"), DriveType::Removable);
}

TEST_F(MediaTest, ACdRomDriveChangesItsDiscAndAWithdrawnFolderIsNotReady) {
    auto m = open(kIni);
    ASSERT_TRUE(m);
    writeText(root() / "disc-e" / "ORIGINAL.TXT", "x");
    // Without a medium file the drive is as machine.ini says.
    EXPECT_EQ(names(*m, "E:\\*.*"), std::vector<std::string>{"ORIGINAL.TXT"});
    fs::path other = disk("disc2", "SETUP.LST");
    ASSERT_TRUE(insertMedium(root(), "E:", other));
    EXPECT_EQ(names(*m, "E:\\*.*"), std::vector<std::string>{"SETUP.LST"});
    // The medium is still recorded for E:, but its folder is gone. The drive reports not ready; it
    // does not go back to disc-e, whose ORIGINAL.TXT still exists.
    fs::remove_all(other);
    EXPECT_EQ(m->resolve("E:\\SETUP.LST").error, ERROR_NOT_READY);
}

TEST_F(MediaTest, RefusesWhatCannotBeAMedium) {
    auto m = open(kIni);
    ASSERT_TRUE(m);
    fs::path good = disk("disk1", "X");
    // This folder really exists, so its refusal below comes from the line break in its name and
    // not from a missing folder.
    fs::path broken = disk("line\nbreak", "X");
    struct Case {
        std::string drive;
        fs::path folder;
    };
    // The rows with a bad drive use a good folder, and the rows with a bad folder use the
    // removable drive A:. That way a refusal can be traced to one cause.
    const Case cases[] = {
        {"C:", good},               // a fixed drive
        {"D:", good},               // another fixed drive
        {"F:", good},               // no such drive
        {"AB", good},               // not a drive letter
        {"A:", base_ / "missing"},  // no such folder
        {"A:", "/"},                // the host's root
        {"A:", base_},              // holds the machine root
        {"A:", good / "X"},         // a file
        {"A:", broken},             // a name the one-line medium file cannot hold
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(insertMedium(root(), c.drive, c.folder, &error)) << c.drive << " " << c.folder;
        EXPECT_FALSE(error.empty());
    }
    // A refused insert must leave no medium file behind, since the open machine would pick it up
    // at its next access.
    EXPECT_FALSE(fs::exists(root() / "media" / "A"));
    std::string error;
    EXPECT_FALSE(ejectMedium(root(), "C:", &error));
    EXPECT_FALSE(insertMedium(base_ / "nomachine", "A:", good, &error));
    // A root without a machine is refused before anything is created there.
    EXPECT_FALSE(fs::exists(base_ / "nomachine"));
}

TEST_F(MediaTest, ACdRomDriveIsAddedToMachineIniWithItsDisc) {
    auto m = open("[Machine]\nPlatform=win95\n");
    ASSERT_TRUE(m);
    // The text before the change is kept to show later that adding a drive leaves the existing
    // lines as they were.
    const std::string before = readText(root() / "machine.ini");
    fs::path disc = disk("disc1", "SETUP.LST");
    std::string error;
    // Refused without a change: what cannot be a medium, a letter in use.
    EXPECT_FALSE(addCdRomDrive(root(), 'E', base_, "note", &error));
    EXPECT_NE(error.find("machine root"), std::string::npos) << error;
    // A lower-case letter is accepted and written as "[Drive E]", so the upper-case 'E' in the
    // next call counts as the same drive.
    ASSERT_TRUE(addCdRomDrive(root(), 'e', disc, "The disc.", &error)) << error;
    EXPECT_FALSE(addCdRomDrive(root(), 'E', disc, "again", &error));
    EXPECT_NE(error.find("drive E: already"), std::string::npos) << error;

    const std::string after = readText(root() / "machine.ini");
    // rfind with position 0 can match only at the very start, so a result of 0 means the new file
    // begins with the whole old text and the section was appended.
    EXPECT_EQ(after.rfind(before, 0), 0u);
    EXPECT_NE(after.find("; The disc.\n[Drive E]\n"), std::string::npos);
    // The new drive is looked up in a freshly opened machine, as it comes from machine.ini and not
    // from a medium file.
    m = Machine::open(root(), &error);
    ASSERT_TRUE(m) << error;
    // The machine had C: alone, and keeps it beside the new drive.
    ASSERT_TRUE(m->driveOf("C:\\"));
    EXPECT_EQ(m->driveType("C:\\"), DriveType::Fixed);
    EXPECT_EQ(m->driveType("E:\\"), DriveType::CdRom);
    EXPECT_EQ(names(*m, "E:\\*.*"), std::vector<std::string>{"SETUP.LST"});
}

TEST_F(MediaTest, ATamperedMediumFileNeverLeadsOutside) {
    auto m = open(kIni);
    ASSERT_TRUE(m);
    // Writing the medium file directly goes around the checks in insertMedium. The machine
    // therefore has to judge the folder again when it reads the file, and answers as if no medium
    // were there.
    writeText(root() / "media" / "A", "/\n");
    EXPECT_EQ(m->resolve("A:\\etc").error, ERROR_NOT_READY);
    writeText(root() / "media" / "A", base_.string() + "\n");
    EXPECT_EQ(m->resolve("A:\\root").error, ERROR_NOT_READY);
}

TEST_F(MediaTest, AMediumFolderSwappedAfterItWasReadIsCheckedAgain) {
    auto m = open(kIni);
    ASSERT_TRUE(m);
    fs::path folder = disk("disk1", "ONE.TXT");
    ASSERT_TRUE(insertMedium(root(), "A:", folder));
    EXPECT_TRUE(m->resolve("A:\\ONE.TXT").ok());
    // Another folder under the same name: read again, not the one kept.
    fs::remove_all(folder);
    disk("disk1", "TWO.TXT");
    EXPECT_EQ(m->resolve("A:\\ONE.TXT").error, ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(m->resolve("A:\\TWO.TXT").ok());
    // A link in its place that leads to a folder holding the machine root.
    fs::remove_all(folder);
    // The medium file still names the same path, yet the path now leads to base_. The check has to
    // look at where the link ends, not at the spelling of the path.
    fs::create_directory_symlink(base_, folder);
    EXPECT_EQ(m->resolve("A:\\TWO.TXT").error, ERROR_NOT_READY);
    EXPECT_FALSE(m->driveOf("A:\\")->ready);
}

TEST_F(MediaTest, TheCommandChangesTheMediumOfARunningMachine) {
    const char* bin = std::getenv("PW_BINARY_DIR");
    if (!bin)
        GTEST_SKIP() << "PW_BINARY_DIR is not set";
    fs::path tool = fs::path(bin) / "tools/machine/machine";
    auto m = open(kIni);
    ASSERT_TRUE(m);
    fs::path one = disk("disk 1", "ONE.TXT");
    // Runs the tool directly (never through a shell) with its output in "out".
    auto run = [&](std::vector<std::string> args) {
        // args is a copy owned by the lambda. The fixed front part goes in before the pointers are
        // taken, because argv points into these strings and a later insert would leave it
        // dangling.
        args.insert(args.begin(), {tool.string(), "--root", root().string()});
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        // posix_spawn finds the end of the argument list by this null pointer.
        argv.push_back(nullptr);
        const std::string out = (base_ / "out").string();
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // File actions run in the order they were added: descriptor 1 is opened on the file first,
        // then 2 is made a copy of it, so error texts land in "out" as well.
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
        pid_t pid = 0;
        const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        if (rc != 0)
            return -1;
        int st = 0;
        ::waitpid(pid, &st, 0);
        // A tool ended by a signal gives -1, as does a failed start, so neither can be mistaken
        // for the exit codes 0, 1 and 2 expected below.
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    };
    EXPECT_EQ(run({"insert", "A:", one.string()}), 0);
    EXPECT_EQ(names(*m, "A:\\*.*"), std::vector<std::string>{"ONE.TXT"});
    EXPECT_EQ(run({"medium", "A:"}), 0);
    // O_TRUNC empties "out" at each run, so it holds the output of the "medium" command alone.
    EXPECT_EQ(readText(base_ / "out"), fs::canonical(one).string() + "\n");
    EXPECT_EQ(run({"eject", "A:"}), 0);
    EXPECT_EQ(m->resolve("A:\\ONE.TXT").error, ERROR_NOT_READY);
    EXPECT_EQ(run({"insert", "C:", one.string()}), 1);
    EXPECT_NE(readText(base_ / "out").find("not a removable or CD-ROM drive"), std::string::npos);
    // An unknown command ends with 2, apart from the 1 of a refused change.
    EXPECT_EQ(run({"spin", "A:"}), 2);
}

}  // namespace

namespace {

// A write that failed half-way is undone by truncating the file back, and
// a part is read again from an offset.
TEST_F(MachineTest, AFileCutBackAndReadFromAnOffset) {
    auto m = open();
    ASSERT_TRUE(m);
    MachineFile out;
    ASSERT_EQ(openForWrite(*m, "C:\\JOIN.TMP", true, out), 0u);
    ASSERT_EQ(out.write("first"), 0u);
    const uint64_t before = out.size();
    ASSERT_EQ(out.write("broken"), 0u);
    ASSERT_EQ(out.truncate(before), 0u);
    // The write must continue at the cut. "first" is 5 bytes and "broken" took the file to 11;
    // writing on from 11 would leave a gap of 6 bytes between the two words.
    ASSERT_EQ(out.write("second"), 0u);
    ASSERT_EQ(out.close(), 0u);
    EXPECT_EQ(readText(c() / "JOIN.TMP"), "firstsecond");

    MachineFile in;
    ASSERT_EQ(openForRead(*m, "C:\\JOIN.TMP", in), 0u);
    ASSERT_EQ(in.seek(5), 0u);
    char buffer[16] = {};
    uint32_t done = 0;
    // The buffer is larger than the 6 bytes left, so the read succeeds with a short count, and
    // only done tells how much of the buffer is text.
    ASSERT_EQ(in.read(buffer, sizeof buffer, &done), 0u);
    EXPECT_EQ(std::string(buffer, done), "second");
    // A file opened for reading cannot be cut.
    EXPECT_NE(in.truncate(0), 0u);
    MachineFile closed;
    // An object that was not opened refuses with a fixed error code.
    EXPECT_EQ(closed.seek(0), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(closed.truncate(0), ERROR_INVALID_PARAMETER);
}

}  // namespace
