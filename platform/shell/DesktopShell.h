#pragma once
// The desktop shell behind openDesktopShell, declared here so that tests can
// reach the tray icons it shows and click them.
#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <map>
#include <memory>
#include <string>

#include "platform/shell/Shell.h"

class QSystemTrayIcon;

namespace platform::shell {

// The tip text of a record: the bytes before its NUL (63 at most when it has
// none), without a character left incomplete at the end.
std::string tipOf(const NOTIFYICONDATAA& data);

// The version record PLATFORM_OS names ("nt351", "nt4", "win95", "other", any
// case); unset or empty is nt4, another value gives nt4 and a note on stderr.
OSVERSIONINFOA versionFor(const char* platformOs);

class DesktopShell : public Shell {
  public:
    explicit DesktopShell(const Trace* trace);
    ~DesktopShell() override;

    HWND32 registerWindow(QWidget* window, WindowProc proc) override;
    void unregisterWindow(HWND32 hWnd) override;
    HICON32 registerIcon(const QIcon& icon) override;
    int32_t Shell_NotifyIconA(uint32_t message, const NOTIFYICONDATAA* data) override;
    int32_t setTrayMenu(uint32_t uID, QMenu* menu) override;
    uint32_t SHAppBarMessage(uint32_t message, APPBARDATA* data) override;
    int32_t GetVersionExA(OSVERSIONINFOA* info) override;
    int32_t SetWindowPos(HWND32 hWnd, int32_t hWndInsertAfter, int32_t x, int32_t y, int32_t cx,
                         int32_t cy, uint32_t flags) override;

    // The tray icon shown for an identifier, or null when it has none.
    QSystemTrayIcon* trayIcon(uint32_t uID) const;
    // True when the icons are StatusNotifierItems on the session bus rather
    // than windows embedded in an X11 tray: Qt's own choice, made the way Qt
    // makes it (a watcher on the bus when the first icon is asked about), or
    // always under Wayland.
    bool panelItems();

  private:
    struct Window {
        QPointer<QWidget> widget;
        WindowProc proc;
    };
    struct TrayEntry {
        std::unique_ptr<QSystemTrayIcon, void (*)(QSystemTrayIcon*)> icon;
        HWND32 hWnd = 0;
        uint32_t callbackMessage = 0;
        bool hasCallback = false;
        QPointer<QMenu> menu;
    };

    uint32_t nextHandle();
    void trace(uint32_t message, const NOTIFYICONDATAA& data) const;
    void deliver(uint32_t uID, uint32_t mouseMessage);
    bool contextMenuIsThePanels(uint32_t uID) const;

    const Trace* trace_;
    QObject context_;  // owns the queued deliveries: none outlives the shell
    uint32_t lastHandle_ = 0;
    std::map<HWND32, Window> windows_;
    std::map<HICON32, QIcon> icons_;
    std::map<uint32_t, TrayEntry> tray_;
    int panelItems_ = -1;  // unknown until the first icon or taskbar query
};

}  // namespace platform::shell
