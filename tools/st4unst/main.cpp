// ST4UNST: the machine's application removal utility (see Removal.h).
//   ST4UNST -n "log" [-e code] [-f] [-w pid]
// Started by the user (no -e): asks first, then removes, then says so.
// Started by the installer after an unsuccessful end (-e 1, 2 or 3): waits for
// the installer to end (-w), removes the unfinished installation without a
// question and says so. Exit codes: 0 removed, 1 not (or not completely)
// removed, 2 a bad command line, 3 the user declined, 4 the process waited
// for did not end.
#include <QApplication>
#include <chrono>
#include <iostream>
#include <thread>

#include "platform/common/AnsiText.h"
#include "platform/machine/Machine.h"
#include "platform/registry/Registry.h"
#include "platform/ui/MessageBox.h"
#include "tools/st4unst/ProgressWindow.h"
#include "tools/st4unst/Removal.h"

namespace ui = platform::ui;

namespace {

const std::string kTitle = "Application Removal";

std::string joined(const std::vector<std::string>& items) {
    std::string s;
    for (size_t i = 0; i < items.size() && i < 12; ++i)
        s += "\n" + items[i];
    if (items.size() > 12)
        s += "\n(and " + std::to_string(items.size() - 12) + " more)";
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    std::unique_ptr<ui::MessageBoxes> boxes = ui::openMessageBoxesFromEnvironment();
    auto box = [&](const std::string& text, uint32_t flags) {
        return boxes->messageBox(nullptr, text, kTitle, flags);
    };

    st4unst::Options options;
    std::string why;
    if (!st4unst::parseArguments(std::vector<std::string>(argv + 1, argv + argc), options, &why)) {
        std::cerr << "ST4UNST: " << why << "\n";
        box("Invalid command line: " + why +
                ".\n\nUsage: ST4UNST -n \"log file\" [-e code] [-f] [-w process id]",
            ui::MB_OK | ui::MB_ICONSTOP);
        return 2;
    }

    std::string error;
    auto machine =
        platform::machine::Machine::open(platform::machine::Machine::defaultRoot(), &error);
    platform::registry::LONG rc = 0;
    auto registry = machine ? platform::registry::openMachineRegistry(*machine, &rc) : nullptr;
    if (!machine || !registry) {
        const std::string text = machine
                                     ? "cannot open the registry (error " + std::to_string(rc) + ")"
                                     : "cannot open the machine: " + error;
        std::cerr << "ST4UNST: " << text << "\n";
        // The machine's own message is the host's UTF-8; a box takes Windows-1252.
        box("Nothing was removed: the utility " + platform::ansi::fromUtf8(text) + ".",
            ui::MB_OK | ui::MB_ICONSTOP);
        return 1;
    }

    // The installer starts the utility and ends without waiting for it: wait
    // until it has ended, so that nothing it still does is left behind.
    if (options.waitPid > 0) {
        for (;;) {
            const auto until =
                std::chrono::steady_clock::now() + std::chrono::seconds(options.waitSeconds);
            while (!st4unst::processEnded(options.waitPid) &&
                   std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (st4unst::processEnded(options.waitPid))
                break;
            const int answer =
                box("The setup program (process " + std::to_string(options.waitPid) +
                        ") has not ended after " + std::to_string(options.waitSeconds) +
                        " seconds. Nothing has been removed yet.\n\nChoose Retry to wait "
                        "again, or Cancel to leave the installation as it is.",
                    ui::MB_RETRYCANCEL | ui::MB_ICONEXCLAMATION);
            if (answer != ui::IDRETRY)
                return 4;
        }
    }

    st4unst::ProgressWindow progress(QString::fromStdString(kTitle));
    st4unst::Remover remover(
        *machine, *registry,
        st4unst::Ui{[&](const std::string& text, uint32_t flags) {
                        return boxes->messageBox(&progress, text, kTitle, flags);
                    },
                    [&](int done, int total, const std::string& what) {
                        // The machine's names are Windows-1252.
                        progress.step(done, total,
                                      QString::fromStdString(platform::ansi::toUtf8(what)));
                    }});

    const std::string name = remover.applicationName(options.log);
    if (options.endCode == 0 && !options.force) {
        if (box("Are you sure you want to completely remove '" + name +
                    "' and all of its components?",
                ui::MB_YESNO | ui::MB_ICONQUESTION) != ui::IDYES)
            return 3;
    }

    const st4unst::Outcome outcome = remover.run(options.log);
    progress.hide();

    if (!outcome.problem.empty()) {
        box(outcome.problem, ui::MB_OK | ui::MB_ICONSTOP);
        return 1;
    }
    if (!outcome.finished) {
        box("The removal is not complete. These items were left as they are:" +
                joined(outcome.skipped) + "\n\nRun the removal again to finish it.",
            ui::MB_OK | ui::MB_ICONEXCLAMATION);
        return 1;
    }
    std::string text = options.endCode != 0
                           ? "Setup did not finish. The unfinished installation was removed "
                             "from your computer."
                           : "'" + name + "' was removed from your computer.";
    if (!outcome.kept.empty())
        text += "\n\nThese items were kept:" + joined(outcome.kept);
    box(text, ui::MB_OK | ui::MB_ICONINFORMATION);
    return 0;
}
