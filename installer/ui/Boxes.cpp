/*
 * Centres a dialog by its outer frame, in twips, and passes grooves on to the form that draws
 * them; both functions ignore a null window.
 */
#include "installer/ui/Boxes.h"

#include <QWidget>
#include <cmath>

#include "installer/ui/Forms.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Twips.h"

namespace installer {

namespace pui = platform::ui;

namespace {

// Whole-number rounding with halves to the even neighbour.
long roundEven(double v) {
    return static_cast<long>(std::nearbyint(v));
}

}  // namespace

void PlaceDialog(SetupRun& run, QWidget* window) {
    if (!window)
        return;
    SetBusyPointer(run, pui::POINTER_HOURGLASS);
    namespace twips = pui::twips;
    const QRect frame = window->frameGeometry();
    // Each size is rounded, then halved as a whole number. A screen 11520 twips high gives 9792
    // and 4896; a frame of 3540 gives 1770, so top is 3126.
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
