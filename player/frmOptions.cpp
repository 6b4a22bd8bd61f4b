/*
 * Edits the stay-on-top and title lookup settings. Opening the window closes the Skip and Volume
 * windows through the host, and Save stores the boxes before asking the host to show them again,
 * so that they load with the new values.
 */
#include "player/frmOptions.h"

#include <QCheckBox>
#include <QPushButton>

#include "player/Twips.h"

namespace player {

// The window gets a shell handle just for this call. The zeros for place and size are ignored
// because of SWP_NOMOVE and SWP_NOSIZE.
void SetWindowOnTop(PlayerContext& ctx, QWidget& window, bool flag) {
    using namespace platform::shell;
    HWND32 h = ctx.shell.registerWindow(&window, {});
    ctx.shell.SetWindowPos(h, flag ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                           SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    ctx.shell.unregisterWindow(h);
}

frmOptions::frmOptions(PlayerContext& ctx, WindowHost& host, QWidget* parent)
    : QWidget(parent, kFixedToolWindow), ctx_(ctx), host_(host) {
    initFixedWindow(*this, "Options", 3270, 1560);

    check1_ = new QCheckBox("Track Stay On Top", this);
    check1_->setGeometry(twips::rect(135, 105, 2565, 300));
    check2_ = new QCheckBox("Volume Stays On Top", this);
    check2_->setGeometry(twips::rect(135, 450, 2610, 255));
    check3_ = new QCheckBox("Look up titles on the internet", this);
    check3_->setObjectName("Check3");
    check3_->setGeometry(twips::rect(135, 780, 3060, 255));
    save_ = new QPushButton("&Save", this);
    save_->setGeometry(twips::rect(120, 1140, 2220, 315));
    connect(save_, &QPushButton::clicked, this, &frmOptions::save);
}

void frmOptions::load() {
    // The two windows are closed so that the new setting applies when they reopen.
    if (host_.closeSkipWindow())
        ctx_.optionsClosedSkip = true;
    if (host_.closeVolumeWindow())
        ctx_.optionsClosedVolume = true;
    // A missing setting leaves these two boxes clear, since only the exact text "True" ticks them.
    check1_->setChecked(ctx_.setting("Settings", "TOnTop") == "True");
    check2_->setChecked(ctx_.setting("Settings", "VOnTop") == "True");
    // The lookup is on unless the user turned it off.
    check3_->setChecked(ctx_.setting("Settings", kLookupKey) != "False");
    twips::moveFrame(*this, 3555, 3390);
    show();
}

void frmOptions::save() {
    ctx_.saveSetting("Settings", "TOnTop", check1_->isChecked() ? "True" : "False");
    ctx_.saveSetting("Settings", "VOnTop", check2_->isChecked() ? "True" : "False");
    ctx_.saveSetting("Settings", kLookupKey, check3_->isChecked() ? "True" : "False");
    // Each flag is cleared before its window is shown, so one Save reopens it once.
    if (ctx_.optionsClosedSkip) {
        ctx_.optionsClosedSkip = false;
        host_.showSkipWindow();
    }
    if (ctx_.optionsClosedVolume) {
        ctx_.optionsClosedVolume = false;
        host_.showVolumeWindow();
    }
    close();
}

}  // namespace player
