#include "platform/ui/MessageBox.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <QPixmap>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "platform/common/LineFile.h"

#include "tests/support/ChildProcess.h"
#include "tests/support/QtAppEnvironment.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace platform::ui;
namespace fs = std::filesystem;

const auto* const qtApp = ::testing::AddGlobalTestEnvironment(new testsupport::QtAppEnvironment);

struct MessageBoxesTest : ::testing::Test {
    fs::path dir;
    void SetUp() override {
        // An array and not a pointer to the literal, because mkdtemp writes the unique name into
        // it.
        char tmpl[] = "/tmp/pw-ui-XXXXXX";
        dir = mkdtemp(tmpl);
    }
    void TearDown() override { fs::remove_all(dir); }
    // Replaces the script and returns its path. The temporary stream closes at the end of its
    // statement, so the text is in the file before a box can read it.
    std::string answers(const std::string& lines) {
        std::ofstream(dir / "answers") << lines;
        return (dir / "answers").string();
    }
    std::string transcript() const { return (dir / "transcript").string(); }
    // Splits each line into its fields and undoes the escapes, so a text with tabs or line ends
    // compares equal to what the box was given.
    std::vector<std::vector<std::string>> transcriptLines() const {
        std::ifstream in(transcript());
        std::vector<std::vector<std::string>> out;
        for (std::string l; std::getline(in, l);)
            out.push_back(platform::splitFields(l));
        return out;
    }
};

using testsupport::stderrOf;

// The button type sets the list, and MB_DEFBUTTON2 or 3 picks from it by position; a position past
// the end falls back to the first button. An escape value of 0 means that Escape does nothing, as
// on boxes with neither Cancel nor a lone OK. An unknown type such as 0x6 acts as MB_OK.
TEST(MessageBoxRules, DefaultAndEscapeFollowTheFlags) {
    struct Case {
        uint32_t flags;
        std::vector<int> buttons;
        int def, escape;
    };
    for (const Case& c : std::vector<Case>{
             {MB_OK, {IDOK}, IDOK, IDOK},
             {MB_OK | MB_DEFBUTTON2, {IDOK}, IDOK, IDOK},
             {MB_OKCANCEL | MB_ICONQUESTION, {IDOK, IDCANCEL}, IDOK, IDCANCEL},
             {MB_OKCANCEL | MB_DEFBUTTON2, {IDOK, IDCANCEL}, IDCANCEL, IDCANCEL},
             {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, {IDABORT, IDRETRY, IDIGNORE}, IDRETRY, 0},
             {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3 | MB_ICONEXCLAMATION,
              {IDABORT, IDRETRY, IDIGNORE},
              IDIGNORE,
              0},
             {MB_YESNOCANCEL | MB_DEFBUTTON3, {IDYES, IDNO, IDCANCEL}, IDCANCEL, IDCANCEL},
             {MB_YESNO | MB_ICONQUESTION, {IDYES, IDNO}, IDYES, 0},  // 36
             {MB_YESNO | MB_DEFBUTTON2, {IDYES, IDNO}, IDNO, 0},
             {MB_YESNO | MB_DEFBUTTON3, {IDYES, IDNO}, IDYES, 0},  // past the last: the first
             {MB_RETRYCANCEL | MB_ICONEXCLAMATION, {IDRETRY, IDCANCEL}, IDRETRY, IDCANCEL},  // 53
             {0x6, {IDOK}, IDOK, IDOK},
         }) {
        SCOPED_TRACE(c.flags);
        EXPECT_EQ(boxButtons(c.flags), c.buttons);
        EXPECT_EQ(boxDefault(c.flags), c.def);
        EXPECT_EQ(boxEscape(c.flags), c.escape);
    }
}

