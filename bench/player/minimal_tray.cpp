// The smallest Qt tray program: one icon with a tooltip and a menu, for
// comparing the player's resident size against.
#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>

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
    return app.exec();
}
