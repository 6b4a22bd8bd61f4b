// The disk-space pass over setup lists written by the tests, the space
// check with its dialog, and the dialog's rows.
#include <gtest/gtest.h>

#include "installer/engine/DiskSpace.h"
#include "installer/ui/WizardForms.h"
#include "platform/ui/Twips.h"
#include "tests/installer/support/WizardSupport.h"

namespace {

using namespace installer;
namespace twips = platform::ui::twips;

// Drives C: and D: with 4096-byte units; no TMP or TEMP unless given.
std::string machineIni(const std::string& cFree, const std::string& dFree,
                       const std::string& environment = "TMP=\nTEMP=\n") {
    // The environment text must end in a newline, because "[Drive C]" is joined straight onto it.
    return "[Environment]\n" + environment + "[Drive C]\nClusterSize=4096\nFreeBytes=" + cFree +
           "\n[Drive D]\nClusterSize=4096\nFreeBytes=" + dFree + "\n";
}

// Writes the list under the path held in the run's state, so it has to come before
// TallyRequiredSpace reads it. Keys are numbered from 1 in the order given: two entries become
// File1 and File2.
void writeList(installertest::RunFixture& f, const std::vector<std::string>& fileLines) {
    std::string text = "[Setup]\nTitle=Plinkwell\n[Files]\n";
    for (size_t i = 0; i < fileLines.size(); ++i)
        text += "File" + std::to_string(i + 1) + "=" + fileLines[i] + "\n";
    f.writeFile(f.state().SetupListPath, text);
}

std::string line(const std::string& name, const std::string& dir, int size,
                 const std::string& split = "") {
    return "1," + split + "," + name + "," + name + "," + dir + ",,,1/1/1998," +
           std::to_string(size) + ",1.0.0.0";
}

// Runs InitDiskSpace and then TallyRequiredSpace on a new machine for each case, so no rows or
// totals carry over from one case to the next.
TEST(DiskSpace, TallyCases) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        std::vector<std::pair<std::string, int>> existing;  // files already at the destination
        std::string letters;
        std::vector<int32_t> required;
        int32_t total;
        int32_t tempNeeded;
    };
    // Sizes are rounded up to 4096-byte units before an existing file is taken off. 4000 bytes
    // become 4096, and an old file of 3000 leaves 4096 - 3000 = 1096 required; an old file of 5000
    // would give -904, which is held at 0. The total ignores existing files and stays 4096 in both
    // cases. A split file also needs its rounded size as temporary space: 5000 bytes give 8192.
    const std::vector<Case> cases = {
        {"1 byte counts a unit", {line("A.DLL", "C:\\APP\\", 1)}, {}, "C", {4096}, 4096, 0},
        {"whole units stay", {line("A.DLL", "C:\\APP\\", 8192)}, {}, "C", {8192}, 8192, 0},
        {"an existing file counts its difference",
         {line("A.DLL", "C:\\APP\\", 4000)},
         {{"C:\\APP\\A.DLL", 3000}},
         "C",
         {1096},
         4096,
         0},
        {"an existing larger file adds nothing",
         {line("A.DLL", "C:\\APP\\", 4000)},
         {{"C:\\APP\\A.DLL", 5000}},
         "C",
         {0},
         4096,
         0},
        {"a split file of three parts counts once",
         {line("BIG.DAT", "C:\\APP\\", 5000, "x"), "2,x,BIG.DA2,BIG.DAT", "3,,BIG.DA3,BIG.DAT",
          line("A.DLL", "C:\\APP\\", 100)},
         {},
         "C",
         {8192 + 4096},
         8192 + 4096,
         8192},
        {"drives in order of first use, letters of either case",
         {line("A.DLL", "D:\\APP\\", 10), line("B.DLL", "C:\\APP\\", 5000),
          line("C.DLL", "d:\\other\\", 4097)},
         {},
         "DC",
         {4096 + 8192, 8192},
         4096 + 8192 + 8192,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto f = wizardtest::makeRun(machineIni("100000000", "100000000"));
        // The existing files are written into this folder. D:\APP is never made, so the tally must
        // also cope with destinations that do not exist yet.
        ASSERT_EQ(f->machine().createDirectory("C:\\APP"), 0u);
        for (const auto& [path, size] : c.existing)
            f->writeFile(path, std::string(size_t(size), 'x'));
        writeList(*f, c.lines);
        InitDiskSpace(*f->run);
        // With TMP and TEMP empty no temporary drive takes the first row, so the letters checked
        // below come from the file lines alone.
        EXPECT_TRUE(f->state().TempDir.empty());
        TallyRequiredSpace(*f->run, "Files");
        const auto& s = f->state();
        EXPECT_EQ(s.DriveLetters, c.letters);
        ASSERT_EQ(s.DriveTable.size(), c.required.size());
        // DriveLetters and DriveTable run in parallel: the letter at position i names the drive of
        // row i. In the last case "DC" means that row 0 is D:, with 4096 + 8192 bytes from its two
        // files.
        for (size_t i = 0; i < c.required.size(); ++i) {
            EXPECT_EQ(s.DriveTable[i].RequiredBytes, c.required[i]) << i;
            EXPECT_EQ(s.DriveTable[i].FreeBytes, 100000000);
            EXPECT_EQ(s.DriveTable[i].AllocUnitBytes, 4096);
        }
        EXPECT_EQ(s.BytesTotal, c.total);
        EXPECT_EQ(s.TempSpaceNeeded, c.tempNeeded);
        EXPECT_TRUE(f->boxes().empty());
        // Asking a drive leaves the current directory where it was.
        EXPECT_EQ(f->machine().currentDirectory(), "C:\\");
    }
}

