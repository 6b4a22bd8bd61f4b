// frmRemoteServerDetails: the network address and protocol of a remote
// automation server.
#include "installer/ui/RemoteServerDetails.h"

#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include "installer/core/Quit.h"
#include "installer/core/Texts.h"
#include "installer/log/Log.h"
#include "platform/common/AnsiText.h"
#include "platform/ui/MessageBox.h"

namespace installer {

using namespace platform::ui;

// Only builds, places and connects the controls. Captions, the protocol list and the final layout
// depend on the server and are set by GetServerDetails.
frmRemoteServerDetails::frmRemoteServerDetails(SetupRun& run, QWidget* parent)
    : SetupForm(run, parent) {
    // A fixed border and no control box.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::CustomizeWindowHint);
    setControlBox(false);
    setModal(true);
    lblRemoteServerDetails = new QLabel(this);
    lblRemoteServerDetails->setFont(SansSerifFont(9.75));
    lblRemoteServerDetails->setWordWrap(true);
    Frame1 = new QGroupBox(this);
    lblServerName = new QLabel(Frame1);
    lblServerName->setFont(SansSerifFont(8.25, true));
    lblServerName->setAlignment(Qt::AlignCenter);
    lblNetworkAddress = new QLabel(this);
    txtNetworkAddress = new QLineEdit(this);
    lblNetworkAddress->setBuddy(txtNetworkAddress);
    lblNetworkProtocol = new QLabel(this);
    cboNetworkProtocol = new QComboBox(this);
    cboNetworkProtocol->setEditable(false);
    lblNetworkProtocol->setBuddy(cboNetworkProtocol);
    cmdOK = new QPushButton(this);
    cmdOK->setDefault(true);
    cmdOK->setAutoDefault(true);
    // Stays disabled until updateContinue finds every open question answered.
    cmdOK->setEnabled(false);
    cmdCancel = new QPushButton(this);
    // With autoDefault off, Enter does not trigger this button, even when it has the focus.
    cmdCancel->setAutoDefault(false);

    setSizeTwips(7800, height_);
    place(lblRemoteServerDetails, 360, 360, 7020, 240);
    place(Frame1, 225, 1395, 7290, 555);
    // In pixels and relative to Frame1, four pixels in from each edge. Frame1 must have been
    // placed first, because its size is read here. The label is not in places_, as it moves with
    // its parent.
    lblServerName->setGeometry(QRect(QPoint(4, 4), Frame1->size() - QSize(8, 8)));
    place(lblNetworkAddress, 225, 2535, 2100, 300);
    place(txtNetworkAddress, 2400, 2535, 5100, 300);
    place(lblNetworkProtocol, 210, 3165, 2100, 300);
    place(cboNetworkProtocol, 2400, 3165, 5100, 300);
    place(cmdOK, 3540, 3930, 1935, 375);
    place(cmdCancel, 5580, 3930, 1935, 375);

    connect(txtNetworkAddress, &QLineEdit::textChanged, this, [this] { updateContinue(); });
    connect(cboNetworkProtocol, qOverload<int>(&QComboBox::activated), this,
            [this] { updateContinue(); });
    // Unlike activated, this also fires when code changes the selection, as FillProtocolList does.
    connect(cboNetworkProtocol, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this] { updateContinue(); });
    connect(cmdOK, &QPushButton::clicked, this, [this] { continueClicked(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { exitClicked(); });
}

// Moves the control and records its place in twips. A control already recorded is overwritten
// rather than added again, so places_ holds one entry per control and layOut can calculate from
// exact twips instead of rounded pixels.
void frmRemoteServerDetails::place(QWidget* control, int left, int top, int width, int height) {
    placeTwips(control, left, top, width, height);
    for (Place& p : places_)
        if (p.control == control) {
            p = {control, left, top, width, height};
            return;
        }
    places_.push_back({control, left, top, width, height});
}

// Closing the window counts as pressing the exit button.
void frmRemoteServerDetails::closeRequested() {
    exitClicked();
}

// The namespace qualifier is needed: the plain name would find this method again and recurse
// without end.
bool frmRemoteServerDetails::fIsProtocolSeqSupported(const std::string& strProto,
                                                     const std::string& strProtoFriendlyName) {
    return installer::fIsProtocolSeqSupported(run(), strProto, strProtoFriendlyName);
}

// Fills the combo box and sequences_ in step, so that an index in one is valid in the other. If
// SupportedProtocols fails, both stay empty.
void frmRemoteServerDetails::FillProtocolList() {
    cboNetworkProtocol->clear();
    sequences_.clear();
    std::vector<std::pair<std::string, std::string>> supported;
    if (!SupportedProtocols(run(), this, supported))
        return;
    for (const auto& [sequence, display] : supported) {
        cboNetworkProtocol->addItem(WinText(display));
        sequences_.push_back(sequence);
    }
    // Qt selects the first item added to an empty combo box. Clearing the selection makes the user
    // choose, and IsContinueAllowed relies on -1 meaning no choice.
    cboNetworkProtocol->setCurrentIndex(-1);
}

// Closes the gap left by a question that need not be asked. With a known address, the row at 2535
// is hidden, the protocol row moves from 3165 to 2535, the buttons from 3930 to 3300, and the
// height drops from 4545 to 3915. With a known protocol, only the buttons move. If both are known
// the first branch applies, but the dialog is not shown then.
void frmRemoteServerDetails::layOut() {
    int reference = -1;
    if (addressKnown_) {
        lblNetworkAddress->hide();
        txtNetworkAddress->hide();
        reference = 2535;
    } else if (protocolKnown_) {
        lblNetworkProtocol->hide();
        cboNetworkProtocol->hide();
        reference = 3165;
    }
    if (reference < 0)
        return;
    // Everything below the hidden row moves up by one row.
    const int row = 3165 - 2535;
    // place() writes back into places_, so the loop walks a copy holding the old positions.
    const std::vector<Place> before = places_;
    for (const Place& p : before)
        if (p.top > reference)
            place(p.control, p.left, p.top - row, p.width, p.height);
    height_ -= row;
    setSizeTwips(7800, height_);
}

// Only the open questions count; a value the caller supplied is not looked at. The address merely
// has to be non-empty, so blanks pass here.
bool frmRemoteServerDetails::IsContinueAllowed() const {
    if (!protocolKnown_ && cboNetworkProtocol->currentIndex() < 0)
        return false;
    if (!addressKnown_ && txtNetworkAddress->text().isEmpty())
        return false;
    return true;
}

void frmRemoteServerDetails::updateContinue() {
    cmdOK->setEnabled(IsContinueAllowed());
}

void frmRemoteServerDetails::continueClicked() {
    if (!IsContinueAllowed())
        return;
    // The address goes into a command line in double quotes: one of its own
    // would end that argument and let the rest become further arguments.
    if (!addressKnown_ && txtNetworkAddress->text().contains('"')) {
        SetupMessageBox(run(), LoadSetupText(kTextAddressQuote), MB_OK | MB_ICONEXCLAMATION,
                        run().state.SetupTitle);
        txtNetworkAddress->setFocus();
        return;
    }
    hide();
    // Ends the exec() in GetServerDetails, which then reads the answers from the controls.
    done(QDialog::Accepted);
}

// If QuitSetup returns, nothing here has closed the dialog, so it stays open with its entries.
void frmRemoteServerDetails::exitClicked() {
    QuitSetup(run(), this, QuitUserExit);
}

// Both strings are input and output: a non-empty one is taken as known and left unchanged, an
// empty one is asked for. The two flags must be set first, because layOut, IsContinueAllowed and
// continueClicked all depend on them.
void frmRemoteServerDetails::GetServerDetails(const std::string& strRegFile,
                                              std::string& strNetworkAddress,
                                              std::string& strNetworkProtocol) {
    SetupRun& r = run();
    addressKnown_ = !strNetworkAddress.empty();
    protocolKnown_ = !strNetworkProtocol.empty();

    // 2. Captions, protocols, layout, centred.
    setWindowTitle(WinText(LoadSetupText(904)));
    lblRemoteServerDetails->setText(WinText(LoadSetupText(905)));
    // The machine's font is wider than the one the layout was made for: a
    // text that wraps gets the lines it needs, down into the free space.
    const int needed = lblRemoteServerDetails->heightForWidth(lblRemoteServerDetails->width());
    if (needed > lblRemoteServerDetails->height())
        lblRemoteServerDetails->resize(lblRemoteServerDetails->width(), needed);
    lblNetworkAddress->setText(WinText(LoadSetupText(900)));
    lblNetworkProtocol->setText(WinText(LoadSetupText(901)));
    cmdOK->setText(WinText(LoadSetupText(902)));
    cmdCancel->setText(WinText(LoadSetupText(903)));
    FillProtocolList();
    layOut();
    // Centred only after layOut, which may have changed the height.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        move(area.center() - rect().center());
    }

    if (addressKnown_ && protocolKnown_) {
        // 3. Nothing to ask.
        ConfirmProtocolUsable(r, this, strNetworkProtocol, GetServerDescription(r, strRegFile));
    } else {
        // 4 to 6.
        lblServerName->setText(WinText(GetServerDescription(r, strRegFile)));
        // At least one answer is still missing at this point, so the button starts disabled.
        updateContinue();
        exec();
        // A protocol given by the caller is checked only after the user has supplied the address.
        if (protocolKnown_)
            ConfirmProtocolUsable(r, this, strNetworkProtocol, GetServerDescription(r, strRegFile));
        // The text box holds Unicode, while the caller's strings are in the ANSI code page.
        if (!addressKnown_)
            strNetworkAddress = platform::ansi::fromUtf8(txtNetworkAddress->text().toStdString());
        if (!protocolKnown_) {
            const int index = cboNetworkProtocol->currentIndex();
            // The index picks the protocol sequence, not the displayed name: the third item gives
            // sequences_[2]. Without a selection the caller's string stays empty.
            if (index >= 0 && size_t(index) < sequences_.size())
                strNetworkProtocol = sequences_[size_t(index)];
        }
    }
    // 7.
    unload();
}

}  // namespace installer
