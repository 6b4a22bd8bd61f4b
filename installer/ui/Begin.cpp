// frmBegin: the destination directory and the picture button that starts
// the installation.
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "installer/core/Quit.h"
#include "installer/core/Texts.h"
#include "installer/engine/Destination.h"
#include "installer/ui/Boxes.h"
#include "installer/ui/RunWindows.h"
#include "installer/ui/Wizard.h"
#include "installer/ui/WizardForms.h"
#include "platform/common/AnsiText.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Twips.h"

namespace installer {

namespace twips = platform::ui::twips;

// ---- the picture and its container ----

PictureButton::PictureButton(QWidget* container) : QWidget(container) {
    setFocusPolicy(Qt::StrongFocus);
    setFixedSize(32, 32);
    moveTo(2, 2);
}

// left and top count from the container's scale area, without its margin; only the widget's real
// position adds kMargin. DrawButtonFrame and IsInsideButton work in the same coordinates, so the
// picture is to be moved through here and not by move() alone.
void PictureButton::moveTo(int x, int y) {
    left = x;
    top = y;
    move(x + PictureContainer::kMargin, y + PictureContainer::kMargin);
}

void PictureButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawPixmap(0, 0, SetupIcon());
}
void PictureButton::mousePressEvent(QMouseEvent* e) {
    emit pressed(e);
}
void PictureButton::mouseMoveEvent(QMouseEvent* e) {
    emit moved(e);
}
void PictureButton::mouseReleaseEvent(QMouseEvent* e) {
    emit released(e);
}
void PictureButton::keyPressEvent(QKeyEvent* e) {
    // The event is marked ignored before the signal goes out, so the flag afterwards tells whether
    // a connected slot took the key. A key nobody took goes on to QWidget, which lets the dialog
    // see it.
    e->ignore();
    emit keyDown(e);
    if (!e->isAccepted())
        QWidget::keyPressEvent(e);
}
void PictureButton::keyReleaseEvent(QKeyEvent* e) {
    e->ignore();
    emit keyUp(e);
    if (!e->isAccepted())
        QWidget::keyReleaseEvent(e);
}
void PictureButton::focusInEvent(QFocusEvent* e) {
    QWidget::focusInEvent(e);
    emit focusIn();
}
void PictureButton::focusOutEvent(QFocusEvent* e) {
    QWidget::focusOutEvent(e);
    emit focusOut();
}

PictureContainer::PictureContainer(QWidget* parent) : QWidget(parent) {
    setScaleSize(36, 36);
}

// w and h are the inner area; the margin is added on both sides for the parts of a frame that fall
// outside it. The image is made anew in the window colour, so a frame drawn earlier is lost and
// has to be drawn again.
void PictureContainer::setScaleSize(int w, int h) {
    scaleWidth = w;
    scaleHeight = h;
    setFixedSize(w + 2 * kMargin, h + 2 * kMargin);
    image = QImage(size(), QImage::Format_RGB32);
    image.fill(palette().color(QPalette::Window));
}

QColor PictureContainer::pixel(int x, int y) const {
    return image.pixelColor(x + kMargin, y + kMargin);
}

void PictureContainer::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawImage(0, 0, image);
}

// ---- frmBegin ----

