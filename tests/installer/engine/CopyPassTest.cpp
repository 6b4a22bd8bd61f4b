// The copy pass over the file lines of a setup list.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include "installer/engine/CopyPass.h"
#include "platform/common/ContentDigest.h"
#include "platform/machine/Media.h"
#include "platform/setupkit/Records.h"
#include "tests/installer/support/InstallFixture.h"

namespace {

using namespace installtest;
using installer::InstallSectionFiles;

// Boxes that keep the run's transcript and answers and, while a box is up,
// let the test act as a person at the machine would.
class ActingBoxes : public platform::ui::MessageBoxes {
  public:
    // The wrapped boxes are owned from here on and still supply the answers and the transcript, so
    // r.boxes() reads the same as without the wrapper.
    ActingBoxes(std::unique_ptr<platform::ui::MessageBoxes> inner,
                std::function<void(const std::string&)> act)
        : inner_(std::move(inner)), act_(std::move(act)) {}
    int messageBox(QWidget* parent, const std::string& text, const std::string& title,
                   uint32_t flags) override {
        // The act comes before the inner boxes answer: whatever it changes, such as the disk in
        // the drive or the space left, is in place when the caller gets its answer and tries
        // again.
        act_(text);
        return inner_->messageBox(parent, text, title, flags);
    }

