#include "installer/ui/Forms.h"

#include <QCloseEvent>
#include <QFont>
#include <QFontDatabase>
#include <QPainter>
#include <QPalette>

#include "platform/ui/Twips.h"

namespace installer {

namespace twips = platform::ui::twips;

SetupForm::SetupForm(SetupRun& run, QWidget* parent) : QDialog(parent), run_(run) {
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    setAttribute(Qt::WA_QuitOnClose, false);
    setFont(SansSerifFont(8.25));
}

void SetupForm::setSizeTwips(double width, double height) {
    setFixedSize(twips::toPixels(width), twips::toPixels(height));
}
int SetupForm::widthTwips() const {
    return static_cast<int>(twips::fromPixels(width()));
}
int SetupForm::heightTwips() const {
    return static_cast<int>(twips::fromPixels(height()));
}
void SetupForm::placeTwips(QWidget* control, double left, double top, double width,
                           double height) {
    control->setGeometry(twips::rect(left, top, width, height));
}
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

void SetupForm::addGroove(int x, int y, int length) {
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
    unloading_ = true;
    done(QDialog::Accepted);
    hide();
}

void SetupForm::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    QPainter p(this);
    const QPalette pal = palette();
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
            pen.setJoinStyle(Qt::MiterJoin);
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            const QRect r = twips::rect(d.x, d.y, d.w, d.h);
            const int in = d.pen / 2;
            p.drawRect(r.adjusted(in, in, -in - 1 + d.pen % 2, -in - 1 + d.pen % 2));
        }
    }
}

void SetupForm::closeEvent(QCloseEvent* event) {
    if (unloading_) {
        event->accept();
        return;
    }
    event->ignore();
    closeRequested();
}

void SetupForm::reject() {
    // Escape on a form without a cancel button, or the window manager's close.
    if (unloading_) {
        QDialog::reject();
        return;
    }
    closeRequested();
}

QFont SansSerifFont(double points, bool bold) {
    // The machine has no "MS Sans Serif": the desktop's sans-serif face at
    // the same point size stands in for it.
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setStyleHint(QFont::SansSerif);
    f.setPointSizeF(points);
    f.setBold(bold);
    return f;
}

}  // namespace installer