// Follows the temporary directory through the pass. InitDiskSpace takes it from TMP or TEMP in
// upper case with a closing backslash, and by the time ConfirmDriveSpace returns, the drive's row
// includes the space for the split file.
TEST(DiskSpace, TemporaryDrive) {
    struct Case {
        const char* name;
        std::string environment;
        std::string tempAfterInit;
        std::string tempAfterCheck;
        int32_t requiredOnTemp;  // the requirement of the row of the temporary drive
    };
    // The list needs 8192 bytes on C: (5000 rounded up) and 4096 on D: (10 rounded up), plus 8192
    // of temporary space. With neither variable set, C: has 50000 - 8192 = 41808 to spare and D:
    // has 90000 - 4096 = 85904, so D: is picked. Both drives have room for the reserve, so no case
    // brings up the space dialog.
    const std::vector<Case> cases = {
        // TMP on D:, a ready drive: its row comes first and carries the reserve.
        {"TMP set", "TMP=d:\\temp\nTEMP=\n", "D:\\TEMP\\", "D:\\TEMP\\", 4096 + 8192},
        {"TEMP only", "TMP=\nTEMP=C:\\WINNT\\TEMP\n", "C:\\WINNT\\TEMP\\", "C:\\WINNT\\TEMP\\",
         8192 + 8192},
        // Neither: the drive with the most spare space becomes the temporary drive.
        {"neither", "TMP=\nTEMP=\n", "", "D:\\", 4096 + 8192},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto f = wizardtest::makeRun(machineIni("50000", "90000", c.environment));
        // The empty second field on part 2 closes the split file; without that part the list would
        // end inside BIG.DAT.
        writeList(*f, {line("BIG.DAT", "C:\\APP\\", 5000, "x"), "2,,BIG.DA2,BIG.DAT",
                       line("A.DLL", "D:\\APP\\", 10)});
        InitDiskSpace(*f->run);
        EXPECT_EQ(f->state().TempDir, c.tempAfterInit);
        TallyRequiredSpace(*f->run, "Files");
        EXPECT_TRUE(ConfirmDriveSpace(*f->run));
        const auto& s = f->state();
        EXPECT_EQ(s.TempDir, c.tempAfterCheck);
        // The position of the letter is the index into the table. If TempDir were empty, [0] would
        // give a null character, which is not among the letters, and the assertion below would
        // stop the test before the table is read.
        const size_t row = s.DriveLetters.find(s.TempDir[0]);
        ASSERT_NE(row, std::string::npos);
        EXPECT_EQ(s.DriveTable[row].RequiredBytes, c.requiredOnTemp);
        EXPECT_TRUE(f->boxes().empty());
    }
}

TEST(DiskSpace, TemporaryDriveNotReady) {
    // Cancel on the 447 box empties TempDir; the space check picks a drive.
    auto f = wizardtest::makeRun(
        "[Environment]\nTMP=A:\\TEMP\n[Drive C]\n[Drive A]\nType=removable\nReady=0\n", {"Cancel"});
    InitDiskSpace(*f->run);
    EXPECT_EQ(f->state().TempDir, "");
    // The unready drive gets no row, so nothing is tallied against it later.
    EXPECT_EQ(f->state().DriveLetters, "");
    const auto boxes = f->boxes();
    ASSERT_EQ(boxes.size(), 1u);
    // Searching backwards from position 0 can only match at the start, so this checks how the
    // recorded box begins. Records are tab-separated and escaped, which is why the path below is
    // expected with doubled backslashes.
    EXPECT_EQ(boxes[0].rfind("The drive specified by the 'TMP' or 'TEMP' environment variable is "
                             "not ready.\t53\t2\t",
                             0),
              0u)
        << boxes[0];
    EXPECT_NE(boxes[0].find("Cannot read drive A:\\\\TEMP\\\\"), std::string::npos);
}

