// A tray icon on the real window system, for the xcb click test: prints the
// taskbar answer, then one line per message the icon sends to its window.
#include <QApplication>
#include <QPixmap>
#include <QTimer>
#include <cstdio>
#include <cstring>

#include "platform/shell/DesktopShell.h"

using namespace platform::shell;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    DesktopShell shell(nullptr);
    APPBARDATA bar{};
    bar.cbSize = sizeof bar;
    std::printf("taskbar %u\n", shell.SHAppBarMessage(ABM_GETTASKBARPOS, &bar));
    QPixmap cd(16, 16);
    cd.fill(Qt::darkBlue);
    const HICON32 icon = shell.registerIcon(QIcon(cd));
    const HWND32 window = shell.registerWindow(nullptr, [](uint32_t m, uint32_t w, uint32_t l) {
        std::printf("msg %u %u %u\n", m, w, l);
        std::fflush(stdout);
    });
    NOTIFYICONDATAA d{};
    d.cbSize = sizeof d;
    d.hWnd = window;
    d.uID = 1;
    d.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    d.uCallbackMessage = 1793;
    d.hIcon = icon;
    std::strcpy(d.szTip, "Plinkwell");
    std::printf("add %d\n", shell.Shell_NotifyIconA(NIM_ADD, &d));
    std::fflush(stdout);
    QTimer::singleShot(60000, &app, &QApplication::quit);  // never outlives a stuck test
    return app.exec();
}
