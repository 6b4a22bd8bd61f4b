// The compact-disc icon drawn in code.
#include <gtest/gtest.h>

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