  private:
    std::unique_ptr<platform::ui::MessageBoxes> inner_;
    std::function<void(const std::string&)> act_;
};

// Builds one file line whose source and destination names are the same. line("A.TXT",
// ",,,1/1/1990,3") gives "1,,A.TXT,A.TXT,$(AppPath),,,1/1/1990,3": disk, split mark, source,
// destination, folder, registration, shared mark, date and size, with a version as an optional
// last field. The rest must begin with a comma, since it is appended straight after the folder.
std::string line(const std::string& name, const std::string& rest = ",,,1/1/1990,5") {
    return "1,," + name + "," + name + ",$(AppPath)" + rest;
}

// Each row is a run of its own with a one-line list. A version on the line is compared with the
// installed file's version; without one, the line's date is compared with the file's time. Equal
// counts as up to date in both comparisons.
TEST(CopyPass, UpToDateByVersionOrByDate) {
    struct Case {
        const char* what;
        std::string fileLine;
        std::string source, installed;  // installed empty: none
        int64_t installedTime;          // seconds since the epoch (UTC)
        bool copied;
    };
    // Serves as both source and installed content in the version rows, so there the line's version
    // alone decides whether a copy is made.
    const std::string v1234 = versionedFile(1, 2, 3, 4);
    const int64_t jan2 = 946771200;  // 2000-01-02 00:00 UTC
    // Dates on a line are month first. The row with 1/2/2000 pins this: read as 1 February it
    // would be later than the file's 2 January and the file would be copied.
    const Case cases[] = {
        {"equal versions", line("A.DLL", ",,,1/1/2000,5,1.2.3.4"), v1234, v1234, jan2, false},
        {"a newer line version", line("A.DLL", ",,,1/1/2000,5,1.2.3.5"), v1234, v1234, jan2, true},
        {"a line version over a file without one", line("A.DLL", ",,,1/1/2000,5,1.0"), "new", "old",
         jan2, true},
        {"line date before the file's", line("A.TXT", ",,,1/1/2000,3"), "new", "old", jan2, false},
        {"line date on the file's day", line("A.TXT", ",,,1/2/2000,3"), "new", "old", jan2, false},
        {"line date after the file's", line("A.TXT", ",,,1/3/2000,3"), "new", "old", jan2, true},
        {"no installed file", line("A.TXT", ",,,1/1/1990,3"), "new", "", 0, true},
        // A file without a version never replaces a versioned one: the pass
        // finds it not up to date, the install finds the source older.
        {"an unversioned source over a versioned file", line("A.DLL", ",,,1/1/2000,5"), "new",
         v1234, jan2, false},
        {"the same with a newer line date", line("A.DLL", ",,,1/1/2001,5"), "new", v1234, jan2,
         false},
        {"the same with a newer line version", line("A.DLL", ",,,1/1/2000,5,1.2.3.5"), "new", v1234,
         jan2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InstallRun r;
        // The name starts after "1,," at offset 3 and is five characters long in each row, so a
        // row with a longer name would need another way to get it.
        const std::string name = c.fileLine.substr(3, 5);
        r.source(name, c.source);
        r.setupList({c.fileLine});
        r.machine().createDirectory("C:\\APP");
        // An empty string means that no file is put in place, so no row can test an installed file
        // of zero bytes.
        if (!c.installed.empty()) {
            r.fixture.writeFile("C:\\APP\\" + name, c.installed);
            // A file just written carries the current time, which is later than the dates in these
            // rows. Without setting it back, the row with 1/3/2000 would find its file up to date.
            fs::last_write_time(r.fixture.host("C:\\APP\\" + name),
                                fs::file_time_type::clock::from_sys(
                                    std::chrono::system_clock::from_time_t(c.installedTime)));
            // Replacing a file brings up the overwrite warning unless this is set. The rows are
            // about the comparison, and no answers are given for that box.
            r.state().OverwriteWarned = true;
        }
        InstallSectionFiles(r.run(), "Files");
        EXPECT_EQ(r.read("C:\\APP\\" + name), c.copied ? c.source : c.installed);
        // Nothing is left beside it: no temporary copy of an install.
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(r.fixture.host("C:\\APP")))
            left.push_back(e.path().filename().string());
        EXPECT_EQ(left, std::vector<std::string>{name});
        // One action per file line, whether or not anything was copied; the ASSERT guards the
        // indexing below.
        ASSERT_EQ(r.log().actions.size(), 1u);
        // The note tells the two outcomes apart. The rows with an unversioned source expect the
        // up-to-date note as well, although there it is the install that turns the source down.
        EXPECT_EQ(r.log().actions[0].notes[0],
                  c.copied ? "File was not found or was an older version -- new file copied"
                           : "File currently on disk was already up to date");
    }
}

// A shared file that needs no copy still gains a user. Without the count, removing this
// application later could take away a file that another one still needs.
TEST(CopyPass, AnUpToDateSharedFileIsCountedToo) {
    InstallRun r;
    const std::string v = versionedFile(1, 0, 0, 0);
    r.source("S.DLL", v);
    // The seventh field, $(Shared), makes the action a SharedFile instead of a PrivateFile and
    // brings in the count under the shared key.
    r.setupList({line("S.DLL", ",,$(Shared),1/1/2000,5,1.0.0.0")});
    r.machine().createDirectory("C:\\APP");
    r.fixture.writeFile("C:\\APP\\S.DLL", v);
    r.state().OverwriteWarned = true;
    InstallSectionFiles(r.run(), "Files");
    // The file was there with no count, which stands for one earlier user; this setup adds the
    // second, hence 2 and not 1.
    EXPECT_EQ(r.dword(kSharedKey, "C:\\APP\\S.DLL"), 2);
    EXPECT_EQ(r.actions(), std::vector<std::string>{"SharedFile \"C:\\APP\\S.DLL\" C"});
}

TEST(CopyPass, TheSameNameAfterAnUpToDateFileIsAFileOfItsOwn) {
    // Only the later parts of a skipped split file are passed over; a whole
    // file of the same name for another directory is installed.
    InstallRun r;
    const std::string v = versionedFile(1, 0, 0, 0);
    r.source("S.DLL", v);
    // WinSysDir already ends in a backslash, so the name is appended directly.
    const std::string system = r.state().WinSysDir + "S.DLL";
    // Neither line has the x mark in its second field, so neither is part of a split file. The
    // first is skipped by its equal version; the second goes to a folder without the file and has
    // to be copied.
    r.setupList({line("S.DLL", ",,,1/1/2000,5,1.0.0.0"),
                 "1,,S.DLL,S.DLL,$(WinSysPath),,,1/1/2000,5,1.0.0.0"});
    r.machine().createDirectory("C:\\APP");
    r.fixture.writeFile("C:\\APP\\S.DLL", v);
    r.state().OverwriteWarned = true;
    InstallSectionFiles(r.run(), "Files");
    // Compared inside EXPECT_TRUE so that a failure prints the short message and not the binary
    // content.
    EXPECT_TRUE(r.read(system) == v) << "not installed";
    // Both actions are committed: the one for the skipped file and the one for the copied file.
    EXPECT_EQ(r.actions(), (std::vector<std::string>{"PrivateFile \"C:\\APP\\S.DLL\" C",
                                                     "PrivateFile \"" + system + "\" C"}));
}

// The same list is run on both platforms, and the file name together with the platform decides.
// The skip is no error: no box is expected, just an aborted action and a note in the log.
TEST(CopyPass, Ctl3dIsForWindowsNtOnly) {
    for (const std::string platform : {"win95", "nt4"}) {
        SCOPED_TRACE(platform);
        InstallRun r(platform);
        r.source("CTL3D32.DLL", "3d");
        // The $(WinSysPathSysFile) folder gives a SystemFile action, whereas $(WinSysPath) in the
        // test above gives a PrivateFile one; both lead to WinSysDir.
        r.setupList({"1,,CTL3D32.DLL,CTL3D32.DLL,$(WinSysPathSysFile),,,1/1/1990,2"});
        InstallSectionFiles(r.run(), "Files");
        const std::string target = r.state().WinSysDir + "CTL3D32.DLL";
        if (platform == "win95") {
            EXPECT_FALSE(r.exists(target));
            // A final A marks an aborted action and a C a committed one, here and in the other
            // lists of actions.
            EXPECT_EQ(r.actions(), std::vector<std::string>{"SystemFile \"" + target + "\" A"});
            // The reason is in the log's own notes and not among the notes of the aborted action.
            ASSERT_EQ(r.log().notes.size(), 1u);
            EXPECT_EQ(r.log().notes[0].text,
                      "The file 'CTL3D32.DLL' was not copied because it is intended for use "
                      "under Windows NT only.  It is not needed under Windows 95.");
        } else {
            EXPECT_EQ(r.read(target), "3d");
            EXPECT_EQ(r.actions(), std::vector<std::string>{"SystemFile \"" + target + "\" C"});
        }
    }
}

TEST(CopyPass, ASplitFileOverThreeDisksIsJoinedWhileThePersonChangesDisks) {
    InstallRun r("nt4", "[Drive A]\nType=removable\nReady=0\n");
    // Three disks in host folders; disk 1 is in the drive at the start.
    const std::string parts[] = {std::string(70000, 'a'), std::string(64512, 'b'), "ccc"};
    fs::path disks[3];
    for (int i = 0; i < 3; ++i) {
        disks[i] = r.fixture.dir / ("disk" + std::to_string(i + 1));
        fs::create_directories(disks[i]);
        // The stream is a temporary, closed at the end of the statement, so the part is fully on
        // disk before the folder is used as a medium.
        std::ofstream(disks[i] / ("BIG.DA" + std::to_string(i + 1)), std::ios::binary) << parts[i];
    }
    const fs::path root = r.machine().root();
    ASSERT_TRUE(platform::machine::insertMedium(root, "A:", disks[0]));
    // With the source folder on the removable drive, a line for another disk number has to ask for
    // that disk.
    r.state().SourceDir = "A:\\";
    std::vector<std::string> prompts;
    // replaceBoxes(nullptr) hands back the boxes in use, and the acting boxes then wrap them. The
    // lambda refers to locals of this test, so they must live until the pass has returned.
    r.fixture.services->replaceBoxes(std::make_unique<ActingBoxes>(
        r.fixture.services->replaceBoxes(nullptr), [&](const std::string& text) {
            // The label is matched with its quotes, and the disk it names goes into the drive
            // while the box is still up, so the pass finds the right medium as soon as the box is
            // answered.
            prompts.push_back(text);
            for (int d = 1; d <= 3; ++d)
                if (text.find("'Disk " + std::to_string(d) + "'") != std::string::npos)
                    platform::machine::insertMedium(root, "A:", disks[d - 1]);
        }));
    // The first line of a split file carries the folder, date and joined size: 70000 + 64512 + 3 =
    // 134515. The later parts give just disk, mark, source and destination. An x says that another
    // part follows, and the last part leaves it out.
    r.setupList({"1,x,BIG.DA1,BIG.DAT,$(AppPath),,,1/1/1990,134515", "2,x,BIG.DA2,BIG.DAT",
                 "3,,BIG.DA3,BIG.DAT", line("AFTER.TXT", ",,,1/1/1990,1")});
    // Made beforehand so that the pass has no folder to create; otherwise a CreateDir action would
    // come first in the list checked below.
    r.machine().createDirectory("C:\\APP");
    // AFTER.TXT is on disk 1: the person is asked for it again.
    std::ofstream(disks[0] / "AFTER.TXT") << "z";
    InstallSectionFiles(r.run(), "Files");

    EXPECT_EQ(r.read("C:\\APP\\BIG.DAT"), parts[0] + parts[1] + parts[2]);
    // Disk 1 is in the drive at the start, so its part needs no prompt. Disks 2 and 3 are asked
    // for once each, then disk 1 again for the next file.
    ASSERT_EQ(prompts.size(), 3u);
    EXPECT_EQ(prompts[0], "Please insert the disk labeled:\n'Disk 2' into drive A:");
    EXPECT_EQ(prompts[1], "Please insert the disk labeled:\n'Disk 3' into drive A:");
    EXPECT_EQ(prompts[2], "Please insert the disk labeled:\n'Disk 1' into drive A:");
    EXPECT_EQ(r.boxes()[0].flags, 0x31u);
    EXPECT_EQ(r.boxes()[0].title, "Setup Message");
    // The current disk follows the last change, so it is 1 again and not the highest number used.
    EXPECT_EQ(r.state().CurrentDisk, 1);
    // The parts were joined in this scratch file in the temporary folder; it must not outlive the
    // install of the joined file.
    EXPECT_FALSE(r.exists(r.state().TempDir + "QX4STTMP.CCT"));
    EXPECT_EQ(r.actions(), (std::vector<std::string>{"PrivateFile \"C:\\APP\\BIG.DAT\" C",
                                                     "PrivateFile \"C:\\APP\\AFTER.TXT\" C"}));
}

// The version library's file operations, watched: whether the joined file
// was written through them, and whether its digest was known when the
// install synced its folder (after the rename, before the log's commit that
// records it).
struct WatchedOps : platform::version::FaultyFileOps {
    // The host path of the installed file. Its existence tells a folder sync after the rename from
    // an earlier one.
    fs::path installed;
    // Stays empty if no folder was synced once the file was in place, or if no digest was known at
    // the last such sync.
    std::optional<std::string> digestAtSync;
    int fsync(int fd) override {
        struct stat st {};
        // The order of the tests matters. The first stat describes the descriptor being synced and
        // lets folders through; the second overwrites st with the installed file, and that is what
        // the digest lookup needs.
        if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && ::stat(installed.c_str(), &st) == 0)
            digestAtSync = platform::writtenDigest(st);
        // The call is passed on so that counting and injected faults keep working for the syncs as
        // well.
        return FaultyFileOps::fsync(fd);
    }
};

