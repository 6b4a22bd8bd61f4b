#pragma once
// The disc index: the user names the disc in the drive and its tracks, one
// track after the other; Save stores them under the disc's identity.
#include <QWidget>
#include <optional>

#include "platform/lookup/Release.h"
#include "player/PlayerContext.h"

class QLineEdit;
class QListWidget;
class QPushButton;

namespace player {

class CDIndex : public QWidget {
    Q_OBJECT
  public:
    explicit CDIndex(PlayerContext& ctx, QWidget* parent = nullptr);

    // Fills the window from the stored titles and shows it.
    void load();
    // The internet's proposal for the disc has come or changed: the fields
    // that still hold a proposal show the new one; typed text stays.
    void proposalChanged();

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
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    // What Text1 proposes for track n when the disc has titles from
    // elsewhere: its stored title, else the internet's, else the disc's own;
    // "Track n" otherwise.
    QString proposal(int n) const;
    // What List1 shows for track i and the title field for the disc.
    QString listTitle(int i) const;
    QString discTitle() const;
    const platform::lookup::Release* online() const;

    PlayerContext& ctx_;
    std::optional<platform::cdtext::DiscText> discText_;
    int trackCount_ = 0;
    int nextTrack_ = 1;
    int entries_ = 0;
};

}  // namespace player