// C: has 1600 bytes free but needs 8192, so the dialog must appear. Install Now makes
// ConfirmDriveSpace return true in spite of the shortage; Change Drive makes it return false and
// leaves SpaceDialogShown unset.
TEST(DiskSpace, ShortDrive) {
    struct Case {
        const char* name;
        bool install;
    };
    for (const Case c : {Case{"Change Drive", false}, Case{"Install Now", true}}) {
        SCOPED_TRACE(c.name);
        auto f = wizardtest::makeRun(machineIni("1600", "100000000"));
        writeList(*f, {line("A.DLL", "C:\\APP\\", 5000), line("B.DLL", "D:\\APP\\", 10)});
        InitDiskSpace(*f->run);
        TallyRequiredSpace(*f->run, "Files");
        int shown = 0;
        // Has to be set up before ConfirmDriveSpace, which does not return until the dialog has
        // been answered.
        wizardtest::whenModal<frmDskSpace>([&](frmDskSpace* d) {
            ++shown;
            (c.install ? d->cmdInstall : d->cmdChgDrv)->click();
        });
        EXPECT_EQ(ConfirmDriveSpace(*f->run), c.install);
        EXPECT_EQ(shown, 1);
        EXPECT_EQ(f->state().SpaceDialogShown, c.install);
        EXPECT_EQ(f->state().DialogResult, c.install ? 1 : 2);
        if (c.install) {
            // Once Install Now was chosen the dialog stays away for the run.
            EXPECT_EQ(f->state().TempDir, "D:\\");
            // No click is prepared for this pass: the check must return true by itself although C:
            // is still short.
            InitDiskSpace(*f->run);
            TallyRequiredSpace(*f->run, "Files");
            EXPECT_TRUE(ConfirmDriveSpace(*f->run));
        } else {
            // After Change Drive the next pass can show it again.
            InitDiskSpace(*f->run);
            TallyRequiredSpace(*f->run, "Files");
            wizardtest::whenModal<frmDskSpace>([&](frmDskSpace* d) {
                ++shown;
                d->cmdChgDrv->click();
            });
            EXPECT_FALSE(ConfirmDriveSpace(*f->run));
            EXPECT_EQ(shown, 2);
        }
        EXPECT_TRUE(f->boxes().empty());
    }
}

TEST(DiskSpace, DialogRows) {
    auto f = wizardtest::makeRun();
    auto& s = f->state();
    s.DriveLetters = "CD";
    // Each row holds free bytes, required bytes and unit size, in that order. C: lacks 5000 - 1600
    // = 3400 bytes, shown as 3 K; D: has more than it needs, so its shortage is shown as 0 K, not
    // as a negative number.
    s.DriveTable = {{1600, 5000, 4096}, {1400, 700, 512}};
    frmDskSpace d(*f->run, nullptr);
    d.show();
    ASSERT_EQ(d.lblDisk.size(), 3u);  // the template and two rows
    EXPECT_FALSE(d.lblDisk[0]->isVisible());
    const char* expected[2][4] = {{"C:", "5 K", "2 K", "3 K"}, {"D:", "1 K", "1 K", "0 K"}};
    for (size_t i = 1; i <= 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(d.lblDisk[i]->text().toStdString(), expected[i - 1][0]);
        EXPECT_EQ(d.lblReq[i]->text().toStdString(), expected[i - 1][1]);
        EXPECT_EQ(d.lblAvail[i]->text().toStdString(), expected[i - 1][2]);
        EXPECT_EQ(d.lblNeed[i]->text().toStdString(), expected[i - 1][3]);
        EXPECT_TRUE(d.lblReq[i]->isVisible());
        EXPECT_TRUE(d.lblReq[i]->alignment() & Qt::AlignRight);
        // Rows are 346 twips apart, which puts the second at 1654. One pixel of tolerance allows
        // for rounding from twips.
        EXPECT_NEAR(d.lblDisk[i]->y(), twips::toPixels(1308 + 346 * int(i - 1)), 1);
    }
    // The buttons lie one button height below the last row's box, in one line.
    EXPECT_EQ(d.spaceHeight, 2 * 346);
    const int buttonTop = twips::toPixels(1224 + 2 * 346 + 420);
    for (QPushButton* b : {d.cmdChgDrv, d.cmdInstall, d.cmdExit}) {
        EXPECT_NEAR(b->y(), buttonTop, 1);
        EXPECT_GT(b->y(), d.lblDisk[2]->geometry().bottom());
    }
    // The form ends two and a half button heights below the top of the buttons: 2336 + 1050 = 3386
    // twips.
    EXPECT_NEAR(d.height(), twips::toPixels(1224 + 2 * 346 + 420 + 2.5 * 420), 1);
    EXPECT_TRUE(d.cmdChgDrv->isDefault());
    d.unload();
}

