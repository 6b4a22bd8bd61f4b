#pragma once
// Window geometry in twips: 1 twip = 1/1440 inch at the screen's logical DPI.
// Every window of the player converts through here.
#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>
#include <cmath>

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

// The common set-up of the player's small windows: discarded when closed,
// never ending the program, a caption and a fixed size in twips.
inline void initFixedWindow(QWidget& w, const char* caption, double width, double height) {
    w.setAttribute(Qt::WA_DeleteOnClose);
    w.setAttribute(Qt::WA_QuitOnClose, false);
    w.setWindowTitle(caption);
    twips::setFixedSize(w, width, height);
}

}  // namespace player
