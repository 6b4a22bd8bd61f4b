// The installation log writer and reader over host files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/setupkit/FileOps.h"
#include "platform/setupkit/LogReader.h"
#include "platform/setupkit/LogWriter.h"
#include "tests/platform/setupkit/TempDir.h"

namespace {

using namespace platform::setupkit;
using setupkit_test::slurp;
using setupkit_test::spit;
using setupkit_test::TempDir;
namespace fs = std::filesystem;

// The reader must return exactly these three texts in this order. The last one is two adjacent
// literals that the language joins into one string, so the vector has three elements, not four.
const std::vector<std::string> kHeader = {
    "PLEASE DO NOT MODIFY OR DELETE THIS FILE!",
    "This file contains information about the installation of an application.",
    "It will be used to automatically remove all application components from your computer if "
    "you choose to do so.",
};

// Each piece keeps its own line feed, so join() of the untouched result gives back the same bytes.
// "a\nbc" becomes "a\n" and "bc", and an empty text gives an empty vector. The tests below use
// this to damage one line and put the log together again.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t lf = text.find('\n', start);
        // For a last piece without a line feed, the length passed to substr is one too long.
        // substr cuts it to what is there, and start then lies past the end, which stops the loop.
        if (lf == std::string::npos)
            lf = text.size();
        out.push_back(text.substr(start, lf - start + 1));
        start = lf + 1;
    }
    return out;
}

std::string join(const std::vector<std::string>& parts) {
    std::string s;
    for (const auto& p : parts)
        s += p;
    return s;
}

TEST(LogWriter, EverythingWrittenReadsBackExactly) {
    TempDir dir;
    fs::path p = dir / "ST4UNST.LOG";
    // Quotes are not escaped in data texts; tabs, line feeds and backslashes
    // must survive the line format too.
    const std::string tricky =
        "\"C:\\Program Files\\App\\a\"b.dll\", \"tab\there\", \"line\nfeed\", "
        "\"\xc3\xbcn\xc3\xaf\"";
    LogWriter w;
    ASSERT_EQ(w.enable(p), 0);
    EXPECT_EQ(w.newAction("CreateDir", "\"C:\\APP\""), 0);
    EXPECT_TRUE(w.withinAction());
    EXPECT_EQ(w.commitAction(), 0);
    EXPECT_FALSE(w.withinAction());
    EXPECT_EQ(w.newAction("PrivateFile", tricky), 0);
    EXPECT_EQ(w.addActionNote("File was not found or was an older version -- new file copied"), 0);
    EXPECT_EQ(w.logError("ERROR:", "DURING THIS ACTION:", "it failed\n(User Responded with 'OK')"),
              0);
    EXPECT_EQ(w.abortAction(), 0);
    EXPECT_EQ(w.logNote("a note of its own"), 0);
    EXPECT_EQ(w.logWarning("WARNING:", "DURING THIS ACTION:", "careful"), 0);
    // This action stays open when the log is disabled. The writer must forget it, while the log
    // must show it as Open rather than give it an invented close.
    EXPECT_EQ(w.newAction("RegKey", "\"HKEY_LOCAL_MACHINE\\Software\", \"X\""), 0);
    EXPECT_EQ(w.disable(), 0);
    EXPECT_FALSE(w.withinAction());

    // Checks the raw bytes, which the reader alone could not vouch for: a tag, a tab, the text,
    // and a tab with '#' before the rest. rfind with position 0 can match only at the start, so a
    // result of 0 means "starts with".
    EXPECT_EQ(slurp(p).rfind("header\tPLEASE DO NOT MODIFY OR DELETE THIS FILE!\t#", 0), 0u);
    LogReadBack r = readLog(p);
    EXPECT_EQ(r.verdict, LogVerdict::Intact) << r.problem;
    EXPECT_TRUE(r.closed);
    EXPECT_EQ(r.sessions, 1);
    EXPECT_EQ(r.header, kHeader);
    ASSERT_EQ(r.actions.size(), 3u);
    EXPECT_EQ(r.actions[0].key, "CreateDir");
    EXPECT_EQ(r.actions[0].data, "\"C:\\APP\"");
    EXPECT_EQ(r.actions[0].status, ActionStatus::Committed);
    EXPECT_EQ(r.actions[1].data, tricky);
    EXPECT_EQ(
        r.actions[1].notes,
        std::vector<std::string>{"File was not found or was an older version -- new file copied"});
    EXPECT_EQ(r.actions[1].status, ActionStatus::Aborted);
    EXPECT_EQ(r.actions[2].status, ActionStatus::Open);  // never closed
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_EQ(r.errors[0].title, "ERROR:");
    EXPECT_EQ(r.errors[0].context, "DURING THIS ACTION:");
    EXPECT_EQ(r.errors[0].text, "it failed\n(User Responded with 'OK')");
    // The action member is an index into r.actions: the error was logged while the second action
    // was open, so it is 1. The note below came after the abort, with no action open, and so has
    // -1.
    EXPECT_EQ(r.errors[0].action, 1);
    ASSERT_EQ(r.notes.size(), 1u);
    EXPECT_EQ(r.notes[0].text, "a note of its own");
    EXPECT_EQ(r.notes[0].action, -1);
    ASSERT_EQ(r.warnings.size(), 1u);
    EXPECT_EQ(r.warnings[0].text, "careful");
}

