// The backdrop on a real X server (run by backdrop_xcb_test.sh under Xvfb, at
// 24 and at 16 bits a pixel): what the screen shows is what canvas() paints,
// drawn by the server from the window's background pixmap where the display
// takes 32-bit pixels and by Qt elsewhere, with the dialogs on top and
// painted as before.
#include <gtest/gtest.h>

#include <QBackingStore>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTest>

#include "installer/ui/Backdrop.h"
#include "installer/ui/WizardForms.h"
#include "tests/installer/support/WizardSupport.h"

namespace {

using namespace installer;

bool fullColour() {
    return QGuiApplication::primaryScreen()->depth() >= 24;
}

// The screen's pixels in rect, read back from the X server.
QImage screenAt(const QRect& rect) {
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, rect.x(), rect.y(), rect.width(), rect.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// image as the screen shows it (16-bit pixels lose the low bits).
QImage asShown(const QImage& image) {
    const QImage rgb32 = image.convertToFormat(QImage::Format_RGB32);
    if (fullColour())
        return rgb32;
    return rgb32.convertToFormat(QImage::Format_RGB16).convertToFormat(QImage::Format_RGB32);
}

// The pixels of the screen's a that differ from image as shown (both of one
// size), outside skip.
int differing(const QImage& a, const QImage& image, const QRect& skip = QRect()) {
    const QImage b = asShown(image);
    if (a.size() != b.size())
        return -1;
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            n += !skip.contains(x, y) && a.pixel(x, y) != b.pixel(x, y);
    return n;
}

// Whether the screen comes to show image at rect within a bound (Qt paints
// after the window is exposed; the server at once).
bool comesToShow(const QRect& rect, const QImage& image) {
    return QTest::qWaitFor([&] { return differing(screenAt(rect), image) == 0; }, 5000);
}

class BackdropOnX : public ::testing::Test {
  protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X server (QT_QPA_PLATFORM=xcb)";
    }
};

TEST_F(BackdropOnX, TheScreenShowsTheCanvas) {
    auto f = wizardtest::makeRun();
    frmSetup1 backdrop(*f->run);
    ShowBackdrop(*f->run);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&backdrop));
    // The server draws it on a display of 32-bit pixels, and then Qt never
    // paints it, so its backing store never gets a buffer; at 16 bits Qt
    // paints it as before.
    EXPECT_EQ(backdrop.drawnByServer(), fullColour());
    EXPECT_EQ(backdrop.updatesEnabled(), !fullColour());
    ASSERT_NE(backdrop.backingStore(), nullptr);
    if (backdrop.drawnByServer()) {
        EXPECT_TRUE(backdrop.backingStore()->size().isEmpty());
    }

    const QRect all = QGuiApplication::primaryScreen()->geometry();
    ASSERT_EQ(backdrop.geometry(), all);
    const QImage canvas = backdrop.canvas();
    EXPECT_TRUE(comesToShow(all, canvas));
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
    EXPECT_NE(differing(asShown(backdrop.canvas()), canvas), 0);
    EXPECT_TRUE(comesToShow(all, backdrop.canvas()));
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
        EXPECT_TRUE(comesToShow(r, backdrop.canvas())) << r.height();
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
    EXPECT_TRUE(comesToShow(at, welcome.grab().toImage()));
    EXPECT_EQ(differing(screenAt(all), backdrop.canvas(), at), 0);
    welcome.unload();
    EXPECT_TRUE(comesToShow(all, backdrop.canvas()));
    backdrop.hide();
}

TEST_F(BackdropOnX, APixmapTheServerCannotHoldGivesTheBandsAlone) {
    // A window of 30000 by 30000 pixels: a pixmap of its size (3.6 GB) is
    // more than the test's X server may allocate, and so is Qt's buffer of
    // it. The server repeats the bands across it from a pixmap one pixel
    // wide instead of showing what was there before.
    if (!fullColour())
        GTEST_SKIP() << "Qt paints the backdrop at this depth";
    auto f = wizardtest::makeRun();
    frmSetup1 backdrop(*f->run);
    ShowBackdrop(*f->run);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&backdrop));
    const QRect huge(0, 0, 30000, 30000);
    backdrop.setGeometry(huge);
    ASSERT_TRUE(QTest::qWaitFor([&] { return backdrop.geometry() == huge; }, 5000));
    EXPECT_TRUE(backdrop.drawnByServer());
    const QRect all = QGuiApplication::primaryScreen()->geometry();
    QImage bands(all.size(), QImage::Format_RGB32);
    {
        QPainter p(&bands);
        PaintBackdrop(p, huge.width(), huge.height(), nullptr);
    }
    EXPECT_TRUE(comesToShow(all, bands));
    // Back to the screen's size: the whole pixmap and the caption again.
    backdrop.setGeometry(all);
    ASSERT_TRUE(QTest::qWaitFor([&] { return backdrop.geometry() == all; }, 5000));
    EXPECT_TRUE(comesToShow(all, backdrop.canvas()));
    backdrop.hide();
}

}  // namespace
