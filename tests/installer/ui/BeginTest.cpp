// The begin dialog: IsOutsideSourceDir, the picture button under mouse and
// keys, its frame, and the layout with a forced directory.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QTest>

#include "installer/ui/Wizard.h"
#include "installer/ui/WizardForms.h"
#include "platform/ui/Twips.h"
#include "tests/installer/support/WizardSupport.h"

namespace {

using namespace installer;
namespace twips = platform::ui::twips;

// Each row sets a source and a destination, and checks both the answer and the box. The function
// itself puts up the box when the answer is no, so a caller has only to stop.
TEST(IsOutsideSourceDir, ComparesDriveAndFirstLevel) {
    struct Case {
        const char* source;
        const char* dest;
        bool outside;
    };
    const Case cases[] = {
        {"A:\\", "C:\\APPS\\", true},
        {"D:\\SETUP\\", "d:\\setup\\app\\", false},
        {"C:\\SETUP\\", "C:\\SETUPX\\", true},
        {"C:\\", "C:\\APPS\\", true},
        {"C:\\SETUP\\DISK1\\", "C:\\setup\\", false},
        {"C:\\APPS\\", "c:\\apps\\", false},
        {"C:\\APPS\\", "D:\\APPS\\", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " -> " + c.dest);
        // A new run for each row, so that the transcript holds this row's box alone.
        auto f = wizardtest::makeRun();
        f->state().SourceDir = c.source;
        f->state().DestDir = c.dest;
        EXPECT_EQ(IsOutsideSourceDir(*f->run), c.outside);
        const auto boxes = f->boxes();
        if (c.outside) {
            EXPECT_TRUE(boxes.empty());
        } else {
            ASSERT_EQ(boxes.size(), 1u);
            const std::string dest = std::string(c.dest);
            std::string escaped;
            for (char ch : dest)
                escaped += ch == '\\' ? std::string("\\\\") : std::string(1, ch);
            // The fields between the tabs are the title, the flags, the answer (1 is OK) and the
            // text, whose line breaks are written as a backslash and an n.
            EXPECT_EQ(boxes[0], "Plinkwell Setup\t48\t1\tThe specified directory:\\n" + escaped +
                                    "\\nis in the Setup source files directory.  Please type a "
                                    "different directory.");
        }
    }
}

// One input to the picture button.
struct Step {
    // The two repeat kinds differ from KeyDown and KeyUp only in the auto-repeat flag of the
    // event, which is how a held key is told from one pressed again.
    enum Kind { Press, Move, Release, KeyDown, KeyUp, KeyRepeatDown, KeyRepeatUp } kind;
    int x = 0, y = 0;  // mouse, in picture pixels
    int key = 0;
};

// The event goes straight to the picture and is handled before sendEvent returns, so the caller
// can check the state at once. No window system takes part: a move outside the picture reaches it
// only because it is sent there, as a mouse grab would do in a real drag.
void send(PictureButton* pic, const Step& s) {
    const QPointF local(s.x, s.y);
    const QPointF global = pic->mapToGlobal(local);
    switch (s.kind) {
        case Step::Press: {
            QMouseEvent e(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
            QApplication::sendEvent(pic, &e);
            break;
        }
        case Step::Move: {
            // A move is caused by no button, so the first button argument is empty; the second
            // says that the left one is still held, which makes it a drag.
            QMouseEvent e(QEvent::MouseMove, local, global, Qt::NoButton, Qt::LeftButton,
                          Qt::NoModifier);
            QApplication::sendEvent(pic, &e);
            break;
        }
        case Step::Release: {
            // On release the left button is the cause but is no longer among those held, the
            // reverse of a move.
            QMouseEvent e(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                          Qt::NoModifier);
            QApplication::sendEvent(pic, &e);
            break;
        }
        case Step::KeyDown:
        case Step::KeyRepeatDown: {
            QKeyEvent e(QEvent::KeyPress, s.key, Qt::NoModifier, s.key == Qt::Key_Space ? " " : "",
                        s.kind == Step::KeyRepeatDown);
            QApplication::sendEvent(pic, &e);
            break;
        }
        case Step::KeyUp:
        case Step::KeyRepeatUp: {
            QKeyEvent e(QEvent::KeyRelease, s.key, Qt::NoModifier,
                        s.key == Qt::Key_Space ? " " : "", s.kind == Step::KeyRepeatUp);
            QApplication::sendEvent(pic, &e);
            break;
        }
    }
}

// Pressing alone never installs. The release does, and only if the picture is still drawn pressed
// at that moment.
TEST(PictureButton, MouseAndKeySequences) {
    const Step press{Step::Press, 10, 10}, release{Step::Release, 10, 10};
    const Step outside{Step::Move, 60, 10}, inside{Step::Move, 9, 9};
    const Step releaseOutside{Step::Release, 60, 10};
    const Step spaceDown{Step::KeyDown, 0, 0, Qt::Key_Space},
        spaceUp{Step::KeyUp, 0, 0, Qt::Key_Space};
    const Step escape{Step::KeyDown, 0, 0, Qt::Key_Escape};
    const Step repeatDown{Step::KeyRepeatDown, 0, 0, Qt::Key_Space};
    const Step repeatUp{Step::KeyRepeatUp, 0, 0, Qt::Key_Space};
    struct Case {
        const char* name;
        std::vector<Step> steps;
        bool pressedAfterLast;  // drawn pressed after the last step
        bool installs;
    };
    // In "drag out, back in, release" the picture goes pressed, raised, pressed, and the release
    // at 10, 10 installs. In "space held" the repeated release must neither install nor raise the
    // picture; only the real spaceUp of the next row does. After Escape the picture is raised, so
    // the spaceUp that follows finds nothing to complete.
    const std::vector<Case> cases = {
        {"click", {press, release}, false, true},
        {"press only", {press}, true, false},
        {"drag out and release", {press, outside, releaseOutside}, false, false},
        {"drag out", {press, outside}, false, false},
        {"drag out and back in", {press, outside, inside}, true, false},
        {"drag out, back in, release", {press, outside, inside, release}, false, true},
        {"space", {spaceDown, spaceUp}, false, true},
        {"space held", {spaceDown, repeatUp, repeatDown}, true, false},
        {"space held, released", {spaceDown, repeatUp, repeatDown, spaceUp}, false, true},
        {"space then escape", {spaceDown, escape, spaceUp}, false, false},
        {"escape alone", {escape}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto f = wizardtest::makeRun();
        frmBegin form(*f->run, nullptr);
        form.show();
        for (const Step& s : c.steps)
            send(form.picInstall, s);
        EXPECT_EQ(frmBegin::IsButtonPressed(form.picInstall), c.pressedAfterLast);
        // Pressed, the picture sits one pixel right and down.
        const int offset = c.pressedAfterLast ? 1 : 0;
        // At rest the picture is at 2, 2 and pressed at 3, 3. Reading it after the last step also
        // shows that a drag out or Escape has moved it back.
        EXPECT_EQ(form.picInstall->left, 2 + offset);
        EXPECT_EQ(form.picInstall->top, 2 + offset);
        EXPECT_EQ(form.unloading(), c.installs);
        EXPECT_EQ(form.isVisible(), !c.installs);
        EXPECT_TRUE(f->boxes().empty());
        form.unload();
    }
}

TEST(PictureButton, EnterDoesNothingWhileThePictureHasTheFocus) {
    auto f = wizardtest::makeRun();
    frmBegin form(*f->run, nullptr);
    form.show();
    form.activateWindow();
    // A widget has the focus only in an active window, so the focus checks below would fail
    // without this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    // The order matters: Exit becomes the default first, and moving the focus to the picture must
    // take that away again. A default button left behind would be clicked by Enter.
    form.cmdExit->setFocus();  // a button with the focus becomes the default
    form.picInstall->setFocus();
    ASSERT_TRUE(form.picInstall->hasFocus());
    // Return is the key of the main keyboard and Enter that of the keypad; Qt reports them as
    // different keys.
    QTest::keyClick(form.picInstall, Qt::Key_Return);
    QTest::keyClick(form.picInstall, Qt::Key_Enter);
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(form.unloading());
    EXPECT_TRUE(f->boxes().empty());  // Exit would have asked 411
    for (QPushButton* b : form.findChildren<QPushButton*>())
        EXPECT_FALSE(b->isDefault()) << b->text().toStdString();
    form.unload();
}

TEST(PictureButton, InstallRefusedInsideTheSource) {
    auto f = wizardtest::makeRun();
    // Same drive and same first directory as the source C:\SETUP\, so the click reaches the check
    // of IsOutsideSourceDir and is refused.
    f->state().DestDir = "C:\\SETUP\\APP\\";
    frmBegin form(*f->run, nullptr);
    form.show();
    send(form.picInstall, {Step::Press, 5, 5});
    send(form.picInstall, {Step::Release, 5, 5});
    EXPECT_TRUE(form.isVisible());
    ASSERT_EQ(wizardtest::boxesWith(*f, "is in the Setup source files directory").size(), 1u);
    form.unload();
}

TEST(PictureButton, FrameRaisedPressedAndFocused) {
    auto f = wizardtest::makeRun();
    frmBegin form(*f->run, nullptr);
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    const QPalette pal = form.palette();
    // The names cross over: dark is the palette's Shadow, the darkest edge, and shadow is its
    // Dark.
    const QColor dark = pal.color(QPalette::Shadow), shadow = pal.color(QPalette::Dark),
                 light = pal.color(QPalette::Light), face = pal.color(QPalette::Window);
    auto* c = form.picInstallContainer;

    // Without focus: highlight left and top, shadow and dark shadow right and bottom.
    form.cmdExit->setFocus();
    ASSERT_FALSE(form.picInstall->hasFocus());
    EXPECT_EQ(c->pixel(1, 20).rgb(), light.rgb());
    EXPECT_EQ(c->pixel(20, 1).rgb(), light.rgb());
    EXPECT_EQ(c->pixel(34, 20).rgb(), shadow.rgb());
    EXPECT_EQ(c->pixel(35, 20).rgb(), dark.rgb());
    EXPECT_EQ(c->pixel(20, 35).rgb(), dark.rgb());
    EXPECT_EQ(c->pixel(-1, -1).rgb(), face.rgb());

    // With focus: the focus mark three pixels out, the frame one pixel further out.
    form.picInstall->setFocus();
    ASSERT_TRUE(form.picInstall->hasFocus());
    EXPECT_EQ(c->pixel(-1, -1).rgb(), dark.rgb());
    EXPECT_EQ(c->pixel(37, 20).rgb(), dark.rgb());
    EXPECT_EQ(c->pixel(0, 20).rgb(), light.rgb());
    EXPECT_EQ(c->pixel(35, 20).rgb(), shadow.rgb());
    EXPECT_EQ(c->pixel(36, 20).rgb(), dark.rgb());
    // The frame has moved out by one: highlight from 1 to 0, shadow from 34 to 35, dark shadow
    // from 35 to 36. Column 1, highlighted before, now shows the plain face.
    EXPECT_EQ(c->pixel(1, 20).rgb(), face.rgb());

    // Pressed: one shadow outline around the moved picture, inside the focus mark.
    send(form.picInstall, {Step::Press, 5, 5});
    EXPECT_EQ(c->pixel(0, 0).rgb(), dark.rgb());      // focus mark moved with the picture
    EXPECT_EQ(c->pixel(1, 20).rgb(), shadow.rgb());   // outline's left edge
    EXPECT_EQ(c->pixel(37, 20).rgb(), shadow.rgb());  // and its right edge
    // The focus mark's right side has gone from 37 to 38 with the picture, and the outline has
    // taken its place at 37.
    EXPECT_EQ(c->pixel(38, 20).rgb(), dark.rgb());
    // Letting go outside the picture ends the press without installing.
    send(form.picInstall, {Step::Release, 60, 60});
    form.unload();
}

TEST(Begin, ForcedDirectoryLayout) {
    for (const bool forced : {false, true}) {
        SCOPED_TRACE(forced ? "ForceUseDefDir" : "free choice");
        auto f = wizardtest::makeRun();
        f->state().ForceUseDefDir = forced;
        frmBegin form(*f->run, nullptr);
        form.show();
        EXPECT_EQ(form.lblInstallMsg->text().toStdString(),
                  forced ? "Click this button to install Plinkwell software to your computer."
                         : "Click this button to install Plinkwell software to the specified "
                           "destination directory.");
        EXPECT_EQ(form.fraDir->isVisible(), !forced);
        EXPECT_EQ(form.lblDestDir->text().toStdString(), "C:\\PLINK\\");
        // Without the directory frame Exit moves up by 3030 - 2280 = 750 twips, and the form below
        // loses the same 750, so the margin under the button stays as it was. One pixel is allowed
        // for rounding.
        EXPECT_NEAR(form.cmdExit->y(), twips::toPixels(forced ? 2280 : 3030), 1);
        EXPECT_NEAR(form.height(), twips::toPixels(forced ? 3540 - 750 : 3540), 1);
        // Nothing overlaps: the texts end above the frame (or Exit).
        const int limit = forced ? form.cmdExit->y() : form.fraDir->y();
        EXPECT_LE(form.lblInstallMsg->geometry().bottom(), limit);
        EXPECT_LE(form.lblBegin->geometry().bottom(), form.picInstallContainer->y());
        form.unload();
    }
}

}  // namespace
