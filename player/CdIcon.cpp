#include "player/CdIcon.h"

#include <QPixmap>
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

// The colour of one pixel of the disc, from its distance to the centre and
// its angle: a dark rim, a silver face with rainbow bands where light falls
// across it, a clear ring round the hub and the hole.
int pixel(int x, int y) {
    const double dx = x + 0.5 - 8.0;
    const double dy = y + 0.5 - 8.0;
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

}  // namespace

QImage cdIconImage() {
    QImage img(16, 16, QImage::Format_ARGB32);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            int c = pixel(x, y);
            img.setPixel(x, y, c < 0 ? qRgba(0, 0, 0, 0) : rgb(c));
        }
    }
    return img;
}

QIcon cdIcon() {
    return QIcon(QPixmap::fromImage(cdIconImage()));
}

}  // namespace player