TEST(MessageBoxRules, AnswerLinesAreNumbersOrButtonNames) {
    struct Case {
        const char* line;
        int id;
    };
    for (Case c : {Case{"1", IDOK}, Case{"7", IDNO}, Case{"OK", IDOK}, Case{"cancel", IDCANCEL},
                   Case{"ABORT", IDABORT}, Case{"Retry", IDRETRY}, Case{"iGnOrE", IDIGNORE},
                   Case{" yes\r", IDYES}, Case{"\tNo ", IDNO}, Case{"0", 0}, Case{"8", 0},
                   Case{"06", 0}, Case{"Okay", 0}, Case{"", 0}, Case{"Yes No", 0}}) {
        EXPECT_EQ(parseAnswer(c.line), c.id) << '"' << c.line << '"';
    }
    // Each answer's name reads back as that answer.
    for (int id = IDOK; id <= IDNO; ++id)
        EXPECT_EQ(parseAnswer(answerName(id)), id) << answerName(id);
    EXPECT_EQ(answerName(IDRETRY), "Retry");
    EXPECT_EQ(answerName(0), "none");
}

// Every box uses up one line, even one it cannot accept: Yes on an OK/Cancel box gives the
// default, and the next box goes on with Bogus. Nine lines serve eleven boxes, so the last two get
// their defaults.
TEST_F(MessageBoxesTest, ScriptedAnswersAreTakenInOrderAndFallBackToTheDefault) {
    auto boxes = openMessageBoxes("", answers("6\nno\nCANCEL\n Retry \nYes\nBogus\n9\n\nIgnore\n"));
    struct Step {
        uint32_t flags;
        int expected;
    };
    // Rejected lines are reported on stderr, which is captured here and searched for the rejected
    // text below.
    std::string err = stderrOf([&] {
        for (Step s : {
                 Step{MB_YESNO, IDYES},
                 Step{MB_YESNOCANCEL, IDNO},
                 Step{MB_OKCANCEL, IDCANCEL},
                 Step{MB_RETRYCANCEL, IDRETRY},
                 Step{MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},         // Yes: not on this box
                 Step{MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY},  // not a button
                 Step{MB_YESNO | MB_DEFBUTTON2, IDNO},                // out of range
                 Step{MB_OK, IDOK},                                   // blank line
                 Step{MB_ABORTRETRYIGNORE, IDIGNORE},
                 Step{MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, IDIGNORE},  // past the last answer
                 Step{MB_YESNO, IDYES},
             }) {
            EXPECT_EQ(boxes->messageBox(nullptr, "text", "Plinkwell", s.flags), s.expected)
                << s.flags;
        }
    });
    EXPECT_NE(err.find("Bogus"), std::string::npos) << err;
    EXPECT_NE(err.find("\"9\""), std::string::npos) << err;
    EXPECT_EQ(QApplication::topLevelWidgets().size(), 0) << "scripted boxes are never shown";
}

// Once the answers are used up, a box that comes back in a loop (a Retry
// default) is answered with its way out, or ends the program, never spins.
TEST_F(MessageBoxesTest, BoxRepeatedAfterTheAnswersRanOutIsBounded) {
    struct Case {
        const char* what;
        uint32_t flags;
        int wayOut;  // the answer after the bound; 0: the program ends
    };
    for (Case c : {Case{"Retry/Cancel", MB_RETRYCANCEL, IDCANCEL},
                   Case{"Abort/Retry/Ignore", MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDABORT},
                   Case{"Yes/No", MB_YESNO, 0}}) {
        SCOPED_TRACE(c.what);
        const std::string path = answers("Retry\n");
        const int rc = testsupport::inChild(20, [&] {
            auto boxes = openMessageBoxes("", path);
            int shown = 0;
            std::string err = stderrOf([&] {
                // Other boxes between repeats start the count again.
                boxes->messageBox(nullptr, "first", "t", c.flags);
                for (int i = 0; i < kRepeatedBoxLimit; ++i) {
                    boxes->messageBox(nullptr, "again", "t", c.flags);
                    boxes->messageBox(nullptr, "between", "t", c.flags);
                }
                while (shown <= 10 * kRepeatedBoxLimit &&
                       boxes->messageBox(nullptr, "again", "t", c.flags) == boxDefault(c.flags))
                    ++shown;
            });
            if (shown != kRepeatedBoxLimit || err.find("came 21 times") == std::string::npos)
                return 5;
            // The way out is taken while the box keeps coming, then the program ends.
            for (int i = 1; i < kRepeatedBoxLimit; ++i) {
                if (boxes->messageBox(nullptr, "again", "t", c.flags) != c.wayOut)
                    return 6;
            }
            boxes->messageBox(nullptr, "again", "t", c.flags);
            return 7;
        });
        // Without a way out the program ends at the first box past the bound,
        // with one once that way out has brought the box back as often again.
        EXPECT_EQ(rc, kRepeatedBoxExitStatus);
    }
}

