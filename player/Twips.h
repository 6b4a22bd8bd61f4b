#pragma once
// Window geometry in twips: 1 twip = 1/1440 inch at the screen's logical DPI.
// Every window of the player converts through here.
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QRect>
#include <QScreen>
#include <QShortcut>
#include <QWidget>
#include <cmath>
#include <functional>

namespace player::twips {

inline double dpi() {
    QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->logicalDotsPerInch() : 96.0;
}
inline int toPixels(double twips) {
    return static_cast<int>(std::lround(twips * dpi() / 1440.0));
}
inline long fromPixels(int pixels) {
    return std::lround(pixels * 1440.0 / dpi());
}

// A control's place and size, given in twips.
inline QRect rect(double left, double top, double width, double height) {
    return QRect(toPixels(left), toPixels(top), toPixels(width), toPixels(height));
}
// The window's client size for an outer size in twips (the frame is the
// window system's; the contents keep the stated size).
inline void setFixedSize(QWidget& w, double width, double height) {
    w.setFixedSize(toPixels(width), toPixels(height));
}
// Places the window's outer frame at left, top (twips).
inline void moveFrame(QWidget& w, double left, double top) {
    w.move(toPixels(left), toPixels(top));
}
// The outer frame's left and top edge, in twips.
inline long frameLeft(const QWidget& w) {
    return fromPixels(w.pos().x());
}
inline long frameTop(const QWidget& w) {
    return fromPixels(w.pos().y());
}

}  // namespace player::twips

namespace player {

// A fixed single border without minimize or maximize button, not shown in
// the taskbar (the Qt::Dialog type keeps it off the task list).
inline constexpr Qt::WindowFlags kFixedToolWindow =
    Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
    Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint;

// Runs an action on Escape in a window: on the window itself and on every
// control that leaves the key alone (an open drop-down list is a window of
// its own and takes its Escape first).
class EscapeFilter : public QObject {
  public:
    EscapeFilter(QWidget& w, std::function<void()> action)
        : QObject(&w), action_(std::move(action)) {
        w.installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() != QEvent::KeyPress)
            return false;
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() != Qt::Key_Escape || k->modifiers() != Qt::NoModifier)
            return false;
        action_();
        return true;
    }

  private:
    std::function<void()> action_;
};

// Escape in the window runs action, as users expect of a small window.
inline void onEscape(QWidget& w, std::function<void()> action) {
    new EscapeFilter(w, std::move(action));
}

// The common set-up of the player's small windows: discarded when closed,
// never ending the program, a caption and a fixed size in twips; Escape
// closes them as their frame's close button does.
inline void initFixedWindow(QWidget& w, const char* caption, double width, double height) {
    w.setAttribute(Qt::WA_DeleteOnClose);
    w.setAttribute(Qt::WA_QuitOnClose, false);
    w.setWindowTitle(caption);
    twips::setFixedSize(w, width, height);
    onEscape(w, [&w] { w.close(); });
}

}  // namespace player
