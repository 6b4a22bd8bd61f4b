#pragma once
// Window geometry in twips: 1 twip = 1/1440 inch at the screen's logical DPI.
// Both programs convert their windows' places and sizes through here.
#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>
#include <cmath>

namespace platform::ui::twips {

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
// The primary screen's size in twips (640 by 480 pixels without a screen).
inline long screenWidth() {
    QScreen* s = QGuiApplication::primaryScreen();
    return fromPixels(s ? s->geometry().width() : 640);
}
inline long screenHeight() {
    QScreen* s = QGuiApplication::primaryScreen();
    return fromPixels(s ? s->geometry().height() : 480);
}

}  // namespace platform::ui::twips
