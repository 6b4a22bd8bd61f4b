/*
 * Keeps one number for the screen pointer and mirrors it in Qt's stack of override cursors,
 * holding at most one entry of its own there. Setting a number records it first and then, with a
 * GUI application, pushes, swaps or removes that entry. The beep and the screen size have answers
 * for a missing application or screen too.
 */
#include "platform/ui/Screen.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

namespace platform::ui {

namespace {

// Recorded even without a GUI application, so this can be nonzero while pushed is 0.
int16_t current = POINTER_DEFAULT;
int pushed = 0;  // override cursors of ours on the application's stack (0 or 1)

Qt::CursorShape shapeFor(int16_t pointer) {
    switch (pointer) {
        case POINTER_CROSS:
            return Qt::CrossCursor;
        case POINTER_IBEAM:
            return Qt::IBeamCursor;
        case POINTER_SIZE:
        case POINTER_SIZE_ALL:
            return Qt::SizeAllCursor;
        case POINTER_SIZE_NESW:
            return Qt::SizeBDiagCursor;
        case POINTER_SIZE_NS:
            return Qt::SizeVerCursor;
        case POINTER_SIZE_NWSE:
            return Qt::SizeFDiagCursor;
        case POINTER_SIZE_WE:
            return Qt::SizeHorCursor;
        case POINTER_UP_ARROW:
            return Qt::UpArrowCursor;
        case POINTER_HOURGLASS:
            return Qt::WaitCursor;
        case POINTER_NO_DROP:
            return Qt::ForbiddenCursor;
        case POINTER_ARROW_HOURGLASS:
            return Qt::BusyCursor;
        case POINTER_ARROW_QUESTION:
            return Qt::WhatsThisCursor;
        default:
            // The plain arrow, POINTER_ICON and numbers outside the table all end here.
            return Qt::ArrowCursor;
    }
}

}  // namespace

void setScreenPointer(int16_t pointer) {
    current = pointer;
    if (!qGuiApp)
        return;
    if (pointer == POINTER_DEFAULT) {
        while (pushed > 0) {
            QGuiApplication::restoreOverrideCursor();
            --pushed;
        }
        return;
    }
    const QCursor cursor(shapeFor(pointer));
    // Swapping the top entry keeps one restore enough to undo it; a second setOverrideCursor would
    // leave the first beneath.
    if (pushed > 0) {
        QGuiApplication::changeOverrideCursor(cursor);
    } else {
        QGuiApplication::setOverrideCursor(cursor);
        pushed = 1;
    }
}

int16_t screenPointer() {
    return current;
}

bool screenPointerOverridden() {
    return pushed > 0;
}

void beep() {
    // The cast gives null for a missing, core-only or plain GUI application, and then nothing
    // sounds.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        QApplication::beep();
}

QSize screenSize() {
    QScreen* s = qGuiApp ? QGuiApplication::primaryScreen() : nullptr;
    return s ? s->geometry().size() : QSize(640, 480);
}

}  // namespace platform::ui
