#include "installer/ui/Backdrop.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPainter>

namespace installer {

frmSetup1::frmSetup1(SetupRun& run) : QWidget(nullptr), run_(run) {
    setWindowFlags(Qt::FramelessWindowHint | Qt::Tool);
    setAttribute(Qt::WA_QuitOnClose, false);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0, 0, 64));
    setPalette(pal);
    QFont f(QStringLiteral("Times New Roman"));
    f.setStyleHint(QFont::Serif);
    f.setPointSize(24);
    f.setBold(true);
    f.setItalic(true);
    setFont(f);
    lblDDE = new QLabel(QStringLiteral("This label is used for DDE connection to the Program Manager"),
                        this);
    lblDDE->hide();
    lblModify = new QLabel(this);
    lblModify->hide();
    run_.frmSetup1 = this;
}

void frmSetup1::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (!canvas.isNull())
        p.drawImage(0, 0, canvas);
}

void frmSetup1::resizeEvent(QResizeEvent*) {
    if (!canvas.isNull() && canvas.size() != size()) {
        canvas = QImage(size(), QImage::Format_RGB32);
        canvas.fill(QColor(0, 0, 64));
        PaintBackdrop(canvas, windowTitle());
    }
}

void frmSetup1::closeEvent(QCloseEvent* event) {
    // The backdrop goes away only with the run (QuitSetup).
    event->ignore();
}

}  // namespace installer
