// frmCopy: the destination file being written and the percentage bar.
#include <QFontMetrics>
#include <QPainter>
#include <cmath>

#include "installer/core/Quit.h"
#include "installer/core/Texts.h"
#include "installer/ui/Boxes.h"
#include "installer/ui/RunWindows.h"
#include "installer/ui/Wizard.h"
#include "installer/ui/WizardForms.h"
#include "platform/common/AnsiText.h"
#include "platform/ui/Twips.h"
#include "platform/ui/WindowHints.h"

namespace installer {

namespace twips = platform::ui::twips;

namespace {

const QColor kBarColour(0, 0, 128);

}  // namespace

QString ProgressText(float fraction, bool exact) {
    // Adding 0.5 before floor rounds halves up. Unless exact is set, the ends are held back: 0.004
    // gives 0 and shows 1%, 0.996 gives 100 and shows 99%.
    int p = static_cast<int>(std::floor(100.0f * fraction + 0.5f));
    if (!exact) {
        if (p == 0)
            p = 1;
        else if (p == 100)
            p = 99;
    }
    return QString::number(p) + "%";
}

void PaintProgress(QImage& image, float fraction, bool exact) {
    // The picture has no image until resizeImage has run.
    if (image.isNull())
        return;
    // Setting the background clears the picture.
    image.fill(Qt::white);
    const QString text = ProgressText(fraction, exact);
    QPainter p(&image);
    p.setFont(SansSerifFont(8.25));
    const QFontMetrics fm = p.fontMetrics();
    const int tw = fm.horizontalAdvance(text), th = fm.height();
    const int W = image.width(), H = image.height();
    const int x = static_cast<int>(std::lround(W / 2.0 - tw / 2.0));
    const int y = static_cast<int>(std::lround(H / 2.0 - th / 2.0));
    // Copy pen: the text's box in the background colour, then the text.
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.fillRect(QRect(x, y, tw, th), Qt::white);
    p.setPen(kBarColour);
    p.drawText(QRect(x, y, tw, th), Qt::AlignLeft | Qt::AlignTop, text);
    // Not-xor pen: white under the bar turns dark blue, the text white.
    if (fraction > 0) {
        // Each result bit is set where source and destination agree. White under the colour 000080
        // gives 000080, and text already in 000080 gives FFFFFF, so the percentage stays readable
        // where the bar crosses it. The text must therefore be drawn first.
        p.setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
        // The width is capped at the picture's own, while the text is not capped. At 0.25 a
        // picture 372 pixels wide gets a bar of 93.
        const int barWidth = static_cast<int>(std::lround(W * std::min(fraction, 1.0f)));
        p.fillRect(QRect(0, 0, barWidth, H), kBarColour);
    }
}

// ---- the bar's picture ----

ProgressPicture::ProgressPicture(QWidget* parent) : QWidget(parent) {}

// Takes the widget's current size, so it has to follow placeTwips. The old contents are dropped.
void ProgressPicture::resizeImage() {
    image = QImage(size(), QImage::Format_RGB32);
    // The picture's font at the screen's resolution.
    const int dpm = static_cast<int>(std::lround(twips::dpi() / 0.0254));
    image.setDotsPerMeterX(dpm);
    image.setDotsPerMeterY(dpm);
    image.fill(Qt::white);
}

void ProgressPicture::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawImage(0, 0, image);
    // A sunken edge as the picture box has.
    p.setPen(palette().color(QPalette::Dark));
    p.drawLine(0, 0, width() - 1, 0);
    p.drawLine(0, 0, 0, height() - 1);
    p.setPen(palette().color(QPalette::Light));
    p.drawLine(width() - 1, 1, width() - 1, height() - 1);
    p.drawLine(1, height() - 1, width() - 1, height() - 1);
}

// ---- frmCopy ----

