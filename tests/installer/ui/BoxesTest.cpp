// Message boxes and their log notes, the busy pointer, dialog placement and
// the status window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include "installer/log/Log.h"
#include "installer/ui/Boxes.h"
#include "installer/ui/StatusWindow.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Twips.h"
#include "tests/installer/support/CoreSupport.h"
#include "tests/support/QtAppEnvironment.h"

using namespace installer;
using coretest::boxesOf;
using coretest::logCalls;
using installertest::RunFixture;
namespace pui = platform::ui;

namespace {

// Registered while statics are initialised, as it has to be before the tests start. googletest
// owns the environment and deletes it; the pointer only gives the call a place to stand.
const auto* const qtApp = ::testing::AddGlobalTestEnvironment(new testsupport::QtAppEnvironment);

const char* const kLog = "C:\\WINNT\\TEMP\\SETUP.LOG";

TEST(SetupMessageBox, LogsTheTextAndTheAnswerByKind) {
    struct Case {
        uint32_t flags;
        std::string answer;
        int16_t result;
        const char* name;
    };
    // With an empty answer the box falls back on one of its own buttons: Retry (4) for 306, No (7)
    // for 292. The log must then name that button, which is why name is kept apart from answer.
    const Case cases[] = {
        {48, "OK", 1, "OK"},        {33, "Cancel", 2, "Cancel"}, {306, "Abort", 3, "Abort"},
        {306, "Retry", 4, "Retry"}, {306, "", 4, "Retry"},       {306, "Ignore", 5, "Ignore"},
        {292, "Yes", 6, "Yes"},     {292, "", 7, "No"},          {53, "Cancel", 2, "Cancel"},
    };
    for (const Case& c : cases) {
        for (int kind : {1, 2}) {
            RunFixture f("", {c.answer});
            f.state().SetupTitle = "Plinkwell Setup";
            EnableSetupLog(*f.run, kLog);
            EXPECT_EQ(SetupMessageBox(*f.run, "Line one\nline two", c.flags, "Title", kind),
                      c.result);
            const std::string note =
                std::string("Line one\nline two\n(User Responded with '") + c.name + "')";
            // Kind 2 is logged as a warning and kind 1 as an error; the note is the same for both.
            const std::string expected =
                kind == 2 ? "LogWarning|WARNING:|DURING THIS ACTION:|" + note + "|0"
                          : "LogError|ERROR:|DURING THIS ACTION:|" + note + "|0";
            EXPECT_EQ(logCalls(f).back(), expected) << c.flags << " " << c.answer;
            auto boxes = boxesOf(f);
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].title, "Title");
            EXPECT_EQ(boxes[0].flags, c.flags);
            EXPECT_EQ(boxes[0].text, "Line one\nline two");
        }
    }
}

TEST(SetupMessageBox, AWarningBoxIsLoggedAsAWarningAndShowMessageBoxNotAtAll) {
    // The answers are used up in order: Yes for the first box, OK for the second.
    RunFixture f("", {"Yes", "OK"});
    EnableSetupLog(*f.run, kLog);
    EXPECT_EQ(SetupWarningBox(*f.run, "Sure?", 292, ""), 6);
    EXPECT_EQ(ShowMessageBox(*f.run, "Done", 0, "T"), 1);
    auto calls = logCalls(f);
    ASSERT_GE(calls.size(), 2u);
    // The note of the first box is still the last log call although another box came after it, so
    // ShowMessageBox added nothing.
    EXPECT_EQ(calls.back(),
              "LogWarning|WARNING:|DURING THIS ACTION:|Sure?\n(User Responded with 'Yes')|0");
    for (const auto& call : calls)
        EXPECT_EQ(call.find("Done"), std::string::npos) << call;
    auto boxes = boxesOf(f);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].title, "");  // an empty title stays empty
}

// A box shown for real: Escape on OK/Cancel answers Cancel, and the arrow
// shows over the box while the busy pointer is up.
TEST(SetupMessageBox, EscapeOnOkCancelIsLoggedAsCancel) {
    installertest::RunFixture scratch;  // only for a temporary folder
    const auto root = scratch.dir / "real";
    const auto transcript = scratch.dir / "real-transcript";
    ::setenv("MSGBOX_TRANSCRIPT", transcript.c_str(), 1);
    ::unsetenv("MSGBOX_ANSWERS");
    ::setenv("PLATFORM_TRACE", (scratch.dir / "real-trace").c_str(), 1);
    // The variables are needed only while the services open: the box's log line below still
    // reaches real-trace after they are unset. With no answers set the box really opens and waits
    // for a key.
    auto services = installer::InstallerServices::open(root);
    ::unsetenv("MSGBOX_TRANSCRIPT");
    ::unsetenv("PLATFORM_TRACE");
    ASSERT_TRUE(services);
    SetupRun run(*services);
    installer::QtSetupUi dialogs(run);
    run.quitRoutine = installer::RunQuit;
    run.state.LineBreak = "\n";
    EnableSetupLog(run, kLog);

    SetBusyPointer(run, 11);
    // Both start with values that the checks below refuse, so the test cannot pass without having
    // seen the box.
    int16_t pointerDuringBox = -1;
    bool overriddenDuringBox = true;
    // SetupMessageBox blocks until the box closes, so the key has to come from a timer inside the
    // box's event loop. If no box is up yet, it tries again after 20 ms. The function refers to
    // itself and to locals, which live on because the call returns only after the Escape.
    std::function<void()> pressEscape = [&] {
        QWidget* box = QApplication::activeModalWidget();
        if (!box) {
            QTimer::singleShot(20, pressEscape);
            return;
        }
        // Read before the key is sent, since Escape closes the box and brings the busy pointer
        // back.
        pointerDuringBox = pui::screenPointer();
        overriddenDuringBox = pui::screenPointerOverridden();
        QTest::keyClick(box, Qt::Key_Escape);
    };
    QTimer::singleShot(20, pressEscape);
    EXPECT_EQ(SetupMessageBox(run, "Go on?", 49, "Title"), 2);
    EXPECT_EQ(pointerDuringBox, 0);
    EXPECT_FALSE(overriddenDuringBox);
    EXPECT_EQ(pui::screenPointer(), 11);  // the busy pointer again afterwards
    EXPECT_TRUE(pui::screenPointerOverridden());
    SetBusyPointer(run, 0);
    EXPECT_FALSE(pui::screenPointerOverridden());

    const auto lines = installertest::readLines(scratch.dir / "real-trace");
    ASSERT_FALSE(lines.empty());
    auto last = platform::splitFields(lines.back());
    ASSERT_GE(last.size(), 5u);
    // No kind was given in the call, and the note is logged as an error.
    EXPECT_EQ(last[1], "LogError");
    EXPECT_EQ(last[4], "Go on?\n(User Responded with 'Cancel')");
}