TEST(LogWriter, HeaderGoesOnlyIntoAnEmptyFile) {
    TempDir dir;
    fs::path p = dir / "setup.log";
    spit(p, "");  // the bootstrap hands over an empty file
    for (int session = 0; session < 3; ++session) {
        LogWriter w;
        ASSERT_EQ(w.enable(p), 0);
        ASSERT_EQ(w.newAction("CreateDir", "\"C:\\A" + std::to_string(session) + "\""), 0);
        ASSERT_EQ(w.commitAction(), 0);
        ASSERT_EQ(w.disable(), 0);
    }
    LogReadBack r = readLog(p);
    EXPECT_EQ(r.verdict, LogVerdict::Intact) << r.problem;
    EXPECT_EQ(r.header, kHeader);
    EXPECT_EQ(r.sessions, 3);
    ASSERT_EQ(r.actions.size(), 3u);
    EXPECT_EQ(r.actions[2].data, "\"C:\\A2\"");
}

// The same calls run in both states that have no log: before the first enable() and after a
// disable(). Calls that are out of order on an enabled log, such as a commit without an action,
// must return 0 here too, so a caller need not know whether logging is on.
TEST(LogWriter, CallsWithoutAnEnabledLogSucceedAndWriteNothing) {
    TempDir dir;
    fs::path p = dir / "x.log";
    LogWriter w;
    auto all = [&] {
        EXPECT_EQ(w.newAction("K", "\"d\""), 0);
        EXPECT_EQ(w.addActionNote("n"), 0);
        EXPECT_EQ(w.commitAction(), 0);
        EXPECT_EQ(w.abortAction(), 0);
        EXPECT_EQ(w.logNote("n"), 0);
        EXPECT_EQ(w.logError("a", "b", "c"), 0);
        EXPECT_EQ(w.logWarning("a", "b", "c"), 0);
        EXPECT_EQ(w.disable(), 0);
        EXPECT_FALSE(w.withinAction());
    };
    all();
    EXPECT_FALSE(fs::exists(p));
    ASSERT_EQ(w.enable(p), 0);
    ASSERT_EQ(w.disable(), 0);
    const std::string before = slurp(p);
    all();
    EXPECT_EQ(slurp(p), before);
}

