#include "installer/ui/Backdrop.h"

#include <xcb/xcb.h>

#include <QCloseEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QSysInfo>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "installer/ui/RunWindows.h"
#include "platform/common/AnsiText.h"
#include "platform/ui/Twips.h"

namespace installer {

namespace {

// The connection to the X server when the windows are X windows.
xcb_connection_t* x11Connection() {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

}  // namespace

frmSetup1::frmSetup1(SetupRun& run) : QWidget(nullptr), run_(run) {
    setWindowFlags(Qt::FramelessWindowHint | Qt::Tool);
    // On X the server paints the window from its background pixmap: with
    // updates off from the start, Qt never paints it and so never makes a
    // buffer of its size (the dialogs, windows of their own, still paint).
    serverDrawn_ = x11Connection() != nullptr;
    if (serverDrawn_)
        setUpdatesEnabled(false);
    setAttribute(Qt::WA_QuitOnClose, false);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0, 0, 64));
    setPalette(pal);
    setFont(BackdropFont());
    lblDDE = new QLabel(
        QStringLiteral("This label is used for DDE connection to the Program Manager"), this);
    lblDDE->hide();
    lblModify = new QLabel(this);
    lblModify->hide();
    WindowsOf(run_).frmSetup1 = this;
}

namespace {

// An image for the backdrop, at the machine's resolution (which the
// caption's point size is measured in).
QImage backdropImage(int W, int H) {
    QImage image(W, H, QImage::Format_RGB32);
    const int dpm = static_cast<int>(std::lround(platform::ui::twips::dpi() / 0.0254));
    image.setDotsPerMeterX(dpm);
    image.setDotsPerMeterY(dpm);
    image.fill(QColor(0, 0, 64));
    return image;
}

}  // namespace

void frmSetup1::paintEvent(QPaintEvent* event) {
    if (!painted_)
        return;
    QPainter p(this);
    PaintBackdrop(p, width(), height(), nullptr);
    // The caption's rows, painted for this repaint only when it reaches them.
    if (captionRows_ > 0 && event->rect().top() < captionRows_) {
        QImage strip = backdropImage(width(), captionRows_);
        if (!strip.isNull()) {
            const QString title = windowTitle();
            QPainter sp(&strip);
            PaintBackdrop(sp, width(), height(), &title);
            sp.end();
            p.drawImage(0, 0, strip);
        }
    }
}

void frmSetup1::resizeEvent(QResizeEvent*) {
    if (painted_)
        newCanvas();
}

void frmSetup1::newCanvas() {
    painted_ = true;
    // Rows enough for the caption and its shadow, drawn at (4, 4) and (8, 8).
    QImage probe = backdropImage(1, 1);
    captionRows_ =
        std::max(0, std::min(height(), 8 + 2 * QFontMetrics(BackdropFont(), &probe).height()));
    if (serverDrawn_ && !drawOnServer()) {
        // An X server whose pixels this cannot write: Qt paints the window.
        serverDrawn_ = false;
        setUpdatesEnabled(true);
    }
    if (!serverDrawn_)
        update();
}

namespace {

template <typename T>
using XReply = std::unique_ptr<T, decltype(&std::free)>;

// Whether pixels of the window's depth are 32-bit words 0x00RRGGBB in the
// client's byte order, as Format_RGB32 holds them.
bool rgb32Pixels(xcb_connection_t* c, xcb_window_t window, uint8_t depth) {
    XReply<xcb_get_window_attributes_reply_t> attrs(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr),
        &std::free);
    if (!attrs)
        return false;
    const xcb_setup_t* setup = xcb_get_setup(c);
    const bool littleEndian = QSysInfo::ByteOrder == QSysInfo::LittleEndian;
    if (setup->image_byte_order !=
        (littleEndian ? XCB_IMAGE_ORDER_LSB_FIRST : XCB_IMAGE_ORDER_MSB_FIRST))
        return false;
    bool wordPixels = false;
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
        if (f.data->depth == depth)
            wordPixels = f.data->bits_per_pixel == 32 && f.data->scanline_pad == 32;
    if (!wordPixels)
        return false;
    for (auto s = xcb_setup_roots_iterator(setup); s.rem; xcb_screen_next(&s))
        for (auto d = xcb_screen_allowed_depths_iterator(s.data); d.rem; xcb_depth_next(&d)) {
            if (d.data->depth != depth)
                continue;
            for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
                if (v.data->visual_id == attrs->visual)
                    return v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR &&
                           v.data->red_mask == 0xff0000u && v.data->green_mask == 0xff00u &&
                           v.data->blue_mask == 0xffu;
        }
    return false;
}

// The bands of PaintBackdrop, filled into the pixmap by the server.
void fillBands(xcb_connection_t* c, xcb_pixmap_t pixmap, xcb_gcontext_t gc, int W, int H) {
    float blue = 255.0f;
    for (int i = 0; i <= H; i += 2) {
        const uint32_t b = uint32_t(std::clamp(static_cast<int>(std::nearbyint(blue)), 0, 255));
        xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &b);
        // Rows i - 1 to i + 2 and a column beyond each edge, as painted.
        const xcb_rectangle_t band{int16_t(-1), int16_t(i - 1), uint16_t(W + 2), uint16_t(4)};
        xcb_poly_fill_rectangle(c, pixmap, gc, 1, &band);
        if (H > 0)
            blue -= 510.0f / float(H);
    }
}

