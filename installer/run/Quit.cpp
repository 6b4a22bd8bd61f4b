#include "installer/run/Quit.h"

#include "installer/autoplay/AutoPlay.h"
#include "installer/core/Boxes.h"
#include "installer/core/InstallerServices.h"
#include "installer/core/SetupUi.h"
#include "installer/core/Texts.h"
#include "installer/log/Log.h"
#include "installer/log/RemovalCommand.h"
#include "platform/machine/SetupLock.h"
#include "platform/ui/MessageBox.h"

namespace installer {

namespace pui = platform::ui;

namespace {

// Runs one step of the quit; an error it raises is passed over so that every
// later step is still attempted. (A quit that ends the process inside a step
// is no error and goes through.)
template <class F>
void attempt(F&& step) {
    try {
        step();
    } catch (const std::exception&) {
    }
}

// The utility's end code for a quit reason.
int RemovalEndCode(int16_t reason) {
    switch (reason) {
        case QuitFatal:
            return 1;
        case QuitGaveUp:
            return 2;
        case QuitUserExit:
            return 3;
        default:
            return 1;
    }
}

}  // namespace

void RunQuit(SetupRun& run, SetupWindow* window, int16_t reason) {
    SetupState& s = run.state;
    const std::string& pb = s.ParagraphBreak;
    constexpr uint32_t question = pui::MB_YESNO | pui::MB_ICONQUESTION | pui::MB_DEFBUTTON2;

    // 1, 2. The questions; No returns to the caller.
    if (reason == QuitUserExit) {
        int16_t answer = pui::IDYES;
        attempt([&] {
            answer = SetupWarningBox(run, LoadSetupText(411), question, s.SetupTitle,
                                     BoxPurpose::QuitConfirm);
        });
        if (answer == pui::IDNO)
            return;
    } else if (reason == QuitGaveUp) {
        int16_t answer = pui::IDYES;
        attempt([&] {
            answer = SetupWarningBox(
                run, LoadSetupText(414) + pb + LoadSetupText(415) + pb + LoadSetupText(416),
                question, s.MessageTitle, BoxPurpose::QuitAfterError);
        });
        if (answer == pui::IDNO)
            return;
    }

    // 3. An open action is aborted (at most one is ever open). An abort that
    // fails is not tried again and again: the log is closed below anyway.
    attempt([&] {
        if (IsLogActionOpen(run))
            AbortLogAction(run);
    });

    // 4. The temporary file of the file being installed, in its folder.
    attempt([&] {
        if (!s.TempFileName.empty()) {
            std::string dir = s.TempFileDir;
            if (!dir.empty() && dir.back() != '\\')
                dir += '\\';
            if (!dir.empty())
                run.services.machine().deleteFile(dir + s.TempFileName);
            s.TempFileName.clear();
        }
    });
    // The placeholder made for a file whose prompt is open.
    attempt([&] {
        if (!s.PendingPlaceholder.empty()) {
            run.services.machine().deleteFile(s.PendingPlaceholder);
            s.PendingPlaceholder.clear();
        }
    });

    // 5. The scratch file of a split file being joined.
    attempt([&] {
        if (s.ScratchFile.isOpen()) {
            s.ScratchFile.close(false);
            std::string dir = s.TempDir;
            if (!dir.empty() && dir.back() != '\\')
                dir += '\\';
            run.services.machine().deleteFile(dir + "QX4STTMP.CCT");
        }
    });

    // 6. The window the quit was asked from.
    attempt([&] {
        if (window && window != run.ui().backdrop())
            run.ui().unloadWindow(window);
    });

    // 7. The final message.
    attempt([&] {
        const TextPairs name = {{"|1", s.AppName}};
        if (reason == QuitFatal) {
            SetupMessageBox(run, LoadSetupText(418, name), pui::MB_OK | pui::MB_ICONSTOP,
                            s.SetupTitle, BoxPurpose::FinalMessage);
        } else if (reason == QuitSucceeded) {
            ShowMessageBox(run, LoadSetupText(417, name), pui::MB_OK, s.SetupTitle,
                           BoxPurpose::FinalMessage);
        } else {
            SetupWarningBox(run, LoadSetupText(412, name) + pb + LoadSetupText(413, name),
                            pui::MB_OK | pui::MB_ICONSTOP, s.SetupTitle, BoxPurpose::FinalMessage);
        }
    });

    // 8. The log is closed.
    attempt([&] { DisableSetupLog(run); });

    // 9. After an unsuccessful end the removal utility takes the log over.
    if (reason != QuitSucceeded && !s.RemovalExe.empty()) {
        attempt([&] {
            ShowMessageBox(run, LoadSetupText(2014), pui::MB_OK | pui::MB_ICONINFORMATION,
                           s.SetupTitle, BoxPurpose::HandOver);
        });
        attempt([&] {
            uint32_t error = 0;
            try {
                const std::string command = BuildRemovalCommandLine(run, s.RemovalExe, s.LogFile,
                                                                    RemovalEndCode(reason), true) +
                                            run.ui().removalSwitches();
                constexpr int32_t showNormal = 1;
                // The utility takes this run's hold on the machine's setup
                // lock over: nothing can start between the two.
                run.services.programs().handOverOnNextStart(
                    platform::machine::SetupLock::heldDescriptor());
                error = run.services.programs().run(command, showNormal, false).error;
            } catch (const SetupError& e) {
                error = e.code() ? e.code() : ErrInternal;
            }
            if (error != 0)
                SetupMessageBox(run, ErrorDescription(error) + pb + LoadSetupText(2013),
                                pui::MB_OK | pui::MB_ICONEXCLAMATION, s.SetupTitle);
        });
    }

    // 10. The backdrop goes; its unload points the audio-CD handler at the
    // installed player, but only after a successful run: after any other end
    // the player may not be there, and the handler in place is kept.
    attempt([&] {
        if (reason == QuitSucceeded)
            RunAutoPlayHook(run);
    });
    attempt([&] { run.ui().hideBackdrop(); });
    run.endProcess(reason);
}

}  // namespace installer
