#include "installer/ui/Backdrop.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <algorithm>
#include <cmath>

#include "installer/ui/RunWindows.h"
#include "platform/common/AnsiText.h"
#include "platform/ui/Twips.h"

namespace installer {

frmSetup1::frmSetup1(SetupRun& run) : QWidget(nullptr), run_(run) {
    setWindowFlags(Qt::FramelessWindowHint | Qt::Tool);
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
    update();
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
    w->show();
    w->newCanvas();
    w->repaint();
}

void frmSetup1::closeEvent(QCloseEvent* event) {
    // The backdrop goes away only with the run (QuitSetup).
    event->ignore();
}

}  // namespace installer
