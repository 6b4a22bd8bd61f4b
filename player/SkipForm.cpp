/*
 * A tool window that lists the disc's tracks with their lengths and jumps to the chosen one.
 * load() is meant to run once after construction: it fills the list, restores the saved place and
 * shows the window. The list follows the device's current track whenever the window becomes
 * active, and closing saves the place for the next load().
 */
#include "player/SkipForm.h"

#include <QAbstractItemView>
#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QPushButton>

#include "player/CdCommands.h"
#include "player/SettingNumber.h"
#include "player/Twips.h"
#include "player/frmOptions.h"

namespace player {

namespace {
std::string trimmed(const std::string& s) {
    size_t b = s.find_first_not_of(' ');
    // For text of spaces only, substr() would throw on npos, so this case returns early.
    if (b == std::string::npos)
        return {};
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}
}  // namespace

SkipForm::SkipForm(PlayerContext& ctx, QWidget* parent)
    : QWidget(parent, kFixedToolWindow), ctx_(ctx) {
    initFixedWindow(*this, "Skip To Song", 4470, 585);

    combo_ = new QComboBox(this);
    combo_->setEditable(false);
    combo_->setGeometry(twips::rect(75, 135, 3435, 315));
    change_ = new QPushButton("Change", this);
    change_->setGeometry(twips::rect(3585, 135, 810, 315));
    change_->setAutoDefault(false);
    connect(change_, &QPushButton::clicked, this, &SkipForm::change);

    // The window sees key presses before its controls do.
    combo_->installEventFilter(this);
    change_->installEventFilter(this);
}

void SkipForm::load() {
    const int n = ReplyNumber(ctx_.trackCount);
    const std::string title = ctx_.setting(ctx_.discId, "Title");
    // Spaces go first, so that the 8 characters kept are those of "mm:ss:ff".
    const std::string length =
        trimmed(SendCdCommand(ctx_.mci, "status cdaudio length").text).substr(0, 8);
    setWindowTitle(
        QString::fromStdString(title.empty() ? "CD Title" : title + " (" + length + ")"));

    // Tracks are added in order, so row 0 is track 1; change() and selectCurrentTrack() rely on
    // this.
    for (int i = 1; i <= n; ++i) {
        std::string len =
            trimmed(
                SendCdCommand(ctx_.mci, "status cdaudio length track  " + std::to_string(i)).text)
                .substr(0, 8);
        // The key is a space and the number, such as " 3" for track 3; without the space the
        // stored name would not be found.
        std::string name = ctx_.setting(ctx_.discId, std::string(" ").append(std::to_string(i)));
        if (name.empty())
            name = "Track  " + std::to_string(i);
        combo_->addItem(QString::fromStdString(len + " - " + name));
    }
    // Has to follow the filling, as the row is checked against the number of entries.
    selectCurrentTrack();

    // Signed: a window left of or above the primary screen keeps its place.
    twips::moveFrame(*this, SettingNumber(ctx_.setting("Settings", "SkipLeft")),
                     SettingNumber(ctx_.setting("Settings", "SkipTop")));
    show();
    // The Options window's "Track Stay On Top" keeps this window above others.
    if (ctx_.setting("Settings", "TOnTop") == "True")
        SetWindowOnTop(ctx_, *this, true);
}

void SkipForm::selectCurrentTrack() {
    int index = ReplyNumber(SendCdCommand(ctx_.mci, "status cdaudio current track").text) - 1;
    // A track beyond the list, or a reply of 0, leaves nothing selected.
    combo_->setCurrentIndex(index < combo_->count() ? index : -1);
}

void SkipForm::change() {
    JumpToTrack(ctx_.mci, combo_->currentIndex() + 1);
}

void SkipForm::closeEvent(QCloseEvent* e) {
    // The frame's corner is saved because load() moves the frame; saving the inner area's corner
    // would shift the window at each reopening.
    ctx_.saveSetting("Settings", "SkipLeft", std::to_string(twips::frameLeft(*this)));
    ctx_.saveSetting("Settings", "SkipTop", std::to_string(twips::frameTop(*this)));
    e->accept();
}

void SkipForm::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        change();
        return;
    }
    QWidget::keyPressEvent(e);
}

void SkipForm::changeEvent(QEvent* e) {
    // The event comes both on gaining and on losing activation; only on gaining it is the
    // selection brought up to date, as the disc may have moved on meanwhile.
    if (e->type() == QEvent::ActivationChange && isActiveWindow())
        selectCurrentTrack();
    QWidget::changeEvent(e);
}

bool SkipForm::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        // Enter jumps from either control, except while the drop-down list is open, where it has
        // to pick the entry. Returning true keeps the key from the control itself.
        if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) &&
            !(watched == combo_ && combo_->view()->isVisible())) {
            change();
            return true;
        }
    }
    return QWidget::eventFilter(watched, e);
}

}  // namespace player