// image put into the pixmap at (0, 0), in requests the server accepts.
void putImage(xcb_connection_t* c, xcb_pixmap_t pixmap, xcb_gcontext_t gc, uint8_t depth,
              const QImage& image) {
    const uint32_t maxBytes = xcb_get_maximum_request_length(c) * 4u;
    const uint32_t line = uint32_t(image.bytesPerLine());
    const uint32_t header = 32;  // a PutImage request's fixed part, rounded up
    const int rowsEach = std::max(1, int((maxBytes - header) / line));
    for (int y = 0; y < image.height(); y += rowsEach) {
        const int rows = std::min(rowsEach, image.height() - y);
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, uint16_t(image.width()),
                      uint16_t(rows), 0, int16_t(y), 0, depth, line * uint32_t(rows),
                      image.constScanLine(y));
    }
}

}  // namespace

bool frmSetup1::drawOnServer() {
    xcb_connection_t* c = x11Connection();
    const int W = width(), H = height();
    // A scaled screen (device pixels not the widget's) is left to Qt.
    if (!c || devicePixelRatio() != 1 || W > 32000 || H > 32000)
        return false;
    if (W <= 0 || H <= 0)
        return true;  // nothing to show yet
    createWinId();
    const auto window = xcb_window_t(winId());
    XReply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr), &std::free);
    if (!geometry || !rgb32Pixels(c, window, geometry->depth))
        return false;
    const uint8_t depth = geometry->depth;

    // A server without the memory for a pixmap of the window's size (nor so
    // for Qt's buffer of it) gets the bands alone, in a pixmap one pixel
    // wide that it repeats across the window: the caption is left out then.
    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    auto created = [&](uint16_t width) {
        XReply<xcb_generic_error_t> error(
            xcb_request_check(
                c, xcb_create_pixmap_checked(c, depth, pixmap, window, width, uint16_t(H))),
            &std::free);
        return !error;
    };
    const bool whole = created(uint16_t(W));
    if (!whole && !created(1))
        return false;
    const xcb_gcontext_t gc = xcb_generate_id(c);
    const uint32_t noExposures = 0;
    xcb_create_gc(c, gc, pixmap, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
    fillBands(c, pixmap, gc, whole ? W : 1, H);
    // The caption's rows, as far to the right as its text reaches, drawn by
    // Qt into a short-lived image (bands and text) and put into the pixmap.
    if (whole && captionRows_ > 0) {
        const QString title = windowTitle();
        QImage probe = backdropImage(1, 1);
        const QFontMetrics metrics(BackdropFont(), &probe);
        const int reach = 8 + metrics.horizontalAdvance(title) + metrics.height();
        QImage strip = backdropImage(std::min(W, reach), captionRows_);
        if (!strip.isNull()) {
            QPainter sp(&strip);
            PaintBackdrop(sp, W, H, &title);
            sp.end();
            putImage(c, pixmap, gc, depth, strip);
        }
    }
    xcb_free_gc(c, gc);
    // The window keeps the pixmap as its background; the name is let go.
    xcb_change_window_attributes(c, window, XCB_CW_BACK_PIXMAP, &pixmap);
    xcb_free_pixmap(c, pixmap);
    xcb_clear_area(c, 0, window, 0, 0, 0, 0);
    xcb_flush(c);
    return true;
}

QImage frmSetup1::canvas() const {
    if (!painted_)
        return QImage();
    QImage image = backdropImage(width(), height());
    PaintBackdrop(image, windowTitle());
    return image;
}

QFont BackdropFont() {
    // "Times New Roman" 24 point bold italic; a serif face of the machine's
    // stands in when it has no such font.
    QFont f(QStringLiteral("Times New Roman"));
    f.setStyleHint(QFont::Serif);
    f.setFamilies({QStringLiteral("Times New Roman"), QStringLiteral("DejaVu Serif")});
    f.setPointSize(24);
    f.setBold(true);
    f.setItalic(true);
    return f;
}

void PaintBackdrop(QImage& image, const QString& caption) {
    QPainter p(&image);
    PaintBackdrop(p, image.width(), image.height(), &caption);
}

void PaintBackdrop(QPainter& p, int width, int height, const QString* caption) {
    // Sizes rounded half to even, as the colour of each band.
    const int H = static_cast<int>(std::nearbyint(double(height)));
    const int W = static_cast<int>(std::nearbyint(double(width)));
    p.save();
    p.setPen(Qt::NoPen);
    float blue = 255.0f;
    for (int i = 0; i <= H; i += 2) {
        const int b = std::clamp(static_cast<int>(std::nearbyint(blue)), 0, 255);
        // The band from (-1, i - 1) to (W, i + 2), both corners included.
        p.fillRect(QRect(QPoint(-1, i - 1), QPoint(W, i + 2)), QColor(0, 0, b));
        if (H > 0)
            blue -= 510.0f / float(H);
    }
    if (caption) {
        p.setFont(BackdropFont());
        const QRect area(0, 0, W + 8, H + 8);
        p.setPen(Qt::black);
        p.drawText(area.translated(8, 8), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                   *caption);
        p.setPen(Qt::white);
        p.drawText(area.translated(4, 4), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                   *caption);
    }
    p.restore();
}

void ShowBackdrop(SetupRun& run) {
    auto* w = qobject_cast<frmSetup1*>(WindowsOf(run).frmSetup1);
    if (!w)
        throw SetupError(ErrInternal);
    w->setWindowTitle(QString::fromStdString(platform::ansi::toUtf8(run.state.SetupTitle)));
    // Maximised without a border: the whole screen.
    QScreen* screen = QGuiApplication::primaryScreen();
    w->setGeometry(screen ? screen->geometry() : QRect(0, 0, 640, 480));
    // What it shows is ready before it is mapped, so it never shows blank.
    w->newCanvas();
    w->show();
    w->repaint();
}

void frmSetup1::closeEvent(QCloseEvent* event) {
    // The backdrop goes away only with the run (QuitSetup).
    event->ignore();
}

}  // namespace installer
