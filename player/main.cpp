// plinkwell: the tray CD player. --help and --version are answered without a
// display; every other argument is ignored (the desktop's AutoPlay may pass some).
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/audio/AuxAudio.h"
#include "platform/audio/StreamGain.h"
#include "platform/common/Trace.h"
#include "platform/instance/SingleInstance.h"
#include "platform/lookup/Lookup.h"
#include "platform/mci/Mci.h"
#include "platform/settings/SettingsStore.h"
#include "platform/shell/Shell.h"
#include "platform/ui/MessageBox.h"
#include "player/MediaControls.h"
#include "player/OnlineTitles.h"
#include "player/Startup.h"

namespace {

int signalPipe[2] = {-1, -1};

// The end of the session (SIGTERM, SIGHUP) is passed to the event loop, which
// closes the host window so the device is stopped and the icon removed.
void onEndSignal(int sig) {
    char c = static_cast<char>(sig);
    ssize_t ignored = write(signalPipe[1], &c, 1);
    (void)ignored;
}

bool installEndSignals() {
    if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct sigaction sa {};
    sa.sa_handler = onEndSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    return sigaction(SIGTERM, &sa, nullptr) == 0 && sigaction(SIGHUP, &sa, nullptr) == 0;
}

// --help and --version, answered before any display is opened. Returns the
// exit status when the program is done, or -1 to go on and start.
int answerCommandLine(int argc, char** argv) {
    QCoreApplication core(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("plinkwell"));
    QCoreApplication::setApplicationVersion(QStringLiteral(PW_VERSION));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Audio CD player in the notification area. A left click on its icon pauses and resumes;\n"
        "a right click opens the menu with every command."));
    parser.addHelpOption();
    parser.addVersionOption();
    // Unknown options and file names are not errors: the player takes no arguments.
    parser.parse(QCoreApplication::arguments());
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(0);
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();
    return -1;
}

// While the window system is opened, Qt's messages are held back: when it
// cannot be opened Qt would abort after several lines; the player says once
// why it cannot start and ends with status 1 instead.
std::vector<std::pair<QtMsgType, QString>> heldMessages;

void holdMessage(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type != QtFatalMsg) {
        heldMessages.emplace_back(type, text);
        return;
    }
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    std::string where;
    if ((!display || !*display) && (!wayland || !*wayland))
        where = "neither DISPLAY nor WAYLAND_DISPLAY is set";
    else if (wayland && *wayland)
        where = std::string("WAYLAND_DISPLAY=") + wayland +
                (display && *display ? std::string(", DISPLAY=") + display : std::string());
    else
        where = std::string("DISPLAY=") + display;
    std::fprintf(stderr,
                 "plinkwell: cannot open the display (%s); start it from a desktop session\n",
                 where.c_str());
    std::fflush(stderr);
    _exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    if (const int rc = answerCommandLine(argc, argv); rc >= 0)
        return rc;

    // One player per user, decided before anything else happens.
    // A lock that cannot be made at all (the reason is on standard error)
    // does not keep the player from starting.
    auto why = platform::instance::LockFailure::None;
    auto lock = platform::instance::acquireInstanceLock(player::kAppName, &why);
    if (!lock && why == platform::instance::LockFailure::HeldElsewhere)
        return 0;

    // Qt sees no arguments of ours, so none can change what it does either.
    int qtArgc = 1;
    char name[] = "plinkwell";
    char* qtArgv[] = {name, nullptr};
    const QtMessageHandler previousHandler = qInstallMessageHandler(holdMessage);
    QApplication app(qtArgc, qtArgv);
    qInstallMessageHandler(previousHandler);
    for (const auto& [type, text] : heldMessages)
        qt_message_output(type, QMessageLogContext(), text);
    heldMessages.clear();
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setApplicationName(player::kAppName);

    const platform::Trace trace = platform::Trace::fromEnvironment();
    // The CD service and the volume are made together: under digital playback
    // the volume is the gain of the drive's own sample stream.
    auto gain = std::make_shared<platform::audio::StreamGain>();
    bool digital = false;
    auto mci = platform::mci::openCdAudioFromEnvironment(&trace, gain, &digital);
    auto aux = platform::audio::openAuxAudioFromEnvironment(&trace, digital ? gain : nullptr);
    auto settings = platform::settings::openUserSettings();
    auto shell = platform::shell::openDesktopShell(&trace);
    auto boxes = platform::ui::openMessageBoxesFromEnvironment();
    auto discText = platform::cdtext::openDiscTextReaderFromEnvironment(&trace);

    // One generator for the run, seeded once.
    std::mt19937_64 generator{std::random_device{}()};
    std::uniform_real_distribution<double> uniform(0.0, 1.0);

    player::PlayerContext ctx{*mci,   *aux,   *settings,
                              *shell, *boxes, [&generator, &uniform] { return uniform(generator); },
                              "0",    ""};

    ctx.discText = discText.get();

    // Titles from the internet: on unless PLINKWELL_LOOKUP is "off" (or
    // malformed); the variable may also point it at other servers.
    platform::lookup::LookupConfig lookupConfig;
    const char* lookupVariable = std::getenv("PLINKWELL_LOOKUP");
    if (lookupVariable && *lookupVariable) {
        std::string why;
        if (auto c = platform::lookup::applyLookupVariable(lookupVariable, lookupConfig, &why)) {
            lookupConfig = *c;
        } else {
            std::cerr << "Plinkwell: PLINKWELL_LOOKUP: " << why << "; titles are not looked up\n";
            lookupConfig.enabled = false;
        }
    }
    platform::lookup::LookupCache lookupCache(platform::lookup::LookupCache::defaultDir());
    std::unique_ptr<platform::lookup::TitleLookup> lookup;
    if (lookupConfig.enabled) {
        lookup = std::make_unique<platform::lookup::TitleLookup>(
            lookupConfig, lookupCache,
            [](const std::string& note) { std::cerr << "Plinkwell: " << note << std::endl; });
    }
    player::OnlineTitles online(ctx, lookup.get());
    ctx.online = &online;

    std::unique_ptr<player::frmRightClick> host;
    const bool signalsReady = installEndSignals();
    std::unique_ptr<QSocketNotifier> notifier;
    if (signalsReady) {
        notifier = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, [&host] {
            char buf[16];
            while (read(signalPipe[0], buf, sizeof buf) > 0) {
            }
            if (host && !host->isClosed()) {
                host->close();
            } else {
                QCoreApplication::exit(0);
            }
        });
    }
    // The session manager's quit closes the host window the same way.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, [&host](QSessionManager&) {
        if (host && !host->isClosed())
            host->close();
    });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [&host] {
        if (host && !host->isClosed())
            host->close();
    });

    const player::StartResult started =
        player::StartPlayer(ctx, host, [] { QCoreApplication::exit(0); });
    if (started != player::StartResult::Running)
        return 1;
    auto mediaControls = player::StartMediaControls(ctx, *host, std::cerr);
    const int rc = app.exec();
    mediaControls.reset();
    host.reset();
    return rc;
}
