#include "platform/shell/DesktopShell.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QEvent>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QSystemTrayIcon>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/common/Trace.h"

namespace platform::shell {

namespace {

// Tray icons and windows need a widget application; without one the calls refuse.
bool haveWidgets() {
    // The cast also gives null when there is no application object, or one without widget support.
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

void destroyLater(QSystemTrayIcon* icon) {
    // An icon may be deleted from inside its own click: let Qt finish first.
    if (icon)
        icon->deleteLater();
}

// Stands in when no picture is given, so that a tray icon has one before it is shown.
QIcon blankIcon() {
    QPixmap blank(16, 16);
    blank.fill(Qt::transparent);
    return QIcon(blank);
}

// An XEmbed tray gives an embedded icon its own height but keeps the width
// the icon asked for, which Qt fixes at 22 pixels: on a taller or shorter
// tray the icon would be drawn at 22 pixels or less. This keeps the icon's
// window square at the tray's height, so the icon is drawn at that size.
class SquareTrayWindow : public QObject {
  public:
    // The window is also the parent, so the filter is destroyed along with it and window_ needs no
    // null check.
    explicit SquareTrayWindow(QWidget* window) : QObject(window), window_(window) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ && event->type() == QEvent::Resize) {
            const int h = window_->height();
            // Both calls below can raise further Resize events; the minimum size, set first, ends
            // that recursion. A window 22 wide and 30 high gets a 30 by 30 minimum and ends up 30
            // wide.
            if (h > 0 && window_->minimumSize() != QSize(h, h)) {
                window_->setMinimumSize(h, h);
                if (window_->width() != h)
                    window_->resize(h, h);
            }
        }
        // The event is passed on, since the window must still handle its own resize.
        return false;
    }

  private:
    QWidget* window_;
};

// The windows of the X11 tray's icons (Qt's own class, found by its name).
void squareTrayWindows() {
    // This runs after each added icon and meets the earlier windows again; the named child object
    // marks those that already have a filter.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() != QLatin1String("QSystemTrayIconSys") ||
            w->findChild<QObject*>(QStringLiteral("pwSquareTray"), Qt::FindDirectChildrenOnly))
            continue;
        auto* filter = new SquareTrayWindow(w);
        filter->setObjectName(QStringLiteral("pwSquareTray"));
        w->installEventFilter(filter);
    }
}

