/*
 * Gives dialogs a fixed-size window laid out in twips, turned into pixels when a control is placed
 * or a line is painted. Grooves and outlines are kept in a list that paintEvent() replays at each
 * repaint. A close from outside ends in closeEvent(), which refuses it and asks closeRequested(),
 * while Escape ends in reject(), which clicks the cancel button. unload() raises unloading_ before
 * it closes, and both handlers then let the close through. The free functions at the end supply
 * the text conversion, the font and the icon.
 */
#include "installer/ui/Forms.h"

#include <QCloseEvent>
#include <QFont>
#include <QFontDatabase>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>

#include "platform/common/AnsiText.h"
#include "platform/ui/Twips.h"
#include "platform/ui/WindowHints.h"

namespace installer {

namespace twips = platform::ui::twips;

SetupForm::SetupForm(SetupRun& run, QWidget* parent) : QDialog(parent), run_(run) {
    // With CustomizeWindowHint the title bar gets only what is listed here, so neither a minimise
    // nor a maximise button.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    // Without this, closing the last visible form could end the application while the setup still
    // has work to do.
    setAttribute(Qt::WA_QuitOnClose, false);
    setFont(SansSerifFont(8.25));
}

void SetupForm::setSizeTwips(double width, double height) {
    setFixedSize(twips::toPixels(width), twips::toPixels(height));
}
// Computed from the current pixel width and cut to a whole number, so it can differ slightly from
// the value given to setSizeTwips().
int SetupForm::widthTwips() const {
    return static_cast<int>(twips::fromPixels(width()));
}
int SetupForm::heightTwips() const {
    return static_cast<int>(twips::fromPixels(height()));
}
void SetupForm::placeTwips(QWidget* control, double left, double top, double width, double height) {
    control->setGeometry(twips::rect(left, top, width, height));
}
// Like the three readers below, this works from pixel geometry; positions are relative to the
// control's parent.
int SetupForm::leftTwips(const QWidget* control) {
    return static_cast<int>(twips::fromPixels(control->x()));
}
int SetupForm::topTwips(const QWidget* control) {
    return static_cast<int>(twips::fromPixels(control->y()));
}
int SetupForm::controlWidthTwips(const QWidget* control) {
    return static_cast<int>(twips::fromPixels(control->width()));
}
int SetupForm::controlHeightTwips(const QWidget* control) {
    return static_cast<int>(twips::fromPixels(control->height()));
}

void SetupForm::autoSizeLabel(QLabel* label, double left, double top, double widthTwips) {
    // Measures the label as it is now. Text and font must be set beforehand, and a later change of
    // either needs another call.
    if (widthTwips > 0) {
        label->setWordWrap(true);
        const int w = twips::toPixels(widthTwips);
        label->setGeometry(twips::toPixels(left), twips::toPixels(top), w,
                           label->heightForWidth(w));
    } else {
        // Wrapping goes off before the size hint is taken, so that the hint is for text on one
        // line.
        label->setWordWrap(false);
        const QSize hint = label->sizeHint();
        label->setGeometry(twips::toPixels(left), twips::toPixels(top), hint.width(),
                           hint.height());
    }
}

void SetupForm::addGroove(int x, int y, int length) {
    // For a groove the width field holds the length; the height and the pen width are not used
    // when it is painted.
    drawings_.push_back({Drawing::Groove, double(x), double(y), double(length), 0, 1});
    update();
}
void SetupForm::addOutline(double left, double top, double width, double height, int penPixels) {
    drawings_.push_back({Drawing::Outline, left, top, width, height, penPixels});
    update();
}
void SetupForm::clearDrawings() {
    drawings_.clear();
    update();
}

void SetupForm::unload() {
    // Set before done(), so that a close event or reject() caused by the closing passes instead of
    // being turned back into a request. The class never clears it, so a form is good for one
    // showing.
    unloading_ = true;
    done(QDialog::Accepted);
    hide();
}

void SetupForm::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    QPainter p(this);
    const QPalette pal = palette();
    // Painted in the order added, so a later drawing covers an earlier one. Child controls lie
    // above them all.
    for (const Drawing& d : drawings_) {
        if (d.kind == Drawing::Groove) {
            // Shadow from (x, y) to (x + length, y); highlight 20 twips lower
            // and 5 twips longer at each end.
            p.setPen(QPen(pal.color(QPalette::Dark), 1));
            p.drawLine(twips::toPixels(d.x), twips::toPixels(d.y), twips::toPixels(d.x + d.w),
                       twips::toPixels(d.y));
            p.setPen(QPen(pal.color(QPalette::Light), 1));
            p.drawLine(twips::toPixels(d.x + d.w + 5), twips::toPixels(d.y + 20),
                       twips::toPixels(d.x - 5), twips::toPixels(d.y + 20));
        } else {
            QPen pen(Qt::black, d.pen);
            // Mitred joins keep the corners square with pens wider than one pixel.
            pen.setJoinStyle(Qt::MiterJoin);
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            const QRect r = twips::rect(d.x, d.y, d.w, d.h);
            const int in = d.pen / 2;
            // Moves the lines inward for thicker pens, which Qt centres on the rectangle. A pen of
            // 1 changes nothing; a pen of 3 gives in = 1 and brings each edge in by one pixel.
            p.drawRect(r.adjusted(in, in, -in - 1 + d.pen % 2, -in - 1 + d.pen % 2));
        }
    }
}

void SetupForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Before the window is mapped, so the window manager reads them.
    platform::ui::setFixedDialogHints(this, controlBox_);
}

void SetupForm::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized) &&
        isVisible()) {
        // A fixed dialog is not minimised: show it (and what it stands on) again.
        QMetaObject::invokeMethod(
            this,
            [this] {
                // The call is queued, so it runs after the state change has been handled, and the
                // window may have been restored by then.
                if (!(windowState() & Qt::WindowMinimized))
                    return;
                // Clears only the minimised bit and keeps the other state flags. The owner window
                // is restored the same way before the form is raised.
                setWindowState(windowState() & ~Qt::WindowMinimized);
                if (QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr)
                    owner->setWindowState(owner->windowState() & ~Qt::WindowMinimized);
                show();
                raise();
                activateWindow();
            },
            Qt::QueuedConnection);
    }
}

void SetupForm::closeEvent(QCloseEvent* event) {
    if (unloading_) {
        event->accept();
        return;
    }
    // Refused first, so the form stays open unless closeRequested() unloads it.
    event->ignore();
    closeRequested();
}

void SetupForm::reject() {
    // Escape: the cancel button's click, or nothing on a form without one.
    // (The window manager's close arrives through closeEvent.)
    if (unloading_) {
        QDialog::reject();
        return;
    }
    // A hidden or disabled cancel button makes Escape do nothing. The click runs the button's own
    // slot, so Escape and the mouse share one path.
    if (cancelButton_ && cancelButton_->isVisible() && cancelButton_->isEnabled())
        cancelButton_->click();
}

QString WinText(const std::string& text) {
    // QString reads a std::string as UTF-8, so the bytes are converted before they are handed
    // over.
    return QString::fromStdString(platform::ansi::toUtf8(text));
}

QFont SansSerifFont(double points, bool bold) {
    // The machine has no "MS Sans Serif": the desktop's sans-serif face at
    // the same point size stands in for it.
    QFont f(QStringLiteral("DejaVu Sans"));
    // The hint guides Qt to another sans-serif face when the named one is not installed.
    f.setStyleHint(QFont::SansSerif);
    // The fractional setter is needed for sizes such as 8.25, which the whole-number one cannot
    // hold.
    f.setPointSizeF(points);
    f.setBold(bold);
    return f;
}

QPixmap SetupIcon() {
    QPixmap pix(32, 32);
    // A new pixmap has undefined contents, so it is cleared before anything is drawn.
    pix.fill(Qt::transparent);
    QPainter p(&pix);
    // Straight edges stay crisp without antialiasing; it is switched on again for the round disc.
    p.setRenderHint(QPainter::Antialiasing, false);
    // Monitor: grey case, blue screen, stand.
    p.setPen(Qt::black);
    p.setBrush(QColor(192, 192, 192));
    p.drawRect(3, 2, 22, 17);
    p.setBrush(QColor(0, 0, 128));
    p.drawRect(6, 5, 16, 11);
    p.setPen(QColor(0, 255, 255));
    p.drawLine(8, 7, 12, 7);
    p.drawLine(8, 9, 16, 9);
    p.setPen(Qt::black);
    p.setBrush(QColor(128, 128, 128));
    p.drawRect(10, 20, 8, 2);
    p.setBrush(QColor(192, 192, 192));
    p.drawRect(2, 23, 24, 5);
    p.setPen(QColor(0, 128, 0));
    p.drawLine(20, 25, 23, 25);
    // A disc in front, lower right.
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(QColor(230, 230, 240));
    p.drawEllipse(QRectF(18.5, 14.5, 13, 13));
    p.setBrush(QColor(150, 180, 230));
    p.drawEllipse(QRectF(22.5, 18.5, 5, 5));
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(24, 20, 2, 2));
    return pix;
}

}  // namespace installer
