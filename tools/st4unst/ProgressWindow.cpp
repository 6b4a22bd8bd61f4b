/*
 * Shows a removal's progress from the thread that does the work: step sets text and bar, then runs
 * pending events so the window paints. It doesn't consult due itself; callers wanting the frame
 * limit ask first.
 */
#include "tools/st4unst/ProgressWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>

namespace st4unst {

ProgressWindow::ProgressWindow(const QString& title) {
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(QStringLiteral("Removing the application's components..."), this);
    what_ = new QLabel(this);
    // Keeps a name containing markup from being rendered as rich text.
    what_->setTextFormat(Qt::PlainText);
    what_->setMinimumWidth(420);
    bar_ = new QProgressBar(this);
    bar_->setRange(0, 100);
    layout->addWidget(heading);
    layout->addWidget(what_);
    layout->addWidget(bar_);
    setFixedSize(sizeHint());
}

bool ProgressWindow::due(int done, int total) const {
    // Integer division gives 33 ms; with total 10, steps 8 and 9 are due regardless of it.
    constexpr qint64 kFrameMs = 1000 / 30;
    return !isVisible() || !sinceDrawn_.isValid() || done + 2 >= total ||
           sinceDrawn_.elapsed() >= kFrameMs;
}

void ProgressWindow::step(int done, int total, const QString& what) {
    what_->setText(fontMetrics().elidedText(what, Qt::ElideMiddle, what_->width()));
    // Rounds down, so 3 of 8 shows 37; a zero total would otherwise divide by zero.
    bar_->setValue(total > 0 ? done * 100 / total : 0);
    if (!isVisible()) {
        // In the middle of the screen, where the boxes it owns appear too.
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            move(area.center() - QPoint(width() / 2, height() / 2));
        }
        QWidget::show();
    }
    // Painted from the event loop below, not synchronously.
    update();
    QApplication::processEvents();
    // Restarted after painting, so the interval excludes the time spent handling events.
    sinceDrawn_.restart();
}

void ProgressWindow::closeEvent(QCloseEvent* e) {
    e->ignore();
}

}  // namespace st4unst