frmBegin::frmBegin(SetupRun& run, QWidget* parent) : SetupForm(run, parent) {
    const SetupState& s = run.state;
    setSizeTwips(7545, 3540);

    lblBegin = new QLabel(this);
    picInstallContainer = new PictureContainer(this);
    // At 96 dots per inch 540 twips are 36 pixels: the 32-pixel picture with 2 pixels on each
    // side, which matches its resting place at (2, 2).
    picInstallContainer->setScaleSize(twips::toPixels(540), twips::toPixels(540));
    // The margin is taken off so that the scale area, not the widget's edge, starts at 510 by 1005
    // twips.
    picInstallContainer->move(twips::toPixels(510) - PictureContainer::kMargin,
                              twips::toPixels(1005) - PictureContainer::kMargin);
    picInstall = new PictureButton(picInstallContainer);
    picInstallContainer->setFocusProxy(picInstall);
    lblInstallMsg = new QLabel(this);
    fraDir = new QGroupBox(this);
    // The frame's line runs through the middle of its caption, as a frame
    // of the dialog's controls has it, so the button inside clears it.
    fraDir->setStyleSheet(QStringLiteral(
        "QGroupBox { border: 1px solid palette(mid); border-radius: 0px; margin-top: 0.5em; }"
        "QGroupBox::title { subcontrol-origin: margin; left: 6px; padding: 0px 2px; }"));
    placeTwips(fraDir, 135, 2010, 7296, 660);
    lblDestDir = new QLabel(fraDir);
    cmdChDir = new QPushButton(fraDir);
    cmdExit = new QPushButton(this);

    // 1. Captions.
    fraDir->setTitle(WinText(LoadSetupText(701)));
    cmdChDir->setText(WinText(LoadSetupText(702)));
    cmdExit->setText(WinText(LoadSetupText(703)));
    lblBegin->setText(WinText(LoadSetupText(704)));
    autoSizeLabel(lblBegin, 270, 420, 6450);
    setWindowTitle(WinText(s.SetupTitle));

    // 2, 3. The install text and the directory.
    lblInstallMsg->setText(
        WinText(LoadSetupText(s.ForceUseDefDir ? 101 : 100, {{"|1", s.AppName}})));
    autoSizeLabel(lblInstallMsg, 1710, 1200, 5565);
    lblDestDir->setTextFormat(Qt::PlainText);
    placeTwips(lblDestDir, 135, 300, 4440, 240);
    ShowPathInLabel(lblDestDir, WinText(s.DestDir));
    placeTwips(cmdChDir, 4905, 195, 2310, 390);
    placeTwips(cmdExit, 2610, 3030, 2205, 420);

    // 4. A forced directory: no frame, Exit moved up, the dialog shorter.
    if (s.ForceUseDefDir) {
        fraDir->hide();
        // The same d comes off the button's top and the dialog's height, so the gap below Exit
        // stays as it was. The groove is placed after this because it is measured from the
        // button's final top.
        const int d = topTwips(cmdExit) - linTopOfExitButtonIfNoDestDir;
        placeTwips(cmdExit, leftTwips(cmdExit), topTwips(cmdExit) - d, 2205, 420);
        setSizeTwips(7545, 3540 - d);
    }

    // 5. The groove above Exit.
    DrawGroove(this, 135, topTwips(cmdExit) - controlHeightTwips(cmdExit) / 2, 7296);

    connect(picInstall, &PictureButton::pressed, this, &frmBegin::onPress);
    connect(picInstall, &PictureButton::moved, this, &frmBegin::onMove);
    connect(picInstall, &PictureButton::released, this, &frmBegin::onRelease);
    connect(picInstall, &PictureButton::keyDown, this, &frmBegin::onKeyDown);
    connect(picInstall, &PictureButton::keyUp, this, &frmBegin::onKeyUp);
    // By the time this runs the picture has the focus, so RedrawButton does not ask for it again
    // and the two do not call each other endlessly.
    connect(picInstall, &PictureButton::focusIn, this,
            [this] { RedrawButton(picInstall, true, true); });
    connect(picInstall, &PictureButton::focusOut, this,
            [this] { RedrawButton(picInstall, false, true); });
    connect(cmdChDir, &QPushButton::clicked, this, &frmBegin::changeDirectory);
    connect(cmdExit, &QPushButton::clicked, this,
            [this] { QuitSetup(this->run(), this, QuitUserExit); });
    setTabOrder(picInstall, cmdChDir);
    setTabOrder(cmdChDir, cmdExit);

    // 6.
    ResetButton(picInstall);
    // PlaceDialog measures the window's frame, so it has to come after the last setSizeTwips,
    // which depends on ForceUseDefDir.
    PlaceDialog(run, this);
    picInstall->setFocus();
}

void frmBegin::closeRequested() {
    QuitSetup(run(), this, QuitUserExit);
}

