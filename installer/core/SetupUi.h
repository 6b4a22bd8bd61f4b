#pragma once
// The one way the installer asks its user and shows its progress. The main
// sequence, the engine, the log and remote ask through a run's SetupUi and
// never see a window; the dialogs of installer/ui/ are one implementation
// (QtSetupUi), and a run without a person brings another.
//
// What stays outside the seam, in one routine each: the log notes of a box
// (SetupMessageBox), the busy pointer's count (SetBusyPointer), the quit's
// questions and clean-up (QuitSetup), the space check and the destination's
// checks. The seam only shows, asks and answers.
#include <cstdint>
#include <string>

namespace installer {

// A window of the run, opaque to everything below the dialogs: what a quit
// was asked from and what it unloads. The dialogs derive from it; a seam
// without windows may hand out its own or none (null).
class SetupWindow {
  public:
    virtual ~SetupWindow() = default;
};

// What a box asks, for a seam that answers without a person: it answers by
// meaning, never by the text (which follows the string table).
enum class BoxPurpose : uint8_t {
    Other,             // anything else: the default button is the answer
    OverwriteCancel,   // 457/459, Yes No: Yes cancels the installation
    OverwriteConfirm,  // 458/461, Yes No: Yes installs over the old version
    InsertDisk,        // 423-425 or 445, OK Cancel: OK once the disk is in
    QuitConfirm,       // 411, Yes No: Yes leaves the installation
    QuitAfterError,    // 414-416, Yes No: Yes leaves after an error
    StepFailed,        // an error and 507, Retry Cancel: Cancel gives up
    CopyFailed,        // a file's error, Abort Retry Ignore
    FinalMessage,      // 412/413, 417 or 418: the end of the run, OK
    HandOver,          // 2014: the removal utility takes over, OK
};

class SetupUi {
  public:
    virtual ~SetupUi() = default;

    // ---- boxes, pointer, sound ----

    // A modal box: flags and the answer as MessageBoxA has them (MB_ and ID
    // values of platform/ui/MessageBox.h); text and title in Windows-1252.
    // Nothing is logged here. 0 when no box can be shown.
    virtual int16_t messageBox(const std::string& text, uint32_t flags, const std::string& title,
                               BoxPurpose purpose) = 0;
    // Sets the screen's pointer (POINTER_ values of platform/ui/Screen.h).
    // SetBusyPointer counts the busy requests and calls this.
    virtual void setPointer(int16_t pointer) = 0;
    // The default sound (before the disk prompt).
    virtual void beep() = 0;

    // ---- windows of the run ----

    // frmSetup1, the backdrop behind every dialog, captioned with the run's
    // SetupTitle; shown maximised and painted.
    virtual void showBackdrop() = 0;
    // Hides the backdrop (QuitSetup's last act before the end).
    virtual void hideBackdrop() = 0;
    // Repaints the backdrop after a long call (no-op without one).
    virtual void redrawBackdrop() = 0;
    // The open windows (null when not open): the backdrop, the copy dialog
    // and the status message.
    virtual SetupWindow* backdrop() const = 0;
    virtual SetupWindow* copyWindow() const = 0;
    virtual SetupWindow* statusWindow() const = 0;
    // Unloads window (a dialog closes, any other window hides); the backdrop
    // is only hidden, by hideBackdrop.
    virtual void unloadWindow(SetupWindow* window) = 0;

    // frmMessage: shows text modeless, painted at once (replacing the text
    // when it is shown); closeStatus unloads it when shown.
    virtual void showStatus(const std::string& text) = 0;
    virtual void closeStatus() = 0;

    // ---- the wizard's questions ----
    // A user who chooses to leave in one of these dialogs quits through
    // QuitSetup with the dialog as the window (a declined quit returns to
    // the dialog); so they return only to go on.

    // frmWelcome, modal; returns when the user goes on.
    virtual void welcome() = 0;
    // frmBegin, modal; returns when the install button was chosen with a
    // destination (state.DestDir) that IsOutsideSourceDir accepts. The
    // dialog may change DestDir through AskDestinationPath.
    virtual void begin() = 0;
    // frmPath for kind ("D"), starting at state.DestDir: true with the chosen
    // folder (trailing backslash) in path, false when the user cancels.
    virtual bool askPath(const std::string& kind, std::string& path) = 0;
    // frmDskSpace over state.DriveTable: true to install anyway, false to
    // go back to frmBegin.
    virtual bool confirmSpace() = 0;
    // frmRemoteServerDetails for the registration file regFile: fills
    // whatever of address and protocol is empty (no question when both are
    // given) and confirms a given protocol through ConfirmProtocolUsable.
    virtual void askServerDetails(const std::string& regFile, std::string& address,
                                  std::string& protocol) = 0;

    // ---- the copy progress ----

    // frmCopy: placed, shown modeless, painted, focus on Cancel (Cancel
    // quits through QuitSetup with the copy dialog as the window).
    virtual void showCopy() = 0;
    // The destination file being copied, painted at once (nothing when the
    // copy dialog is not open).
    virtual void copyFile(const std::string& path) = 0;
    // The bar at fraction (0 to 1) with its percentage; unless exact, the
    // percentage shows neither 0 nor 100 (nothing when not open).
    virtual void copyProgress(float fraction, bool exact = false) = 0;
    virtual void closeCopy() = 0;

    // ---- the disk prompt ----

    // Tells the seam which disk of the set (1 for the first) the next
    // InsertDisk box asks for, just before that box; a person reads it in
    // the box, a seam without one may change the disk itself.
    virtual void diskAsked(int16_t disk) { (void)disk; }

    // ---- the hand-over ----

    // Switches added to the removal utility's command line when it takes an
    // unsuccessful run over (" -q" for a run without a person, so that the
    // utility needs no display either); none by default.
    virtual std::string removalSwitches() const { return {}; }
};

}  // namespace installer
