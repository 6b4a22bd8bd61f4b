#pragma once
// The Options window: whether the Skip and the Volume window stay on top,
// and whether titles are looked up on the internet.
#include <QWidget>

#include "player/PlayerContext.h"
#include "player/WindowHost.h"

class QCheckBox;
class QPushButton;

namespace player {

// Makes a window topmost (flag true) or not through SetWindowPos with
// insert-after -1 or -2, no move, no size, no activation, shown.
void SetWindowOnTop(PlayerContext& ctx, QWidget& window, bool flag);

class frmOptions : public QWidget {
    Q_OBJECT
  public:
    frmOptions(PlayerContext& ctx, WindowHost& host, QWidget* parent = nullptr);

    // Closes the Skip and Volume windows (noting which), ticks the boxes from
    // the settings, places and shows the window.
    void load();
    // Stores the boxes, reopens the windows this window closed, closes.
    void save();

    QCheckBox* trackOnTop() const { return check1_; }
    QCheckBox* volumeOnTop() const { return check2_; }
    QCheckBox* lookUpTitles() const { return check3_; }
    QPushButton* saveButton() const { return save_; }

  private:
    PlayerContext& ctx_;
    WindowHost& host_;
    QCheckBox* check1_;
    QCheckBox* check2_;
    QCheckBox* check3_;
    QPushButton* save_;
};

}  // namespace player
