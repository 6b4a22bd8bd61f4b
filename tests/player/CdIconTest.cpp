// The compact-disc icon drawn in code.
#include <gtest/gtest.h>

#include <QPainter>
#include <QSvgRenderer>
#include <cmath>
#include <cstdlib>
#include <set>

#include "TestApp.h"
#include "player/CdIcon.h"

TEST(CdIcon, SixteenPixelsSquareInSixteenColoursWithAHole) {
    testApp();
    const QImage img = player::cdIconImage();
    ASSERT_EQ(img.size(), QSize(16, 16));
    std::set<QRgb> colours;
    int opaque = 0;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const QRgb p = img.pixel(x, y);
            if (qAlpha(p) == 0)
                continue;
            EXPECT_EQ(qAlpha(p), 255);
            colours.insert(p);
            ++opaque;
        }
    }
    EXPECT_LE(colours.size(), 16u);
    EXPECT_GE(colours.size(), 4u);  // rim, face, ring and colour bands
    EXPECT_GT(opaque, 150);         // a disc fills most of the square
    for (QPoint clear :
         {QPoint(0, 0), QPoint(15, 0), QPoint(0, 15), QPoint(15, 15), QPoint(7, 7), QPoint(8, 8)}) {
        EXPECT_EQ(qAlpha(img.pixel(clear)), 0) << clear.x() << "," << clear.y();
    }
    EXPECT_FALSE(player::cdIcon().isNull());
}

namespace {

// Mean difference per channel (alpha included) of two images of one size.
double meanDifference(const QImage& a, const QImage& b) {
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    double sum = 0;
    for (int j = 0; j < x.height(); ++j) {
        for (int i = 0; i < x.width(); ++i) {
            const QRgb p = x.pixel(i, j), q = y.pixel(i, j);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                   std::abs(qBlue(p) - qBlue(q)) + std::abs(qAlpha(p) - qAlpha(q));
        }
    }
    return sum / (4.0 * x.width() * x.height());
}

}  // namespace

TEST(CdIcon, TheSameDesignAtEverySize) {
    testApp();
    const QImage base = player::cdIconImage(16);
    for (int side : {17, 20, 22, 24, 32, 48, 64, 96, 128, 256}) {
        const QImage img = player::cdIconImage(side);
        ASSERT_EQ(img.size(), QSize(side, side));
        // Corners and the hole are clear, the rim and a fan are where the
        // small icon has them.
        const double u = side / 16.0;
        auto at = [&](double x, double y) { return img.pixel(int(x * u), int(y * u)); };
        for (QPointF p : {QPointF(0.2, 0.2), QPointF(15.8, 0.2), QPointF(0.2, 15.8),
                          QPointF(15.8, 15.8), QPointF(8, 8)})
            EXPECT_EQ(qAlpha(at(p.x(), p.y())), 0) << side << " at " << p.x() << "," << p.y();
        if (side >= 32) {
            EXPECT_EQ(at(8, 0.6), base.pixel(8, 0)) << side << ": rim";
            EXPECT_EQ(at(5.5, 3.5), base.pixel(5, 3)) << side << ": fan";
        }
        // Smooth edges: some pixels only partly covered.
        int partial = 0;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                partial += qAlpha(img.pixel(x, y)) > 0 && qAlpha(img.pixel(x, y)) < 255;
        EXPECT_GT(partial, side) << side;
        // Scaled down to 16 pixels it is still the small icon.
        EXPECT_LT(meanDifference(
                      img.scaled(16, 16, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), base),
                  40)
            << side;
    }
    EXPECT_EQ(player::cdIconImage(1000).size(), QSize(256, 256));
    EXPECT_EQ(player::cdIconImage(0).size(), QSize(1, 1));
}

TEST(CdIcon, TheIconIsDrawnAtTheSizeAskedFor) {
    testApp();
    const QIcon icon = player::cdIcon();
    for (int side : {16, 24, 32, 48, 64, 256}) {
        const QImage got = icon.pixmap(side, side).toImage();
        ASSERT_EQ(got.size(), QSize(side, side)) << side;
        // Equal but for the rounding of premultiplied edge pixels.
        EXPECT_LT(meanDifference(got, player::cdIconImage(side)), 0.5) << side;
    }
    // A painted icon fills the rectangle it is given, centred.
    QImage canvas(40, 32, QImage::Format_ARGB32);
    canvas.fill(Qt::transparent);
    {
        QPainter p(&canvas);
        icon.paint(&p, QRect(0, 0, 40, 32));
    }
    EXPECT_LT(meanDifference(canvas.copy(4, 0, 32, 32), player::cdIconImage(32)), 0.5);
    EXPECT_EQ(qAlpha(canvas.pixel(2, 16)), 0);
}

TEST(CdIcon, TheScalableIconMatchesTheDrawnOne) {
    testApp();
    const char* src = std::getenv("PW_SOURCE_DIR");
    ASSERT_NE(src, nullptr);
    QSvgRenderer svg(QString(src) + "/packaging/plinkwell.svg");
    ASSERT_TRUE(svg.isValid());
    for (int side : {32, 64, 256}) {
        QImage rendered(side, side, QImage::Format_ARGB32);
        rendered.fill(Qt::transparent);
        {
            QPainter p(&rendered);
            svg.render(&p);
        }
        const QImage drawn = player::cdIconImage(side);
        // PW_SCREENSHOT_DIR: keep both images to look at.
        if (const char* dir = std::getenv("PW_SCREENSHOT_DIR")) {
            rendered.save(QString("%1/icon-svg-%2.png").arg(dir).arg(side));
            drawn.save(QString("%1/icon-drawn-%2.png").arg(dir).arg(side));
        }
        EXPECT_LT(meanDifference(rendered, drawn), 6.0) << side;
        EXPECT_GT(meanDifference(rendered, drawn.mirrored(true, false)), 12.0) << side;
    }
}