// The joined file is made once: the scratch file becomes the installed file
// by a link, with the digest worked out as the parts were appended; where it
// cannot be linked it is copied as before. Either way the installed file,
// its log action and its record are those of the copy, and the scratch file
// is gone.
TEST(CopyPass, AJoinedFileIsLinkedInOrCopiedWhenItCannotBe) {
    using Op = platform::version::FaultyFileOps::Op;
    const std::string parts[] = {std::string(70000, 'a') + "1", std::string(64512, 'b'), "ccc"};
    const std::string joined = parts[0] + parts[1] + parts[2];
    // Worked out over the whole content at once, while the engine works it out part by part; both
    // have to give the same text.
    platform::ContentDigest expected;
    expected.update(joined.data(), joined.size());
    // Both rounds share all the checks below except the one on writes, which shows which way was
    // taken.
    for (bool linkFails : {false, true}) {
        SCOPED_TRACE(linkFails ? "the link fails" : "linked");
        InstallRun r;
        r.state().OverwriteWarned = true;
        for (int i = 0; i < 3; ++i)
            r.source("BIG.DA" + std::to_string(i + 1), parts[i]);
        r.setupList({"1,x,BIG.DA1,BIG.DAT,$(AppPath),,,1/1/1990,134518", "1,x,BIG.DA2,BIG.DAT",
                     "1,,BIG.DA3,BIG.DAT"});
        r.machine().createDirectory("C:\\APP");
        WatchedOps ops;
        ops.installed = r.fixture.host("C:\\APP\\BIG.DAT");
        // EXDEV is what link reports when source and target are on different file systems, the
        // usual reason for needing a copy. The first link call is made to fail.
        if (linkFails)
            ops.failAt(Op::Link, 1, EXDEV);
        r.fixture.services->useVersionFileOps(ops);
        InstallSectionFiles(r.run(), "Files");

        EXPECT_TRUE(r.read("C:\\APP\\BIG.DAT") == joined);
        // One attempt in either round: a failed link leads to the copy and is not tried again.
        EXPECT_EQ(ops.calls(Op::Link), 1u);
        // Linking writes no data through these operations, so a write there means that the joined
        // content was written a second time. When the link fails, the copy must show up as writes.
        EXPECT_EQ(ops.calls(Op::Write) > 0, linkFails) << "written twice, or not at all";
        EXPECT_FALSE(r.exists(r.state().TempDir + "QX4STTMP.CCT"));
        std::vector<platform::machine::DirEntry> left;
        r.machine().listDirectory("C:\\APP\\*.TMP", left);
        EXPECT_TRUE(left.empty());
        EXPECT_EQ(r.actions(), std::vector<std::string>{"PrivateFile \"C:\\APP\\BIG.DAT\" C"});
        // The digest has to be known before the records are written. Checking the optional first
        // also keeps the dereference on the next line valid.
        ASSERT_TRUE(ops.digestAtSync.has_value()) << "the records would read the file again";
        EXPECT_EQ(*ops.digestAtSync, expected.text());

        namespace kit = platform::setupkit;
        // Reads the records back from the path derived from the log file, with the key of this
        // machine, so the check covers what was stored and not what the run holds in memory.
        const kit::RecordsReadBack back =
            kit::readRecords(kit::recordsPath(r.fixture.host(r.state().LogFile)),
                             kit::machineRecordsKey(r.machine().root(), false));
        std::vector<std::string> installed;
        // Records of other types are left out. An "installed" record has the path in its first
        // field and the digest in its second, and exactly one is expected.
        for (const kit::KitRecord& rec : back.records)
            if (rec.type == "installed" && rec.fields.size() >= 2)
                installed.push_back(rec.fields[0] + " " + rec.fields[1]);
        EXPECT_EQ(installed, std::vector<std::string>{"C:\\APP\\BIG.DAT " + expected.text()});
    }
}

