#pragma once
// frmRemoteServerDetails: asks for the network address and protocol of a
// remote automation server that the setup list leaves open, and the checks
// of protocol sequences behind it.
#include <string>
#include <vector>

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

// The protocol list of the setup list's section: (sequence, display name)
// pairs into run.state.ProtocolList; false for a malformed key.
bool ReadProtocolList(SetupRun& run, const std::string& file, const std::string& section);
// The server's name: "AppDescription=" of the registration file, else its
// file name; empty when the file cannot be read.
std::string GetServerDescription(SetupRun& run, const std::string& regFile);
// Warns (912) when the protocol cannot be used here; Cancel quits (3) on window.
void ConfirmProtocolUsable(SetupRun& run, QWidget* window, const std::string& protocol,
                           const std::string& serverName);
// RpcNetworkIsProtseqValidA with its notes; text 908 at most once per run.
bool fIsProtocolSeqSupported(SetupRun& run, const std::string& strProto,
                             const std::string& strProtoFriendlyName);
// The client registration tool's command line.
std::string RemoteRegistrationCommand(const std::string& file, const std::string& address,
                                      const std::string& protocol, int16_t authenticationLevel);

// Our own text: a network address with a double quote is refused.
constexpr int kTextAddressQuote = 9000;

}  // namespace installer
