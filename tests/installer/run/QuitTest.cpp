// QuitSetup for every reason: its questions, final messages, the removal
// hand-off, the files it removes and the AutoPlay command.
#include <gtest/gtest.h>

#include "installer/core/Quit.h"
#include "installer/log/RegOps.h"
#include "installer/log/RemovalCommand.h"
#include "installer/run/MainSequence.h"
#include "installer/ui/Forms.h"
#include "platform/machine/MachineFile.h"
#include "platform/process/Process.h"
#include "tests/installer/support/QuitSetupSupport.h"

using namespace installer;
using coretest::boxesOf;
using coretest::logCalls;
using coretest::QuitRun;
using installertest::Quit;
namespace reg = platform::registry;

namespace {

// The path is quoted because its folder contains a blank. It has to stay in step with the
// RemovalExe that QuitRun sets, since it begins every command line expected for that tool.
const std::string kTool = "\"C:\\Program Files\\Tools\\ST4UNST.EXE\"";
const std::string kInterrupted =
    "Plinkwell Setup was interrupted before your new software was fully installed.\n\nYou can "
    "run Plinkwell Setup in its entirety at a later time to complete the installation.";
const std::string kHandOff =
    "Setup will now start the application removal utility to remove temporary installation "
    "files.";
// This is only the second half of the box text. The description of the error and an empty line
// come before it.
const std::string k2013 =
    "Error attempting to run the application removal program to remove temporary installation "
    "files.";
// Two routes lead to this question: QuitSetup with reason 4, and Cancel in the failure box of
// RunStep.
const std::string kQuestion4 =
    "Setup is not yet complete.\n\nIf you quit now, this product will not be correctly "
    "installed.\n\nQuit the setup of this product?";

// Setup runs inside the test program, so the process id expected after -w is the test's own. The
// leading blank and the two blanks after -w are part of the exact text compared.
std::string pidPart() {
    return " -w  " + std::to_string(platform::process::GetCurrentProcessId());
}

// Reads the default value (the empty name) of the AudioCD play command key. The checks are the
// non-fatal kind, so after a failure the function still goes on and returns whatever value holds.
std::string autoPlayCommand(installertest::RunFixture& f) {
    reg::HKEY key = 0;
    EXPECT_EQ(f.services->registry().RegOpenKeyA(reg::HKEY_CLASSES_ROOT,
                                                 "AudioCD\\shell\\play\\command", &key),
              0);
    std::string value;
    EXPECT_TRUE(QueryStringValue(*f.run, key, "", value));
    f.services->registry().RegCloseKey(key);
    return value;
}

// Turns the two ways out of QuitSetup into one number. RunFixture's endProcess throws Quit where a
// real run would end the process, so a caught Quit gives its reason. A plain return gives -1,
// which cannot be mistaken for one of the reasons tested here (0 and 3 to 6).
int16_t quitReason(QuitRun& q, int16_t reason, installer::SetupWindow* window = nullptr) {
    try {
        QuitSetup(*q.f.run, window, reason);
    } catch (const Quit& quit) {
        return quit.reason;
    }
    return -1;  // returned to the caller
}

TEST(QuitSetup, EveryReasonWithItsBoxesAndRemovalCommandLine) {
    struct Case {
        int16_t reason;
        std::vector<std::string> answers;
        // title, flags, text of each box
        std::vector<std::tuple<std::string, uint32_t, std::string>> boxes;
        std::string endPart;  // the utility's end code part; empty: not started
    };
    const std::string t = "Plinkwell Setup";
    // Reasons 3 and 4 need a Yes before they go on, while 5, 6 and 0 ask nothing. The end code is
    // not simply the reason: 3 gives -e 3, 4 gives -e 2, and both 5 and 0 give -e 1.
    const Case cases[] = {
        {3,
         {"Yes"},
         {{t, 292, "Are you sure you want to Exit?"}, {t, 16, kInterrupted}, {t, 64, kHandOff}},
         "-e 3 -f"},
        {4,
         {"Yes"},
         {{"Setup Message", 292, kQuestion4}, {t, 16, kInterrupted}, {t, 64, kHandOff}},
         "-e 2 -f"},
        {5,
         {},
         {{t, 16, "Plinkwell Setup was not completed successfully."}, {t, 64, kHandOff}},
         "-e 1 -f"},
        {6, {}, {{t, 0, "Plinkwell Setup was completed successfully."}}, ""},
        // Any other reason: no question, the interrupted message, end code 1.
        {0, {}, {{t, 16, kInterrupted}, {t, 64, kHandOff}}, "-e 1 -f"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        // Each case gets its own machine and transcript, so the boxes and program starts counted
        // below belong to this quit alone.
        QuitRun q(c.answers);
        EXPECT_EQ(quitReason(q, c.reason, q.f.ui->backdrop()), c.reason);
        auto boxes = boxesOf(q.f);
        // A fatal check, because the loop below indexes both lists by the same i.
        ASSERT_EQ(boxes.size(), c.boxes.size());
        for (size_t i = 0; i < boxes.size(); ++i) {
            EXPECT_EQ(boxes[i].title, std::get<0>(c.boxes[i])) << i;
            EXPECT_EQ(boxes[i].flags, std::get<1>(c.boxes[i])) << i;
            EXPECT_EQ(boxes[i].text, std::get<2>(c.boxes[i])) << i;
        }
        if (c.endPart.empty()) {
            EXPECT_TRUE(q.starts().empty());
            continue;
        }
        // For reason 3 this gives the quoted tool, then -n with the quoted log path, then -e 3 -f,
        // then -w and the process id.
        const std::string expected =
            kTool + " -n \"C:\\WINNT\\TEMP\\Setup Log.txt\" " + c.endPart + pidPart();
        auto starts = q.starts();
        ASSERT_EQ(starts.size(), 1u);
        EXPECT_EQ(starts[0].first, expected);
        // The second value is the result of the start as traced, and "0" is the one QuitRun's
        // destructor counts as started.
        EXPECT_EQ(starts[0].second, "0");
        // The trace shows what Setup asked for, and this shows what the started program received.
        // The utility runs on its own, so recorded() polls for its line for up to 200 times 25 ms,
        // about five seconds.
        EXPECT_EQ(q.recorded(), std::vector<std::string>{expected});
    }
}

TEST(QuitSetup, DecliningTheQuestionReturnsAndChangesNothing) {
    for (int16_t reason : {3, 4}) {
        QuitRun q({"No"});
        // An action is left open on purpose, so that the check below can tell a declined quit from
        // one that had already begun to abort the log.
        installer::NewLogAction(*q.f.run, "CreateDir", "\"C:\\APP\"");
        EXPECT_EQ(quitReason(q, reason), -1);
        EXPECT_EQ(boxesOf(q.f).size(), 1u);
        EXPECT_TRUE(IsLogActionOpen(*q.f.run));
        EXPECT_TRUE(q.starts().empty());
    }
    // The default answer of the question is No.
    QuitRun q({});
    EXPECT_EQ(quitReason(q, 3), -1);
}

TEST(QuitSetup, AbortsTheOpenActionLogsTheFinalMessageThenClosesTheLog) {
    QuitRun q({});
    NewLogAction(*q.f.run, "CreateDir", "\"C:\\APP\"");
    EXPECT_EQ(quitReason(q, 5), 5);
    auto calls = logCalls(q.f);
    // Only the last four calls matter, because enabling the log and opening the action may leave
    // earlier records. The order is the point: the action is aborted before the final message is
    // logged, and logging is disabled last so that the message still reaches the log. The logged
    // text includes the answer OK, so the box has been answered by then.
    std::vector<std::string> tail(calls.end() - 4, calls.end());
    const std::vector<std::string> expected = {
        "fWithinAction|1", "AbortAction|0",
        "LogError|ERROR:|DURING THIS ACTION:|Plinkwell Setup was not completed "
        "successfully.\n(User Responded with 'OK')|0",
        "DisableLogging|0"};
    EXPECT_EQ(tail, expected);
}

TEST(QuitSetup, AUtilityThatCannotStartShows2013) {
    struct Case {
        std::string removal, log, description;
    };
    // The description tells which part is missing. An unknown folder gives "Path not found", while
    // a known folder without the file gives "File not found". An empty field keeps the value
    // QuitRun has set.
    const Case cases[] = {
        {"C:\\NOWHERE\\ST4UNST.EXE", "", "Path not found"},
        {"C:\\ST4UNST.EXE", "", "File not found"},
        // A log that is gone gives no long name: nothing is started.
        {"", "C:\\WINNT\\TEMP\\GONE.LOG", "File not found"},
    };
    for (const Case& c : cases) {
        QuitRun q({});
        if (!c.removal.empty())
            q.f.state().RemovalExe = c.removal;
        if (!c.log.empty())
            q.f.state().LogFile = c.log;
        // A hand-off that fails adds a box but does not stop the quit, which still ends with its
        // own reason.
        EXPECT_EQ(quitReason(q, 5), 5);
        auto boxes = boxesOf(q.f);
        // The boxes are the final message, the hand-off notice and the error. The notice comes
        // before the attempt to start, so it is seen even when the start fails.
        ASSERT_EQ(boxes.size(), 3u);
        EXPECT_EQ(boxes[1].text, kHandOff);
        EXPECT_EQ(boxes[2].text, c.description + "\n\n" + k2013);
        EXPECT_EQ(boxes[2].flags, 48u);
        EXPECT_EQ(boxes[2].title, "Plinkwell Setup");
    }
    // Without a utility there is no hand-off at all.
    QuitRun q({});
    q.f.state().RemovalExe.clear();
    EXPECT_EQ(quitReason(q, 5), 5);
    EXPECT_EQ(boxesOf(q.f).size(), 1u);
    EXPECT_TRUE(q.starts().empty());
}

TEST(QuitSetup, RemovesTheTemporaryScratchAndPlaceholderFiles) {
    QuitRun q({});
    auto& s = q.f.state();
    auto& m = q.f.machine();
    ASSERT_EQ(m.createDirectory("C:\\APP"), 0u);
    q.f.writeFile("C:\\APP\\VER1A2B.TMP", "partial");
    // The same name in two folders shows whether TempFileName is joined to TempFileDir. A delete
    // by bare name would take this file and leave the partial copy in C:\APP.
    q.f.writeFile("C:\\VER1A2B.TMP", "someone else's");  // the current directory's
    s.TempFileName = "VER1A2B.TMP";
    s.TempFileDir = "C:\\APP";
    q.f.writeFile("C:\\APP\\PLINK.EXE", "");
    s.PendingPlaceholder = "C:\\APP\\PLINK.EXE";
    s.TempDir = "C:\\WINNT\\TEMP\\";
    // The scratch file is still open in the state when the quit begins, so the checks below cover
    // both the closed handle and the deleted file.
    ASSERT_EQ(
        platform::machine::openForWrite(m, "C:\\WINNT\\TEMP\\QX4STTMP.CCT", false, s.ScratchFile),
        0u);
    EXPECT_EQ(quitReason(q, 5), 5);
    EXPECT_FALSE(m.resolve("C:\\APP\\VER1A2B.TMP").ok());
    EXPECT_TRUE(m.resolve("C:\\VER1A2B.TMP").ok());
    EXPECT_FALSE(m.resolve("C:\\APP\\PLINK.EXE").ok());
    EXPECT_FALSE(m.resolve("C:\\WINNT\\TEMP\\QX4STTMP.CCT").ok());
    EXPECT_FALSE(s.ScratchFile.isOpen());
}

TEST(QuitSetup, UnloadsTheWindowItWasAskedFromButNotTheBackdrop) {
    QuitRun q({"Yes"});
    // The form is a local that is read again after the quit, so QuitSetup may hide it and mark it
    // as unloading but must not destroy it.
    SetupForm dialog(*q.f.run, nullptr);
    dialog.show();
    EXPECT_EQ(quitReason(q, 3, &dialog), 3);
    EXPECT_TRUE(dialog.unloading());
    EXPECT_FALSE(dialog.isVisible());
}

TEST(QuitSetup, WritesTheAutoPlayCommandOnlyAfterASuccessfulRun) {
    // The value a fresh machine starts with is read in a run of its own. The lambda ends that run
    // before the next begins, which matters because QuitRun sets RECORD_COMMAND_LINE for the whole
    // process and unsets it in its destructor.
    const std::string seeded = [] {
        QuitRun q({});
        return autoPlayCommand(q.f);
    }();
    EXPECT_NE(seeded.find("CDAUDIO.EXE"), std::string::npos);
    for (int16_t reason : {3, 4, 5, 6}) {
        SCOPED_TRACE(reason);
        // The Yes is used by reasons 3 and 4 only; 5 and 6 show no question that would take it.
        QuitRun q({"Yes"});
        EXPECT_EQ(quitReason(q, reason), reason);
        EXPECT_EQ(autoPlayCommand(q.f), reason == 6 ? "\"C:\\APP\\Plinkwell.exe\"" : seeded);
    }
}

// The main sequence's handler of a step that fails once: Retry runs it
// again; Cancel asks 414/415/416, and No runs it again while Yes ends the run
// with reason 4.
TEST(RunStep, RetryAndCancelOfAFailedStep) {
    // SetupError(3) supplies the first line, and the general message follows after an empty line.
    const std::string failed = "Path not found\n\nAn unexpected setup error has occurred!";
    struct Case {
        std::vector<std::string> answers;
        int runs;        // times the step ran
        int16_t reason;  // -1: the step returned
        std::vector<std::string> boxes;
    };
    // A step that returns in the end has run twice, the failed run and the good one. With Cancel
    // and Yes it has run once, and the boxes of a quit with reason 4 follow the failure box.
    const Case cases[] = {
        {{"Retry"}, 2, -1, {failed}},
        {{"Cancel", "No"}, 2, -1, {failed, kQuestion4}},
        {{"Cancel", "Yes"}, 1, 4, {failed, kQuestion4, kInterrupted, kHandOff}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answers[0] + (c.answers.size() > 1 ? " " + c.answers[1] : ""));
        QuitRun q(c.answers);
        int runs = 0;
        int16_t reason = -1;
        try {
            RunStep(*q.f.run, [&] {
                if (++runs == 1)
                    throw SetupError(3);
            });
        } catch (const Quit& quit) {
            reason = quit.reason;
        }
        EXPECT_EQ(runs, c.runs);
        EXPECT_EQ(reason, c.reason);
        const auto boxes = boxesOf(q.f);
        ASSERT_EQ(boxes.size(), c.boxes.size());
        for (size_t i = 0; i < boxes.size(); ++i)
            EXPECT_EQ(boxes[i].text, c.boxes[i]) << i;
        EXPECT_EQ(boxes[0].flags, 53u);
        EXPECT_EQ(boxes[0].title, "Plinkwell Setup");
    }
}

TEST(BuildRemovalCommandLine, Forms) {
    QuitRun q({});
    auto& run = *q.f.run;
    std::string log;  // the short name: the long one is given
    ASSERT_EQ(q.f.machine().shortPathName(q.f.state().LogFile, log), 0u);
    // If both names were equal, the checks below could not show that the short name is turned into
    // the long one.
    ASSERT_NE(log, q.f.state().LogFile);
    // With end code 0 and the last argument left out there is no -e, -f or -w part, but the blank
    // after the log name stays.
    EXPECT_EQ(BuildRemovalCommandLine(run, "C:\\TOOLS\\ST4UNST.EXE", log, 0),
              "C:\\TOOLS\\ST4UNST.EXE -n \"C:\\WINNT\\TEMP\\Setup Log.txt\" ");
    EXPECT_EQ(
        BuildRemovalCommandLine(run, "C:\\My Tools\\ST4UNST.EXE", log, 2, true),
        "\"C:\\My Tools\\ST4UNST.EXE\" -n \"C:\\WINNT\\TEMP\\Setup Log.txt\" -e 2 -f" + pidPart());
    // A comma alone is enough to quote the program. End code 0 drops -e and -f while -w remains,
    // so two blanks meet before -w: the one after the log name and the one that starts pidPart().
    EXPECT_EQ(BuildRemovalCommandLine(run, "C:\\T,1\\U.EXE", log, 0, true),
              "\"C:\\T,1\\U.EXE\" -n \"C:\\WINNT\\TEMP\\Setup Log.txt\" " + pidPart());
    // A missing log has no long name to give, so the call throws code 2 instead of returning a
    // line with a wrong path.
    try {
        BuildRemovalCommandLine(run, "C:\\U.EXE", "C:\\MISSING.LOG", 1);
        ADD_FAILURE() << "a missing log gave a command line";
    } catch (const SetupError& e) {
        EXPECT_EQ(e.code(), 2u);
    }
}

TEST(QuotePathIfNeeded, BlanksAndCommas) {
    EXPECT_EQ(QuotePathIfNeeded("C:\\APP\\X.EXE"), "C:\\APP\\X.EXE");
    EXPECT_EQ(QuotePathIfNeeded("C:\\My App\\X.EXE"), "\"C:\\My App\\X.EXE\"");
    EXPECT_EQ(QuotePathIfNeeded("C:\\A,B\\X.EXE"), "\"C:\\A,B\\X.EXE\"");
    // An empty path stays empty and does not become a pair of quotes.
    EXPECT_EQ(QuotePathIfNeeded(""), "");
}

}  // namespace