// Each case starts with no action open, opens K1 only if it asks for that, and closes it again
// afterwards. The cases therefore do not depend on each other, and K1 from the first case is the
// single action in the finished log.
TEST(LogWriter, CallsOutOfOrderAreRefusedAndWriteNothing) {
    TempDir dir;
    fs::path p = dir / "x.log";
    LogWriter w;
    ASSERT_EQ(w.enable(p), 0);
    struct Case {
        const char* what;
        bool actionOpen;
        std::function<int32_t()> call;
    } cases[] = {
        {"nested NewAction", true, [&] { return w.newAction("K2", "\"b\""); }},
        {"CommitAction without action", false, [&] { return w.commitAction(); }},
        {"AbortAction without action", false, [&] { return w.abortAction(); }},
        {"AddActionNote without action", false, [&] { return w.addActionNote("n"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.actionOpen) {
            ASSERT_EQ(w.newAction("K1", "\"a\""), 0);
        }
        // Taken after K1 was opened, so that the comparison covers the refused call alone.
        const std::string before = slurp(p);
        EXPECT_EQ(c.call(), LOG_OUT_OF_ORDER);
        EXPECT_EQ(slurp(p), before);
        // A refusal must leave the state as it was: K1 is still open after the nested call, and
        // the commit below has to succeed on it.
        EXPECT_EQ(w.withinAction(), c.actionOpen);
        if (c.actionOpen) {
            ASSERT_EQ(w.commitAction(), 0);
        }
    }
    ASSERT_EQ(w.disable(), 0);
    LogReadBack r = readLog(p);
    EXPECT_EQ(r.verdict, LogVerdict::Intact) << r.problem;
    ASSERT_EQ(r.actions.size(), 1u);
    EXPECT_EQ(r.actions[0].key, "K1");
}

// Follows one writer through a, b and c without a disable() in between. It separates two ways of
// going on with an open action: the new file already holds the action's line, or it does not and
// the action has to be written there again, which the reader reports as carried.
TEST(LogWriter, SwitchContinuesInTheNewFile) {
    TempDir dir;
    fs::path a = dir / "temp.log", b = dir / "ST4UNST.LOG", c = dir / "other.log";
    LogWriter w;
    ASSERT_EQ(w.enable(a), 0);
    ASSERT_EQ(w.newAction("ShellLink", "\"Grp\", \"App\""), 0);
    ASSERT_EQ(w.commitAction(), 0);
    ASSERT_EQ(w.newAction("SharedFile", "\"C:\\WINNT\\SYSTEM32\\X.DLL\""), 0);
    // The installer copies the log beside the application and logs on there.
    fs::copy_file(a, b);
    // The copy was made while SharedFile was open and before a got its end line. So b already has
    // that action, and the commit goes to the existing line instead of a carried one.
    ASSERT_EQ(w.enable(b), 0);
    EXPECT_TRUE(w.withinAction());
    ASSERT_EQ(w.commitAction(), 0);
    ASSERT_EQ(w.newAction("RegValue", "\"HKEY_LOCAL_MACHINE\\X\", \"\""), 0);
    // A switch to an unrelated file with an action open carries the action.
    ASSERT_EQ(w.enable(c), 0);
    ASSERT_EQ(w.abortAction(), 0);
    // Enabling the same file again continues its open action too.
    ASSERT_EQ(w.newAction("ShellFolder", "\"Grp\""), 0);
    // The file is its own predecessor here, so ShellFolder is already in it. It must not be
    // written a second time, which is why c ends with two actions and only the first is carried.
    ASSERT_EQ(w.enable(c), 0);
    ASSERT_EQ(w.commitAction(), 0);
    ASSERT_EQ(w.disable(), 0);

    LogReadBack ra = readLog(a);
    EXPECT_EQ(ra.verdict, LogVerdict::Intact) << ra.problem;
    // Switching away closes the old file properly, although the action that moved on stays Open in
    // it.
    EXPECT_TRUE(ra.closed);
    ASSERT_EQ(ra.actions.size(), 2u);
    EXPECT_EQ(ra.actions[1].status, ActionStatus::Open);

    LogReadBack rb = readLog(b);
    EXPECT_EQ(rb.verdict, LogVerdict::Intact) << rb.problem;
    EXPECT_EQ(rb.header.size(), 3u);
    // One session comes with the copied bytes and the second from enabling b. The header is still
    // there only once, since b was not empty.
    EXPECT_EQ(rb.sessions, 2);
    ASSERT_EQ(rb.actions.size(), 3u);
    EXPECT_EQ(rb.actions[1].status, ActionStatus::Committed);
    EXPECT_FALSE(rb.actions[1].carried);
    // RegValue was aborted only after the switch to c, so b never learns its outcome.
    EXPECT_EQ(rb.actions[2].status, ActionStatus::Open);

    LogReadBack rc = readLog(c);
    EXPECT_EQ(rc.verdict, LogVerdict::Intact) << rc.problem;
    ASSERT_EQ(rc.actions.size(), 2u);
    EXPECT_TRUE(rc.actions[0].carried);
    EXPECT_EQ(rc.actions[0].key, "RegValue");
    EXPECT_EQ(rc.actions[0].status, ActionStatus::Aborted);
    EXPECT_FALSE(rc.actions[1].carried);
    EXPECT_EQ(rc.actions[1].status, ActionStatus::Committed);
}

// A failed enable() leaves the writer in a failed state instead of without a log. Otherwise the
// later calls would return 0, as they do when logging is off, and the caller would take its lines
// for written.
TEST(LogWriter, ALogThatCannotBeWrittenFailsEveryCallUntilDisabled) {
    TempDir dir;
    fs::path p = dir / "missing" / "x.log";
    LogWriter w;
    EXPECT_EQ(w.enable(p), 3);
    EXPECT_EQ(w.lastFailure().text,
              "There was an unexpected problem trying to create or write to "
              "the logfile '" +
                  p.string() + "'.  Error number is 3.");
    EXPECT_EQ(w.newAction("K", "\"d\""), 3);
    EXPECT_EQ(w.logNote("n"), 3);
    EXPECT_FALSE(w.withinAction());
    // disable() succeeds even on a failed log and clears the failure, so the next newAction()
    // returns 0 as for a writer that has no log.
    EXPECT_EQ(w.disable(), 0);
    EXPECT_EQ(w.newAction("K", "\"d\""), 0);  // no log now
    EXPECT_EQ(w.commitAction(), 0);
    EXPECT_EQ(w.enable(dir.path()), 5);  // a directory
}

// A good log of 19 lines: 3 header, begin (4), then per action i (0..3):
// action (5+3i), note (6+3i), commit (7+3i), and end (17)... see layout below.
std::string goodLog(const TempDir& dir) {
    fs::path p = dir / "good.log";
    LogWriter w;
    EXPECT_EQ(w.enable(p), 0);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(w.newAction("PrivateFile", "\"C:\\APP\\F" + std::to_string(i) + ".EXE\""), 0);
        EXPECT_EQ(w.addActionNote("note " + std::to_string(i)), 0);
        EXPECT_EQ(w.commitAction(), 0);
    }
    EXPECT_EQ(w.disable(), 0);
    return slurp(p);
}

TEST(LogReader, DetectsAlteredAndTruncatedLogs) {
    TempDir dir;
    const std::string good = goodLog(dir);
    const std::vector<std::string> L = lines(good);
    ASSERT_EQ(L.size(), 17u);  // 3 header, begin, 4 x (action, note, commit), end
    ASSERT_EQ(parseLog(good).verdict, LogVerdict::Intact);

    // This and the next three helpers each work on a fresh copy of L, so every case has just the
    // one kind of damage it names.
    auto without = [&](size_t i) {
        auto v = L;
        v.erase(v.begin() + static_cast<long>(i));
        return join(v);
    };
    auto swapped = [&](size_t i) {
        auto v = L;
        std::swap(v[i], v[i + 1]);
        return join(v);
    };
    auto edited = [&](size_t i, size_t at, char c) {
        auto v = L;
        v[i][at] = c;
        return join(v);
    };
    auto dup = [&](size_t i) {
        auto v = L;
        v.insert(v.begin() + static_cast<long>(i), L[i]);
        return join(v);
    };
    // The CR ends up inside each line, before its line feed, so the very first line already fails
    // its check.
    std::string crlf;
    for (auto l : L)
        crlf += l.substr(0, l.size() - 1) + "\r\n";
    const size_t cutAt = good.size() - L.back().size() - L[15].size() / 2;

    struct Case {
        const char* what;
        std::string text;
        LogVerdict verdict;
        int line;
    } cases[] = {
        {"data changed", edited(7, 20, 'X'), LogVerdict::Altered, 8},
        {"check digit changed",
         edited(4, L[4].size() - 2, L[4][L[4].size() - 2] == '0' ? '1' : '0'), LogVerdict::Altered,
         5},
        {"header changed", edited(0, 0, 'H'), LogVerdict::Altered, 1},
        {"line removed", without(5), LogVerdict::Altered, 6},
        {"line repeated", dup(4), LogVerdict::Altered, 6},
        {"lines swapped", swapped(7), LogVerdict::Altered, 8},
        {"CR LF line ends", crlf, LogVerdict::Altered, 1},
        {"cut inside the last line", good.substr(0, good.size() - 3), LogVerdict::TornLastLine, 0},
        {"cut inside a commit line", good.substr(0, cutAt), LogVerdict::TornLastLine, 0},
        {"cut between lines", good.substr(0, good.size() - L.back().size()), LogVerdict::Intact, 0},
        {"empty", "", LogVerdict::Intact, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogReadBack r = parseLog(c.text);
        EXPECT_EQ(r.verdict, c.verdict) << r.problem;
        EXPECT_EQ(r.alteredLine, c.line);
    }

    // What stays readable: a bad line is left out, the rest is still read.
    LogReadBack r = parseLog(edited(7, 20, 'X'));  // the second action's line
    // Of F0 to F3 the altered F1 drops out, so index 1 is now F2.
    ASSERT_EQ(r.actions.size(), 3u);
    EXPECT_EQ(r.actions[1].data, "\"C:\\APP\\F2.EXE\"");
    // A torn commit loses only that line: the action reads as open.
    r = parseLog(good.substr(0, cutAt));
    ASSERT_EQ(r.actions.size(), 4u);
    EXPECT_EQ(r.actions[3].status, ActionStatus::Open);
    EXPECT_EQ(r.actions[3].notes, std::vector<std::string>{"note 3"});
    EXPECT_EQ(r.actions[2].status, ActionStatus::Committed);
    EXPECT_FALSE(r.closed);
    // The verdict cannot tell a complete log from one that lost its end line; closed is what does.
    EXPECT_FALSE(parseLog(good.substr(0, good.size() - L.back().size())).closed);
}

TEST(LogWriter, ALogCutShortByACrashIsContinuedWithoutLosingTheCut) {
    TempDir dir;
    const std::string good = goodLog(dir);
    const std::vector<std::string> L = lines(good);
    // The four bytes taken besides the end line are the commit's line feed and the three bytes
    // before it.
    const std::string cut = good.substr(0, good.size() - L.back().size() - 4);  // inside commit 3
    fs::path p = dir / "crashed.log";
    spit(p, cut);
    ASSERT_EQ(parseLog(cut).verdict, LogVerdict::TornLastLine);

    LogWriter w;
    ASSERT_EQ(w.enable(p), 0);
    ASSERT_EQ(w.newAction("CreateDir", "\"C:\\NEXT\""), 0);
    ASSERT_EQ(w.commitAction(), 0);
    ASSERT_EQ(w.disable(), 0);
    const std::string after = slurp(p);
    EXPECT_EQ(after.rfind(cut + "\n", 0), 0u);  // the cut bytes are kept as they were

    LogReadBack r = readLog(p);
    EXPECT_EQ(r.verdict, LogVerdict::Intact) << r.problem;
    EXPECT_EQ(r.tornLines, std::vector<int>{16});
    EXPECT_EQ(r.header.size(), 3u);
    ASSERT_EQ(r.actions.size(), 5u);
    // The torn commit does not count as a commit, even though nearly all of it is there.
    EXPECT_EQ(r.actions[3].status, ActionStatus::Open);
    EXPECT_EQ(r.actions[4].status, ActionStatus::Committed);
    EXPECT_TRUE(r.closed);

    // The cut line is covered by the chain like any other.
    std::string tampered = after;
    // Flips one bit in the last byte of the torn line. If the reader just skipped torn lines, this
    // change would go unnoticed.
    tampered[cut.size() - 1] ^= 1;
    EXPECT_EQ(parseLog(tampered).verdict, LogVerdict::Altered);
}

// Fails the Nth write, data sync, or directory sync; optionally the write
// leaves half its bytes behind, and the truncate that undoes it can fail.
class FaultyOps : public FileOps {
  public:
    // Selects which calls are numbered by count: write(), or fdatasync() and fsync() together in
    // one sequence.
    enum class Kind { Write, Sync };
    Kind kind = Kind::Write;
    // Counted from 1. With 0 nothing fails, because count is raised before it is compared; the
    // object then only observes.
    int failAt = 0;
    bool partial = false;
    bool truncateFails = false;
    int count = 0;
    // Stays true once the fault has struck. If it is still false after a run, failAt lies beyond
    // the last call of that kind.
    bool hit = false;
    // Counts fdatasync() calls whatever the kind is; fsync() is not included.
    int syncs = 0;

    // A partial fault is the harsh case: half the bytes reach the file, but the caller gets only
    // -1 and must find out by itself what to undo. errno is set after that inner write, which
    // could otherwise overwrite it.
    ssize_t write(int fd, const void* buf, size_t n) override {
        if (kind == Kind::Write && ++count == failAt) {
            hit = true;
            if (partial && n > 1)
                FileOps::write(fd, buf, n / 2);
            errno = ENOSPC;
            return -1;
        }
        return FileOps::write(fd, buf, n);
    }
    int fdatasync(int fd) override {
        ++syncs;
        if (kind == Kind::Sync && ++count == failAt) {
            hit = true;
            errno = EIO;
            return -1;
        }
        return FileOps::fdatasync(fd);
    }
    int fsync(int fd) override {
        if (kind == Kind::Sync && ++count == failAt) {
            hit = true;
            errno = EIO;
            return -1;
        }
        return FileOps::fsync(fd);
    }
    int ftruncate(int fd, off_t len) override {
        if (truncateFails) {
            errno = EIO;
            return -1;
        }
        return FileOps::ftruncate(fd, len);
    }
};

// What a run of the installer's log calls got acknowledged.
struct Acked {
    // Unique within a run, for example S1F2 for the third action of the second session, so it can
    // serve to find the action in the log.
    std::string data;
    // Open means that no close was acknowledged, not that the log must show the action as open.
    ActionStatus status = ActionStatus::Open;
    std::vector<std::string> notes;
};

// Calls through the writer the way the installer does, retrying a failed
// close once; each call that hit the fault must report it.
std::vector<Acked> runScenario(LogWriter& w, FaultyOps& ops, const fs::path& p) {
    std::vector<Acked> acked;
    // Comparing hit before and after picks out the one call in which the fault struck. That call
    // must not return 0, while calls before and after it are free to return what they like.
    auto call = [&](const std::function<int32_t()>& f) {
        bool before = ops.hit;
        int32_t rc = f();
        if (!before && ops.hit) {
            EXPECT_NE(rc, 0) << "fault at " << ops.failAt << " not reported";
        }
        return rc;
    };
    for (int session = 0; session < 2; ++session) {
        // The result is ignored on purpose of the scenario: if enabling fails, each newAction() of
        // the session fails too and is skipped, and the disable() at the end lets the second
        // session start afresh.
        call([&] { return w.enable(p); });
        for (int i = 0; i < 3; ++i) {
            std::string data =
                "\"C:\\APP\\S" + std::to_string(session) + "F" + std::to_string(i) + "\"";
            if (call([&] { return w.newAction("PrivateFile", data); }) != 0)
                continue;
            acked.push_back(Acked{data, ActionStatus::Open, {}});
            if (call([&] { return w.addActionNote("copied"); }) == 0)
                acked.back().notes.push_back("copied");
            call([&] { return w.logError("ERROR:", "DURING THIS ACTION:", "x"); });
            bool commit = i != 1;
            // The fault strikes only once, so a close that failed because of it can succeed at the
            // second attempt. Only an acknowledged close is recorded.
            for (int attempt = 0; attempt < 2; ++attempt) {
                int32_t rc = call([&] { return commit ? w.commitAction() : w.abortAction(); });
                if (rc == 0) {
                    acked.back().status = commit ? ActionStatus::Committed : ActionStatus::Aborted;
                    break;
                }
            }
            // An action left open would make the next newAction() fail as out of order. The
            // outcome of this abort is not recorded, so the log may say Aborted where the record
            // says Open.
            if (w.withinAction())
                call([&] { return w.abortAction(); });
        }
        call([&] { return w.logNote("done"); });
        call([&] { return w.disable(); });
    }
    return acked;
}

// next only moves forward, so this checks the order as well as the presence. Actions in the log
// that were never acknowledged are stepped over: a line may have been written although its call
// reported a failure.
void expectAcknowledgedPresent(const LogReadBack& r, const std::vector<Acked>& acked) {
    size_t next = 0;
    for (const Acked& a : acked) {
        while (next < r.actions.size() && r.actions[next].data != a.data)
            ++next;
        ASSERT_LT(next, r.actions.size()) << a.data << " is missing";
        const LoggedAction& got = r.actions[next];
        // For a record that is still Open nothing is demanded, since a close that was not
        // acknowledged may or may not have reached the log.
        if (a.status != ActionStatus::Open) {
            EXPECT_EQ(got.status, a.status) << a.data;
        }
        for (const std::string& n : a.notes) {
            EXPECT_NE(std::find(got.notes.begin(), got.notes.end(), n), got.notes.end()) << a.data;
        }
        ++next;
    }
}

TEST(LogWriter, FailingTheNthWriteOrSyncLosesNothingAcknowledged) {
    struct Mode {
        const char* what;
        FaultyOps::Kind kind;
        bool partial;
    } modes[] = {
        {"write", FaultyOps::Kind::Write, false},
        {"partial write", FaultyOps::Kind::Write, true},
        {"sync", FaultyOps::Kind::Sync, false},
    };
    for (const Mode& m : modes) {
        bool completed = false;
        // Moves the fault one call further in each round, with a new folder and writer, until a
        // run ends without meeting it. That way every write or sync of the scenario fails once,
        // without the test having to know how many there are.
        for (int n = 1; n < 500 && !completed; ++n) {
            SCOPED_TRACE(std::string(m.what) + " #" + std::to_string(n));
            TempDir dir;
            fs::path p = dir / "setup.log";
            FaultyOps ops;
            ops.kind = m.kind;
            ops.partial = m.partial;
            ops.failAt = n;
            std::vector<Acked> acked;
            {
                LogWriter w(ops);
                acked = runScenario(w, ops, p);
            }
            completed = !ops.hit;
            LogReadBack r = readLog(p);
            // No readable log is acceptable only if the fault came so early that no action was
            // acknowledged.
            if (r.verdict == LogVerdict::Unreadable) {
                EXPECT_TRUE(acked.empty());
                continue;
            }
            EXPECT_EQ(r.verdict, LogVerdict::Intact) << r.problem;
            expectAcknowledgedPresent(r, acked);
            if (completed) {
                // Two sessions of three actions. Runs with a fault may have fewer, as a failed
                // newAction() is not repeated.
                EXPECT_EQ(acked.size(), 6u);
            }
        }
        // Fails if the loop ran into its bound of 499 rounds, in which case later calls would have
        // gone untested.
        EXPECT_TRUE(completed) << m.what;
    }
}

// A line a change depends on (action, end) is synced before its call returns,
// together with the lines written before it; notes and the lines that close
// an action are written at once but ride on that next sync.
TEST(LogWriter, ActionAndEndLinesAreSyncedAndCarryTheLinesBeforeThem) {
    TempDir dir;
    FaultyOps ops;  // counts only
    LogWriter w(ops);
    ASSERT_EQ(w.enable(dir / "x.log"), 0);
    struct Call {
        const char* what;
        std::function<int32_t()> call;
        int syncs;
    };
    // The calls share one writer and build on each other: the note and the commit need the action
    // opened above them. The number is how many fdatasync() calls that one call may add, so the
    // syncs done by enable() do not matter.
    const Call calls[] = {
        {"action", [&] { return w.newAction("K", "\"d\""); }, 1},
        {"note", [&] { return w.addActionNote("n"); }, 0},
        {"error", [&] { return w.logError("a", "b", "c"); }, 0},
        {"commit", [&] { return w.commitAction(); }, 0},
        {"warning", [&] { return w.logWarning("a", "b", "c"); }, 0},
        {"lognote", [&] { return w.logNote("n"); }, 0},
        {"action", [&] { return w.newAction("K", "\"e\""); }, 1},
        {"abort", [&] { return w.abortAction(); }, 0},
        {"end", [&] { return w.disable(); }, 1},
    };
    for (const Call& c : calls) {
        const int before = ops.syncs;
        const int64_t size = w.size();
        EXPECT_EQ(c.call(), 0) << c.what;
        EXPECT_EQ(ops.syncs, before + c.syncs) << c.what;
        // Written at once all the same: a kill loses nothing acknowledged.
        if (c.syncs == 0) {
            EXPECT_GT(w.size(), size) << c.what;
            // The size on disk equals the writer's own count, so nothing is waiting in a buffer of
            // the process.
            EXPECT_EQ(int64_t(fs::file_size(dir / "x.log")), w.size()) << c.what;
        }
    }
}

TEST(LogWriter, ALogWhoseContinuationWasCutShortTooIsContinued) {
    // The writer that ended the torn line lost the power in its begin line:
    // the line feed it wrote is there, its begin line in part or not at all.
    TempDir dir;
    const std::string good = goodLog(dir);
    const std::vector<std::string> L = lines(good);
    const std::string cut = good.substr(0, good.size() - L.back().size() - 4);  // inside commit 3
    for (const std::string& rest : {std::string(), std::string("beg"), std::string("begin\t1\t")}) {
        SCOPED_TRACE("after the line feed: \"" + rest + "\"");
        fs::path p = dir / "twice.log";
        spit(p, cut + "\n" + rest);
        // Read as it is, the log is cut inside the line the crashed writer ended.
        LogReadBack before = readLog(p);
        // With an empty rest the file does end in a line feed, but no whole begin line follows the
        // torn line, so it still counts as cut there.
        EXPECT_EQ(before.verdict, LogVerdict::TornLastLine) << before.problem;
        EXPECT_EQ(before.actions.size(), 4u);
        LogWriter w;
        ASSERT_EQ(w.enable(p), 0);
        ASSERT_EQ(w.newAction("CreateDir", "\"C:\\NEXT\""), 0);
        ASSERT_EQ(w.commitAction(), 0);
        ASSERT_EQ(w.disable(), 0);
        const std::string after = slurp(p);
        // The cut line stays; the cut begin line, never acknowledged, goes.
        EXPECT_EQ(after.rfind(cut + "\nbegin\t1\t", 0), 0u);
        // The cut text has 15 whole lines and the torn one. The new session adds begin, action,
        // commit and end.
        EXPECT_EQ(lines(after).size(), 16u + 4u);

        LogReadBack r = readLog(p);
        EXPECT_EQ(r.verdict, LogVerdict::Intact) << r.problem;
        EXPECT_EQ(r.tornLines, std::vector<int>{16});
        ASSERT_EQ(r.actions.size(), 5u);
        EXPECT_EQ(r.actions[3].status, ActionStatus::Open);
        EXPECT_EQ(r.actions[4].status, ActionStatus::Committed);
        EXPECT_TRUE(r.closed);
        fs::remove(p);
    }
}

TEST(LogWriter, AWriteThatCannotBeUndoneFailsTheLogUntilItIsReopened) {
    TempDir dir;
    fs::path p = dir / "x.log";
    FaultyOps ops;
    LogWriter w(ops);
    ASSERT_EQ(w.enable(p), 0);
    ASSERT_EQ(w.newAction("K", "\"one\""), 0);
    ASSERT_EQ(w.commitAction(), 0);
    // The writes made so far are already in count, so this hits the very next one, the line of
    // action "two". Half of it is written and cannot be taken back.
    ops.failAt = ops.count + 1;
    ops.partial = true;
    ops.truncateFails = true;
    // The writer reports the ENOSPC of the failed write as 112, not the EIO of the failed
    // truncate.
    EXPECT_EQ(w.newAction("K", "\"two\""), 112);
    EXPECT_TRUE(w.failed());
    // Anything appended now would run on from the half line, so the writer refuses with the same
    // error. disable() adds no end line either, which is why the log still reads as torn at its
    // end.
    EXPECT_EQ(w.logNote("later"), 112);
    EXPECT_EQ(w.disable(), 0);
    LogReadBack r = readLog(p);
    EXPECT_EQ(r.verdict, LogVerdict::TornLastLine) << r.problem;
    ASSERT_EQ(r.actions.size(), 1u);

    ops.truncateFails = false;
    LogWriter again;
    ASSERT_EQ(again.enable(p), 0);
    ASSERT_EQ(again.newAction("K", "\"three\""), 0);
    ASSERT_EQ(again.disable(), 0);
    r = readLog(p);
    EXPECT_EQ(r.verdict, LogVerdict::Intact) << r.problem;
    EXPECT_EQ(r.tornLines.size(), 1u);
    // "two" was never acknowledged and survives only as the torn line; the actions are "one" and
    // "three".
    ASSERT_EQ(r.actions.size(), 2u);
    EXPECT_EQ(r.actions[1].data, "\"three\"");
}

}  // namespace

TEST(LogReader, AFifoOrAFolderInTheLogsPlaceIsUnreadableWithoutWaiting) {
    TempDir dir;
    fs::path fifo = dir / "ST4UNST.LOG";
    // Nobody opens the writing end, so a plain blocking open for reading would wait until the
    // alarm signal kills the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ::alarm(10);  // a read that waits for a writer would hang here
    LogReadBack r = readLog(fifo);
    ::alarm(0);
    EXPECT_EQ(r.verdict, LogVerdict::Unreadable);
    // The text must give the kind of file as the reason, so that a mere failure to open would not
    // pass.
    EXPECT_NE(r.problem.find("not a regular file"), std::string::npos) << r.problem;
    EXPECT_EQ(readLog(dir.path()).verdict, LogVerdict::Unreadable);
    EXPECT_EQ(readLog(dir / "missing.log").verdict, LogVerdict::Unreadable);
}
