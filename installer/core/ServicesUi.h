#pragma once
// The seam of a run that has none put in place: the boxes of the run's
// services (their transcript and scripted answers), the screen's pointer
// and the default sound, and no windows. Routines that a tool or a
// benchmark runs without dialogs behave as they do under the dialogs; a
// wizard question cannot be asked and is a SetupError (ErrInternal).
#include "installer/core/SetupUi.h"

class QWidget;

namespace installer {

class InstallerServices;

// A box of the services' boxes over parent (null: none), with the arrow
// pointer while it is shown.
int16_t ShowServicesBox(InstallerServices& services, QWidget* parent, const std::string& text,
                        uint32_t flags, const std::string& title);

class ServicesUi : public SetupUi {
  public:
    explicit ServicesUi(InstallerServices& services) : services_(services) {}

    int16_t messageBox(const std::string& text, uint32_t flags, const std::string& title,
                       BoxPurpose purpose) override;
    void setPointer(int16_t pointer) override;
    void beep() override;

    void showBackdrop() override;
    void hideBackdrop() override {}
    void redrawBackdrop() override {}
    SetupWindow* backdrop() const override { return nullptr; }
    SetupWindow* copyWindow() const override { return nullptr; }
    SetupWindow* statusWindow() const override { return nullptr; }
    void unloadWindow(SetupWindow*) override {}

    void showStatus(const std::string&) override {}
    void closeStatus() override {}

    void welcome() override;
    void begin() override;
    bool askPath(const std::string& kind, std::string& path) override;
    bool confirmSpace() override;
    void askServerDetails(const std::string& regFile, std::string& address,
                          std::string& protocol) override;

    void showCopy() override {}
    void copyFile(const std::string&) override {}
    void copyProgress(float, bool) override {}
    void closeCopy() override {}

  private:
    InstallerServices& services_;
};

}  // namespace installer