void frmBegin::changeDirectory() {
    AskDestinationPath(run(), "D");
    // With another result the label keeps the old path. After a change the focus goes back to the
    // picture, ready for Space.
    if (run().state.DialogResult == 1) {
        ShowPathInLabel(lblDestDir, WinText(run().state.DestDir));
        RedrawButton(picInstall, true, true);
    }
}

// A non-empty Tag is the one pressed state, shared by mouse and keyboard. It must be set before
// PressButton and cleared before ReleaseButton, because DrawButtonFrame reads it to choose the
// look.
bool frmBegin::IsButtonPressed(const PictureButton* picture) {
    return !picture->Tag.isEmpty();
}

// x and y are the place the frame is drawn for, which may be one the picture has yet to move to.
// For a 32-pixel picture at (2, 2) without focus the outer lines run from 1 to 35; with focus they
// run from 0 to 36, inside a further rectangle from -1 to 37.
void frmBegin::DrawButtonFrame(PictureButton* picture, PictureContainer* container, int x, int y) {
    const QPalette pal = palette();
    const QColor darkShadow = pal.color(QPalette::Shadow);
    const QColor shadow = pal.color(QPalette::Dark);
    const QColor highlight = pal.color(QPalette::Light);
    const int W = picture->width(), H = picture->height();

    // The whole image is refilled, so nothing of the frame at the previous position remains.
    container->image.fill(pal.color(QPalette::Window));
    QPainter p(&container->image);
    p.translate(PictureContainer::kMargin, PictureContainer::kMargin);
    p.setBrush(Qt::NoBrush);
    int right, bottom;
    // The focused frame is one pixel larger on every side, which leaves room for the black-edge
    // rectangle around it. right and bottom are worked out before x and y shift, since they start
    // from the picture's own corner.
    if (picture->hasFocus()) {
        p.setPen(darkShadow);
        p.drawRect(x - 3, y - 3, W + 6, H + 6);
        right = x + W + 1;
        bottom = y + H + 1;
        x -= 1;
        y -= 1;
    } else {
        right = x + W;
        bottom = y + H;
    }
    const int L = x - 1, T = y - 1, R = right + 1, B = bottom + 1;
    if (IsButtonPressed(picture)) {
        p.setPen(shadow);
        p.drawRect(L, T, R - L, B - T);
    } else {
        p.setPen(darkShadow);
        p.drawLine(L, B, R, B);
        p.drawLine(R, B, R, T);
        p.setPen(shadow);
        p.drawLine(x, bottom, right, bottom);
        p.drawLine(right, bottom, right, y);
        // The light lines come last and so own the two corners they share with the dark ones, at
        // the lower left and the upper right.
        p.setPen(highlight);
        p.drawLine(L, B, L, T);
        p.drawLine(L, T, R, T);
    }
    p.end();
    container->update();
}

void frmBegin::RedrawButton(PictureButton* picture, bool takeFocus, bool drawFrame) {
    // In an active window setFocus raises focusIn, whose handler calls this method again. That
    // inner call finds the focus already there and only draws.
    if (takeFocus && !picture->hasFocus())
        picture->setFocus();
    if (drawFrame)
        DrawButtonFrame(picture, picInstallContainer, picture->left, picture->top);
    if (takeFocus) {
        // Enter must not press another button while the picture has the focus.
        for (QPushButton* b : findChildren<QPushButton*>())
            b->setDefault(false);
    }
}

void frmBegin::PressButton(PictureButton* picture, PictureContainer* container) {
    // The focus is taken first, without a frame, because DrawButtonFrame asks hasFocus() for the
    // frame's size. The sunken frame is then drawn for the new place, and the picture follows by
    // one pixel, from (2, 2) to (3, 3).
    RedrawButton(picture, true, false);
    DrawButtonFrame(picture, container, picture->left + 1, picture->top + 1);
    picture->moveTo(picture->left + 1, picture->top + 1);
}

