#pragma once
// What the window manager is told about a window's title bar, as the Motif
// hints say it: the functions a window offers (moving always; closing only
// with a control box) and its decorations (border and title; the window menu
// with a control box). Never minimising, maximising or resizing: these are
// the fixed dialogs of a setup program. Without an X11 display it does
// nothing. The waits below also need X11; elsewhere they only paint.
class QWidget;

namespace platform::ui {

// Sets the hints on window's native window (created when it is not yet).
// Call it before the window is mapped (in its showEvent): the window manager
// reads the hints when it takes the window.
void setFixedDialogHints(QWidget* window, bool controlBox);

// Returns once a window just shown is on the screen and painted (at most two
// seconds): a task that keeps the program busy right after showing it (a
// copy) would otherwise leave an empty frame there.
void paintWhenShown(QWidget* window);

// After a window closed (a message box), paints the program's windows it
// covered as soon as the window manager has taken it off the screen (at most
// half a second), so a task right after it leaves no picture of it behind.
void repaintAfterClose(QWidget* closed);

}  // namespace platform::ui
