#pragma once
// The player's hidden host window: it owns the tray icon, the popup menu with
// every command, the status poll, the disc-change wait and random play, and
// the player's other windows. The program ends when it closes.
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <string>

#include "player/PlayerContext.h"
#include "player/WindowHost.h"
#include "player/clsTaskBar.h"

class QAction;
class QLabel;
class QMenu;

namespace player {

class CDIndex;
class SkipForm;
class Volume;
class frmAbout;

inline constexpr const char* kPause = "Pa&use";
inline constexpr const char* kResume = "&Resume";

class frmRightClick : public QWidget, public WindowHost {
    Q_OBJECT
  public:
    explicit frmRightClick(PlayerContext& ctx, QWidget* parent = nullptr);
    ~frmRightClick() override;

    // Records the disc's track count and runs the creation sequence: the
    // platform and taskbar checks, the callback hook, the icon and its tip.
    // False when a check failed; the window has then closed.
    bool load(const std::string& trackCount);

    // What ends the program after the close sequence (the application's exit
    // by default; tests record it instead).
    void setEndProgram(std::function<void()> end) { endProgram_ = std::move(end); }
    bool isClosed() const { return closed_; }

    // The icon's callback: lParam is the mouse message.
    void iconEvent(uint32_t wParam, uint32_t lParam);
    void TogglePause();
    // The Resume half of the Pause/Resume item.
    void resume();

    // Menu commands.
    void mnuPlayClick();
    void mnuStopClick();
    void mnuPauseClick() { TogglePause(); }
    void mnuRandomClick();
    void mnuNextClick();
    void mnuPreviousClick();
    void mnuVolumeClick() { showVolumeWindow(); }
    void mnuTrackClick() { showSkipWindow(); }
    void mnuIndexClick() { openDiscIndex(); }
    void mnuCloseDoorClick();
    void mnuOpenClick();
    void mnuAboutClick();
    void mnuCloseClick() { close(); }

    // Brings the menu's items and the Pause caption up to the drive's mode now,
    // as the status poll does, before a panel shows the exported menu (a panel
    // may ask at any moment, between two polls). The menu popped on a right
    // click shows the state of the last poll, as it always has.
    void refreshMenu();

    // Timer ticks: status poll, disc-change wait, random pick.
    void Timer1Tick();
    void Timer2Tick();
    void Timer3Tick();

    // Opens the disc index window unless it is already open.
    void openDiscIndex();
    // A disc without a stored title is in the drive: the disc index opens,
    // and the titles are looked up on the internet when that is on.
    void unnamedDiscFound();

    // WindowHost
    void showSkipWindow() override;
    void showVolumeWindow() override;
    bool closeSkipWindow() override;
    bool closeVolumeWindow() override;

    bool randomPlay() const { return timer3_.isActive(); }

    // What the last status poll saw: the mode ("pl", "st", ...; empty before
    // the first poll) and, while playing, the current track (kept through a
    // pause; 0 once the door opens). paused() is true from a Pause until
    // the next Resume, Stop or play.
    const std::string& lastMode() const { return lastMode_; }
    int lastTrack() const { return lastTrack_; }
    bool paused() const { return paused_; }
    // True from a Stop until the next status poll.
    bool stoppedSincePoll() const { return stoppedSincePoll_; }

    struct MenuItems {
        QAction *play, *stop, *pause, *random, *next, *previous, *volume, *track, *index,
            *closeDoor, *open, *about, *close;
    };
    const MenuItems& items() const { return items_; }
    QMenu* menu() const { return mnuCD_; }
    QTimer& timer1() { return timer1_; }
    QTimer& timer2() { return timer2_; }
    QTimer& timer3() { return timer3_; }
    clsTaskBar& taskBar() { return taskBar_; }
    QLabel* cdPicture() const { return cd_; }
    platform::shell::HWND32 hookWindow() const { return hookHwnd_; }

    // The open windows, null when not open.
    CDIndex* discIndexWindow() const;
    SkipForm* skipWindow() const;
    Volume* volumeWindow() const;
    frmAbout* aboutWindow() const;

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void buildMenu();
    void applyModeToMenu(const std::string& mode);
    void randomOff();
    int trackCountNumber() const;
    void closeSequence();

    PlayerContext& ctx_;
    clsTaskBar taskBar_;
    QLabel* cd_ = nullptr;
    QMenu* mnuCD_ = nullptr;
    MenuItems items_{};
    QTimer timer1_, timer2_, timer3_;
    platform::shell::HWND32 hookHwnd_ = 0;
    bool closed_ = false;
    bool poppingByHand_ = false;
    std::string lastMode_;
    int lastTrack_ = 0;
    bool paused_ = false;
    bool stoppedSincePoll_ = false;
    std::function<void()> endProgram_;

    QPointer<CDIndex> index_;
    QPointer<SkipForm> skip_;
    QPointer<Volume> volume_;
    QPointer<frmAbout> about_;
};

}  // namespace player
