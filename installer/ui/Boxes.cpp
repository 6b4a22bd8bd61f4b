#include "installer/ui/Boxes.h"

#include <QApplication>
#include <QWidget>
#include <cmath>

#include "installer/log/Log.h"
#include "installer/ui/Forms.h"
#include "installer/core/Texts.h"
#include "installer/core/InstallerServices.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Twips.h"

namespace installer {

namespace pui = platform::ui;

namespace {

// The window a box belongs to: the dialog in front, else the backdrop when
// it is shown.
QWidget* boxParent(SetupRun& run) {
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        if (QWidget* modal = QApplication::activeModalWidget())
            return modal;
    }
    if (run.frmSetup1 && run.frmSetup1->isVisible())
        return run.frmSetup1;
    return nullptr;
}

// Whole-number rounding with halves to the even neighbour.
long roundEven(double v) {
    return static_cast<long>(std::nearbyint(v));
}

}  // namespace

int16_t ShowMessageBox(SetupRun& run, const std::string& text, uint32_t flags,
                       const std::string& title) {
    const int16_t pointer = pui::screenPointer();
    pui::setScreenPointer(pui::POINTER_DEFAULT);
    const int result = run.services.boxes().messageBox(boxParent(run), text, title, flags);
    pui::setScreenPointer(pointer);
    return static_cast<int16_t>(result);
}

int16_t SetupMessageBox(SetupRun& run, const std::string& text, uint32_t flags,
                        const std::string& title, int logKind) {
    const int16_t result = ShowMessageBox(run, text, flags, title);
    const int buttonText = result >= 1 && result <= 7 ? 2100 + result - 1 : 2107;
    const std::string note = text + run.state.LineBreak + "(" +
                             LoadSetupText(2012, {{"|1", LoadSetupText(buttonText)}}) + ")";
    if (logKind == 2)
        WriteLogWarning(run, note);
    else
        WriteLogError(run, note);
    return result;
}

int16_t SetupWarningBox(SetupRun& run, const std::string& text, uint32_t flags,
                        const std::string& title) {
    return SetupMessageBox(run, text, flags, title, 2);
}

void SetBusyPointer(SetupRun& run, int16_t pointer) {
    int16_t& count = run.state.BusyCount;
    if (pointer == pui::POINTER_HOURGLASS) {
        ++count;
    } else if (pointer != pui::POINTER_DEFAULT) {
        pui::setScreenPointer(pointer);
        return;
    } else if (count > 0) {
        --count;
    }
    pui::setScreenPointer(count > 0 ? pui::POINTER_HOURGLASS : pui::POINTER_DEFAULT);
}

void PlaceDialog(SetupRun& run, QWidget* window) {
    if (!window)
        return;
    SetBusyPointer(run, pui::POINTER_HOURGLASS);
    namespace twips = pui::twips;
    const QRect frame = window->frameGeometry();
    const long top = roundEven(twips::screenHeight() * 0.85) / 2 -
                     roundEven(double(twips::fromPixels(frame.height()))) / 2;
    const long left = roundEven(double(twips::screenWidth())) / 2 -
                      roundEven(double(twips::fromPixels(frame.width()))) / 2;
    twips::moveFrame(*window, double(left), double(top));
    SetBusyPointer(run, pui::POINTER_DEFAULT);
}

void DrawGroove(SetupForm* window, int x, int y, int length) {
    if (window)
        window->addGroove(x, y, length);
}

}  // namespace installer
