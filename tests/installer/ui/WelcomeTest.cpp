// The welcome dialog: Exit with No and with Yes, the close box, the width
// rule and the centred buttons.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCloseEvent>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "installer/ui/Wizard.h"
#include "installer/ui/WizardForms.h"
#include "platform/ui/Twips.h"
#include "tests/installer/support/WizardSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace installer;
using installertest::readFile;
using installertest::readLines;

TEST(Welcome, ExitAnsweredNoKeepsTheDialogOpen) {
    // Exit and the close box both ask 411; No leaves the dialog where it was.
    for (const bool byCloseBox : {false, true}) {
        SCOPED_TRACE(byCloseBox ? "close box" : "Exit button");
        auto f = wizardtest::makeRun("", {"No"});
        frmWelcome form(*f->run, nullptr);
        form.show();
        if (byCloseBox)
            form.close();
        else
            QTest::mouseClick(form.cmdExit, Qt::LeftButton);
        EXPECT_TRUE(form.isVisible());
        const auto asked = wizardtest::boxesWith(*f, "Are you sure you want to Exit?");
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].rfind("Plinkwell Setup\t292\t7\t", 0), 0u) << asked[0];
        EXPECT_EQ(f->boxes().size(), 1u);
        form.unload();
    }
}

TEST(Welcome, OkReturnsToTheSequence) {
    auto f = wizardtest::makeRun();
    wizardtest::whenModal<frmWelcome>([](frmWelcome* w) { w->cmdOK->click(); });
    ShowWelcome(*f->run);
    EXPECT_TRUE(f->boxes().empty());
}

// Exit answered Yes inside the dialog's event loop ends the process: the
// final boxes, then the removal utility started with end code 3 and this
// process's id.
TEST(WelcomeDeathTest, ExitAnsweredYesEndsTheRun) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child re-runs this test from the start: it finds the folder the
    // parent made through the environment.
    std::string dir;
    if (const char* d = std::getenv("PW_WIZARD_DEATH_DIR")) {
        dir = d;
    } else {
        // A name of its own even beside tests of other process namespaces.
        std::string templ = (fs::temp_directory_path() / "pw-wizard-death-XXXXXX").string();
        ASSERT_NE(::mkdtemp(templ.data()), nullptr);
        dir = templ;
        std::ofstream(dir + "/answers") << "Yes\n";
        ::setenv("PW_WIZARD_DEATH_DIR", dir.c_str(), 1);
        // The machine with the temporary log and a stand-in removal utility.
        auto services = installer::InstallerServices::open(dir + "/machine");
        ASSERT_TRUE(services);
        ASSERT_EQ(services->machine().writeFile("C:\\SETUP.LOG", "log\n"), 0u);
        ASSERT_EQ(services->machine().writeFile("C:\\ST4UNST.EXE", "#!/bin/sh\nexit 0\n"), 0u);
        fs::permissions(services->machine().resolve("C:\\ST4UNST.EXE").path, fs::perms::owner_all,
                        fs::perm_options::add);
    }
    EXPECT_EXIT(
        {
            ::setenv("MSGBOX_TRANSCRIPT", (dir + "/transcript").c_str(), 1);
            ::setenv("MSGBOX_ANSWERS", (dir + "/answers").c_str(), 1);
            ::setenv("PLATFORM_TRACE", (dir + "/trace").c_str(), 1);
            std::ofstream(dir + "/pid") << ::getpid();
            auto services = installer::InstallerServices::open(dir + "/machine");
            SetupRun run(*services);
            installer::QtSetupUi dialogs(run);
            run.quitRoutine = installer::RunQuit;
            auto& s = run.state;
            s.LineBreak = "\n";
            s.ParagraphBreak = "\n\n";
            s.MessageTitle = "Setup Message";
            s.AppName = "Plinkwell";
            s.SetupTitle = "Plinkwell Setup";
            s.LogFile = "C:\\SETUP.LOG";
            s.RemovalExe = "C:\\ST4UNST.EXE";
            wizardtest::whenModal<frmWelcome>([](frmWelcome* w) { w->cmdExit->click(); });
            ShowWelcome(run);
            std::_Exit(9);  // not reached: Yes ends the process
        },
        ::testing::ExitedWithCode(0), "");

    const auto boxes = readLines(dir + "/transcript");
    ASSERT_EQ(boxes.size(), 3u) << readFile(dir + "/transcript");
    EXPECT_NE(boxes[0].find("Are you sure you want to Exit?"), std::string::npos);
    EXPECT_NE(boxes[1].find("Plinkwell Setup was interrupted before your new software was fully "
                            "installed.\\n\\nYou can run Plinkwell Setup in its entirety"),
              std::string::npos);
    EXPECT_NE(boxes[2].find("Setup will now start the application removal utility"),
              std::string::npos);
    const std::string pid = readFile(dir + "/pid");
    bool started = false;
    for (const auto& line : readLines(dir + "/trace")) {
        if (line.rfind("exec\t", 0) != 0)
            continue;
        started = true;
        EXPECT_NE(line.find("ST4UNST.EXE"), std::string::npos) << line;
        EXPECT_NE(line.find("-e 3 -f -w  " + pid), std::string::npos) << line;
    }
    EXPECT_TRUE(started) << readFile(dir + "/trace");
    fs::remove_all(dir);
}

TEST(Welcome, ButtonsCentredAndLongTitleWidensTheDialog) {
    namespace twips = platform::ui::twips;
    struct Case {
        std::string title;
        bool wider;
    };
    const std::vector<Case> cases = {
        {"Plinkwell Setup", false},
        {"Plinkwell, the tray CD player for every desk in the building and beyond, Setup", true},
        // The longest title a setup list can give: as wide as the screen, no wider.
        {std::string(254, 'W') + " Setup", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.substr(0, 40));
        auto f = wizardtest::makeRun();
        f->state().SetupTitle = c.title;
        frmWelcome form(*f->run, nullptr);
        const int width = form.width();
        if (c.wider)
            EXPECT_GT(width, twips::toPixels(6435) + 1);
        else
            EXPECT_NEAR(width, twips::toPixels(6435), 1);
        EXPECT_LE(width, twips::toPixels(twips::screenWidth()) + 1);
        // The pair is centred with half a button between them.
        const int left = form.cmdOK->x();
        const int right = width - (form.cmdExit->x() + form.cmdExit->width());
        EXPECT_NEAR(left, right, 2);
        EXPECT_NEAR(form.cmdExit->x() - (form.cmdOK->x() + form.cmdOK->width()),
                    form.cmdOK->width() / 2, 2);
        // The frame is centred too, and the texts do not overlap.
        EXPECT_NEAR(twips::toPixels(form.shpLeft) * 2 + twips::toPixels(form.shpWidth), width, 2);
        EXPECT_LE(form.lblWelcome->geometry().bottom(), form.lblRunning->y());
        EXPECT_EQ(form.lblWelcome->text().toStdString(),
                  "Welcome to the Plinkwell installation program.");
    }
}

}  // namespace
