// The destination dialog: OK's paths, Cancel and Escape, the lists over the
// machine's drives and folders, and an unready drive.
#include <gtest/gtest.h>

#include <QTest>
#include <vector>

#include "installer/ui/Wizard.h"
#include "installer/ui/WizardForms.h"
#include "tests/installer/support/WizardSupport.h"

namespace {

using namespace installer;

const char* kTwoDrives =
    "[Drive C]\n"
    "[Drive D]\n"
    "Type=removable\n"
    "Ready=0\n";

TEST(PathDialog, OkPaths) {
    struct Case {
        const char* name;
        const char* typed;  // nullptr: the text as the dialog opened
        std::vector<std::string> answers;
        int result;                         // DialogResult; 0: the dialog stays open
        const char* destAfter;              // DestDir afterwards
        std::vector<const char*> boxTexts;  // in order
    };
    const std::vector<Case> cases = {
        {"unchanged text", nullptr, {}, 1, "C:\\PLINK\\", {}},
        {"existing folder", "C:\\WINNT", {}, 1, "C:\\WINNT\\", {}},
        {"new folder, Yes",
         "c:\\apps\\plink",
         {"Yes"},
         1,
         "C:\\apps\\plink\\",
         {"The destination directory:\\n\\nC:\\\\apps\\\\plink\\\\\\n\\ndoes not exist.  Do you "
          "want the directory to be created?"}},
        {"new folder, No", "C:\\APPS", {"No"}, 0, "C:\\PLINK\\", {"does not exist."}},
        {"a file in the way",
         "C:\\PLINK.TXT",
         {},
         0,
         "C:\\PLINK\\",
         {"is invalid, incomplete, or write protected."}},
        {"no drive letter", "PLINK", {}, 0, "C:\\PLINK\\", {"The specified directory:"}},
        {"drive not ready",
         "D:\\APPS",
         {"Cancel"},
         0,
         "C:\\PLINK\\",
         {"Cannot read drive D:\\\\APPS", "is invalid, incomplete"}},
        {"inside the source",
         "C:\\SETUP\\APP",
         {"Yes"},
         0,
         "C:\\PLINK\\",
         {"does not exist.", "is in the Setup source files directory."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto f = wizardtest::makeRun(kTwoDrives, c.answers);
        f->writeFile("C:\\PLINK.TXT", "x");
        bool stayed = false;
        wizardtest::whenModal<frmPath>([&](frmPath* d) {
            if (c.typed)
                d->txtPath->setText(c.typed);
            d->cmdOK->click();
            stayed = d->isVisible();
            if (stayed) {
                EXPECT_TRUE(d->txtPath->hasFocus() || !d->isActiveWindow());
                EXPECT_EQ(f->state().BusyCount, 0);
                d->cmdCancel->click();
            }
        });
        AskDestinationPath(*f->run, "D");
        EXPECT_EQ(stayed, c.result == 0);
        EXPECT_EQ(f->state().DialogResult, c.result == 0 ? 2 : c.result);
        EXPECT_EQ(f->state().DestDir, c.destAfter);
        const auto boxes = f->boxes();
        ASSERT_EQ(boxes.size(), c.boxTexts.size()) << (boxes.empty() ? "" : boxes[0]);
        for (size_t i = 0; i < boxes.size(); ++i)
            EXPECT_NE(boxes[i].find(c.boxTexts[i]), std::string::npos) << boxes[i];
    }
}

TEST(PathDialog, LeavesTheSourceWhenTheOldDestinationWasInsideIt) {
    // The check looks at the path being accepted, not at the old one.
    auto f = wizardtest::makeRun("", {});
    f->state().DestDir = "C:\\SETUP\\APP\\";
    wizardtest::whenModal<frmPath>([](frmPath* d) {
        d->txtPath->setText("C:\\WINNT\\");
        d->cmdOK->click();
    });
    AskDestinationPath(*f->run, "D");
    EXPECT_EQ(f->state().DialogResult, 1);
    EXPECT_EQ(f->state().DestDir, "C:\\WINNT\\");
    EXPECT_TRUE(f->boxes().empty());
}

TEST(PathDialog, EscapeAndCloseCancel) {
    for (const bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "Escape" : "close box");
        auto f = wizardtest::makeRun();
        wizardtest::whenModal<frmPath>([escape](frmPath* d) {
            d->txtPath->setText("C:\\OTHER\\");
            if (escape)
                QTest::keyClick(d->txtPath, Qt::Key_Escape);
            else
                d->close();
        });
        AskDestinationPath(*f->run, "D");
        EXPECT_EQ(f->state().DialogResult, 2);
        EXPECT_EQ(f->state().DestDir, "C:\\PLINK\\");
        EXPECT_TRUE(f->boxes().empty());
    }
}

// The drive list shows the drives in letter order, whatever order
// machine.ini gives them, with the label of a fixed drive that has one; the
// drive chosen is the letter alone.
TEST(PathDialog, DriveListInLetterOrderWithLabels) {
    auto f = wizardtest::makeRun(
        "[Drive D]\nType=cdrom\nLabel=PLINKWELL\nReady=0\n"
        "[Drive C]\nLabel=SYST\xC3\x88ME\n"
        "[Drive A]\nType=removable\nReady=0\n"
        "[Drive E]\n");
    frmPath d(*f->run, nullptr);
    d.show();
    std::vector<std::string> shown;
    for (int i = 0; i < d.drvDrives->count(); ++i)
        shown.push_back(d.drvDrives->itemText(i).toStdString());
    EXPECT_EQ(shown, (std::vector<std::string>{"a:", "c: [SYST\xC3\x88ME]", "d:", "e:"}));
    EXPECT_EQ(d.drvDrives->drive().toStdString(), "c:");
    d.drvDrives->setDrive("E:\\");
    EXPECT_EQ(d.drvDrives->drive().toStdString(), "e:");
    EXPECT_EQ(d.dirDirs->path().toStdString(), "E:\\");
    d.unload();
}

TEST(PathDialog, ListsFollowEachOther) {
    auto f = wizardtest::makeRun(kTwoDrives, {"Cancel"});
    ASSERT_EQ(f->machine().createDirectory("C:\\Program Files"), 0u);
    ASSERT_EQ(f->machine().createDirectory("C:\\Program Files\\Tools"), 0u);
    f->state().DestDir = "C:\\Program Files\\Plinkwell\\";  // does not exist
    frmPath d(*f->run, nullptr);
    d.show();
    // The text box shows the requested directory, all of it selected; the
    // list shows the drive root.
    EXPECT_EQ(d.txtPath->text().toStdString(), "C:\\Program Files\\Plinkwell\\");
    EXPECT_EQ(d.txtPath->selectedText(), d.txtPath->text());
    EXPECT_EQ(d.dirDirs->path().toStdString(), "C:\\");
    EXPECT_EQ(d.drvDrives->drive().toStdString(), "c:");
    EXPECT_EQ(d.drvDrives->count(), 2);

    // Opening a folder: the text box and the machine's current directory follow.
    int row = -1;
    for (int i = 0; i < d.dirDirs->count(); ++i)
        if (d.dirDirs->rowPath(i) == "C:\\Program Files\\")
            row = i;
    ASSERT_GE(row, 0);
    emit d.dirDirs->itemActivated(d.dirDirs->item(row));
    EXPECT_EQ(d.dirDirs->path().toStdString(), "C:\\Program Files\\");
    EXPECT_EQ(d.txtPath->text().toStdString(), "C:\\Program Files\\");
    EXPECT_EQ(f->machine().currentDirectory(), "C:\\Program Files\\");
    // Its levels, then its folders.
    ASSERT_EQ(d.dirDirs->count(), 3);
    EXPECT_EQ(d.dirDirs->rowPath(0).toStdString(), "C:\\");
    EXPECT_EQ(d.dirDirs->rowPath(2).toStdString(), "C:\\Program Files\\Tools\\");
    EXPECT_EQ(d.dirDirs->currentRow(), 1);

    // The unready drive D: is refused and the list goes back to c:.
    d.drvDrives->setCurrentIndex(1);
    EXPECT_EQ(d.drvDrives->drive().toStdString(), "c:");
    EXPECT_EQ(d.LastGoodDrive.toStdString(), "c:");
    EXPECT_EQ(d.dirDirs->path().toStdString(), "C:\\Program Files\\");
    ASSERT_EQ(wizardtest::boxesWith(*f, "Cannot read drive d:").size(), 1u);
    EXPECT_FALSE(d.InDirChange);
    EXPECT_FALSE(d.InDriveChange);
    d.unload();
}

// The machine's names are Windows-1252: the dialog shows them as the
// characters they stand for, and what the user types or picks goes back to
// the machine in Windows-1252.
TEST(PathDialog, NamesOutsideAsciiAreShownAndTakenAsTheyStand) {
    auto f = wizardtest::makeRun("", {"Yes"});
    ASSERT_EQ(f->machine().createDirectory("C:\\Caf\xE9"), 0u);  // Café
    f->state().DestDir = "C:\\Caf\xE9\\";
    frmPath d(*f->run, nullptr);
    d.show();
    EXPECT_EQ(d.txtPath->text(), QString::fromUtf8("C:\\Caf\xC3\xA9\\"));
    int row = -1;
    for (int i = 0; i < d.dirDirs->count(); ++i)
        if (d.dirDirs->rowPath(i) == QString::fromUtf8("C:\\Caf\xC3\xA9\\"))
            row = i;
    ASSERT_GE(row, 0);
    emit d.dirDirs->itemActivated(d.dirDirs->item(row));
    EXPECT_EQ(f->machine().currentDirectory(), "C:\\Caf\xE9\\");
    d.unload();

    // A new folder typed in: made under its Windows-1252 name.
    wizardtest::whenModal<frmPath>([](frmPath* p) {
        p->txtPath->setText(QString::fromUtf8("C:\\Caf\xC3\xA9\\Cr\xC3\xA8me"));
        p->cmdOK->click();
    });
    AskDestinationPath(*f->run, "D");
    EXPECT_EQ(f->state().DialogResult, 1);
    EXPECT_EQ(f->state().DestDir, "C:\\Caf\xE9\\Cr\xE8me\\");
    const auto boxes = f->boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("C:\\\\Caf\xC3\xA9\\\\Cr\xC3\xA8me\\\\"), std::string::npos)
        << boxes[0];
}

TEST(PathDialog, BeginShowsTheChosenDirectory) {
    // Change Directory on the begin dialog: Cancel keeps the label, OK changes it.
    for (const bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        auto f = wizardtest::makeRun();
        frmBegin begin(*f->run, nullptr);
        begin.show();
        wizardtest::whenModal<frmPath>([ok](frmPath* d) {
            d->txtPath->setText("C:\\WINNT");
            (ok ? d->cmdOK : d->cmdCancel)->click();
        });
        begin.cmdChDir->click();
        EXPECT_EQ(begin.lblDestDir->text().toStdString(), ok ? "C:\\WINNT\\" : "C:\\PLINK\\");
        begin.unload();
    }
}

// The file lines' directories may not lie on a network path (every line
// under the destination would be an invalid line and end the run), so the
// dialog refuses one as the destination, typed or kept, as it refuses any
// other unusable path.
TEST(PathDialog, RefusesANetworkFolder) {
    for (const bool typed : {true, false}) {
        SCOPED_TRACE(typed ? "typed" : "the destination as it was");
        auto f = wizardtest::makeRun("[Drive C]\n[Share \\\\SERVER\\APPS]\n");
        ASSERT_EQ(f->machine().createDirectory("\\\\SERVER\\APPS\\PLINK"), 0u);
        if (!typed)
            f->state().DestDir = "\\\\SERVER\\APPS\\PLINK\\";
        bool stayed = false;
        wizardtest::whenModal<frmPath>([&](frmPath* d) {
            if (typed)
                d->txtPath->setText("\\\\SERVER\\APPS\\PLINK");
            d->cmdOK->click();
            stayed = d->isVisible();
            if (stayed)
                d->cmdCancel->click();
        });
        const std::string before = f->state().DestDir;
        AskDestinationPath(*f->run, "D");
        EXPECT_TRUE(stayed);
        EXPECT_EQ(f->state().DialogResult, 2);
        EXPECT_EQ(f->state().DestDir, before);
        const auto boxes = f->boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0],
                  "Invalid Directory Name\t48\t1\tThe specified directory:\\n\\n"
                  "\\\\\\\\SERVER\\\\APPS\\\\PLINK" +
                      std::string(typed ? "" : "\\\\") +
                      "\\n\\nis invalid, incomplete, or write protected.  Please type a full "
                      "path with drive letter; for example 'C:\\\\APPS'.");
    }
}

TEST(PathDialog, NetworkShareLevels) {
    auto f = wizardtest::makeRun("[Drive C]\n[Share \\\\SERVER\\APPS]\n");
    ASSERT_EQ(f->machine().createDirectory("\\\\SERVER\\APPS\\PLINK"), 0u);
    f->state().DestDir = "\\\\SERVER\\APPS\\PLINK\\";
    frmPath d(*f->run, nullptr);
    ASSERT_EQ(d.dirDirs->count(), 2);
    EXPECT_EQ(d.dirDirs->rowPath(0).toStdString(), "\\\\SERVER\\APPS\\");
    EXPECT_EQ(d.dirDirs->rowPath(1).toStdString(), "\\\\SERVER\\APPS\\PLINK\\");
    EXPECT_EQ(d.txtPath->text().toStdString(), "\\\\SERVER\\APPS\\PLINK\\");
    d.unload();
}

}  // namespace
