/*
 * Passes the setup run's requests to the Qt dialogs. The constructor registers the object with the
 * run; calls then arrive through the SetupUi interface and go on, with the run, to free functions
 * such as ShowStatusWindow. Those reach the window pointers inherited from RunWindows by way of
 * WindowsOf, so both sides share one record of what is open. A null pointer there means there is
 * no such window, and the methods that use one directly check for that first.
 */
#include "installer/ui/QtSetupUi.h"

#include <QApplication>

#include "installer/core/InstallerServices.h"
#include "installer/core/ServicesUi.h"
#include "installer/ui/Backdrop.h"
#include "installer/ui/Boxes.h"
#include "installer/ui/Forms.h"
#include "installer/ui/RemoteServerDetails.h"
#include "installer/ui/StatusWindow.h"
#include "installer/ui/Wizard.h"
#include "installer/ui/WizardForms.h"
#include "platform/ui/Screen.h"

namespace installer {

namespace pui = platform::ui;

QtSetupUi::QtSetupUi(SetupRun& run) : run_(run) {
    run.useUi(*this);
}

namespace {

// The window a box belongs to: the dialog in front, else the backdrop when
// it is shown.
QWidget* boxParent(QWidget* backdrop) {
    // Without a QApplication the cast gives null, so no widget function is called before widgets
    // can exist.
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        if (QWidget* modal = QApplication::activeModalWidget())
            return modal;
    }
    // A backdrop that exists but is hidden does not count; the box then has no parent.
    if (backdrop && backdrop->isVisible())
        return backdrop;
    return nullptr;
}

// The pointers are held as plain QWidget, so the cast is made at run time. It gives null both for
// a window that is not open and for one that is not a SetupWindow.
SetupWindow* asWindow(QWidget* widget) {
    return dynamic_cast<SetupWindow*>(widget);
}

}  // namespace

int16_t QtSetupUi::messageBox(const std::string& text, uint32_t flags, const std::string& title,
                              BoxPurpose) {
    return ShowServicesBox(run_.services, boxParent(frmSetup1), text, flags, title);
}

void QtSetupUi::setPointer(int16_t pointer) {
    pui::setScreenPointer(pointer);
}

void QtSetupUi::beep() {
    pui::beep();
}

void QtSetupUi::showBackdrop() {
    ShowBackdrop(run_);
}

void QtSetupUi::hideBackdrop() {
    if (frmSetup1)
        frmSetup1->hide();
}

void QtSetupUi::redrawBackdrop() {
    if (frmSetup1)
        frmSetup1->repaint();
}

SetupWindow* QtSetupUi::backdrop() const {
    return asWindow(frmSetup1);
}

SetupWindow* QtSetupUi::copyWindow() const {
    return asWindow(frmCopy);
}

SetupWindow* QtSetupUi::statusWindow() const {
    return asWindow(frmMessage);
}

// A SetupForm goes through its own unload; another widget is only hidden. Null fails both casts
// and nothing happens. The pointers in RunWindows are not reset here.
void QtSetupUi::unloadWindow(SetupWindow* window) {
    if (auto* form = dynamic_cast<SetupForm*>(window))
        form->unload();
    else if (auto* widget = dynamic_cast<QWidget*>(window))
        widget->hide();
}

void QtSetupUi::showStatus(const std::string& text) {
    ShowStatusWindow(run_, text);
}

void QtSetupUi::closeStatus() {
    CloseStatusWindow(run_);
}

void QtSetupUi::welcome() {
    ShowWelcome(run_);
}

void QtSetupUi::begin() {
    ShowBegin(run_);
}

bool QtSetupUi::askPath(const std::string& kind, std::string& path) {
    return ShowPathDialog(run_, kind, path);
}

bool QtSetupUi::confirmSpace() {
    return ShowDiskSpaceDialog(run_);
}

void QtSetupUi::askServerDetails(const std::string& regFile, std::string& address,
                                 std::string& protocol) {
    {
        frmRemoteServerDetails dialog(run_, frmSetup1);
        dialog.GetServerDetails(regFile, address, protocol);
    }
    // The block above has already destroyed the dialog, so the status window is redrawn with
    // nothing of it left in front.
    if (frmMessage)
        frmMessage->repaint();
}

void QtSetupUi::showCopy() {
    ShowCopyDialog(run_);
}

void QtSetupUi::copyFile(const std::string& path) {
    CopyDialogShowFile(run_, path);
}

void QtSetupUi::copyProgress(float fraction, bool exact) {
    CopyDialogProgress(run_, fraction, exact);
}

void QtSetupUi::closeCopy() {
    CloseCopyDialog(run_);
}

}  // namespace installer
