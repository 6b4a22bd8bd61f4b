#pragma once
// The seam over the installer's dialogs: the boxes of the run's services,
// frmSetup1, frmMessage, the wizard's dialogs, frmCopy and
// frmRemoteServerDetails.
#include <QWidget>

#include "installer/core/SetupState.h"
#include "installer/core/SetupUi.h"
#include "installer/ui/RunWindows.h"

namespace installer {

class QtSetupUi : public SetupUi, public RunWindows {
  public:
    // Puts itself in place as run's seam.
    explicit QtSetupUi(SetupRun& run);

    int16_t messageBox(const std::string& text, uint32_t flags, const std::string& title,
                       BoxPurpose purpose) override;
    void setPointer(int16_t pointer) override;
    void beep() override;

    void showBackdrop() override;
    void hideBackdrop() override;
    void redrawBackdrop() override;
    SetupWindow* backdrop() const override;
    SetupWindow* copyWindow() const override;
    SetupWindow* statusWindow() const override;
    void unloadWindow(SetupWindow* window) override;

    void showStatus(const std::string& text) override;
    void closeStatus() override;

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

  private:
    SetupRun& run_;
};

}  // namespace installer