TEST_F(MessageBoxesTest, AnswersFileIsReadOnceAtTheFirstBox) {
    const std::string path = answers("no\n");
    auto boxes = openMessageBoxes("", path);
    answers("yes\nyes\n");  // the first box has not come yet: this is what gets read
    EXPECT_EQ(boxes->messageBox(nullptr, "a", "t", MB_YESNO | MB_DEFBUTTON2), IDYES);
    answers("no\nno\nno\n");
    // Yes comes from the second line already read; the rewritten file would have said no.
    EXPECT_EQ(boxes->messageBox(nullptr, "b", "t", MB_YESNO), IDYES);
    // Both lines are used up, so the second button answers as the default.
    EXPECT_EQ(boxes->messageBox(nullptr, "c", "t", MB_YESNO | MB_DEFBUTTON2), IDNO);

    // An unreadable answers file still keeps every box from waiting.
    auto missing = openMessageBoxes("", (dir / "nope").string());
    std::string err;
    err = stderrOf([&] {
        EXPECT_EQ(missing->messageBox(nullptr, "x", "t", MB_RETRYCANCEL | MB_DEFBUTTON2), IDCANCEL);
    });
    EXPECT_NE(err.find("nope"), std::string::npos);
}

// Two programs of one run (here: two processes, one after the other and
// then both at once) take the lines of one script in the order of their boxes.
TEST_F(MessageBoxesTest, ProgramsOfARunShareOneScript) {
    const std::string path = answers("yes\nno\nretry\ncancel\nyes\n");
    auto first = openMessageBoxes("", path);
    EXPECT_EQ(first->messageBox(nullptr, "a", "t", MB_YESNO), IDYES);
    // A failed expectation in a child process would not reach this one, so the child reports
    // through its exit code.
    const int rc = testsupport::inChild(10, [&] {
        auto second = openMessageBoxes("", path);
        const bool ok = second->messageBox(nullptr, "b", "t", MB_YESNO) == IDNO &&
                        second->messageBox(nullptr, "c", "t", MB_RETRYCANCEL) == IDRETRY;
        return ok ? 0 : 1;
    });
    ASSERT_EQ(rc, 0) << "the second program takes the lines after the first program's";
    // The default here is Retry, so Cancel can only be the fourth line. The first program must
    // count the two lines taken by the second.
    EXPECT_EQ(first->messageBox(nullptr, "d", "t", MB_RETRYCANCEL | MB_DEFBUTTON1), IDCANCEL);

    // Boxes of two processes at once never take the same line.
    answers(
        "abort\nabort\nabort\nabort\nabort\nabort\nabort\n"
        "retry\nretry\nretry\nretry\nretry\nretry\nretry\n");
    // The child answers its seven boxes while this process answers its own, both with one script
    // and one transcript. It leaves through _exit so that it does not run the rest of the test
    // program.
    pid_t a = fork();
    if (a == 0)
        _exit(testsupport::inChild(10, [&] {
            auto boxes = openMessageBoxes(transcript(), path);
            for (int i = 0; i < 7; ++i)
                boxes->messageBox(nullptr, "x", "t", MB_ABORTRETRYIGNORE | MB_DEFBUTTON3);
            return 0;
        }));
    auto boxes = openMessageBoxes(transcript(), path);
    for (int i = 0; i < 7; ++i)
        boxes->messageBox(nullptr, "x", "t", MB_ABORTRETRYIGNORE | MB_DEFBUTTON3);
    int status = 0;
    // Waiting first makes sure that all of the child's lines are in the transcript before it is
    // read.
    ASSERT_EQ(waitpid(a, &status, 0), a);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Each line went to exactly one box: seven Aborts and seven Retries.
    std::map<std::string, int> count;
    // Field 2 is the answer: 3 is Abort and 4 is Retry. A box that found no line would log its
    // default, Ignore, as 5 and leave one of the counts short.
    for (const auto& fields : transcriptLines())
        ++count[fields.at(2)];
    EXPECT_EQ(count["3"], 7);
    EXPECT_EQ(count["4"], 7);

    // A script written anew starts again at its first line.
    answers("no\n");
    // The default is Yes, so No shows that line one was read, although the earlier script had been
    // used up to its end.
    EXPECT_EQ(openMessageBoxes("", path)->messageBox(nullptr, "e", "t", MB_YESNO), IDNO);
}

