/*
 * Shows a small modeless message while the caller is busy with a long step. ShowStatusWindow
 * creates the window on first use, keeps it in the run's RunWindows and reuses it for later texts;
 * CloseStatusWindow clears that entry and deletes the window. Since the caller does not return to
 * the event loop, showing also forces the painting.
 */
#include "installer/ui/StatusWindow.h"

#include <qdrawutil.h>
#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QStyle>

#include "installer/ui/Boxes.h"
#include "installer/ui/RunWindows.h"
#include "platform/common/AnsiText.h"
#include "platform/ui/Twips.h"

namespace installer {

namespace twips = platform::ui::twips;

namespace {
constexpr double kWidth = 5340, kHeight = 900;          // the window
constexpr double kIconLeft = 240, kIconSize = 480;      // imgMsg
constexpr double kLabelLeft = 960, kLabelWidth = 4110;  // lblMsg
}  // namespace

frmMessage::frmMessage(SetupRun& run, QWidget* parent) : SetupForm(run, parent) {
    // A fixed dialog frame without title bar or control box.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setModal(false);
    setSizeTwips(kWidth, kHeight);
    imgMsg = new QLabel(this);
    imgMsg->setObjectName(QStringLiteral("imgMsg"));
    const int iconPixels = twips::toPixels(kIconSize);
    imgMsg->setPixmap(
        style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(iconPixels, iconPixels));
    // The top of 0 is provisional; setMessage centres the icon vertically.
    placeTwips(imgMsg, kIconLeft, 0, kIconSize, kIconSize);
    lblMsg = new QLabel(this);
    lblMsg->setObjectName(QStringLiteral("lblMsg"));
    lblMsg->setWordWrap(true);
    // Keeps characters such as angle brackets in a message from being read as markup.
    lblMsg->setTextFormat(Qt::PlainText);
    lblMsg->setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void frmMessage::paintEvent(QPaintEvent* event) {
    SetupForm::paintEvent(event);
    QPainter p(this);
    qDrawWinPanel(&p, rect(), palette(), false);
}

void frmMessage::setMessage(const std::string& text) {
    lblMsg->setText(QString::fromStdString(platform::ansi::toUtf8(text)));
    // Auto-sized: the label's height follows its wrapped text.
    const int labelWidth = twips::toPixels(kLabelWidth);
    const int labelHeight = std::max(lblMsg->heightForWidth(labelWidth), 1);
    const int client = height();
    // Centred by half heights: in a client area 60 pixels high, a 26 pixel label starts at 30 - 13
    // = 17. A text taller than the window gets a negative top and is cut off at both ends.
    lblMsg->setGeometry(twips::toPixels(kLabelLeft), client / 2 - labelHeight / 2, labelWidth,
                        labelHeight);
    imgMsg->move(imgMsg->x(), client / 2 - imgMsg->height() / 2);
}

void ShowStatusWindow(SetupRun& run, const std::string& text) {
    RunWindows& ui = WindowsOf(run);
    auto* window = qobject_cast<frmMessage*>(ui.frmMessage);
    if (!window) {
        window = new frmMessage(run, ui.frmSetup1);
        ui.frmMessage = window;
    }
    window->setMessage(text);
    PlaceDialog(run, window);
    window->show();
    window->raise();
    // Painted now: the caller works on without returning to the event loop.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    // User input was excluded above, so no click or key can start other work in the middle of the
    // step. repaint() draws immediately instead of queuing a paint event.
    window->repaint();
}

void CloseStatusWindow(SetupRun& run) {
    RunWindows& ui = WindowsOf(run);
    auto* window = qobject_cast<frmMessage*>(ui.frmMessage);
    // Cleared before the window is destroyed, so nobody can pick up a dangling pointer, and the
    // next ShowStatusWindow makes a new one.
    ui.frmMessage = nullptr;
    if (!window)
        return;
    window->unload();
    delete window;
}

}  // namespace installer
