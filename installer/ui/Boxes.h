#pragma once
// Dialog placement and the etched groove of the installer's dialogs, with
// the boxes, the busy pointer and the status message they use (core and log).
#include <cstdint>
#include <string>

#include "installer/core/Boxes.h"
#include "installer/core/SetupState.h"
#include "installer/log/Log.h"

class QWidget;

namespace installer {

class SetupForm;

// Centres the window horizontally and in the upper 85 % of the screen.
void PlaceDialog(SetupRun& run, QWidget* window);

// The groove from (x, y) of length twips, kept by the form's drawing.
void DrawGroove(SetupForm* window, int x, int y, int length);

}  // namespace installer