// A file that cannot be used must give the default answer and a short message, without waiting.
// Opening a FIFO that has no writer would block, and /dev/zero has no end.
TEST_F(MessageBoxesTest, SpecialOrHugeAnswersFilesAreRefusedAtOnce) {
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    // One byte over the limit: 1048576 + 1.
    std::ofstream(dir / "huge") << std::string((1 << 20) + 1, '\n');
    // This file is small enough to be read, but its one line is far too long to repeat in full in
    // a message.
    const std::string longLine(100000, 'y');
    const std::pair<std::string, std::string> table[] = {
        {(dir / "fifo").string(), "not a regular file"},
        {"/dev/zero", "not a regular file"},
        {dir.string(), "not a regular file"},
        {(dir / "huge").string(), "larger than 1 MiB"},
        {answers(longLine + "\n"), "is not a button"},
    };
    for (const auto& [path, problem] : table) {
        // A child under an alarm: a box that waits on the file, or reads
        // /dev/zero without end, is stopped there instead of hanging the test.
        const int rc = testsupport::inChild(10, [&, path = path, problem = problem] {
            // The transcript is a FIFO nobody reads: refused, never waited on.
            auto boxes = openMessageBoxes((dir / "fifo").string(), path);
            // 0 is no button, so an answer that never arrives fails the check below.
            int answer = 0;
            const std::string err = stderrOf(
                [&] { answer = boxes->messageBox(nullptr, "x", "t", MB_YESNO | MB_DEFBUTTON2); });
            // A message about a bad line need not name the file; the other problems must.
            const bool named =
                err.find(problem) != std::string::npos &&
                (problem == "is not a button" || err.find(path) != std::string::npos);
            // No is the default of this box. The limit of 600 characters makes sure that the long
            // line is cut in the message.
            if (answer != IDNO || !named || err.size() > 600) {
                std::fprintf(stdout, "%s: answer %d, message: %.300s\n", path.c_str(), answer,
                             err.c_str());
                return 1;
            }
            return 0;
        });
        // A child stopped by its alarm gives 128 + SIGALRM, which tells a hang from a wrong
        // answer.
        EXPECT_EQ(rc, 0) << path << (rc == 128 + SIGALRM ? ": blocked or read without end" : "");
    }
}

TEST_F(MessageBoxesTest, TranscriptHasTitleFlagsAnswerAndEscapedText) {
    setenv("MSGBOX_TRANSCRIPT", transcript().c_str(), 1);
    setenv("MSGBOX_ANSWERS", answers("2\nYes\n").c_str(), 1);
    auto boxes = openMessageBoxesFromEnvironment();
    unsetenv("MSGBOX_TRANSCRIPT");
    unsetenv("MSGBOX_ANSWERS");
    // Box texts are Windows-1252 ("\x96" is the en dash, "\xFC" ü); the
    // transcript has them in UTF-8.
    const std::string ansiText =
        "C:\\Program Files\\\n\nThe specified directory:\tis invalid \x96 \xFC";
    const std::string text = "C:\\Program Files\\\n\nThe specified directory:\tis invalid – ü";
    boxes->messageBox(nullptr, ansiText, "Setup Message", MB_OKCANCEL | MB_ICONEXCLAMATION);
    boxes->messageBox(nullptr, "Replace?", "", MB_YESNO | MB_ICONQUESTION);
    boxes->messageBox(nullptr, "Done.", "Plinkwell", MB_OK);
    EXPECT_EQ(transcriptLines(),
              (std::vector<std::vector<std::string>>{{"Setup Message", "49", "2", text},
                                                     {"", "36", "6", "Replace?"},
                                                     {"Plinkwell", "0", "1", "Done."}}));
    std::ifstream in(transcript());
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first,
              "Setup Message\t49\t2\tC:\\\\Program Files\\\\\\n\\nThe specified "
              "directory:\\tis invalid – ü");
}

