#pragma once
// frmRemoteServerDetails: asks for the network address and protocol of a
// remote automation server that the setup list leaves open (the checks of
// protocol sequences behind it are remote's, in Remote.h).
#include <string>
#include <vector>

#include "installer/remote/Remote.h"
#include "installer/ui/Forms.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace installer {

class frmRemoteServerDetails : public SetupForm {
  public:
    frmRemoteServerDetails(SetupRun& run, QWidget* parent);

    // Asks for whatever of address and protocol is empty (no dialog when
    // both are given) and checks a given protocol.
    void GetServerDetails(const std::string& strRegFile, std::string& strNetworkAddress,
                          std::string& strNetworkProtocol);
    bool fIsProtocolSeqSupported(const std::string& strProto,
                                 const std::string& strProtoFriendlyName);

    // The place of a control in twips, as laid out (also for hidden ones).
    struct Place {
        QWidget* control;
        int left, top, width, height;
    };
    const std::vector<Place>& places() const { return places_; }
    int heightInTwips() const { return height_; }

    QLabel* lblRemoteServerDetails = nullptr;
    QGroupBox* Frame1 = nullptr;
    QLabel* lblServerName = nullptr;
    QLabel* lblNetworkAddress = nullptr;
    QLineEdit* txtNetworkAddress = nullptr;
    QLabel* lblNetworkProtocol = nullptr;
    QComboBox* cboNetworkProtocol = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;

  protected:
    void closeRequested() override;

  private:
    void place(QWidget* control, int left, int top, int width, int height);
    void FillProtocolList();
    void layOut();
    bool IsContinueAllowed() const;
    void updateContinue();
    void continueClicked();
    void exitClicked();

    bool addressKnown_ = false, protocolKnown_ = false;
    std::vector<std::string> sequences_;  // parallel to cboNetworkProtocol
    std::vector<Place> places_;
    int height_ = 4545;
};

}  // namespace installer
