// The backdrop on a real X server (run by backdrop_xcb_test.sh under Xvfb):
// what the screen shows is what canvas() paints, drawn by the server from the
// window's background pixmap, with the dialogs on top and painted as before.
#include <gtest/gtest.h>

#include <QBackingStore>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include "installer/ui/Backdrop.h"
#include "installer/ui/WizardForms.h"
#include "tests/installer/support/WizardSupport.h"

namespace {

using namespace installer;

// The screen's pixels in rect, read back from the X server.
QImage screenAt(const QRect& rect) {
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, rect.x(), rect.y(), rect.width(), rect.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// The pixels of a that differ from b (both of one size), outside skip.
int differing(const QImage& a, const QImage& b, const QRect& skip = QRect()) {
    if (a.size() != b.size())
        return -1;
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            n += !skip.contains(x, y) && a.pixel(x, y) != b.pixel(x, y);
    return n;
}

class BackdropOnX : public ::testing::Test {
  protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X server (QT_QPA_PLATFORM=xcb)";
    }
};

TEST_F(BackdropOnX, TheScreenShowsTheCanvasWithNoBufferInTheProgram) {
    auto f = wizardtest::makeRun();
    frmSetup1 backdrop(*f->run);
    ShowBackdrop(*f->run);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&backdrop));
    EXPECT_TRUE(backdrop.drawnByServer());
    // Qt never painted it, so its backing store never got a buffer.
    ASSERT_NE(backdrop.backingStore(), nullptr);
    EXPECT_TRUE(backdrop.backingStore()->size().isEmpty())
        << backdrop.backingStore()->size().width();

    const QRect all = QGuiApplication::primaryScreen()->geometry();
    ASSERT_EQ(backdrop.geometry(), all);
    const QImage canvas = backdrop.canvas();
    EXPECT_EQ(differing(screenAt(all), canvas), 0);
    // The caption is on the screen: white pixels in its rows.
    const QImage caption = screenAt(QRect(0, 0, 400, 40));
    int white = 0;
    for (int y = 0; y < caption.height(); ++y)
        for (int x = 0; x < caption.width(); ++x)
            white += caption.pixel(x, y) == qRgb(255, 255, 255);
    EXPECT_GT(white, 200);

    // Shown again with another caption: the screen follows.
    backdrop.hide();
    f->state().SetupTitle = "Another Program Setup";
    ShowBackdrop(*f->run);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&backdrop));
    EXPECT_EQ(backdrop.windowTitle().toStdString(), "Another Program Setup");
    EXPECT_NE(differing(backdrop.canvas(), canvas), 0);
    EXPECT_EQ(differing(screenAt(all), backdrop.canvas()), 0);
    backdrop.hide();
}

TEST_F(BackdropOnX, AResizeRedrawsIt) {
    auto f = wizardtest::makeRun();
    frmSetup1 backdrop(*f->run);
    ShowBackdrop(*f->run);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&backdrop));
    const QRect all = QGuiApplication::primaryScreen()->geometry();
    // Half as high and then the whole screen again: the gradient spans the
    // new height each time (the middle row goes from half blue to black and
    // back).
    for (const QRect& r : {QRect(0, 0, all.width(), all.height() / 2), all}) {
        backdrop.setGeometry(r);
        ASSERT_TRUE(QTest::qWaitFor([&] { return backdrop.geometry() == r; }, 5000));
        ASSERT_EQ(backdrop.canvas().size(), r.size());
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return differing(screenAt(r), backdrop.canvas()) == 0; }, 5000))
            << r.height();
    }
    backdrop.hide();
}

TEST_F(BackdropOnX, DialogsStandOnItAndPaint) {
    auto f = wizardtest::makeRun();
    frmSetup1 backdrop(*f->run);
    ShowBackdrop(*f->run);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&backdrop));
    frmWelcome welcome(*f->run, &backdrop);
    // A dialog of the backdrop's keeps Qt's painting.
    EXPECT_TRUE(welcome.updatesEnabled());
    welcome.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&welcome));
    const QRect all = QGuiApplication::primaryScreen()->geometry();
    const QRect at = welcome.geometry();
    // Around the dialog the backdrop; where it stands, the dialog as Qt paints it.
    const QImage painted = welcome.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QImage screen;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            screen = screenAt(all);
            return differing(screen.copy(at), painted) == 0;
        },
        5000));
    EXPECT_EQ(differing(screen, backdrop.canvas(), at), 0);
    welcome.unload();
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return differing(screenAt(all), backdrop.canvas()) == 0; }, 5000));
    backdrop.hide();
}

}  // namespace
