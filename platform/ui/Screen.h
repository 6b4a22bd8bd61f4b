#pragma once
// The screen pointer by its Windows number, a beep, and the screen's size
// in pixels (Twips.h converts it).
//
// The pointer is one application-wide override cursor: setting a number
// other than 0 replaces the shown override (it never stacks), 0 removes it
// and the windows' own cursors show again. Without a GUI application the
// number is only remembered.
#include <QSize>
#include <cstdint>

namespace platform::ui {

// Windows pointer numbers.
constexpr int16_t POINTER_DEFAULT = 0, POINTER_ARROW = 1, POINTER_CROSS = 2, POINTER_IBEAM = 3,
                  POINTER_ICON = 4, POINTER_SIZE = 5, POINTER_SIZE_NESW = 6, POINTER_SIZE_NS = 7,
                  POINTER_SIZE_NWSE = 8, POINTER_SIZE_WE = 9, POINTER_UP_ARROW = 10,
                  POINTER_HOURGLASS = 11, POINTER_NO_DROP = 12, POINTER_ARROW_HOURGLASS = 13,
                  POINTER_ARROW_QUESTION = 14, POINTER_SIZE_ALL = 15;

// Shows pointer over every window of the program (0: the windows' own).
void setScreenPointer(int16_t pointer);
// The number last set (0 at start).
int16_t screenPointer();
// Whether an override cursor of ours is in place.
bool screenPointerOverridden();

// The system's alert sound.
void beep();

// The primary screen's size in pixels (640 by 480 without a screen).
QSize screenSize();

}  // namespace platform::ui
