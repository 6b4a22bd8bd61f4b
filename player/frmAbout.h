#pragma once
// The About window: the product's name embossed, a logo, a legal notice, OK,
// and the way to the Options window.
#include <QPointer>
#include <QWidget>

#include "player/PlayerContext.h"
#include "player/WindowHost.h"

class QLabel;
class QPushButton;

namespace player {

class frmAbout : public QWidget {
    Q_OBJECT
  public:
    frmAbout(PlayerContext& ctx, WindowHost& host, QWidget* parent = nullptr);
    ~frmAbout() override;

    // Places and shows the window.
    void load();
    // Opens the Options window (or brings it forward).
    void openOptions();

    QPushButton* okButton() const { return ok_; }
    QPushButton* optionsButton() const { return options_; }
    // The three copies of the name, bottom to top: grey, white, default colour.
    QLabel* nameLabel(int index) const { return names_[index]; }
    QLabel* logo() const { return logo_; }
    QLabel* notice() const { return notice_; }
    QWidget* optionsWindow() const { return options_window_; }

  protected:
    void keyPressEvent(QKeyEvent* e) override;

  private:
    PlayerContext& ctx_;
    WindowHost& host_;
    QLabel* logo_;
    QLabel* names_[3];
    QLabel* notice_;
    QPushButton* ok_;
    QPushButton* options_;
    QPointer<QWidget> options_window_;
};

// The 86 x 47 logo picture.
QPixmap AboutLogo();

}  // namespace player