frmCopy::frmCopy(SetupRun& run, QWidget* parent) : SetupForm(run, parent) {
    setSizeTwips(5910, 1830);
    lblCopy = new QLabel(this);
    lblDestFile = new QLabel(this);
    lblDestFile->setTextFormat(Qt::PlainText);
    picStatus = new ProgressPicture(this);
    placeTwips(picStatus, 168, 708, 5592, 384);
    picStatus->resizeImage();
    cmdExit = new QPushButton(this);
    placeTwips(cmdExit, 2085, 1275, 1665, 420);

    cmdExit->setText(WinText(LoadSetupText(705)));
    lblCopy->setText(WinText(LoadSetupText(706)));
    autoSizeLabel(lblCopy, 165, 0);
    placeTwips(lblDestFile, 168, 300, 5640, 240);
    // The label needs its final width first, because the path is shortened to fit it.
    ShowPathInLabel(lblDestFile, QString());
    setWindowTitle(WinText(run.state.SetupTitle));
    cmdExit->setDefault(true);
    setCancelButton(cmdExit);
    connect(cmdExit, &QPushButton::clicked, this,
            [this] { QuitSetup(this->run(), this, QuitUserExit); });
    frame_.setSingleShot(true);
    connect(&frame_, &QTimer::timeout, this, &frmCopy::drawNow);
}

// Only the latest path is kept; one that arrives before the next drawing replaces it, so quick
// files may never appear. showProgress treats the bar in the same way.
void frmCopy::showFile(const QString& path) {
    file_ = path;
    fileDue_ = true;
    drawSoon();
}

void frmCopy::showProgress(float fraction, bool exact) {
    fraction_ = fraction;
    exact_ = exact;
    barDue_ = true;
    drawSoon();
}

void frmCopy::drawSoon() {
    constexpr qint64 kFrameMs = 1000 / 30;
    // A frame lasts 33 ms. A call 10 ms after the last drawing starts the timer for the remaining
    // 23; the first call of all counts as due and draws at once. A running timer is left alone, so
    // a stream of calls cannot keep putting the drawing off.
    const qint64 since = sinceDrawn_.isValid() ? sinceDrawn_.elapsed() : kFrameMs;
    if (since >= kFrameMs)
        drawNow();
    else if (!frame_.isActive())
        frame_.start(int(kFrameMs - since));
}

void frmCopy::drawNow() {
    // drawSoon may come here directly while the timer is still pending; stopping it avoids a
    // needless second drawing.
    frame_.stop();
    if (fileDue_) {
        ShowPathInLabel(lblDestFile, file_);
        // repaint() draws at once, where update() would wait for an event loop that a running copy
        // may not reach.
        lblDestFile->repaint();
        fileDue_ = false;
    }
    if (barDue_) {
        PaintProgress(picStatus->image, fraction_, exact_);
        picStatus->repaint();
        barDue_ = false;
    }
    sinceDrawn_.restart();
}

void ShowPathInLabel(QLabel* label, const QString& path) {
    // A path too long for the line keeps its start and its name; the whole
    // path is the label's tip.
    label->setText(label->fontMetrics().elidedText(path, Qt::ElideMiddle, label->width()));
    label->setToolTip(path);
}

void frmCopy::closeRequested() {
    QuitSetup(run(), this, QuitUserExit);
}

namespace {
// Null before the dialog is made and again once it is closed; the functions below then skip their
// work.
frmCopy* copyDialog(SetupRun& run) {
    return qobject_cast<frmCopy*>(WindowsOf(run).frmCopy);
}
}  // namespace

// An existing dialog is placed and shown again rather than made twice.
void ShowCopyDialog(SetupRun& run) {
    if (!copyDialog(run))
        WindowsOf(run).frmCopy = new frmCopy(run, WindowsOf(run).frmSetup1);
    frmCopy* f = copyDialog(run);
    PlaceDialog(run, f);
    f->show();
    f->activateWindow();
    f->cmdExit->setFocus();
    // Painted before the first file is copied, however short the copy.
    platform::ui::paintWhenShown(f);
}

void CloseCopyDialog(SetupRun& run) {
    frmCopy* f = copyDialog(run);
    // The pointer is cleared before unload, so that progress calls arriving meanwhile find no
    // dialog. deleteLater puts off the destruction, letting a handler of the dialog that is still
    // running return first.
    WindowsOf(run).frmCopy = nullptr;
    if (!f)
        return;
    f->unload();
    f->deleteLater();
}

void CopyDialogShowFile(SetupRun& run, const std::string& path) {
    if (frmCopy* f = copyDialog(run)) {
        f->showFile(WinText(path));
    }
}

void CopyDialogProgress(SetupRun& run, float fraction, bool exact) {
    if (frmCopy* f = copyDialog(run)) {
        f->showProgress(fraction, exact);
    }
}

}  // namespace installer
