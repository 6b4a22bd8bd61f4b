// Plinkwell: the tray CD player. Command-line arguments are ignored.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <iostream>
#include <random>

#include "platform/audio/AuxAudio.h"
#include "platform/audio/StreamGain.h"
#include "platform/common/Trace.h"
#include "platform/instance/SingleInstance.h"
#include "platform/mci/Mci.h"
#include "platform/settings/SettingsStore.h"
#include "platform/shell/Shell.h"
#include "platform/ui/MessageBox.h"
#include "player/MediaControls.h"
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

}  // namespace

int main(int, char**) {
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
    QApplication app(qtArgc, qtArgv);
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