// A write to the scratch file that stops half-way (the disk fills up), and
// Retry once there is room again: the joined file holds each byte of the
// parts once, in order, with nothing in between.
TEST(CopyPass, ARetriedWriteOfAPartContinuesTheJoinedFileWhereItStopped) {
    // The first part changes from a to b at byte 64512, so a piece that is repeated, lost or
    // shifted by the retry shows up in the comparison. With the 4 bytes of "tail" the joined size
    // is 100004.
    const std::string parts[] = {std::string(64512, 'a') + std::string(35488, 'b'), "tail"};
    InstallRun r("nt4", "", {"Retry"});
    r.state().OverwriteWarned = true;
    // The sources have to be written before the limit below takes effect: this part alone is
    // 100000 bytes, more than the 80000 that the limit allows.
    r.source("BIG.DA1", parts[0]);
    r.source("BIG.DA2", parts[1]);
    r.setupList({"1,x,BIG.DA1,BIG.DAT,$(AppPath),,,1/1/1990,100004", "1,,BIG.DA2,BIG.DAT"});
    r.machine().createDirectory("C:\\APP");
    // A file size limit fails the writes past it as a full disk would: the
    // second chunk of the first part is written in part only. The person
    // makes room before answering the box.
    struct Limit {
        // Keeps the earlier limit and signal handler, so the destructor can put both back even
        // when an assertion leaves the test early. They belong to the whole process and would
        // otherwise affect the tests that follow.
        rlimit was{};
        void (*handler)(int) = nullptr;
        Limit() {
            ::getrlimit(RLIMIT_FSIZE, &was);
            // Going past the file size limit raises SIGXFSZ, which by default ends the process.
            // With the signal ignored, the write fails with an error that the engine can report.
            handler = std::signal(SIGXFSZ, SIG_IGN);
            // Just the soft limit is lowered. The hard limit stays as it was, so lift() can raise
            // the soft one again without privileges. At 80000 bytes the write stops 15488 bytes
            // into the run of b.
            rlimit low = {80000, was.rlim_max};
            ::setrlimit(RLIMIT_FSIZE, &low);
        }
        // Can be called more than once, since it sets the same saved values each time.
        void lift() { ::setrlimit(RLIMIT_FSIZE, &was); }
        ~Limit() {
            lift();
            std::signal(SIGXFSZ, handler);
        }
    } limit;
    std::vector<std::string> prompts;
    r.fixture.services->replaceBoxes(std::make_unique<ActingBoxes>(
        r.fixture.services->replaceBoxes(nullptr), [&](const std::string& text) {
            prompts.push_back(text);
            // The limit goes while the box is up, so the Retry that is answered next finds room.
            limit.lift();
        }));
    InstallSectionFiles(r.run(), "Files");
    // Lifted once more in case no box came up, so that the checks and their messages do not run
    // under the limit.
    limit.lift();

    ASSERT_EQ(prompts.size(), 1u) << r.allLogText();
    // The box names the source part that was being copied, not the scratch file whose write
    // failed.
    EXPECT_NE(prompts[0].find("C:\\SRC\\BIG.DA1"), std::string::npos) << prompts[0];
    // On a failure the size is printed: more than 100004 bytes points to a piece written twice,
    // fewer to a piece lost.
    EXPECT_TRUE(r.read("C:\\APP\\BIG.DAT") == parts[0] + parts[1])
        << r.read("C:\\APP\\BIG.DAT").size() << " bytes";
    EXPECT_EQ(r.actions(), std::vector<std::string>{"PrivateFile \"C:\\APP\\BIG.DAT\" C"});
    EXPECT_FALSE(r.exists(r.state().TempDir + "QX4STTMP.CCT"));
}

