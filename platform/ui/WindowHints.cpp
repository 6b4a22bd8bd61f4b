/*
 * Speaks to the X server over Qt's own xcb connection, to write a dialog's Motif hints and to ask
 * whether a closed window's frame is still up. Both waits poll every 2 ms under a time limit, so a
 * slow window manager costs a pause and the painting still follows. Without that connection the
 * hints are skipped and repaintAfterClose paints at once.
 */
#include "platform/ui/WindowHints.h"

#include <xcb/xcb.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QWidget>
#include <QWindow>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace platform::ui {

namespace {

// The Motif hint bits a window manager reads from _MOTIF_WM_HINTS.
constexpr uint32_t kHintsFunctions = 1u << 0, kHintsDecorations = 1u << 1;
constexpr uint32_t kFunctionMove = 1u << 2, kFunctionClose = 1u << 5;
constexpr uint32_t kDecorBorder = 1u << 1, kDecorTitle = 1u << 3, kDecorMenu = 1u << 4;

// The 0 lets the server create a name it does not know yet, so XCB_ATOM_NONE here means that the
// request failed. xcb allocates replies with malloc and leaves freeing them to the caller.
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    const auto cookie = xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
    if (!reply)
        return XCB_ATOM_NONE;
    const xcb_atom_t a = reply->atom;
    std::free(reply);
    return a;
}

xcb_connection_t* x11Connection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// Whether the window manager's frame of a withdrawn window is off the screen:
// the window is back on the root (or gone), or its parent is unmapped.
bool frameGone(xcb_connection_t* c, xcb_window_t w) {
    // While a reparenting window manager holds the window, its parent is the frame. No reply
    // counts as gone, which ends the caller's wait.
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr);
    if (!tree)
        return true;
    const xcb_window_t parent = tree->parent, root = tree->root;
    std::free(tree);
    if (parent == root || parent == XCB_WINDOW_NONE)
        return true;
    xcb_get_window_attributes_reply_t* a =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, parent), nullptr);
    if (!a)
        return true;
    const bool gone = a->map_state != XCB_MAP_STATE_VIEWABLE;
    std::free(a);
    return gone;
}

}  // namespace

void paintWhenShown(QWidget* window) {
    if (!window)
        return;
    QElapsedTimer t;
    t.start();
    // The handle is fetched anew each round because the events handled below may destroy it. User
    // input stays queued, so no click or key starts another action in the middle of the wait.
    while (window->windowHandle() && !window->windowHandle()->isExposed() && t.elapsed() < 2000) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        QThread::msleep(2);
    }
    window->repaint();
}

void repaintAfterClose(QWidget* closed) {
    if (!closed || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    const QRect area = closed->frameGeometry();
    std::vector<QWidget*> beneath;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != closed && w->isVisible() && !w->isMinimized() &&
            w->frameGeometry().intersects(area))
            beneath.push_back(w);
    if (beneath.empty())
        return;
    // internalWinId() gives 0 for a window without a native one, where winId() would create it;
    // there is then no frame to wait for.
    if (xcb_connection_t* c = x11Connection(); c && closed->internalWinId()) {
        const auto id = xcb_window_t(closed->internalWinId());
        QElapsedTimer t;
        t.start();
        while (!frameGone(c, id) && t.elapsed() < 500)
            QThread::msleep(2);
    }
    // repaint() paints before it returns; update() would wait for an event loop that a busy task
    // does not run.
    for (QWidget* w : beneath)
        w->repaint();
}

void setFixedDialogHints(QWidget* window, bool controlBox) {
    xcb_connection_t* c = x11Connection();
    if (!window || !c)
        return;
    const xcb_atom_t hints = atom(c, "_MOTIF_WM_HINTS");
    if (hints == XCB_ATOM_NONE)
        return;
    // With a control box the first three values are 3, 36 (4 + 32) and 26 (2 + 8 + 16); without
    // one they are 3, 4 and 10.
    const uint32_t value[5] = {
        kHintsFunctions | kHintsDecorations,
        kFunctionMove | (controlBox ? kFunctionClose : 0u),
        kDecorBorder | kDecorTitle | (controlBox ? kDecorMenu : 0u),
        0,  // input mode
        0,  // status
    };
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, xcb_window_t(window->winId()), hints, hints, 32,
                        5, value);
    // xcb only queues the request; the flush sends it now.
    xcb_flush(c);
}

}  // namespace platform::ui