// Runs action on the real box once it is up; a box the action leaves open is
// closed after a while so that a wrong answer fails the test instead of hanging it.
void onRealBox(const std::function<void(QMessageBox*)>& action) {
    // Owned by the application, so a timer whose last box is gone is freed with it.
    auto* timer = new QTimer(QCoreApplication::instance());
    // The timer callback runs after this function has returned, so the count is shared with it and
    // not a local variable.
    auto done = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, done, action] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            // A count of 0 means the box has not appeared yet, so the timer keeps waiting; above 0
            // the box has come and gone.
            if (*done)
                timer->deleteLater();
            return;
        }
        // The count goes up before the action runs, so the action happens once even if it lets
        // further ticks through. At 10 ms a tick, a box left open is closed after about two
        // seconds. An older timer that meets the next box only counts, because its own action is
        // already done.
        if ((*done)++ == 0)
            action(box);
        else if (*done > 200)
            box->done(-1);
    });
    timer->start(10);
}

TEST_F(MessageBoxesTest, RealBoxAnswersKeysAndClicks) {
    auto boxes = openMessageBoxes(transcript(), "");
    struct Case {
        const char* what;
        uint32_t flags;
        std::function<void(QMessageBox*)> act;
        int expected;
    };
    auto key = [](Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        return [k, mods](QMessageBox* b) { QTest::keyClick(b, k, mods); };
    };
    auto click = [](QMessageBox::StandardButton s) {
        return [s](QMessageBox* b) { b->button(s)->click(); };
    };
    // Escape first; when the box ignores it, the second action picks a button.
    auto escapeThen = [](QMessageBox::StandardButton s) {
        return [s](QMessageBox* b) {
            QTest::keyClick(b, Qt::Key_Escape);
            QTimer::singleShot(30, b, [b, s] {
                if (b->isVisible())
                    b->button(s)->click();
            });
        };
    };
    for (const Case& c : std::vector<Case>{
             {"Escape on OK/Cancel", MB_OKCANCEL, key(Qt::Key_Escape), IDCANCEL},
             {"Escape on OK", MB_OK | MB_ICONINFORMATION, key(Qt::Key_Escape), IDOK},
             {"Escape on Yes/No/Cancel", MB_YESNOCANCEL, key(Qt::Key_Escape), IDCANCEL},
             {"Escape ignored on Yes/No", MB_YESNO, escapeThen(QMessageBox::Yes), IDYES},
             {"Escape ignored on Abort/Retry/Ignore", MB_ABORTRETRYIGNORE,
              escapeThen(QMessageBox::Ignore), IDIGNORE},
             {"close on Retry/Cancel", MB_RETRYCANCEL, [](QMessageBox* b) { b->close(); },
              IDCANCEL},
             {"Enter takes the second button", MB_YESNO | MB_DEFBUTTON2, key(Qt::Key_Return), IDNO},
             {"Enter takes the third button", MB_ABORTRETRYIGNORE | MB_DEFBUTTON3,
              key(Qt::Key_Return), IDIGNORE},
             {"Enter on OK/Cancel", MB_OKCANCEL, key(Qt::Key_Return), IDOK},
             {"click Abort", MB_ABORTRETRYIGNORE, click(QMessageBox::Abort), IDABORT},
             {"click Retry", MB_RETRYCANCEL, click(QMessageBox::Retry), IDRETRY},
             {"click Yes", MB_YESNOCANCEL, click(QMessageBox::Yes), IDYES},
             // Accelerators, with Alt or without, as Windows' boxes take them.
             {"R is Retry", MB_ABORTRETRYIGNORE, key(Qt::Key_R), IDRETRY},
             {"Alt+A is Abort", MB_ABORTRETRYIGNORE, key(Qt::Key_A, Qt::AltModifier), IDABORT},
             {"I is Ignore", MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, key(Qt::Key_I), IDIGNORE},
             {"R on Retry/Cancel", MB_RETRYCANCEL, key(Qt::Key_R), IDRETRY},
             {"Y is Yes", MB_YESNO | MB_DEFBUTTON2, key(Qt::Key_Y), IDYES},
             {"N is No", MB_YESNOCANCEL, key(Qt::Key_N), IDNO},
             {"Alt+N is No", MB_YESNO, key(Qt::Key_N, Qt::AltModifier), IDNO},
             {"a letter no button has does nothing", MB_YESNO,
              [](QMessageBox* b) {
                  QTest::keyClick(b, Qt::Key_Q);
                  QTimer::singleShot(30, b, [b] {
                      if (b->isVisible())
                          b->button(QMessageBox::No)->click();
                  });
              },
              IDNO},
         }) {
        SCOPED_TRACE(c.what);
        onRealBox(c.act);
        EXPECT_EQ(boxes->messageBox(nullptr, c.what, "Plinkwell", c.flags), c.expected);
    }

    // What the box shows: the title, the text as plain text, the icon, the buttons.
    QString title, text;
    Qt::TextFormat format = Qt::AutoText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttons = 0;
    onRealBox([&](QMessageBox* b) {
        title = b->windowTitle();
        text = b->text();
        format = b->textFormat();
        icon = b->icon();
        buttons = b->buttons().size();
        b->button(QMessageBox::Ok)->click();
    });
    EXPECT_EQ(boxes->messageBox(nullptr, "<b>not bold</b> \x96 \xFC",
                                "Gr\xF6\xDF"
                                "e",
                                MB_OK | MB_ICONSTOP),
              IDOK);
    EXPECT_EQ(title, QString::fromUtf8("Größe"));
    EXPECT_EQ(text, QString::fromUtf8("<b>not bold</b> – ü"));
    EXPECT_EQ(format, Qt::PlainText);
    EXPECT_EQ(icon, QMessageBox::Critical);
    EXPECT_EQ(buttons, 1);

    // The buttons' texts mark their accelerators; they carry no icons, even
    // under a style that gives dialog buttons icons (as X11's generic theme
    // does).
    std::vector<std::string> texts;
    int withIcon = 0;
    struct IconStyle : QProxyStyle {
        int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                      QStyleHintReturn* data) const override {
            if (hint == SH_DialogButtonBox_ButtonsHaveIcons)
                return 1;
            return QProxyStyle::styleHint(hint, option, widget, data);
        }
        QIcon standardIcon(StandardPixmap, const QStyleOption*, const QWidget*) const override {
            QPixmap dot(16, 16);
            dot.fill(Qt::green);
            return QIcon(dot);
        }
    };
    const QString styleName = QApplication::style()->name();
    QApplication::setStyle(new IconStyle);
    onRealBox([&](QMessageBox* b) {
        for (QAbstractButton* button : b->buttons()) {
            texts.push_back(button->text().toStdString());
            withIcon += !button->icon().isNull();
        }
        b->button(QMessageBox::Abort)->click();
    });
    EXPECT_EQ(boxes->messageBox(nullptr, "texts", "", MB_ABORTRETRYIGNORE), IDABORT);
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::string>{"&Abort", "&Ignore", "&Retry"}));
    QApplication::setStyle(styleName);
    EXPECT_EQ(withIcon, 0);

    // An empty title shows as a blank, never as the program's name that the
    // window system puts in for an empty one; the transcript keeps it empty.
    onRealBox([&](QMessageBox* b) {
        title = b->windowTitle();
        b->button(QMessageBox::Ok)->click();
    });
    EXPECT_EQ(boxes->messageBox(nullptr, "no title", "", MB_OK), IDOK);
    EXPECT_EQ(title, QStringLiteral(" "));
    EXPECT_EQ(transcriptLines().back(), (std::vector<std::string>{"", "0", "1", "no title"}));
    EXPECT_EQ(transcriptLines().size(), 23u);
    EXPECT_EQ(transcriptLines()[0],
              (std::vector<std::string>{"Plinkwell", "1", "2", "Escape on OK/Cancel"}));
}

}  // namespace
