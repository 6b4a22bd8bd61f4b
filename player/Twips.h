#pragma once
// The player's windows: twips through the platform's one conversion, and
// the common set-up of its small fixed windows.
#include <QKeyEvent>
#include <QKeySequence>
#include <QShortcut>
#include <QWidget>
#include <functional>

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

// Runs an action on Escape in a window: on the window itself and on every
// control that leaves the key alone (an open drop-down list is a window of
// its own and takes its Escape first).
class EscapeFilter : public QObject {
  public:
    EscapeFilter(QWidget& w, std::function<void()> action)
        : QObject(&w), action_(std::move(action)) {
        w.installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() != QEvent::KeyPress)
            return false;
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() != Qt::Key_Escape || k->modifiers() != Qt::NoModifier)
            return false;
        action_();
        return true;
    }

  private:
    std::function<void()> action_;
};

// Escape in the window runs action, as users expect of a small window.
inline void onEscape(QWidget& w, std::function<void()> action) {
    new EscapeFilter(w, std::move(action));
}

// The common set-up of the player's small windows: discarded when closed,
// never ending the program, a caption and a fixed size in twips; Escape
// closes them as their frame's close button does.
inline void initFixedWindow(QWidget& w, const char* caption, double width, double height) {
    w.setAttribute(Qt::WA_DeleteOnClose);
    w.setAttribute(Qt::WA_QuitOnClose, false);
    w.setWindowTitle(caption);
    twips::setFixedSize(w, width, height);
    onEscape(w, [&w] { w.close(); });
}

}  // namespace player