TEST(DiskSpace, FormatKilobytes) {
    // Rounds to the nearest K of 1024 bytes: 1600 is 1.56 K and gives 2, 1400 is 1.37 K and gives
    // 1. Negative values show as 0 K, and the largest 32-bit value rounds up to 2097152.
    const std::pair<double, const char*> cases[] = {
        {1600, "2 K"}, {1400, "1 K"}, {0, "0 K"}, {-1, "0 K"}, {2147483647.0, "2097152 K"}};
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(FormatKilobytes(bytes).toStdString(), text) << bytes;
}

TEST(DiskSpace, UnreadableDriveGivesMinusOneAndAWarning) {
    auto f = wizardtest::makeRun("[Drive C]\n[Drive A]\nType=removable\nReady=0\n");
    ASSERT_EQ(f->machine().setCurrentDirectory("C:\\WINNT"), 0u);
    EXPECT_EQ(FreeBytesOnDrive(*f->run, "A:\\SETUP\\"), -1);
    EXPECT_EQ(GetAllocUnit(*f->run, "a:"), -1);
    // The current directory must be put back after a failed query as well.
    EXPECT_EQ(f->machine().currentDirectory(), "C:\\WINNT\\");
    const auto boxes = f->boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_NE(boxes[0].find("\\n\\nError determining disk space free for drive A:"),
              std::string::npos)
        << boxes[0];
    EXPECT_NE(boxes[1].find("\\n\\nError determining allocation unit for drive a:"),
              std::string::npos)
        << boxes[1];
    // A drive whose free space is unknown counts as short.
    f->state().DriveLetters = "A";
    // The unit is -1 here too, so there is nothing to round to and the size of 1 byte comes back
    // unchanged.
    f->state().DriveTable = {{-1, 0, -1}};
    EXPECT_EQ(RoundToAllocUnit(*f->run, 1, "A:\\X\\"), 1);
}

TEST(DiskSpace, MalformedLineEndsThePass) {
    auto f = wizardtest::makeRun(machineIni("100000000", "100000000"));
    writeList(*f, {"garbage"});
    InitDiskSpace(*f->run);
    // The fixture reports the end of the run as a Quit exception, so the line after the tally is
    // reached only if the bad line was let through.
    try {
        TallyRequiredSpace(*f->run, "Files");
        ADD_FAILURE() << "the pass went on";
    } catch (const installertest::Quit& q) {
        EXPECT_EQ(q.reason, 5);
    }
    ASSERT_FALSE(
        wizardtest::boxesWith(*f, "An error occurred while calculating required disk space.")
            .empty());
}

}  // namespace

// A list that ends inside a split file (its last part still says "more
// follows") is reported before anything is copied, instead of leaving the
// part pending for the next pass to trip over.
TEST(DiskSpace, AListEndingInsideASplitFileEndsThePass) {
    auto f = wizardtest::makeRun(machineIni("100000000", "100000000"));
    // Both parts carry text in the second field, so the list stops while a third part is still
    // expected.
    writeList(*f, {line("BIG.DAT", "C:\\APP\\", 9000, "more"), "2,more,BIG.2,BIG.DAT"});
    InitDiskSpace(*f->run);
    try {
        TallyRequiredSpace(*f->run, "Files");
        ADD_FAILURE() << "the pass went on";
    } catch (const installertest::Quit& q) {
        EXPECT_EQ(q.reason, 5);
    }
    const auto boxes = wizardtest::boxesWith(
        *f,
        "The file 'BIG.DAT' is split over several lines of the setup information file, but "
        "its last part is missing.");
    // The cause and the general message about the disk-space pass must come in one box, not in
    // two.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("An error occurred while calculating required disk space."),
              std::string::npos);
}