// A null result also serves Shell_NotifyIconA as the test for an unknown message.
const char* messageName(uint32_t message) {
    switch (message) {
        case NIM_ADD:
            return "add";
        case NIM_MODIFY:
            return "modify";
        case NIM_DELETE:
            return "delete";
        default:
            return nullptr;
    }
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    // tolower is undefined for negative values other than EOF, hence the casts to unsigned char.
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

OSVERSIONINFOA versionFor(const char* platformOs) {
    struct Row {
        const char* name;
        uint32_t major, minor, build, platform;
    };
    static constexpr Row rows[] = {
        {"nt4", 4, 0, 1381, VER_PLATFORM_WIN32_NT},
        {"nt351", 3, 51, 1057, VER_PLATFORM_WIN32_NT},
        {"win95", 4, 0, 950, VER_PLATFORM_WIN32_WINDOWS},
        {"other", 3, 10, 0, VER_PLATFORM_WIN32s},
    };
    // The first row is the fallback, so nt4 must stay at the top of the table.
    const Row* row = &rows[0];
    if (platformOs && *platformOs) {
        const Row* found = nullptr;
        for (const Row& r : rows)
            if (equalsIgnoringCase(platformOs, r.name))
                found = &r;
        if (found)
            row = found;
        else
            std::fprintf(stderr,
                         "PLATFORM_OS=\"%s\" is not one of nt351, nt4, win95, other; using nt4\n",
                         platformOs);
    }
    // Value-initialised, so szCSDVersion reads as an empty string.
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof info;
    info.dwMajorVersion = row->major;
    info.dwMinorVersion = row->minor;
    info.dwBuildNumber = row->build;
    info.dwPlatformId = row->platform;
    return info;
}

DesktopShell::DesktopShell(const Trace* trace) : trace_(trace) {}

// release() bypasses the destroyLater deleter, whose deferred deletion would need an event loop
// that may no longer be running.
DesktopShell::~DesktopShell() {
    // Icons go at once when the shell does: nothing may be left in the tray.
    for (auto& [id, entry] : tray_)
        delete entry.icon.release();
}

bool DesktopShell::panelItems() {
    if (panelItems_ < 0) {
        bool sni = QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
        if (!sni) {
            QDBusConnection bus = QDBusConnection::sessionBus();
            sni = bus.isConnected() && bus.interface() &&
                  bus.interface()->isServiceRegistered(
                      QStringLiteral("org.kde.StatusNotifierWatcher"));
        }
        panelItems_ = sni ? 1 : 0;
    }
    return panelItems_ == 1;
}

int32_t DesktopShell::setTrayMenu(uint32_t uID, QMenu* menu) {
    auto entry = tray_.find(uID);
    if (entry == tray_.end())
        return 0;
    entry->second.menu = menu;
    if (panelItems())
        entry->second.icon->setContextMenu(menu);
    return 1;
}

uint32_t DesktopShell::nextHandle() {
    // Windows and icons share one counter, so no handle names both. After 4,294,967,295 the
    // counter wraps; 0 and handles still in use are skipped.
    do {
        ++lastHandle_;
    } while (lastHandle_ == 0 || windows_.count(lastHandle_) || icons_.count(lastHandle_));
    return lastHandle_;
}

HWND32 DesktopShell::registerWindow(QWidget* window, WindowProc proc) {
    const HWND32 h = nextHandle();
    // The QPointer turns null when the widget is destroyed, and SetWindowPos then refuses the
    // handle. The procedure stays registered until unregisterWindow.
    windows_[h] = Window{window, std::move(proc)};
    return h;
}

void DesktopShell::unregisterWindow(HWND32 hWnd) {
    // Clicks already queued for this window find no entry when they run and are dropped. Tray
    // icons that name the handle stay in the tray.
    windows_.erase(hWnd);
}

HICON32 DesktopShell::registerIcon(const QIcon& icon) {
    const HICON32 h = nextHandle();
    // The picture is kept for the life of the shell, so one handle can serve many add and modify
    // calls.
    icons_[h] = icon;
    return h;
}

void DesktopShell::trace(uint32_t message, const NOTIFYICONDATAA& data) const {
    if (!trace_)
        return;
    const char* name = messageName(message);
    trace_->write("tray", {name ? name : std::to_string(message), std::to_string(data.uID),
                           std::to_string(data.uFlags), tipOf(data)});
}

int32_t DesktopShell::Shell_NotifyIconA(uint32_t message, const NOTIFYICONDATAA* data) {
    if (!data)
        return 0;
    trace(message, *data);
    if (data->cbSize != sizeof(NOTIFYICONDATAA) || !messageName(message) || !haveWidgets())
        return 0;

    const bool wantIcon = data->uFlags & NIF_ICON;
    const bool wantTip = data->uFlags & NIF_TIP;
    const bool wantMessage = data->uFlags & NIF_MESSAGE;
    QIcon icon;
    if (wantIcon && data->hIcon != 0) {
        auto it = icons_.find(data->hIcon);
        if (it == icons_.end())
            return 0;
        icon = it->second;
    }
    auto entry = tray_.find(data->uID);

    if (message == NIM_DELETE) {
        if (entry == tray_.end())
            return 0;
        entry->second.icon->hide();
        tray_.erase(entry);
        return 1;
    }
    if (message == NIM_ADD) {
        if (entry != tray_.end())
            return 0;
        TrayEntry added{{new QSystemTrayIcon, destroyLater}, data->hWnd, 0, false, nullptr};
        QSystemTrayIcon* tray = added.icon.get();
        const uint32_t uID = data->uID;
        QObject::connect(tray, &QSystemTrayIcon::activated, &context_,
                         [this, uID](QSystemTrayIcon::ActivationReason reason) {
                             // The xcb tray reports a press as Trigger and the
                             // second press of a double click as DoubleClick
                             // alone, so each is one release of the left button.
                             switch (reason) {
                                 case QSystemTrayIcon::Trigger:
                                 case QSystemTrayIcon::DoubleClick:
                                     deliver(uID, WM_LBUTTONUP);
                                     break;
                                 case QSystemTrayIcon::Context:
                                     // A panel's ContextMenu call. Under Wayland a
                                     // menu popped by hand would be a free window
                                     // in the middle of the screen, so a panel item
                                     // with a menu leaves it to the panel's own.
                                     if (!contextMenuIsThePanels(uID))
                                         deliver(uID, WM_RBUTTONUP);
                                     break;
                                 case QSystemTrayIcon::MiddleClick:
                                     deliver(uID, WM_MBUTTONUP);
                                     break;
                                 default:
                                     break;
                             }
                         });
        entry = tray_.emplace(uID, std::move(added)).first;
        panelItems();
        tray->setIcon(wantIcon && !icon.isNull() ? icon : blankIcon());
    } else {
        if (entry == tray_.end())
            return 0;
        if (wantIcon)
            entry->second.icon->setIcon(icon.isNull() ? blankIcon() : icon);
    }
    TrayEntry& e = entry->second;
    e.hWnd = data->hWnd;
    if (wantMessage) {
        e.callbackMessage = data->uCallbackMessage;
        e.hasCallback = true;
    }
    if (wantTip) {
        // The same tip again changes nothing: a panel item would otherwise
        // announce a new tip at every status poll.
        const QString tip = QString::fromStdString(tipOf(*data));
        if (e.icon->toolTip() != tip)
            e.icon->setToolTip(tip);
    }
    if (message == NIM_ADD) {
        e.icon->show();
        squareTrayWindows();
    }
    return 1;
}

bool DesktopShell::contextMenuIsThePanels(uint32_t uID) const {
    auto entry = tray_.find(uID);
    return entry != tray_.end() && entry->second.menu &&
           QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

void DesktopShell::deliver(uint32_t uID, uint32_t mouseMessage) {
    // Posted, as the window system posts it: the window procedure runs after the
    // tray's own event handler has returned, so it may show menus or delete the icon.
    QMetaObject::invokeMethod(
        &context_,
        [this, uID, mouseMessage] {
            // Looked up when the call runs, not when it was posted: the icon may have been deleted
            // or given another window or message meanwhile, and the latest state counts.
            auto entry = tray_.find(uID);
            if (entry == tray_.end() || !entry->second.hasCallback)
                return;
            auto window = windows_.find(entry->second.hWnd);
            if (window == windows_.end() || !window->second.proc)
                return;
            WindowProc proc = window->second.proc;  // the call may unregister the window
            // The procedure may delete the icon or unregister the window, so neither iterator may
            // be used after this call.
            proc(entry->second.callbackMessage, uID, mouseMessage);
        },
        Qt::QueuedConnection);
}

// The entry keeps ownership; after NIM_DELETE the icon is soon destroyed, so callers should not
// store the pointer.
QSystemTrayIcon* DesktopShell::trayIcon(uint32_t uID) const {
    auto it = tray_.find(uID);
    return it == tray_.end() ? nullptr : it->second.icon.get();
}

uint32_t DesktopShell::SHAppBarMessage(uint32_t message, APPBARDATA* data) {
    if (message != ABM_GETTASKBARPOS || !data || !haveWidgets())
        return 0;
    const bool available = QSystemTrayIcon::isSystemTrayAvailable();
    panelItems();  // decided as Qt has just decided it
    if (!available)
        return 0;
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect g = screen->geometry();
        data->rc = RECT32{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
    }
    data->uEdge = ABE_BOTTOM;
    return 1;
}

// The caller must set the size field to 148 beforehand. The environment is read again on each
// call.
int32_t DesktopShell::GetVersionExA(OSVERSIONINFOA* info) {
    if (!info || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA))
        return 0;
    *info = versionFor(std::getenv("PLATFORM_OS"));
    return 1;
}

int32_t DesktopShell::SetWindowPos(HWND32 hWnd, int32_t hWndInsertAfter, int32_t x, int32_t y,
                                   int32_t cx, int32_t cy, uint32_t flags) {
    auto it = windows_.find(hWnd);
    if (it == windows_.end() || !it->second.widget)
        return 0;
    QWidget* w = it->second.widget;
    // Read before the flag change below, which can alter visibility, position and size.
    const bool wasVisible = w->isVisible();
    const QPoint oldPos = w->pos();
    const QSize oldSize = w->size();
    bool visible = wasVisible;
    // visible is the state wanted at the end. If both flags are given, hiding wins because it is
    // tested last.
    if (flags & SWP_SHOWWINDOW)
        visible = true;
    if (flags & SWP_HIDEWINDOW)
        visible = false;

    // The window flag is touched only when it really differs, which spares the window a needless
    // hide and show.
    const bool topmost = hWndInsertAfter == HWND_TOPMOST;
    if (!(flags & SWP_NOZORDER) && (topmost || hWndInsertAfter == HWND_NOTOPMOST) &&
        w->windowFlags().testFlag(Qt::WindowStaysOnTopHint) != topmost) {
        // Changing a window's flags hides it and may forget its place: put both back.
        w->setWindowFlag(Qt::WindowStaysOnTopHint, topmost);
        w->move(oldPos);
        w->resize(oldSize);
    }
    if (!(flags & SWP_NOMOVE))
        w->move(x, y);
    if (!(flags & SWP_NOSIZE)) {
        // The window system counts the frame into the size; Qt sizes the inside.
        const QSize frame = w->frameGeometry().size() - w->size();
        // With a frame 8 wide and 30 high, a request for 400 by 300 sizes the inside to 392 by
        // 270. The clamp keeps a request smaller than the frame from going negative.
        w->resize(std::max(0, cx - frame.width()), std::max(0, cy - frame.height()));
    }
    const bool noActivate = flags & SWP_NOACTIVATE;
    // Visibility is asked again here, so a window hidden by the flag change comes back even
    // without SWP_SHOWWINDOW. The attribute is restored after show() so that later shows behave as
    // before.
    if (visible && !w->isVisible()) {
        const bool had = w->testAttribute(Qt::WA_ShowWithoutActivating);
        if (noActivate)
            w->setAttribute(Qt::WA_ShowWithoutActivating, true);
        w->show();
        w->setAttribute(Qt::WA_ShowWithoutActivating, had);
    } else if (!visible && w->isVisible()) {
        w->hide();
    }
    // Stacking follows showing, and hidden windows are left out. HWND_NOTOPMOST neither raises nor
    // lowers the window.
    if (!(flags & SWP_NOZORDER) && w->isVisible()) {
        if (hWndInsertAfter == HWND_BOTTOM)
            w->lower();
        else if (hWndInsertAfter == HWND_TOP || topmost)
            w->raise();
    }
    // Without SWP_NOACTIVATE even a plain move or resize activates a visible window.
    if (!noActivate && w->isVisible())
        w->activateWindow();
    return 1;
}

std::unique_ptr<Shell> openDesktopShell(const Trace* trace) {
    return std::make_unique<DesktopShell>(trace);
}

}  // namespace platform::shell
