// minimal_dialog: the smallest Qt Widgets program that shows one dialog, the
// baseline of the installer's resident size. Shows a message box for SECONDS
// (default 3), then ends.
//   minimal_dialog [SECONDS]
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <cstdlib>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 3;
    QMessageBox box(QMessageBox::Information, QStringLiteral("One Dialog"),
                    QStringLiteral("Copying files..."), QMessageBox::Ok);
    box.show();
    QTimer::singleShot(seconds * 1000, &app, &QApplication::quit);
    return app.exec();
}
