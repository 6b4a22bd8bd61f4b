#pragma once
// Shared pieces of the wizard's tests: a run over a fresh machine with the
// titles set, and a way to act inside a modal dialog's event loop.
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "tests/installer/support/RunFixture.h"
#include "tests/support/QtAppEnvironment.h"

namespace wizardtest {

// One QApplication for the whole test program, whichever files it has.
inline ::testing::Environment* const kQtApp =
    ::testing::AddGlobalTestEnvironment(new testsupport::QtAppEnvironment);

// A run with the titles of "Plinkwell" and a source and destination.
inline std::unique_ptr<installertest::RunFixture> makeRun(
    const std::string& machineIni = "", const std::vector<std::string>& answers = {}) {
    auto f = std::make_unique<installertest::RunFixture>(machineIni, answers);
    auto& s = f->state();
    s.AppName = "Plinkwell";
    s.SetupTitle = "Plinkwell Setup";
    s.SourceDir = "C:\\SETUP\\";
    s.DestDir = "C:\\PLINK\\";
    s.WinDir = f->machine().windowsDirectory();
    s.SetupListPath = s.WinDir + "SETUP.LST";
    return f;
}

// Runs action on the modal dialog of type T once its event loop is up.
// Nothing runs (and the test fails) when no such dialog opens in time.
template <class T>
void whenModal(std::function<void(T*)> action, int attempts = 200) {
    QTimer::singleShot(5, [action, attempts] {
        if (auto* w = qobject_cast<T*>(QApplication::activeModalWidget())) {
            action(w);
            return;
        }
        if (attempts <= 0) {
            ADD_FAILURE() << "the dialog did not open";
            if (QWidget* m = QApplication::activeModalWidget())
                m->hide();
            return;
        }
        whenModal<T>(action, attempts - 1);
    });
}

// Boxes of the transcript whose text contains needle.
inline std::vector<std::string> boxesWith(const installertest::RunFixture& f,
                                          const std::string& needle) {
    std::vector<std::string> out;
    for (const auto& line : f.boxes())
        if (line.find(needle) != std::string::npos)
            out.push_back(line);
    return out;
}

}  // namespace wizardtest
