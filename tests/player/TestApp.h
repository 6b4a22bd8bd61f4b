#pragma once
// One QApplication for the whole test program, made on first use.
#include <QApplication>

inline QApplication& testApp() {
    static int argc = 1;
    static char name[] = "player-tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}