// The joined file's install meets a destination in use and the person gives
// up: the run ends with its scratch file deleted, as every quit deletes it,
// and the file in place is kept.
TEST(CopyPass, QuittingAtTheJoinedFilesInstallPromptDeletesTheScratchFile) {
    // Abort answers the error box and Yes confirms that the run should end.
    InstallRun r("nt4", "", {"Abort", "Yes"});
    r.state().OverwriteWarned = true;
    r.source("BIG.DA1", std::string(70000, 'a'));
    r.source("BIG.DA2", "tail");
    r.machine().createDirectory("C:\\APP");
    r.fixture.writeFile("C:\\APP\\BIG.DAT", "old");
    // The date in 2099 is later than the time of the file just written, so the file does not count
    // as up to date and the joined file goes on to its install.
    r.setupList({"1,x,BIG.DA1,BIG.DAT,$(AppPath),,,1/1/2099,70004", "1,,BIG.DA2,BIG.DAT"});
    // A flock belongs to the open file and not to the process, so this lock also stands in the way
    // of the engine's own open in the same process.
    const int fd = ::open(r.fixture.host("C:\\APP\\BIG.DAT").c_str(), O_RDONLY);
    ::flock(fd, LOCK_EX);
    // Quitting arrives as a Quit exception. A normal return means that the run went on after the
    // Abort, hence the ADD_FAILURE.
    try {
        InstallSectionFiles(r.run(), "Files");
        ADD_FAILURE() << "the run did not end";
    } catch (const Quit& q) {
        EXPECT_EQ(q.reason, installer::QuitGaveUp);
    }
    ::close(fd);
    ASSERT_FALSE(r.boxes().empty());
    EXPECT_NE(r.boxes()[0].text.find("in-use"), std::string::npos) << r.boxes()[0].text;
    // Nothing of the new content may reach the file in place, whose old text is still complete.
    EXPECT_EQ(r.read("C:\\APP\\BIG.DAT"), "old");
    EXPECT_FALSE(r.exists(r.state().TempDir + "QX4STTMP.CCT"));
    std::vector<platform::machine::DirEntry> left;
    r.machine().listDirectory("C:\\APP\\*.TMP", left);
    EXPECT_TRUE(left.empty());
}

// When the first part finds its target up to date, the lines for the other parts are passed over
// before their disks are asked for.
TEST(CopyPass, AnUpToDateSplitFilePassesItsLaterPartsWithoutPrompts) {
    InstallRun r("nt4", "[Drive A]\nType=removable\nReady=0\n");
    const fs::path disk1 = r.fixture.dir / "disk1";
    fs::create_directories(disk1);
    // Disks 2 and 3 are never made. If the pass looked for a later part, it would have to ask for
    // a disk, and the check for no boxes would fail.
    std::ofstream(disk1 / "BIG.DA1") << "part";
    ASSERT_TRUE(platform::machine::insertMedium(r.machine().root(), "A:", disk1));
    r.state().SourceDir = "A:\\";
    r.state().BytesTotal = 8192;
    r.machine().createDirectory("C:\\APP");
    r.fixture.writeFile("C:\\APP\\BIG.DAT", versionedFile(2, 0, 0, 0));
    r.state().OverwriteWarned = true;
    // The version on the first line equals that of the file in place, which settles the matter for
    // the whole split file; the later lines have no version of their own.
    r.setupList({"1,x,BIG.DA1,BIG.DAT,$(AppPath),,,1/1/1990,8192,2.0.0.0", "2,x,BIG.DA2,BIG.DAT",
                 "3,,BIG.DA3,BIG.DAT"});
    InstallSectionFiles(r.run(), "Files");
    EXPECT_TRUE(r.boxes().empty());
    // The progress still moves on by the full size given on the line, 8192, although nothing was
    // copied. Otherwise the bar would stop short of BytesTotal.
    EXPECT_EQ(r.state().BytesDone, 8192);
    EXPECT_EQ(r.read("C:\\APP\\BIG.DAT"), versionedFile(2, 0, 0, 0));
    EXPECT_EQ(r.actions(), std::vector<std::string>{"PrivateFile \"C:\\APP\\BIG.DAT\" C"});
}

