// The screen pointer as one override cursor, and the screen's size.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QScreen>

#include "platform/ui/Screen.h"
#include "tests/support/QtAppEnvironment.h"

namespace {

using namespace platform::ui;

const auto* const qtApp = ::testing::AddGlobalTestEnvironment(new testsupport::QtAppEnvironment);

// The shape on top of the application's override stack, or -1 when none.
int overrideShape() {
    const QCursor* c = QGuiApplication::overrideCursor();
    return c ? int(c->shape()) : -1;
}

TEST(ScreenPointer, OneOverrideThatIsReplacedNeverStacked) {
    const std::pair<int16_t, Qt::CursorShape> cases[] = {
        {POINTER_HOURGLASS, Qt::WaitCursor},       {POINTER_ARROW, Qt::ArrowCursor},
        {POINTER_IBEAM, Qt::IBeamCursor},          {POINTER_CROSS, Qt::CrossCursor},
        {POINTER_SIZE_WE, Qt::SizeHorCursor},      {POINTER_NO_DROP, Qt::ForbiddenCursor},
        {POINTER_ARROW_HOURGLASS, Qt::BusyCursor},
    };
    for (const auto& [pointer, shape] : cases) {
        setScreenPointer(pointer);
        EXPECT_EQ(screenPointer(), pointer);
        EXPECT_TRUE(screenPointerOverridden());
        EXPECT_EQ(overrideShape(), int(shape)) << pointer;
    }
    // One restore takes it all away: nothing of ours stays on the stack.
    setScreenPointer(POINTER_DEFAULT);
    EXPECT_EQ(screenPointer(), POINTER_DEFAULT);
    EXPECT_FALSE(screenPointerOverridden());
    EXPECT_EQ(overrideShape(), -1);
    setScreenPointer(POINTER_DEFAULT);  // again: harmless
    EXPECT_EQ(overrideShape(), -1);
}

TEST(ScreenPointer, LeavesOverridesOfOthersInPlace) {
    QGuiApplication::setOverrideCursor(QCursor(Qt::PointingHandCursor));
    setScreenPointer(POINTER_HOURGLASS);
    EXPECT_EQ(overrideShape(), int(Qt::WaitCursor));
    setScreenPointer(POINTER_DEFAULT);
    EXPECT_EQ(overrideShape(), int(Qt::PointingHandCursor));
    QGuiApplication::restoreOverrideCursor();
}

TEST(Screen, SizeIsThePrimaryScreens) {
    QScreen* s = QGuiApplication::primaryScreen();
    ASSERT_TRUE(s);
    EXPECT_EQ(screenSize(), s->geometry().size());
}

}  // namespace
