#pragma once
// Shell services the player calls: the notification-area icon
// (Shell_NotifyIconA), the taskbar query (SHAppBarMessage), the platform
// version (GetVersionExA) and window z-order (SetWindowPos). Windows and icons
// are named by 32-bit handles that this layer hands out.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

class QWidget;
class QIcon;
class QMenu;

namespace platform {
class Trace;
}

namespace platform::shell {

using HWND32 = uint32_t;
using HICON32 = uint32_t;

#pragma pack(push, 1)
struct NOTIFYICONDATAA {
    uint32_t cbSize;
    uint32_t hWnd;
    uint32_t uID;
    uint32_t uFlags;
    uint32_t uCallbackMessage;
    uint32_t hIcon;
    char szTip[64];
};
struct RECT32 {
    int32_t left, top, right, bottom;
};
struct APPBARDATA {
    uint32_t cbSize;
    uint32_t hWnd;
    uint32_t uCallbackMessage;
    uint32_t uEdge;
    RECT32 rc;
    int32_t lParam;
};
struct OSVERSIONINFOA {
    uint32_t dwOSVersionInfoSize;
    uint32_t dwMajorVersion;
    uint32_t dwMinorVersion;
    uint32_t dwBuildNumber;
    uint32_t dwPlatformId;
    char szCSDVersion[128];
};
#pragma pack(pop)
static_assert(sizeof(NOTIFYICONDATAA) == 88);
static_assert(sizeof(APPBARDATA) == 36);
static_assert(sizeof(OSVERSIONINFOA) == 148);

constexpr uint32_t NIM_ADD = 0, NIM_MODIFY = 1, NIM_DELETE = 2;
constexpr uint32_t NIF_MESSAGE = 1, NIF_ICON = 2, NIF_TIP = 4;
constexpr uint32_t ABM_GETTASKBARPOS = 5;
constexpr uint32_t VER_PLATFORM_WIN32s = 0, VER_PLATFORM_WIN32_WINDOWS = 1,
                   VER_PLATFORM_WIN32_NT = 2;
constexpr uint32_t ABE_BOTTOM = 3;
constexpr int32_t HWND_TOP = 0, HWND_BOTTOM = 1, HWND_TOPMOST = -1, HWND_NOTOPMOST = -2;
constexpr uint32_t SWP_NOSIZE = 0x1, SWP_NOMOVE = 0x2, SWP_NOZORDER = 0x4, SWP_NOACTIVATE = 0x10,
                   SWP_SHOWWINDOW = 0x40, SWP_HIDEWINDOW = 0x80;
constexpr uint32_t WM_MOUSEMOVE = 0x200, WM_LBUTTONDOWN = 0x201, WM_LBUTTONUP = 0x202,
                   WM_LBUTTONDBLCLK = 0x203, WM_RBUTTONDOWN = 0x204, WM_RBUTTONUP = 0x205,
                   WM_MBUTTONUP = 0x208;

// The first maxBytes bytes of a UTF-8 text, shortened further so that no
// character is split: a tip cut this way always shows whole characters.
std::string cutTip(std::string_view text, size_t maxBytes = 63);

// Receives the messages posted to a window handle (the tray icon's callback).
using WindowProc = std::function<void(uint32_t message, uint32_t wParam, uint32_t lParam)>;

class Shell {
  public:
    virtual ~Shell() = default;

    // Hands out a handle for a window; messages for it go to proc. The handle
    // stays valid until unregisterWindow. Never 0.
    virtual HWND32 registerWindow(QWidget* window, WindowProc proc) = 0;
    virtual void unregisterWindow(HWND32 hWnd) = 0;
    // Hands out a handle for an icon picture. Never 0.
    virtual HICON32 registerIcon(const QIcon& icon) = 0;

    // NIM_ADD / NIM_MODIFY / NIM_DELETE with the 88-byte record (8-bit text,
    // UTF-8 here). Returns 1 on success, 0 when refused (cbSize not 88, an add
    // for an identifier that has an icon, a change or delete for one that has
    // none, an unknown icon handle). Traced as kind "tray". The icon's mouse
    // messages reach the window hWnd as uCallbackMessage, wParam = uID and
    // lParam = WM_LBUTTONUP (one per click, so a double click gives two),
    // WM_RBUTTONUP or WM_MBUTTONUP, after the tray's own event has finished.
    // Without a notification area an added icon is still kept (and traced);
    // it appears when one comes up.
    virtual int32_t Shell_NotifyIconA(uint32_t message, const NOTIFYICONDATAA* data) = 0;
    // The menu of the icon uID for panels that show an item's menu themselves
    // (StatusNotifierItem hosts, which every Wayland panel is): it is exported
    // to them and stays the caller's. A tray that embeds the icon (XEmbed)
    // keeps reporting right clicks only, so the caller pops the menu there.
    // Null takes the menu back. Returns 1, or 0 when uID has no icon.
    virtual int32_t setTrayMenu(uint32_t uID, QMenu* menu) = 0;
    // ABM_GETTASKBARPOS answers 1 exactly when a notification area is available.
    virtual uint32_t SHAppBarMessage(uint32_t message, APPBARDATA* data) = 0;
    // Fills the record from PLATFORM_OS; returns 1, or 0 when the size field is wrong.
    virtual int32_t GetVersionExA(OSVERSIONINFOA* info) = 0;
    // Topmost (-1) or not topmost (-2) for the window; other insert-after values
    // and the position/size arguments are honoured as far as the window system allows.
    // Positions and sizes are pixels of the outer frame. Returns 1, or 0 for an
    // unknown handle.
    virtual int32_t SetWindowPos(HWND32 hWnd, int32_t hWndInsertAfter, int32_t x, int32_t y,
                                 int32_t cx, int32_t cy, uint32_t flags) = 0;
};

// The desktop shell over QSystemTrayIcon. The trace, when not null, must
// outlive the shell. Needs a QApplication for icons and windows.
std::unique_ptr<Shell> openDesktopShell(const Trace* trace);

}  // namespace platform::shell