TEST(SetBusyPointer, CountsNestedRequests) {
    RunFixture f;
    struct Step {
        int16_t pointer;
        int16_t count;
        int16_t shown;
    };
    // The steps share one run, so each starts from the count left by the one before. Two requests
    // for 11 make the count 2; one end leaves 1 and the pointer stays. Pointer 3 then replaces 11
    // with the count still 1, so a single end brings back the normal pointer.
    const Step steps[] = {
        {0, 0, 0},                             // nothing to end: stays at 0, normal
        {11, 1, 11}, {11, 2, 11}, {0, 1, 11},  // still busy after one end
        {3, 1, 3},                             // another pointer: set, the count untouched
        {0, 0, 0},   {0, 0, 0},   {11, 1, 11}, {0, 0, 0},
    };
    for (const Step& s : steps) {
        SetBusyPointer(*f.run, s.pointer);
        EXPECT_EQ(f.state().BusyCount, s.count) << s.pointer;
        EXPECT_EQ(pui::screenPointer(), s.shown) << s.pointer;
        EXPECT_EQ(pui::screenPointerOverridden(), s.shown != 0);
    }
}

TEST(PlaceDialog, CentresAcrossAndInTheUpperPartOfTheScreen) {
    RunFixture f;
    QWidget w;
    w.resize(300, 100);
    PlaceDialog(*f.run, &w);
    const QSize screen = pui::screenSize();
    const QRect frame = w.frameGeometry();
    // QRect::center() rounds down to a whole pixel: a frame 300 wide at 0 gives 149, and the half
    // added brings it nearer to the true middle of 150.
    EXPECT_NEAR(frame.center().x() + 0.5, screen.width() / 2.0, 1.5);
    // The middle of the dialog lies at 42.5 % of the screen's height: 255 on a screen 600 high.
    EXPECT_NEAR(frame.center().y() + 0.5, screen.height() * 0.85 / 2.0, 1.5);
    EXPECT_EQ(f.state().BusyCount, 0);
}

TEST(DrawGroove, OnANullWindowDoesNothing) {
    DrawGroove(nullptr, 0, 0, 100);
}

TEST(ShowStatusMessage, ShowsTheTextCentredAndCloses) {
    RunFixture f;
    for (const std::string& text :
         {std::string("Setup is checking for necessary disk space..."),
          std::string("A long text that wraps over several lines of the status window: ") +
              std::string(400, 'x')}) {
        ShowStatusMessage(*f.run, text);
        // The second text is shown without closing the first, so the window is looked up again
        // each time instead of keeping the pointer.
        auto* window = qobject_cast<frmMessage*>(f.ui->frmMessage);
        ASSERT_TRUE(window);
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(window->lblMsg->text().toStdString(), text);
        // The size does not depend on the text; the 400 letters without a space must not stretch
        // the window.
        EXPECT_EQ(window->size(), QSize(pui::twips::toPixels(5340), pui::twips::toPixels(900)));
        // Centred vertically: equal room (or overflow) above and below.
        const QRect label = window->lblMsg->geometry();
        // bottom() is the last row inside the label, hence the 1. In a window 60 high, a label 40
        // high at 10 ends at 49 and leaves 60 - 49 - 1 = 10 below. A label taller than the window
        // gives two equal negative numbers.
        EXPECT_LE(std::abs(label.top() - (window->height() - label.bottom() - 1)), 1);
        const QRect icon = window->imgMsg->geometry();
        EXPECT_LE(std::abs(icon.top() - (window->height() - icon.bottom() - 1)), 1);
    }
    EXPECT_EQ(f.state().BusyCount, 0);
    CloseStatusMessage(*f.run);
    // Closing must also clear the pointer, as the second close relies on it to see that nothing is
    // shown.
    EXPECT_EQ(f.ui->frmMessage, nullptr);
    CloseStatusMessage(*f.run);  // nothing shown: nothing to do
}

}  // namespace