// The error costs the split file alone. Its second part must neither bring up another box nor be
// installed by itself, and the pass goes on with the next file.
TEST(CopyPass, AScratchFileThatCannotBeMadeSkipsTheSplitFile) {
    InstallRun r("nt4", "[Drive R]\nReadOnly=1\n", {"Ignore"});
    // The scratch file is made in TempDir, so a read-only drive there fails it before any part is
    // copied.
    r.state().TempDir = "R:\\";
    r.source("BIG.DA1", "one");
    r.source("BIG.DA2", "two");
    r.source("NEXT.TXT", "next");
    r.machine().createDirectory("C:\\APP");
    r.setupList({"1,x,BIG.DA1,BIG.DAT,$(AppPath),,,1/1/1990,6", "1,,BIG.DA2,BIG.DAT",
                 line("NEXT.TXT", ",,,1/1/1990,4")});
    InstallSectionFiles(r.run(), "Files");
    ASSERT_EQ(r.boxes().size(), 1u);
    EXPECT_EQ(r.boxes()[0].text,
              "Could not create the file named:\n\nR:\\QX4STTMP.CCT\n\nPlease verify that "
              "destination drive is not write protected.");
    EXPECT_EQ(r.boxes()[0].flags, 0x132u);
    EXPECT_FALSE(r.exists("C:\\APP\\BIG.DAT"));
    EXPECT_EQ(r.read("C:\\APP\\NEXT.TXT"), "next");
    // One aborted action stands for the whole split file, both parts included; the next file has
    // an action of its own.
    EXPECT_EQ(r.actions(), (std::vector<std::string>{"PrivateFile \"C:\\APP\\BIG.DAT\" A",
                                                     "PrivateFile \"C:\\APP\\NEXT.TXT\" C"}));
}

TEST(CopyPass, ACdRomDriveIsPromptedLikeARemovableOne) {
    InstallRun r("nt4", "[Drive E]\nType=cdrom\nReady=0\n", {"OK"});
    const fs::path disc = r.fixture.dir / "disc2";
    fs::create_directories(disc);
    std::ofstream(disc / "B.TXT") << "b";
    const fs::path root = r.machine().root();
    r.state().SourceDir = "E:\\";
    r.fixture.services->replaceBoxes(std::make_unique<ActingBoxes>(
        r.fixture.services->replaceBoxes(nullptr),
        [&](const std::string&) { platform::machine::insertMedium(root, "E:", disc); }));
    // Called directly, without a list. The drive starts out empty, and the disc goes in while the
    // box is up, so one prompt is enough.
    installer::AskForDisk(r.run(), 2, "B.TXT");
    ASSERT_EQ(r.boxes().size(), 1u);
    EXPECT_EQ(r.boxes()[0].text, "Please insert the disk labeled:\n'Disk 2' into drive E:");
    EXPECT_EQ(r.state().CurrentDisk, 2);
}

// Cancel alone does not end the run: the Yes answers the question that follows it. The reason is
// QuitUserExit, unlike the QuitGaveUp that comes from Abort at an error box.
TEST(CopyPass, CancelAtTheDiskPromptAsksToQuit) {
    InstallRun r("nt4", "[Drive A]\nType=removable\nReady=0\n", {"Cancel", "Yes"});
    r.state().SourceDir = "A:\\";
    try {
        installer::AskForDisk(r.run(), 2, "B.TXT");
        ADD_FAILURE() << "the run did not end";
    } catch (const Quit& q) {
        EXPECT_EQ(q.reason, installer::QuitUserExit);
    }
}

TEST(CopyPass, RegistrationsAreCollectedWithTheirFullPaths) {
    InstallRun r;
    // Each source holds its own name as its content.
    for (const char* n : {"A.DLL", "B.EXE", "C.REG", "D.REG"})
        r.source(n, n);
    r.machine().createDirectory("C:\\CONF");
    // The sixth field of a line says how the file is registered: by a macro, or by naming a
    // registration file.
    r.setupList({line("A.DLL", ",$(DLLSelfRegister),,1/1/1990,1"),
                 line("B.EXE", ",$(EXESELFREGISTER),,1/1/1990,1"),
                 line("C.REG", ",PW.REG,,1/1/1990,1"),
                 line("D.REG", ",C:\\CONF\\D.REG,,1/1/1990,1")});
    InstallSectionFiles(r.run(), "Files");
    std::vector<std::string> got;
    for (const auto& e : r.state().RegistrationList)
        got.push_back(e.file + " " + e.kind);
    // The macros are kept just as the list spells them, upper or lower case. A bare name such as
    // PW.REG gets the folder of its file, C:\APP\, while a name with a full path is kept as it is.
    EXPECT_EQ(got, (std::vector<std::string>{
                       "C:\\APP\\A.DLL $(DLLSelfRegister)", "C:\\APP\\B.EXE $(EXESELFREGISTER)",
                       "C:\\APP\\C.REG C:\\APP\\PW.REG", "C:\\APP\\D.REG C:\\CONF\\D.REG"}));
    EXPECT_TRUE(r.state().RegistrationListFilled);
}

