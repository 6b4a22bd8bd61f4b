#include "installer/ui/Backdrop.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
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

void frmSetup1::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (!canvas.isNull())
        p.drawImage(0, 0, canvas);
}

void frmSetup1::resizeEvent(QResizeEvent*) {
    if (!canvas.isNull() && canvas.size() != size())
        newCanvas();
}

void frmSetup1::newCanvas() {
    canvas = QImage(size(), QImage::Format_RGB32);
    const int dpm = static_cast<int>(std::lround(platform::ui::twips::dpi() / 0.0254));
    canvas.setDotsPerMeterX(dpm);
    canvas.setDotsPerMeterY(dpm);
    canvas.fill(QColor(0, 0, 64));
    PaintBackdrop(canvas, windowTitle());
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
    // Sizes rounded half to even, as the colour of each band.
    const int H = static_cast<int>(std::nearbyint(double(image.height())));
    const int W = static_cast<int>(std::nearbyint(double(image.width())));
    QPainter p(&image);
    p.setPen(Qt::NoPen);
    float blue = 255.0f;
    for (int i = 0; i <= H; i += 2) {
        const int b = std::clamp(static_cast<int>(std::nearbyint(blue)), 0, 255);
        // The band from (-1, i - 1) to (W, i + 2), both corners included.
        p.fillRect(QRect(QPoint(-1, i - 1), QPoint(W, i + 2)), QColor(0, 0, b));
        if (H > 0)
            blue -= 510.0f / float(H);
    }
    p.setFont(BackdropFont());
    const QRect area(0, 0, W + 8, H + 8);
    p.setPen(Qt::black);
    p.drawText(area.translated(8, 8), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, caption);
    p.setPen(Qt::white);
    p.drawText(area.translated(4, 4), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, caption);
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
