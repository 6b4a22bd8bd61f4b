/*
 * Runs the player from a window that is never drawn: it owns the tray icon, the menu, the other
 * windows and three timers. Timer 1 polls the device, updating menu and tip, until the door opens;
 * timer 2 then waits for a new disc and hands back to timer 1. Timer 3 runs only during random
 * play and starts a drawn track whenever the device has stopped. Clicks send device commands, and
 * the next poll brings the menu in line. load must succeed before icon and timers work, and
 * closeSequence ends it all once.
 */
#include "player/frmRightClick.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QLabel>
#include <QMenu>
#include <cmath>
#include <cstring>

#include "player/CDIndex.h"
#include "player/CdCommands.h"
#include "player/CdIcon.h"
#include "player/DiscIdentity.h"
#include "player/OnlineTitles.h"
#include "player/SkipForm.h"
#include "player/Titles.h"
#include "player/Volume.h"
#include "player/frmAbout.h"

namespace player {

using namespace platform::shell;

namespace {
constexpr int32_t kIconId = 1;
constexpr const char* kTitle = "Plinkwell";
}  // namespace

frmRightClick::frmRightClick(PlayerContext& ctx, QWidget* parent)
    : QWidget(parent, Qt::Tool), ctx_(ctx), taskBar_(ctx.shell) {
    setWindowTitle("Vexalon 2.666");
    // Keeps the window off the screen even if it is shown.
    setAttribute(Qt::WA_DontShowOnScreen);

    cd_ = new QLabel(this);
    cd_->setObjectName("CD");
    cd_->setPixmap(QPixmap::fromImage(cdIconImage()));
    cd_->setFixedSize(16, 16);

    // The timers get their interval here but stay idle; load starts the first.
    for (QTimer* t : {&timer1_, &timer2_, &timer3_})
        t->setInterval(1000);
    connect(&timer1_, &QTimer::timeout, this, &frmRightClick::Timer1Tick);
    connect(&timer2_, &QTimer::timeout, this, &frmRightClick::Timer2Tick);
    connect(&timer3_, &QTimer::timeout, this, &frmRightClick::Timer3Tick);

    buildMenu();
    // The default end of the program, used unless setEndProgram replaces it.
    endProgram_ = [] { QCoreApplication::exit(0); };
    if (ctx_.online)
        ctx_.online->indexIsOpen = [this] { return index_ && index_->isVisible(); };
}

// The child windows go first, because the About window holds a reference to this host. hookHwnd_
// is still set only when closeSequence has not already given the handle back.
frmRightClick::~frmRightClick() {
    delete index_.data();
    delete skip_.data();
    delete volume_.data();
    delete about_.data();
    if (hookHwnd_ != 0)
        ctx_.shell.unregisterWindow(hookHwnd_);
    delete mnuCD_;
    // The callback captures this and must not outlive the window.
    if (ctx_.online)
        ctx_.online->indexIsOpen = nullptr;
}

CDIndex* frmRightClick::discIndexWindow() const {
    return index_.data();
}
SkipForm* frmRightClick::skipWindow() const {
    return skip_.data();
}
Volume* frmRightClick::volumeWindow() const {
    return volume_.data();
}
frmAbout* frmRightClick::aboutWindow() const {
    return about_.data();
}

void frmRightClick::buildMenu() {
    mnuCD_ = new QMenu("CD");
    mnuCD_->setObjectName("mnuCD");
    // Adds one item, with its object name, caption and the method that a click calls.
    auto add = [this](const char* name, const char* caption, void (frmRightClick::*cmd)()) {
        QAction* a = mnuCD_->addAction(QString::fromUtf8(caption));
        a->setObjectName(name);
        connect(a, &QAction::triggered, this, [this, cmd] { (this->*cmd)(); });
        return a;
    };
    items_.play = add("mnuPlay", "&Play From Start", &frmRightClick::mnuPlayClick);
    items_.stop = add("mnuStop", "&Stop", &frmRightClick::mnuStopClick);
    items_.pause = add("mnuPause", kPause, &frmRightClick::mnuPauseClick);
    items_.random = add("mnuRandom", "&Random Play", &frmRightClick::mnuRandomClick);
    items_.random->setCheckable(true);
    mnuCD_->addSeparator()->setObjectName("mnuSep2");
    items_.next = add("mnuNext", "&Next Track", &frmRightClick::mnuNextClick);
    items_.previous = add("mnuPrevious", "Previous Trac&k", &frmRightClick::mnuPreviousClick);
    mnuCD_->addSeparator()->setObjectName("mnuSep3");
    items_.volume = add("mnuVolume", "&Volume...", &frmRightClick::mnuVolumeClick);
    items_.track = add("mnuTrack", "&Track...", &frmRightClick::mnuTrackClick);
    items_.index = add("mnuIndex", "CD &Index", &frmRightClick::mnuIndexClick);
    mnuCD_->addSeparator()->setObjectName("Sep4");
    items_.closeDoor = add("mnuCloseDoor", "C&lose Disc", &frmRightClick::mnuCloseDoorClick);
    items_.open = add("mnuOpen", "&Eject Disc", &frmRightClick::mnuOpenClick);
    mnuCD_->addSeparator()->setObjectName("mnuSep1");
    items_.about = add("mnuAbout", "&About...", &frmRightClick::mnuAboutClick);
    items_.close = add("mnuClose", "&Close", &frmRightClick::mnuCloseClick);
    // A menu opened by a panel reads the device mode first. The popup from iconEvent skips this
    // and shows the state of the last poll or click.
    connect(mnuCD_, &QMenu::aboutToShow, this, [this] {
        if (!poppingByHand_)
            refreshMenu();
    });
}

void frmRightClick::refreshMenu() {
    // After the close sequence the device is closed and must not be asked.
    if (closed_)
        return;
    applyModeToMenu(ReadDeviceMode(ctx_.mci));
}

// Checks the system and the taskbar before anything is registered, then adds the icon and starts
// polling.
bool frmRightClick::load(const std::string& trackCount) {
    ctx_.trackCount = trackCount;

    OSVERSIONINFOA os;
    std::memset(&os, 0, sizeof os);
    os.dwOSVersionInfoSize = sizeof os;
    ctx_.shell.GetVersionExA(&os);
    const char* refusal = nullptr;
    // Major and minor version form one number: 3.50 gives 350 and is refused, 3.51 gives 351 and
    // passes.
    if (os.dwPlatformId == VER_PLATFORM_WIN32_NT &&
        os.dwMajorVersion * 100 + os.dwMinorVersion <= 350) {
        refusal = "This program is not compatible with Windows NT 3.50 and earlier.";
    } else if (os.dwPlatformId != VER_PLATFORM_WIN32_NT &&
               os.dwPlatformId != VER_PLATFORM_WIN32_WINDOWS) {
        refusal = "This program can only run under Windows 95 or NT.";
    } else if (taskBar_.TaskbarExists() != 1) {
        refusal = "There is no taskbar currently available";
    }
    if (refusal) {
        ctx_.boxes.messageBox(nullptr, refusal, kTitle, platform::ui::MB_OK);
        // Leads through closeEvent to the full close sequence, so the device is closed and
        // endProgram_ called before false is returned.
        close();
        return false;
    }

    const uint32_t callback = static_cast<uint16_t>(taskBar_.CallbackMessage());
    hookHwnd_ = ctx_.shell.registerWindow(
        this, [this, callback](uint32_t msg, uint32_t wParam, uint32_t lParam) {
            if (msg == callback)
                iconEvent(wParam, lParam);
        });
    // The record needs the handle before the icon is added, as the icon's messages are sent to
    // that window.
    taskBar_.setHWnd(hookHwnd_);
    const HICON32 icon = ctx_.shell.registerIcon(cdIcon());
    taskBar_.AddIconToTray(static_cast<int32_t>(icon), kIconId);
    // Panels that draw the item's menu themselves get the same menu.
    ctx_.shell.setTrayMenu(kIconId, mnuCD_);
    taskBar_.ChangeTip(kTitle, kIconId);
    timer1_.start();
    return true;
}

// The mouse message arrives in lParam. Releasing the left button pauses or resumes, releasing the
// right one opens the menu.
void frmRightClick::iconEvent(uint32_t /*wParam*/, uint32_t lParam) {
    if (closed_)
        return;
    if (lParam == WM_LBUTTONUP) {
        TogglePause();
    } else if (lParam == WM_RBUTTONUP) {
        // popup emits aboutToShow before it returns, so the flag is needed only around this call.
        poppingByHand_ = true;
        mnuCD_->popup(QCursor::pos());
        poppingByHand_ = false;
    }
}

// The caption of the Pause item is the state: kPause means that a click halts, any other text that
// it resumes. Halting also ends random play, or timer 3 would see the stopped device and start
// another track.
void frmRightClick::TogglePause() {
    if (items_.pause->text() == kPause) {
        randomOff();
        SendCdCommand(ctx_.mci, "stop cdaudio");
        items_.pause->setText(kResume);
        paused_ = true;
    } else {
        resume();
    }
}

void frmRightClick::resume() {
    SendCdCommand(ctx_.mci, "play cdaudio");
    items_.pause->setText(kPause);
    paused_ = false;
}

void frmRightClick::randomOff() {
    // setChecked does not emit triggered, so mnuRandomClick is not run again.
    items_.random->setChecked(false);
    timer3_.stop();
}

int frmRightClick::trackCountNumber() const {
    return ReplyNumber(ctx_.trackCount);
}

void frmRightClick::mnuPlayClick() {
    SendCdCommand(ctx_.mci, "stop cdaudio");
    SendCdCommand(ctx_.mci, "seek cdaudio to start");
    SendCdCommand(ctx_.mci, "play cdaudio");
    items_.pause->setText(kPause);
}

void frmRightClick::mnuStopClick() {
    paused_ = false;
    // Holds until the next tick of timer 1 clears it.
    stoppedSincePoll_ = true;
    // Random play ends before the stop, since timer 3 would answer a stopped device with a new
    // track.
    randomOff();
    SendCdCommand(ctx_.mci, "stop cdaudio");
}

void frmRightClick::mnuCloseDoorClick() {
    SendCdCommand(ctx_.mci, "set cdaudio door closed");
    items_.pause->setText(kPause);
}

void frmRightClick::mnuOpenClick() {
    SendCdCommand(ctx_.mci, "set cdaudio door open");
    items_.pause->setText(kPause);
}

// A click has already flipped the check mark of a checkable item, so both branches set it
// outright.
void frmRightClick::mnuRandomClick() {
    if (!randomPlay()) {
        items_.random->setChecked(true);
        // The stopped device is what timer 3 waits for: its first tick draws the first track.
        SendCdCommand(ctx_.mci, "stop cdaudio");
        timer3_.start();
    } else {
        randomOff();
        SendCdCommand(ctx_.mci, "stop cdaudio");
        SendCdCommand(ctx_.mci, "play cdaudio");
    }
}

void frmRightClick::mnuNextClick() {
    if (randomPlay()) {
        // Stopping is enough in random play, as the next tick of timer 3 draws another track.
        SendCdCommand(ctx_.mci, "stop cdaudio");
        return;
    }
    const int n = ReplyNumber(SendCdCommand(ctx_.mci, "status cdaudio current track").text);
    if (n >= trackCountNumber())
        return;  // no wrap-around to track 1
    JumpToTrack(ctx_.mci, n + 1);
    items_.pause->setText(kPause);
}

void frmRightClick::mnuPreviousClick() {
    if (randomPlay()) {
        SendCdCommand(ctx_.mci, "stop cdaudio");
        return;
    }
    const int n = ReplyNumber(SendCdCommand(ctx_.mci, "status cdaudio current track").text);
    // No wrap-around to the last track; with no current track (0) there is
    // no previous one either.
    if (n <= 1)
        return;
    JumpToTrack(ctx_.mci, n - 1);
    items_.pause->setText(kPause);
}

// Plays one drawn track at a time and does nothing until the device reports "st" again. Earlier
// draws are not remembered, so a track may repeat.
void frmRightClick::Timer3Tick() {
    if (ReadDeviceMode(ctx_.mci) != "st")
        return;
    const int n = trackCountNumber();
    const double r = ctx_.random ? ctx_.random() : 0.0;
    // With 12 tracks a draw of 0.5 gives 6 + 1 = 7 and 0.99 gives 11 + 1 = 12. Without a generator
    // the draw is 0 and track 1 is played.
    int t = static_cast<int>(std::floor(n * r)) + 1;
    if (n > 0 && t > n)
        t = n;  // a draw of exactly 1 still picks the last track
    if (t < 1)
        t = 1;
    const std::string p =
        SendCdCommand(ctx_.mci, "status cdaudio position track " + std::to_string(t))
            .text.substr(0, 8);
    const std::string q =
        SendCdCommand(ctx_.mci, "status cdaudio position track " + std::to_string(t + 1))
            .text.substr(0, 8);
    // The last track has no next track to mark its end and plays on to the end of the disc. Others
    // stop where the following track begins, which brings the device back to "st" for the next
    // draw.
    if (t == n) {
        SendCdCommand(ctx_.mci, "play cdaudio from " + p);
    } else {
        SendCdCommand(ctx_.mci, "play cdaudio from " + p + " to " + q);
    }
}

// Takes the two-letter mode from ReadDeviceMode. With "op" the disc items are disabled and Close
// Disc is enabled. An unknown mode leaves the menu as it was, so a passing state does not make the
// items flicker.
void frmRightClick::applyModeToMenu(const std::string& mode) {
    bool known = true;
    bool playing = mode == "pl";
    bool stopped = mode == "st" || mode == "pa";
    bool open = mode == "op";
    if (!playing && !stopped && !open)
        known = false;
    if (!known)
        return;
    const bool disc = playing || stopped;
    for (QAction* a : {items_.play, items_.pause, items_.random, items_.next, items_.previous,
                       items_.volume, items_.track, items_.index, items_.open}) {
        a->setEnabled(disc);
    }
    items_.stop->setEnabled(playing);
    items_.closeDoor->setEnabled(open);
    items_.pause->setText(playing ? kPause : kResume);
}

// The regular poll: one mode reading serves menu, flags and tip for the whole tick.
void frmRightClick::Timer1Tick() {
    const std::string mode = ReadDeviceMode(ctx_.mci);
    lastMode_ = mode;
    stoppedSincePoll_ = false;
    // A pause lasts only while the device is halted; playing or an open door ends it.
    if (mode != "st" && mode != "pa")
        paused_ = false;
    applyModeToMenu(mode);
    if (mode == "st" || mode == "pa") {
        taskBar_.ChangeTip("Plinkwell(Stopped)", kIconId);
        return;
    }
    if (mode == "op") {
        lastTrack_ = 0;
        // The Skip window lists the tracks of the disc that may now be taken out.
        closeSkipWindow();
        // Polling passes to timer 2, which watches for the next disc.
        timer2_.start();
        timer1_.stop();
        taskBar_.ChangeTip("Plinkwell(Insert CD)", kIconId);
        return;
    }
    // Modes other than halted or open arrive here, including ones the menu does not know.
    const int n = ReplyNumber(SendCdCommand(ctx_.mci, "status cdaudio current track").text);
    lastTrack_ = n;
    // The title of the track that plays: stored, proposed, or "Track n".
    taskBar_.ChangeTip(TrackTitle(ctx_, n), kIconId);
}

// Waits after an open door until the device reports "st", then takes in the disc and returns to
// the regular poll.
void frmRightClick::Timer2Tick() {
    if (ReadDeviceMode(ctx_.mci) != "st")
        return;
    DiscIdentity d = ReadDiscIdentity(ctx_.mci);
    // Count and identity are replaced before the lookup is told and the title is read, since both
    // concern the new disc.
    ctx_.trackCount = d.trackCount;
    ctx_.discId = d.discId;
    if (ctx_.online)
        ctx_.online->discChanged();
    if (ctx_.setting(ctx_.discId, "Title").empty())
        unnamedDiscFound();
    timer1_.start();
    timer2_.stop();
}

void frmRightClick::openDiscIndex() {
    // A request while the window exists changes nothing.
    if (index_)
        return;
    index_ = new CDIndex(ctx_);
    index_->load();
    if (ctx_.online)
        ctx_.online->indexOpened();
}

void frmRightClick::unnamedDiscFound() {
    // The index comes first, so the lookup is told of the unnamed disc when the window already
    // exists.
    openDiscIndex();
    if (ctx_.online)
        ctx_.online->unnamedDisc();
}

void frmRightClick::mnuAboutClick() {
    if (about_)
        return;
    about_ = new frmAbout(ctx_, *this);
    about_->load();
}

// An existing window is brought forward as it is; only a new one goes through load.
void frmRightClick::showSkipWindow() {
    if (skip_) {
        skip_->show();
        skip_->raise();
        skip_->activateWindow();
        return;
    }
    skip_ = new SkipForm(ctx_);
    skip_->load();
}

void frmRightClick::showVolumeWindow() {
    if (volume_) {
        volume_->show();
        volume_->raise();
        volume_->activateWindow();
        return;
    }
    volume_ = new Volume(ctx_);
    volume_->load();
}

bool frmRightClick::closeSkipWindow() {
    if (!skip_)
        return false;
    skip_->close();
    return true;
}

// close runs the window's own closeEvent, which stores its place and scroll value. The result
// tells the Options window whether to reopen it.
bool frmRightClick::closeVolumeWindow() {
    if (!volume_)
        return false;
    volume_->close();
    return true;
}

void frmRightClick::closeEvent(QCloseEvent* event) {
    event->accept();
    closeSequence();
}

void frmRightClick::closeSequence() {
    if (closed_)
        return;
    // Set before the rest, so a second close, or an icon message during these steps, returns at
    // once.
    closed_ = true;
    // The timers stop before the device is closed, so no later tick sends it a command.
    for (QTimer* t : {&timer1_, &timer2_, &timer3_})
        t->stop();
    mnuCD_->hide();
    SendCdCommand(ctx_.mci, "stop cdaudio");
    SendCdCommand(ctx_.mci, "close cdaudio");
    if (ctx_.online)
        ctx_.online->discChanged();  // a lookup still running is dropped, its list closed
    // The icon is deleted while the window handle in its record is still registered.
    taskBar_.DeleteIcon(kIconId);
    if (hookHwnd_ != 0) {
        ctx_.shell.unregisterWindow(hookHwnd_);
        // Zero tells the destructor that the handle has been given back.
        hookHwnd_ = 0;
    }
    // The other windows go without their own closing steps: nothing of theirs
    // is stored when the player ends. They are deleted once control is back
    // in the event loop, since one of them may be running a message box.
    for (QWidget* w : std::initializer_list<QWidget*>{index_.data(), skip_.data(), volume_.data(),
                                                      about_.data()}) {
        if (!w)
            continue;
        w->hide();
        w->deleteLater();
    }
    // Comes last, when device, icon and windows have been dealt with.
    if (endProgram_)
        endProgram_();
}

}  // namespace player