TEST(CopyPass, ARemoteFileWithoutItsRemoteKeyEndsTheRun) {
    InstallRun r;
    r.source("A.TXT", "a");
    r.source("SRV.QXR", "AppDescription=Server\n");
    // SRV.QXR is the second file line, and the key that the message asks for is Remote2. No such
    // key is set up here.
    r.setupList({line("A.TXT", ",,,1/1/1990,1"), line("SRV.QXR", ",$(REMOTE),,1/1/1990,1")});
    try {
        InstallSectionFiles(r.run(), "Files");
        ADD_FAILURE() << "the run did not end";
    } catch (const Quit& q) {
        EXPECT_EQ(q.reason, installer::QuitFatal);
    }
    ASSERT_FALSE(r.boxes().empty());
    EXPECT_EQ(r.boxes()[0].text,
              "Error: 'SETUP.LST' contains no information on how to register the remote "
              "component 'SRV.QXR'.  This information should have been found in a 'Remote2' key "
              "in SETUP.LST");
    EXPECT_EQ(r.boxes()[0].flags, 0x30u);
}

// The first box asks whether to cancel, so Yes ends the run there. After No, a second box asks for
// confirmation: Yes goes ahead and No returns to the first box.
TEST(CopyPass, WarnOverwriteAsksOnceBeforeTheFirstReplacement) {
    struct Case {
        std::vector<std::string> answers;
        std::vector<std::string> texts;  // the start of each box
        bool quits;
    };
    const Case cases[] = {
        {{"Yes"}, {"Setup is about to replace", "Please run setup again"}, true},
        {{"No", "Yes"}, {"Setup is about to replace", "Installing over an existing"}, false},
        {{"No", "No", "No", "Yes"},
         {"Setup is about to replace", "Installing over an existing", "Setup is about to replace",
          "Installing over an existing"},
         false},
    };
    for (const Case& c : cases) {
        InstallRun r("nt4", "", c.answers);
        r.fixture.writeFile("C:\\OLD.TXT", "x");
        bool quit = false;
        try {
            // Both calls name the same file. Once the person has agreed, the second call shows
            // nothing, so the number of boxes below belongs to the first call alone. In the row
            // that quits, the second call is not reached.
            installer::WarnOverwrite(r.run(), "C:\\OLD.TXT");
            installer::WarnOverwrite(r.run(), "C:\\OLD.TXT");
        } catch (const Quit& q) {
            quit = true;
            EXPECT_EQ(q.reason, installer::QuitFatal);
        }
        EXPECT_EQ(quit, c.quits);
        const auto boxes = r.boxes();
        // The row that quits expects 2 + 1 = 3 boxes, the other two expect 2 and 4.
        ASSERT_EQ(boxes.size(), c.texts.size() + (c.quits ? 1 : 0));  // + the final message
        // rfind with position 0 can match at the start alone, so this tests for a prefix.
        for (size_t i = 0; i < c.texts.size(); ++i)
            EXPECT_EQ(boxes[i].text.rfind(c.texts[i], 0), 0u) << boxes[i].text;
        EXPECT_EQ(boxes[0].text,
                  "Setup is about to replace a pre-existing file(s).  This may cause loss of data "
                  "for an existing application.\n\nCancel setup?");
        EXPECT_EQ(boxes[0].flags, 0x34u);
        if (c.quits)
            EXPECT_EQ(boxes[1].flags, 0x0u);
        else
            EXPECT_EQ(boxes[1].flags, 0x134u);
        // The flag is set once the person has agreed, and not by the mere showing of the warning.
        EXPECT_EQ(r.state().OverwriteWarned, !c.quits);
    }
}

