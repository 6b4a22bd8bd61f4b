#pragma once
// The skip-to-song window: one item per track (length and title); Change
// plays the selected track.
#include <QWidget>

#include "player/PlayerContext.h"

class QComboBox;
class QPushButton;

namespace player {

class SkipForm : public QWidget {
    Q_OBJECT
  public:
    explicit SkipForm(PlayerContext& ctx, QWidget* parent = nullptr);

    // Load steps: caption, items, selection of the current track, position; then shows.
    void load();
    // Selects the item of the track the drive reports as current (none for track 0).
    void selectCurrentTrack();
    // Plays the selected track from its start.
    void change();

    QComboBox* combo() const { return combo_; }
    QPushButton* changeButton() const { return change_; }

  protected:
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

  private:
    PlayerContext& ctx_;
    QComboBox* combo_;
    QPushButton* change_;
};

}  // namespace player
