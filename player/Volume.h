#pragma once
// The volume window: a scroll bar from loudest (top) to silent (bottom), the
// level as a number from 0 to 15, and Mute.
#include <QWidget>

#include "player/PlayerContext.h"

class QLabel;
class QPushButton;
class QScrollBar;

namespace player {

// The label's level for a scroll value (0 loudest .. 32767 silent).
int VolumeLevelLabel(int scrollValue);

class Volume : public QWidget {
    Q_OBJECT
  public:
    explicit Volume(PlayerContext& ctx, QWidget* parent = nullptr);

    // Load steps: position, stored scroll value (written to the device when it
    // differs from the top), label; then shows.
    void load();
    // Moves the scroll bar to the bottom, which writes level 0.
    void mute();

    QScrollBar* scrollBar() const { return scroll_; }
    QLabel* levelLabel() const { return label_; }
    QPushButton* muteButton() const { return mute_; }

  protected:
    void closeEvent(QCloseEvent* e) override;

  private:
    void changed(int value);
    void showLevel();

    PlayerContext& ctx_;
    QScrollBar* scroll_;
    QLabel* label_;
    QPushButton* mute_;
};

}  // namespace player