// The second file's write fails three ways; the user ignores it each time.
TEST(CopyPass, AFailingWriteShowsItsBoxLogsWhatWasDoneAndLeavesNothingHalfMade) {
    enum Fault { DiskFull, ReadOnly, InUse };
    struct Case {
        Fault fault;
        std::string dir;
        const char* text;
    };
    const Case cases[] = {
        {DiskFull, "D:\\DATA\\", "Out of space on destination drive D:"},
        {ReadOnly, "C:\\APP\\", "The destination file is write protected."},
        {InUse, "C:\\APP\\",
         "The destination file in in-use.  Please ensure that all other applications are "
         "closed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        InstallRun r("nt4", "[Drive D]\nType=fixed\nFreeBytes=1000\n", {"Ignore", "Yes"});
        r.state().OverwriteWarned = true;
        const std::string macro = c.dir == "D:\\DATA\\" ? "D:\\DATA\\" : "$(AppPath)";
        // The date in 2099 is later than that of the "old two" file, so the pass tries to replace
        // it and meets the fault.
        auto lineIn = [&](const std::string& name, int size) {
            return "1,," + name + "," + name + "," + macro + ",,,1/1/2099," + std::to_string(size);
        };
        r.source("ONE.TXT", "1");
        // The line for TWO.BIN says 7 bytes in all three cases. With DiskFull the source really
        // has 5000, against 1000 free bytes on D:, and it is this real size that runs out of
        // space.
        r.source("TWO.BIN", c.fault == DiskFull ? std::string(5000, 'x') : "new two");
        r.source("THREE.TXT", "3");
        r.machine().createDirectory(c.dir.substr(0, c.dir.size() - 1));
        // Stays at -1 when no lock is taken, which the close after the run checks.
        int fd = -1;
        if (c.fault != DiskFull) {
            r.fixture.writeFile(c.dir + "TWO.BIN", "old two");
            if (c.fault == ReadOnly)
                fs::permissions(r.fixture.host(c.dir + "TWO.BIN"), fs::perms::owner_read);
            else {
                fd = ::open(r.fixture.host(c.dir + "TWO.BIN").c_str(), O_RDONLY);
                ::flock(fd, LOCK_EX);
            }
        }
        r.setupList({lineIn("ONE.TXT", 1), lineIn("TWO.BIN", 7), lineIn("THREE.TXT", 1)});
        InstallSectionFiles(r.run(), "Files");
        if (fd >= 0)
            ::close(fd);

        const auto boxes = r.boxes();
        // Two boxes: the error answered with Ignore, and the question answered with Yes. The trace
        // and the log are printed when the number differs.
        ASSERT_EQ(boxes.size(), 2u) << installertest::readFile(r.fixture.trace) << r.allLogText();
        EXPECT_EQ(boxes[0].text, c.dir + "TWO.BIN\n\n" + c.text);
        EXPECT_EQ(r.actions(),
                  (std::vector<std::string>{"PrivateFile \"" + c.dir + "ONE.TXT\" C",
                                            "PrivateFile \"" + c.dir + "TWO.BIN\" A",
                                            "PrivateFile \"" + c.dir + "THREE.TXT\" C"}));
        // The box and the answers are in the log too.
        EXPECT_NE(r.allLogText().find(c.text), std::string::npos);
        EXPECT_EQ(r.read(c.dir + "ONE.TXT"), "1");
        EXPECT_EQ(r.read(c.dir + "THREE.TXT"), "3");
        // With DiskFull there was no TWO.BIN before, so none may be left; in the other two cases
        // the earlier content has to survive.
        if (c.fault == DiskFull)
            EXPECT_FALSE(r.exists(c.dir + "TWO.BIN"));
        else
            EXPECT_EQ(r.read(c.dir + "TWO.BIN"), "old two");
        std::vector<platform::machine::DirEntry> left;
        r.machine().listDirectory(c.dir + "*.TMP", left);
        EXPECT_TRUE(left.empty());
        // Both names are cleared, so no later cleanup would go after a file of this failed
        // install.
        EXPECT_TRUE(r.state().PendingPlaceholder.empty());
        EXPECT_TRUE(r.state().TempFileName.empty());
    }
}

TEST(CopyPass, TheFoldersAreSyncedOnceAtTheEndAndAFailedSyncIsAskedAbout) {
    InstallRun r("nt4", "", {"Retry", "Ignore"});
    r.state().OverwriteWarned = true;
    r.source("ONE.TXT", "1");
    r.source("TWO.TXT", "2");
    r.setupList({line("ONE.TXT"), line("TWO.TXT")});
    platform::version::FaultyFileOps ops;
    r.fixture.services->useVersionFileOps(ops);
    // The data of each file, then the folder once; that one fails twice.
    ops.failAt(platform::version::FaultyFileOps::Op::Fsync, 3, EIO);
    struct Again : platform::ui::MessageBoxes {
        platform::version::FaultyFileOps& ops;
        std::unique_ptr<platform::ui::MessageBoxes> inner;
        Again(platform::version::FaultyFileOps& o, std::unique_ptr<platform::ui::MessageBoxes> i)
            : ops(o), inner(std::move(i)) {}
        int messageBox(QWidget* parent, const std::string& text, const std::string& title,
                       uint32_t flags) override {
            // Arms the next sync to fail while the box is up, so the Retry fails too and brings up
            // the second box. The second box arms it again, and as no third box follows, Ignore
            // ends the matter.
            ops.failAt(platform::version::FaultyFileOps::Op::Fsync, 1, EIO);
            return inner->messageBox(parent, text, title, flags);
        }
    };
    r.fixture.services->replaceBoxes(
        std::make_unique<Again>(ops, r.fixture.services->replaceBoxes(nullptr)));
    InstallSectionFiles(r.run(), "Files");

    const auto boxes = r.boxes();
    ASSERT_EQ(boxes.size(), 2u) << r.allLogText();
    EXPECT_EQ(boxes[0].text, "Device write fault\nC:\\APP\\");
    EXPECT_EQ(boxes[1].text, boxes[0].text);
    // The files were renamed into place before the folder sync, so ignoring its failure keeps them
    // and their actions are still committed.
    EXPECT_EQ(r.read("C:\\APP\\ONE.TXT"), "1");
    EXPECT_EQ(r.read("C:\\APP\\TWO.TXT"), "2");
    // The folder was not made beforehand in this test, so its CreateDir action comes first.
    EXPECT_EQ(r.actions(), (std::vector<std::string>{"CreateDir \"C:\\APP\" C",
                                                     "PrivateFile \"C:\\APP\\ONE.TXT\" C",
                                                     "PrivateFile \"C:\\APP\\TWO.TXT\" C"}));
}

}  // namespace
