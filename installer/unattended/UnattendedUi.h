#pragma once
// The installer's seam without windows: a run that no one watches. Every
// box takes its default button, except the overwrite questions (by
// --overwrite) and the quit questions (a quit an answer asked for stands:
// there is no one to change their mind); the remote server details come
// from the options; a disk prompt changes the disk in the source drive to
// the one of the set asked for. Each box and each step goes to the run's
// transcript (--log) in the message-box transcript's format, the progress to
// standard error. Needs no display and no widget.
#include <cstdio>
#include <string>

#include "installer/core/SetupUi.h"
#include "installer/unattended/Options.h"
#include "installer/unattended/Progress.h"
#include "platform/ui/MessageBox.h"

namespace installer {

struct SetupRun;

namespace unattended {

class UnattendedUi : public SetupUi {
  public:
    // The transcript of every box: MSGBOX_TRANSCRIPT (when set), and the
    // options' log, which also receives every step.
    UnattendedUi(SetupRun& run, Options options, ProgressReport progress,
                 std::string boxTranscript);

    // The exit status of a run that ends with this quit reason.
    int exitStatus(int16_t reason) const;
    // Writes the run's last step (its exit status) to the log.
    void logEnd(int status);

    int16_t messageBox(const std::string& text, uint32_t flags, const std::string& title,
                       BoxPurpose purpose) override;
    void setPointer(int16_t) override {}
    void beep() override {}
    void showBackdrop() override;
    void hideBackdrop() override {}
    void redrawBackdrop() override {}
    SetupWindow* backdrop() const override { return nullptr; }
    SetupWindow* copyWindow() const override { return nullptr; }
    SetupWindow* statusWindow() const override { return nullptr; }
    void unloadWindow(SetupWindow*) override {}
    void showStatus(const std::string& text) override;
    void closeStatus() override {}
    void welcome() override;
    void begin() override;
    bool askPath(const std::string& kind, std::string& path) override;
    bool confirmSpace() override;
    void askServerDetails(const std::string& regFile, std::string& address,
                          std::string& protocol) override;
    void showCopy() override;
    void copyFile(const std::string& path) override;
    void copyProgress(float fraction, bool exact = false) override;
    void closeCopy() override;
    void diskAsked(int16_t disk) override { diskAsked_ = disk; }
    std::string removalSwitches() const override { return " -q"; }

  private:
    // A step of the run: a line in the log (empty flags and answer) and on
    // standard error. text is Windows-1252.
    void step(const std::string& text);
    // Puts the disk of the set that the prompt asks for into the source drive.
    void changeDisk();
    // Ends a run that cannot go on without an answer the options lack.
    [[noreturn]] void fail(const std::string& why);

    SetupRun& run_;
    Options options_;
    ProgressReport progress_;
    std::string boxTranscript_;
    platform::ui::RepeatedBoxBound bound_;
    bool leftByAnswer_ = false;  // an answer chose to leave the installation
    bool diskMissing_ = false;   // the disk asked for never came
    int16_t diskAsked_ = 0;      // the disk the next disk prompt asks for
};

}  // namespace unattended
}  // namespace installer
