// The log operations and the one check of their results.
#include <gtest/gtest.h>

#include "installer/log/Log.h"
#include "installer/ui/Forms.h"
#include "platform/setupkit/LogReader.h"
#include "tests/installer/support/CoreSupport.h"

using namespace installer;
using coretest::boxesOf;
using coretest::FailingWrites;
using coretest::logCalls;
using installertest::Quit;
using installertest::RunFixture;

namespace {

const char* const kLog = "C:\\WINNT\\TEMP\\SETUP.LOG";
const char* const k507 = "An unexpected setup error has occurred!";
const char* const kQuestion =
    "Setup is not yet complete.\n\nIf you quit now, this product will not be correctly "
    "installed.\n\nQuit the setup of this product?";

TEST(LogData, QuotesEachFieldAndEscapesNothing) {
    EXPECT_EQ(LogData({"C:\\APP"}), "\"C:\\APP\"");
    EXPECT_EQ(LogData({"HKEY_LOCAL_MACHINE\\X", ""}), "\"HKEY_LOCAL_MACHINE\\X\", \"\"");
    EXPECT_EQ(LogData({"a \"b\"", "c, d", "e"}), "\"a \"b\"\", \"c, d\", \"e\"");
}

TEST(LogOperations, CallTheSetupKitWithTheirTexts) {
    RunFixture f;
    EnableSetupLog(*f.run, kLog);
    NewLogAction(*f.run, "CreateDir", LogData({"C:\\APP"}));
    EXPECT_TRUE(IsLogActionOpen(*f.run));
    AddLogActionNote(*f.run, "note");
    WriteLogNote(*f.run, "plain");
    WriteLogWarning(*f.run, "warn");
    WriteLogError(*f.run, "err");
    CommitLogAction(*f.run);
    EXPECT_FALSE(IsLogActionOpen(*f.run));
    NewLogAction(*f.run, "RegKey", "\"a\", \"b\"");
    AbortLogAction(*f.run);
    DisableSetupLog(*f.run);
    const std::vector<std::string> expected = {
        "EnableLogging|C:\\WINNT\\TEMP\\SETUP.LOG|0",
        "NewAction|CreateDir|\"C:\\APP\"|0",
        "fWithinAction|1",
        "AddActionNote|note|0",
        "LogNote|plain|0",
        "LogWarning|WARNING:|DURING THIS ACTION:|warn|0",
        "LogError|ERROR:|DURING THIS ACTION:|err|0",
        "CommitAction|0",
        "fWithinAction|0",
        "NewAction|RegKey|\"a\", \"b\"|0",
        "AbortAction|0",
        "DisableLogging|0",
    };
    EXPECT_EQ(logCalls(f), expected);
    EXPECT_TRUE(boxesOf(f).empty());
}

// A run whose log writes go through chosen failures: write 1 enables the log,
// write 2 opens an action, write 3 is the call under test.
struct FailingLog {
    explicit FailingLog(std::set<int> failing, std::vector<std::string> answers) : f("", answers) {
        ops.failing = std::move(failing);
        f.services->useLogFileOps(ops);
        f.state().SetupTitle = "Plinkwell Setup";
        f.state().AppName = "Plinkwell";
        EnableSetupLog(*f.run, kLog);
        NewLogAction(*f.run, "CreateDir", "\"C:\\APP\"");
    }
    FailingWrites ops;  // declared first: it outlives the run that writes through it
    RunFixture f;
};

TEST(CheckLogResult, ALostNoteAcceptedWithOkGoesOn) {
    FailingLog l({3}, {"OK"});
    AddLogActionNote(*l.f.run, "File was not found or was an older version -- new file copied");
    auto boxes = boxesOf(l.f);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, k507);
    EXPECT_EQ(boxes[0].flags, 49u);
    EXPECT_EQ(boxes[0].title, "Plinkwell Setup");
    EXPECT_FALSE(l.f.state().LogReportFlag);
    CommitLogAction(*l.f.run);  // the log works on
    EXPECT_FALSE(IsLogActionOpen(*l.f.run));
}

TEST(CheckLogResult, ALostNoteAnsweredCancelAsksToQuitAndDecliningGoesOn) {
    FailingLog l({3}, {"Cancel", "No"});
    AddLogActionNote(*l.f.run, "note");
    auto boxes = boxesOf(l.f);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].flags, 49u);
    EXPECT_EQ(boxes[1].text, kQuestion);
    EXPECT_EQ(boxes[1].flags, 292u);
    EXPECT_EQ(boxes[1].title, "Setup Message");
    EXPECT_FALSE(l.f.state().LogReportFlag);
    EXPECT_TRUE(IsLogActionOpen(*l.f.run));
}

TEST(CheckLogResult, AnyOtherFailureReportsWithOkAndAsks) {
    // A failing NewLogAction: the caller carries on when the user declines.
    FailingWrites ops;  // outlives the run's setup kit
    ops.failing = {2};
    RunFixture f("", {"OK", "No"});
    f.services->useLogFileOps(ops);
    EnableSetupLog(*f.run, kLog);
    NewLogAction(*f.run, "CreateDir", "\"C:\\APP\"");
    auto boxes = boxesOf(f);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, k507);
    EXPECT_EQ(boxes[0].flags, 48u);
    EXPECT_EQ(boxes[1].text, kQuestion);
    EXPECT_FALSE(IsLogActionOpen(*f.run));
    EXPECT_FALSE(f.state().LogReportFlag);
}

TEST(CheckLogResult, AFailureWhileReportingClosesTheLogAndEndsWithoutAQuestion) {
    // The note fails (3); the user quits; the question's own log line (4)
    // works, then aborting the open action (5) fails too.
    FailingLog l({3, 5}, {"Cancel", "Yes"});
    try {
        AddLogActionNote(*l.f.run, "note");
        FAIL() << "the run went on";
    } catch (const Quit& q) {
        EXPECT_EQ(q.reason, QuitFatal);
    }
    auto boxes = boxesOf(l.f);
    ASSERT_EQ(boxes.size(), 4u);
    EXPECT_EQ(boxes[0].flags, 49u);
    EXPECT_EQ(boxes[1].text, kQuestion);
    EXPECT_EQ(boxes[2].text, k507);  // 507 once more, then no question
    EXPECT_EQ(boxes[2].flags, 48u);
    EXPECT_EQ(boxes[3].text, "Plinkwell Setup was not completed successfully.");
    EXPECT_EQ(boxes[3].flags, 16u);
    EXPECT_FALSE(l.f.services->setupKit().log().enabled());
    // Nothing was written after the failure: the log closed.
    const auto calls = logCalls(l.f);
    EXPECT_NE(std::find(calls.begin(), calls.end(), "DisableLogging|0"), calls.end());
}

TEST(CheckLogResult, QuitsOnTheCopyDialogWhenItIsOpen) {
    FailingLog l({2 + 1}, {"Cancel", "Yes"});
    SetupForm copy(*l.f.run, nullptr);
    copy.show();
    l.f.ui->frmCopy = &copy;
    EXPECT_THROW(AddLogActionNote(*l.f.run, "note"), Quit);
    EXPECT_TRUE(copy.unloading());  // the quit unloaded the window it came from
}

TEST(CheckLogResult, ZeroIsNoFailure) {
    RunFixture f;
    CheckLogResult(*f.run, 0, 1);
    CheckLogResult(*f.run, 0, 2);
    EXPECT_TRUE(boxesOf(f).empty());
}

}  // namespace
