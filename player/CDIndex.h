#pragma once
// The disc index: the user names the disc in the drive and its tracks, one
// track after the other; Save stores them under the disc's identity.
#include <QWidget>
#include <optional>

#include "player/PlayerContext.h"

class QLineEdit;
class QListWidget;
class QPushButton;

namespace player {

class CDIndex : public QWidget {
    Q_OBJECT
  public:
    explicit CDIndex(PlayerContext& ctx, QWidget* parent = nullptr);
    ~CDIndex() override;

    // Fills the window from the stored titles and shows it.
    void load();

    void addClick();   // appends Text1 as the next track's entry
    void enterKey();   // Add (and Save after the last track), or Save when done
    void saveClick();  // stores the titles and closes; stays open if the store refused
    void cancelClick();

    bool done() const { return entries_ == trackCount_ && trackCount_ > 0; }
    int entriesMade() const { return entries_; }
    int nextTrack() const { return nextTrack_; }

    QLineEdit* Title = nullptr;
    QPushButton* Add = nullptr;
    QLineEdit* Text1 = nullptr;
    QListWidget* List1 = nullptr;
    QListWidget* List2 = nullptr;
    QPushButton* Save = nullptr;
    QPushButton* Cancel = nullptr;

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    // What Text1 proposes for track n: for a disc without a stored title, the
    // track's stored title, else the one proposed for it (Titles.h); else
    // "Track n".
    QString proposal(int n) const;
    // What List1 shows for track n: stored, proposed, or the default.
    QString listText(int n) const;
    // The best proposals for the disc, only while it has no stored title.
    std::string proposedDisc() const;
    std::string proposedTrack(int n) const;
    // New proposals arrived: the texts the user has not changed follow them.
    void proposalsChanged();
    void stopListening();

    PlayerContext& ctx_;
    std::string discId_;  // the disc the window names
    bool useProposals_ = false;
    int listener_ = 0;
    int trackCount_ = 0;
    int nextTrack_ = 1;
    int entries_ = 0;
};

}  // namespace player
