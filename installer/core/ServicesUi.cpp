/*
 * Serves a run without windows: boxes, pointer and sound work through the services and the screen,
 * while steps that need an answer from a wizard window throw.
 */
#include "installer/core/ServicesUi.h"

#include "installer/core/Errors.h"
#include "installer/core/InstallerServices.h"
#include "platform/ui/Screen.h"

namespace installer {

namespace pui = platform::ui;

namespace {

// Being noreturn, it lets the bool questions below end without a return value.
[[noreturn]] void cannotAsk() {
    throw SetupError(ErrInternal);
}

}  // namespace

int16_t ShowServicesBox(InstallerServices& services, QWidget* parent, const std::string& text,
                        uint32_t flags, const std::string& title) {
    // The pointer is saved and put back around the box, so an hourglass set by SetBusyPointer
    // returns afterwards without touching its count.
    const int16_t pointer = pui::screenPointer();
    pui::setScreenPointer(pui::POINTER_DEFAULT);
    const int result = services.boxes().messageBox(parent, text, title, flags);
    pui::setScreenPointer(pointer);
    return static_cast<int16_t>(result);
}

// The purpose is ignored, and the box has no parent window.
int16_t ServicesUi::messageBox(const std::string& text, uint32_t flags, const std::string& title,
                               BoxPurpose) {
    return ShowServicesBox(services_, nullptr, text, flags, title);
}

void ServicesUi::setPointer(int16_t pointer) {
    pui::setScreenPointer(pointer);
}

void ServicesUi::beep() {
    pui::beep();
}

void ServicesUi::showBackdrop() {
    cannotAsk();
}

void ServicesUi::welcome() {
    cannotAsk();
}

void ServicesUi::begin() {
    cannotAsk();
}

bool ServicesUi::askPath(const std::string&, std::string&) {
    cannotAsk();
}

bool ServicesUi::confirmSpace() {
    cannotAsk();
}

void ServicesUi::askServerDetails(const std::string&, std::string&, std::string&) {
    cannotAsk();
}

}  // namespace installer
