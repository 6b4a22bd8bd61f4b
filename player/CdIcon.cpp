#include "player/CdIcon.h"

#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <algorithm>
#include <cmath>

namespace player {

namespace {

// The 16 colours the icon may use.
enum Colour {
    Black,
    Maroon,
    Green,
    Olive,
    Navy,
    Purple,
    Teal,
    Silver,
    Grey,
    Red,
    Lime,
    Yellow,
    Blue,
    Fuchsia,
    Aqua,
    White,
    Clear = -1
};

QRgb rgb(int c) {
    static const QRgb table[16] = {
        qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
        qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(192, 192, 192),
        qRgb(128, 128, 128), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
        qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255)};
    return table[c];
}

// The colour of the disc at a point of its 16 x 16 square, from the
// distance to the centre and the angle: a dark rim, a silver face with
// rainbow bands where light falls across it, a clear ring round the hub and
// the hole. plinkwell.svg draws the same shapes.
int colourAt(double px, double py) {
    const double dx = px - 8.0;
    const double dy = py - 8.0;
    const double r = std::sqrt(dx * dx + dy * dy);
    if (r > 7.9)
        return Clear;
    if (r > 7.0)
        return Grey;
    if (r < 1.3)
        return Clear;  // the hole
    if (r < 2.2)
        return Grey;  // the hub's edge
    if (r < 3.0)
        return White;                                    // the clear plastic ring
    const double a = std::atan2(dy, dx) * 180.0 / M_PI;  // -180..180, 0 to the right
    // Two opposite fans of colour, as light splits on the data surface.
    auto band = [](double angle) -> int {
        if (angle < 12)
            return Aqua;
        if (angle < 24)
            return Lime;
        if (angle < 36)
            return Yellow;
        return Fuchsia;
    };
    double fan1 = a + 150.0;  // upper left
    double fan2 = a - 30.0;   // lower right
    if (fan1 >= 0 && fan1 < 48)
        return band(fan1);
    if (fan2 >= 0 && fan2 < 48)
        return band(fan2);
    if (r > 6.0 && dy < 0 && dx < 0)
        return White;  // highlight on the upper-left rim
    return Silver;
}

// Draws the icon at whatever size it is asked for, so a large tray or panel
// gets a sharp disc rather than the 16-pixel one scaled up.
class CdIconEngine : public QIconEngine {
  public:
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        const int side = std::min(rect.width(), rect.height());
        if (side <= 0)
            return;
        const QPixmap p = pixmap(QSize(side, side), mode, state);
        painter->drawPixmap(rect.x() + (rect.width() - side) / 2,
                            rect.y() + (rect.height() - side) / 2, p);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode, QIcon::State) override {
        const int side = std::clamp(std::min(size.width(), size.height()), 1, kMaxIconSize);
        return QPixmap::fromImage(cdIconImage(side));
    }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
        QList<QSize> sizes;
        for (int s : {16, 22, 24, 32, 48, 64, 128, 256})
            sizes.append(QSize(s, s));
        return sizes;
    }
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
        const int side = std::clamp(std::min(size.width(), size.height()), 1, kMaxIconSize);
        return QSize(side, side);
    }
    QIconEngine* clone() const override { return new CdIconEngine; }
    QString key() const override { return QStringLiteral("PlinkwellCd"); }
};

}  // namespace

QImage cdIconImage(int side) {
    side = std::clamp(side, 1, kMaxIconSize);
    QImage img(side, side, QImage::Format_ARGB32);
    if (side == 16) {
        // The classic icon: one colour a pixel, taken at the pixel's centre.
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                int c = colourAt(x + 0.5, y + 0.5);
                img.setPixel(x, y, c < 0 ? qRgba(0, 0, 0, 0) : rgb(c));
            }
        }
        return img;
    }
    // Other sizes: the same shapes, each pixel the average of 4 x 4 samples
    // so that the edges are smooth.
    constexpr int n = 4;
    const double unit = 16.0 / side;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            int a = 0, r = 0, g = 0, b = 0;
            for (int sy = 0; sy < n; ++sy) {
                for (int sx = 0; sx < n; ++sx) {
                    const int c =
                        colourAt((x + (sx + 0.5) / n) * unit, (y + (sy + 0.5) / n) * unit);
                    if (c < 0)
                        continue;
                    const QRgb v = rgb(c);
                    ++a;
                    r += qRed(v);
                    g += qGreen(v);
                    b += qBlue(v);
                }
            }
            img.setPixel(
                x, y, a == 0 ? qRgba(0, 0, 0, 0) : qRgba(r / a, g / a, b / a, a * 255 / (n * n)));
        }
    }
    return img;
}

QIcon cdIcon() {
    return QIcon(new CdIconEngine);
}

}  // namespace player
