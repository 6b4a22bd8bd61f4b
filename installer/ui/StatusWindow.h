#pragma once
// frmMessage: the small status window shown, modeless, during a long step.
#include "installer/ui/Forms.h"

class QLabel;

namespace installer {

class frmMessage : public SetupForm {
    Q_OBJECT
  public:
    frmMessage(SetupRun& run, QWidget* parent);

    // Sets the text and centres the icon and the text vertically.
    void setMessage(const std::string& text);

    QLabel* imgMsg = nullptr;
    QLabel* lblMsg = nullptr;

  protected:
    // The raised frame of a fixed dialog, drawn by the window itself.
    void paintEvent(QPaintEvent* event) override;
};

// Shows frmMessage with text, modeless, painted at once (the seam's
// showStatus).
void ShowStatusWindow(SetupRun& run, const std::string& text);
// Unloads frmMessage when it is shown (the seam's closeStatus).
void CloseStatusWindow(SetupRun& run);

}  // namespace installer
