/*
 * Shows and sets the playing volume through a vertical scroll bar whose value runs opposite to the
 * device level. A change of the bar, by hand, by Mute or by load, goes through changed, which
 * writes both channels and refreshes the label. Closing the window stores its place and the scroll
 * value for the next load.
 */
#include "player/Volume.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>

#include "player/AuxVolume.h"
#include "player/CdCommands.h"
#include "player/SettingNumber.h"
#include "player/Twips.h"
#include "player/frmOptions.h"

namespace player {

// Steps of 2000 count down from 15: 1999 gives 15, 2000 gives 14, 27999 gives 2. From 28000 on the
// label stays at 1, where the division would reach 0 at 30000 and -1 at 32000, so 0 appears only
// at full silence.
int VolumeLevelLabel(int v) {
    if (v >= 32767)
        return 0;
    if (v >= 28000)
        return 1;
    if (v < 0)
        return 15;
    return 15 - v / 2000;
}

Volume::Volume(PlayerContext& ctx, QWidget* parent) : QWidget(parent, kFixedToolWindow), ctx_(ctx) {
    initFixedWindow(*this, "Volume", 2520, 585);

    scroll_ = new QScrollBar(Qt::Vertical, this);
    scroll_->setGeometry(twips::rect(135, 135, 345, 330));
    scroll_->setRange(0, 32767);
    scroll_->setSingleStep(1000);
    scroll_->setPageStep(1000);
    scroll_->setValue(0);

    label_ = new QLabel("0", this);
    label_->setGeometry(twips::rect(570, 135, 870, 330));
    label_->setAlignment(Qt::AlignCenter);
    label_->setFrameShape(QFrame::Box);
    label_->setAutoFillBackground(true);
    QPalette pal = label_->palette();
    pal.setColor(QPalette::Window, Qt::black);
    pal.setColor(QPalette::WindowText, QColor(0, 255, 0));
    label_->setPalette(pal);
    QFont f("MS Sans Serif", 12);
    f.setBold(true);
    label_->setFont(f);

    mute_ = new QPushButton("&Mute", this);
    mute_->setGeometry(twips::rect(1500, 135, 855, 330));
    connect(mute_, &QPushButton::clicked, this, &Volume::mute);
    // Connected after the bar has its range and first value, so building the window writes nothing
    // to the device.
    connect(scroll_, &QScrollBar::valueChanged, this, &Volume::changed);
}

void Volume::load() {
    auto number = [&](const char* key) {
        std::string v = ctx_.setting("Settings", key);
        return ReplyNumber(v.empty() ? "0" : v);
    };
    // Signed: a window left of or above the primary screen keeps its place.
    twips::moveFrame(*this, SettingNumber(ctx_.setting("Settings", "VolLeft")),
                     SettingNumber(ctx_.setting("Settings", "VolTop")));
    scroll_->setValue(number("Volume"));
    // Needed beside the signal: a stored 0 equals the bar's first value, so valueChanged is not
    // emitted and changed does not run.
    showLevel();
    show();
    // The Options window's "Volume Stays On Top" keeps this window above others.
    if (ctx_.setting("Settings", "VOnTop") == "True")
        SetWindowOnTop(ctx_, *this, true);
}

void Volume::mute() {
    scroll_->setValue(scroll_->maximum());
}

void Volume::changed(int value) {
    // The bar's top is loudest: value 0 writes 32767, value 32767 writes 0.
    const int level = 32767 - value;
    SetLeftVolume(ctx_.aux, 0, level);
    SetRightVolume(ctx_.aux, 0, level);
    showLevel();
}

void Volume::showLevel() {
    label_->setText(QString::number(VolumeLevelLabel(scroll_->value())));
}

void Volume::closeEvent(QCloseEvent* e) {
    ctx_.saveSetting("Settings", "VolLeft", std::to_string(twips::frameLeft(*this)));
    ctx_.saveSetting("Settings", "VolTop", std::to_string(twips::frameTop(*this)));
    // The scroll value is stored, not the device level; readers must invert it again.
    ctx_.saveSetting("Settings", "Volume", std::to_string(scroll_->value()));
    e->accept();
}

}  // namespace player