// Undoes the shift of exactly one PressButton. Calls have to come in pairs, or the picture creeps
// away from its resting place; the callers test IsButtonPressed for that.
void frmBegin::ReleaseButton(PictureButton* picture, PictureContainer* container) {
    DrawButtonFrame(picture, container, picture->left - 1, picture->top - 1);
    picture->moveTo(picture->left - 1, picture->top - 1);
}

// Clears the state and redraws at the current position without moving the picture, so it suits a
// picture that is at rest.
void frmBegin::ResetButton(PictureButton* picture) {
    picture->Tag.clear();
    RedrawButton(picture, false, true);
}

bool frmBegin::IsInsideButton(const PictureButton* picture, int x, int y) {
    return x >= picture->left && x < picture->left + picture->width() && y >= picture->top &&
           y < picture->top + picture->height();
}

void frmBegin::onPress(QMouseEvent*) {
    // A press that comes while Space already holds the picture down changes nothing; a second
    // PressButton would shift the picture twice.
    if (IsButtonPressed(picInstall))
        return;
    picInstall->Tag = "1";
    MouseHeld = true;
    PressButton(picInstall, picInstallContainer);
}

void frmBegin::onMove(QMouseEvent* e) {
    if (!MouseHeld)
        return;
    const QPoint pos = e->position().toPoint();
    // The event's position is relative to the picture, which itself moves by a pixel, so its
    // current left and top are added. With the picture pressed at left 3, a pointer at 32 gives
    // 35, just beyond the last inside column 34, and the picture springs up.
    const int x = pos.x() + picInstall->left, y = pos.y() + picInstall->top;
    const bool inside = IsInsideButton(picInstall, x, y);
    if (IsButtonPressed(picInstall) && !inside) {
        picInstall->Tag.clear();
        ReleaseButton(picInstall, picInstallContainer);
    } else if (!IsButtonPressed(picInstall) && inside) {
        picInstall->Tag = "1";
        PressButton(picInstall, picInstallContainer);
    }
}

void frmBegin::onRelease(QMouseEvent* e) {
    if (IsButtonPressed(picInstall)) {
        picInstall->Tag.clear();
        ReleaseButton(picInstall, picInstallContainer);
    } else {
        picInstall->Tag.clear();
    }
    // MouseHeld is read and reset before installClicked, which may close the dialog. A release
    // without a press taken by onPress is therefore no click.
    const bool held = MouseHeld;
    MouseHeld = false;
    // A click: the left button pressed and released over the picture.
    if (held && e->button() == Qt::LeftButton &&
        picInstall->rect().contains(e->position().toPoint()))
        installClicked();
}

void frmBegin::onKeyDown(QKeyEvent* e) {
    if (e->key() == Qt::Key_Space) {
        // Repeated Space presses are accepted too, though only the first one moves the picture.
        e->accept();
        if (!IsButtonPressed(picInstall)) {
            picInstall->Tag = "1";
            PressButton(picInstall, picInstallContainer);
        }
    } else if (e->key() == Qt::Key_Escape && IsButtonPressed(picInstall)) {
        // Escape on a pressed picture only lets it up. Otherwise the key stays unaccepted and
        // travels on to the dialog.
        e->accept();
        picInstall->Tag.clear();
        ReleaseButton(picInstall, picInstallContainer);
    }
}

void frmBegin::onKeyUp(QKeyEvent* e) {
    if (e->key() != Qt::Key_Space)
        return;
    e->accept();
    // A key held down can send repeated releases, which must not start the installation. After
    // Escape the state is already clear, so the real release does nothing either.
    if (e->isAutoRepeat() || !IsButtonPressed(picInstall))
        return;
    picInstall->Tag.clear();
    ReleaseButton(picInstall, picInstallContainer);
    installClicked();
}

void frmBegin::installClicked() {
    // The dialog closes only when IsOutsideSourceDir answers true; otherwise it stays open for
    // another choice.
    if (IsOutsideSourceDir(run()))
        unload();
}

void ShowBegin(SetupRun& run) {
    frmBegin form(run, WindowsOf(run).frmSetup1);
    form.exec();
}

}  // namespace installer
