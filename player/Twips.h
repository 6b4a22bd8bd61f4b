#pragma once
// The player's windows: twips through the platform's one conversion, and
// the common set-up of its small fixed windows.
#include <QWidget>

#include "platform/ui/Twips.h"

namespace player {
namespace twips = platform::ui::twips;
}

namespace player {

// A fixed single border without minimize or maximize button, not shown in
// the taskbar (the Qt::Dialog type keeps it off the task list).
inline constexpr Qt::WindowFlags kFixedToolWindow =
    Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
    Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint;

// The common set-up of the player's small windows: discarded when closed,
// never ending the program, a caption and a fixed size in twips.
inline void initFixedWindow(QWidget& w, const char* caption, double width, double height) {
    w.setAttribute(Qt::WA_DeleteOnClose);
    w.setAttribute(Qt::WA_QuitOnClose, false);
    w.setWindowTitle(caption);
    twips::setFixedSize(w, width, height);
}

}  // namespace player
