// ST4UNST: the machine's application removal utility (see Removal.h).
//   ST4UNST -n "log" [-e code] [-f] [-w pid] [-q]
// Started by the user (no -e): asks first, then removes, then says so.
// Started by the installer after an unsuccessful end (-e 1, 2 or 3): waits for
// the installer to end (-w), removes the unfinished installation without a
// question and says so. -q: every box takes its default button and no window
// is shown (the boxes' texts go to standard output), so no display is
// needed; scripted answers (MSGBOX_ANSWERS) need none either. Exit codes: 0
// removed, 1 not (or not completely) removed or no display to ask on, 2 a bad
// command line, 3 the user declined, 4 the process waited for did not end.
#include <QApplication>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <thread>

#include "platform/common/AnsiText.h"
#include "platform/common/LineFile.h"
#include "platform/dde/ProgramManager.h"
#include "platform/machine/HostMenu.h"
#include "platform/machine/Machine.h"
#include "platform/machine/SetupLock.h"
#include "platform/process/CommandLine.h"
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

const char* environment(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? v : nullptr;
}

// Boxes without a window: each takes its default button; the transcript
// (MSGBOX_TRANSCRIPT) gets its line as for any box, standard output its text.
int quietBox(const std::string& text, const std::string& title, uint32_t flags) {
    const int answer = ui::boxDefault(flags);
    // The box's text is Windows-1252; the transcript and the terminal are UTF-8.
    if (const char* transcript = environment("MSGBOX_TRANSCRIPT"))
        platform::appendFields(transcript, {platform::ansi::toUtf8(title), std::to_string(flags),
                                            std::to_string(answer), platform::ansi::toUtf8(text)});
    // One line for each line of the text, so that the items a message lists
    // (what stayed, what was kept) stand one a line; empty lines go.
    const std::string utf8 = platform::ansi::toUtf8(text);
    size_t start = 0;
    bool first = true;
    while (start <= utf8.size()) {
        size_t end = utf8.find('\n', start);
        if (end == std::string::npos)
            end = utf8.size();
        std::string line = utf8.substr(start, end - start);
        for (char& c : line)
            if (c == '\t' || c == '\r')
                c = ' ';
        if (!line.empty() || first)
            std::cout << (first ? "ST4UNST: " : "ST4UNST:   ") << line << "\n";
        first = false;
        start = end + 1;
    }
    std::cout << std::flush;
    return answer;
}

