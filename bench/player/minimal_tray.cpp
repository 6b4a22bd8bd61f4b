// The smallest Qt tray program: one icon with a tooltip and a menu, and the
// idle player's one running 1 s timer (doing nothing here), for comparing the
// player's resident size and idle wakeups against.
#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>

#include "player/CdIcon.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QMenu menu;
    menu.addAction("&Close", &app, &QCoreApplication::quit);
    QSystemTrayIcon icon(player::cdIcon());
    icon.setToolTip("minimal");
    icon.setContextMenu(&menu);
    icon.show();
    QTimer tick;
    tick.setInterval(1000);
    QObject::connect(&tick, &QTimer::timeout, [] {});
    tick.start();
    return app.exec();
}
