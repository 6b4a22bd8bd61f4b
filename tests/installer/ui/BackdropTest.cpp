// The backdrop: the gradient's bands, the caption with its shadow, and the
// window over the whole screen.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>

#include "installer/ui/Backdrop.h"
#include "tests/installer/support/WizardSupport.h"

namespace {

using namespace installer;

TEST(Backdrop, GradientInOverlappingBands) {
    QImage image(200, 100, QImage::Format_RGB32);
    image.fill(Qt::red);
    PaintBackdrop(image, QString());
    auto blueAt = [&](int x, int y) {
        const QRgb c = image.pixel(x, y);
        EXPECT_EQ(qRed(c), 0);
        EXPECT_EQ(qGreen(c), 0);
        return qBlue(c);
    };
    // Row 0 belongs to the first band only; rows 1 and 2 to the second
    // (255 - 510 / 100); the last row is black. Every column alike, no gaps.
    for (int x : {0, 100, 199}) {
        EXPECT_EQ(blueAt(x, 0), 255);
        EXPECT_EQ(blueAt(x, 1), 250);
        EXPECT_EQ(blueAt(x, 2), 250);
        EXPECT_EQ(blueAt(x, 3), 245);
        EXPECT_NEAR(blueAt(x, 50), 128, 1);
        EXPECT_EQ(blueAt(x, 99), 0);
    }
    int previous = 256;
    for (int y = 0; y < 100; ++y) {
        const int b = blueAt(57, y);
        EXPECT_LE(b, previous) << y;
        previous = b;
    }
}

TEST(Backdrop, CaptionWhiteWithABlackShadow) {
    QImage image(600, 120, QImage::Format_RGB32);
    image.setDotsPerMeterX(3780);
    image.setDotsPerMeterY(3780);
    PaintBackdrop(image, "Plinkwell Setup");
    int white = 0, shadowed = 0, black = 0;
    for (int y = 0; y + 4 < image.height(); ++y)
        for (int x = 0; x + 4 < image.width(); ++x) {
            if (image.pixel(x, y) == qRgb(255, 255, 255)) {
                ++white;
                // Four pixels to the lower right lies the shadow, unless the
                // white text covers it there too.
                const QRgb s = image.pixel(x + 4, y + 4);
                shadowed += s == qRgb(0, 0, 0) || s == qRgb(255, 255, 255);
            }
            black += image.pixel(x, y) == qRgb(0, 0, 0);
        }
    EXPECT_GT(white, 200);
    EXPECT_GT(black, 50);
    EXPECT_GT(shadowed, white * 6 / 10);
    // The caption starts at (4, 4): nothing white above or left of it.
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < 4; ++y)
            ASSERT_NE(image.pixel(x, y), qRgb(255, 255, 255));
    // A 24-point caption: about 32 pixels high at 96 dpi, on one line.
    int lowest = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) == qRgb(255, 255, 255))
                lowest = y;
    EXPECT_GT(lowest, 20);
    EXPECT_LT(lowest, 60);
}

TEST(Backdrop, ShownOverTheWholeScreen) {
    auto f = wizardtest::makeRun();
    frmSetup1 backdrop(*f->run);
    ASSERT_EQ(f->ui->frmSetup1, &backdrop);
    ShowBackdrop(*f->run);
    EXPECT_TRUE(backdrop.isVisible());
    EXPECT_EQ(backdrop.windowTitle().toStdString(), "Plinkwell Setup");
    EXPECT_EQ(backdrop.geometry(), QGuiApplication::primaryScreen()->geometry());
    EXPECT_EQ(backdrop.canvas().size(), backdrop.size());
    EXPECT_EQ(backdrop.canvas().pixel(backdrop.width() / 2, 0), qRgb(0, 0, 255));
    EXPECT_TRUE(backdrop.windowFlags() & Qt::FramelessWindowHint);
    backdrop.hide();
}

}  // namespace