// The group of the Program Manager item that removes this log (the old
// shell registers a removal so, in the application's own group), if any.
std::optional<std::string> removalItemGroup(const platform::machine::Machine& m,
                                            const std::string& log) {
    auto full = [&](const std::string& winPath) {
        std::string q, l;
        if (m.qualify(winPath, q) != 0)
            return std::string();
        if (m.longPathName(q, l) == 0)
            q = l;
        return platform::registry::foldName(q);
    };
    const std::string wanted = full(log);
    platform::dde::ProgramManagerStore store(m.root() / "progman.groups");
    if (wanted.empty() || !store.load())
        return std::nullopt;
    for (const auto& g : store.groups())
        for (const auto& it : g.items) {
            const auto argv = platform::process::splitCommandLine(it.commandLine);
            for (size_t i = 1; i + 1 < argv.size(); ++i)
                if (platform::registry::foldName(argv[i]) == "-n" ||
                    platform::registry::foldName(argv[i]) == "/n")
                    if (full(argv[i + 1]) == wanted)
                        return g.name;
        }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    st4unst::Options options;
    std::string why;
    const bool argumentsOk =
        st4unst::parseArguments(std::vector<std::string>(argv + 1, argv + argc), options, &why);
    bool quiet = options.quiet;
    if (!argumentsOk)
        for (int i = 1; i < argc; ++i)
            quiet = quiet || QByteArray(argv[i]).toLower() == "-q" ||
                    QByteArray(argv[i]).toLower() == "/q";

    // A quiet run's lines go to a pipe whose reader may have gone: a write
    // that fails is no reason to stop half-way through a removal.
    if (quiet)
        std::signal(SIGPIPE, SIG_IGN);

    // Where the boxes go. Qt's platform plugin ends the process when it
    // cannot reach the display, so that is decided before Qt starts.
    const bool scripted = environment("MSGBOX_ANSWERS") != nullptr;
    const bool display =
        environment("DISPLAY") || environment("WAYLAND_DISPLAY") || environment("QT_QPA_PLATFORM");
    if (!argumentsOk && (quiet || (!display && !scripted))) {
        std::cerr << "ST4UNST: " << why
                  << "\nusage: ST4UNST -n \"log file\" [-e code] [-f] [-w process id] [-q]\n";
        return 2;
    }
    if (!quiet && !display) {
        if (!scripted) {
            std::cerr << "ST4UNST: a display is needed to ask before removing (DISPLAY is not "
                         "set); pass -q to take every default answer without one\n";
            return 1;
        }
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    } else if (!quiet && !environment("QT_QPA_PLATFORM")) {
        // A display that cannot be reached: the boxes that need no one
        // still work without it, the others say so below.
        ::setenv("QT_QPA_PLATFORM",
                 environment("WAYLAND_DISPLAY") ? "wayland;xcb;offscreen" : "xcb;offscreen", 1);
        if (!environment("QT_LOGGING_RULES"))
            ::setenv("QT_LOGGING_RULES", "qt.qpa.xcb=false;qt.qpa.plugin=false", 1);
    }
    std::optional<QApplication> app;
    if (!quiet) {
        app.emplace(argc, argv);
        if (QGuiApplication::platformName() == QLatin1String("offscreen") && !scripted &&
            QString::fromLocal8Bit(qgetenv("QT_QPA_PLATFORM")) != QLatin1String("offscreen")) {
            std::cerr << "ST4UNST: a display is needed to ask before removing (the display "
                      << (environment("DISPLAY") ? environment("DISPLAY") : "")
                      << " cannot be reached); pass -q to take every default answer without "
                         "one\n";
            return 1;
        }
    }
    std::unique_ptr<ui::MessageBoxes> boxes = ui::openMessageBoxesFromEnvironment();
    QWidget* boxParent = nullptr;
    auto box = [&](const std::string& text, uint32_t flags) {
        if (quiet)
            return quietBox(text, kTitle, flags);
        return boxes->messageBox(boxParent, text, kTitle, flags);
    };

    if (!argumentsOk) {
        std::cerr << "ST4UNST: " << why << "\n";
        box("Invalid command line: " + why +
                ".\n\nUsage: ST4UNST -n \"log file\" [-e code] [-f] [-w process id] [-q]",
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

    // One installation or removal at a time on the machine (the installer
    // that started this run hands its hold over).
    const auto lock = platform::machine::SetupLock::take(
        machine->root(),
        [&] {
            return box(platform::machine::kSetupLockBusyText,
                       ui::MB_RETRYCANCEL | ui::MB_ICONEXCLAMATION | ui::MB_DEFBUTTON2) ==
                   ui::IDRETRY;
        },
        &error);
    if (!lock) {
        std::cerr << "ST4UNST: " << error << "\n";
        return 1;
    }

    std::optional<st4unst::ProgressWindow> progress;
    if (!quiet) {
        progress.emplace(QString::fromStdString(kTitle));
        boxParent = &*progress;
    }
    st4unst::Remover remover(
        *machine, *registry,
        st4unst::Ui{box, [&](int done, int total, const std::string& what) {
                        // The machine's names are Windows-1252.
                        if (progress && progress->due(done, total))
                            progress->step(done, total,
                                           QString::fromStdString(platform::ansi::toUtf8(what)));
                    }});

    const std::string name =
        removalItemGroup(*machine, options.log).value_or(remover.applicationName(options.log));
    if (options.endCode == 0 && !options.force) {
        if (box("Are you sure you want to completely remove '" + name +
                    "' and all of its components?",
                ui::MB_YESNO | ui::MB_ICONQUESTION) != ui::IDYES)
            return 3;
    }

    const st4unst::Outcome outcome = remover.run(options.log);
    if (progress)
        progress->hide();
    // The host's menu loses the entries of the links and items that went.
    platform::hostmenu::syncHostMenu(*machine);

    if (!outcome.problem.empty()) {
        box(outcome.problem, ui::MB_OK | ui::MB_ICONSTOP);
        return 1;
    }
    if (!outcome.finished) {
        // Never "removed" while anything stayed: the log, its records and the
        // Uninstall entry are kept for a later run.
        std::vector<std::string> left = outcome.skipped;
        left.insert(left.end(), outcome.stayed.begin(), outcome.stayed.end());
        std::string text = outcome.damage.empty() ? std::string() : outcome.damage + "\n\n";
        text +=
            "The removal is not complete: only what the installation log and its setup "
            "records prove this installation made has been undone.";
        if (!left.empty())
            text += " These items were not removed:" + joined(left);
        if (!outcome.kept.empty())
            text += "\n\nThese items were kept:" + joined(outcome.kept);
        text +=
            "\n\nThe log and the entry in the list of installed programs are kept. Run the "
            "removal again to finish it.";
        box(text, ui::MB_OK | ui::MB_ICONEXCLAMATION);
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
