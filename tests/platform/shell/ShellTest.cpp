/*
 * Drives the tray, taskbar, version and window-position calls of DesktopShell with Win32-style
 * records and checks return values, Qt object state and the trace file. The fixture gives each
 * test a new shell, a trace and a list of received messages. A test first registers a window or
 * icon to get a handle, puts that handle into a record and makes the call. Clicks are queued, so
 * the event loop has to run before the list is checked. Two tests without the fixture cover how
 * tip text is cut to fit its field.
 */
#include "platform/shell/Shell.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QSystemTrayIcon>
#include <QWidget>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "platform/common/Trace.h"
#include "platform/shell/DesktopShell.h"

#include "tests/support/QtAppEnvironment.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace platform::shell;
namespace fs = std::filesystem;

// The initializer runs before main, so the environment is registered before the first test starts.
// googletest owns the object and deletes it.
const auto* const qtApp = ::testing::AddGlobalTestEnvironment(new testsupport::QtAppEnvironment);

using testsupport::stderrOf;

// Builds a record with a valid size and zeros in the fields not set here. The callback number 1793
// is filled in even when flags lacks NIF_MESSAGE, so tests can show that the flag decides and not
// the number.
NOTIFYICONDATAA record(uint32_t hWnd, uint32_t uID, uint32_t flags, uint32_t hIcon,
                       const std::string& tip) {
    NOTIFYICONDATAA d{};
    d.cbSize = sizeof d;
    d.hWnd = hWnd;
    d.uID = uID;
    d.uFlags = flags;
    d.uCallbackMessage = 1793;
    d.hIcon = hIcon;
    // A tip as long as szTip or longer fills the field and leaves no NUL, which the tipOf test
    // needs.
    std::memcpy(d.szTip, tip.data(), std::min(tip.size(), sizeof d.szTip));
    return d;
}

// The limit counts bytes, and a cut inside a UTF-8 character moves back to that character's start.
// 62 letters and a two-byte é make 64 bytes; cutting at 63 would keep half of the é, so 62 remain.
// With 60 letters the three-byte € ends exactly at 63 and stays.
TEST(CutTip, NeverSplitsACharacter) {
    const std::string a62(62, 'a');
    struct Case {
        std::string in;
        size_t max;
        std::string out;
    };
    for (const Case& c : std::vector<Case>{
             {"Plinkwell", 63, "Plinkwell"},
             {"", 63, ""},
             {std::string(63, 'x'), 63, std::string(63, 'x')},
             {std::string(64, 'x'), 63, std::string(63, 'x')},
             {a62 + "\xc3\xa9", 63, a62},                          // é across the cut
             {a62 + "b\xc3\xa9", 63, a62 + "b"},                   // é just after it
             {a62.substr(1) + "\xe2\x82\xac", 63, a62.substr(1)},  // € ends at 64
             {a62.substr(2) + "\xe2\x82\xac" + "z", 63, a62.substr(2) + "\xe2\x82\xac"},
             {"ab\xf0\x9f\x8e\xb5"
              "cd",
              3, "ab"},  // a four-byte note
             {"ab\xf0\x9f\x8e\xb5"
              "cd",
              5, "ab"},
             {"ab\xf0\x9f\x8e\xb5"
              "cd",
              6, "ab\xf0\x9f\x8e\xb5"},
             {"\x80\x80\x80\x80\x80\x80", 4, "\x80\x80\x80\x80"},  // not UTF-8: plain cut
         }) {
        EXPECT_EQ(cutTip(c.in, c.max), c.out) << c.in << " / " << c.max;
    }
    // The default limit is 63, one less than the 64 bytes of szTip, which leaves room for the NUL.
    EXPECT_EQ(cutTip(std::string(80, 'q')).size(), 63u);
}

// Reading a tip applies the same character rule to text that a caller has already cut. In the last
// row 61 letters and a three-byte € fill all 64 bytes; keeping 63 would split the €, so only the
// letters are shown.
TEST(TipOf, TakesTextUpToNulAndDropsAHalfCharacter) {
    struct Case {
        std::string tip;
        std::string shown;
    };
    for (const Case& c : std::vector<Case>{
             {"Plinkwell", "Plinkwell"},
             {"", ""},
             {std::string(62, 'a') + "\xc3", std::string(62, 'a')},
             {"Caf\xc3\xa9", "Caf\xc3\xa9"},
             {"x\xe2\x82", "x"},
             {"x\xf0\x9f\x8e", "x"},
             {std::string(64, 'z'), std::string(63, 'z')},  // no NUL at all
             {std::string(61, 'z') + "\xe2\x82\xac", std::string(61, 'z')},
         }) {
        NOTIFYICONDATAA d = record(0, 1, NIF_TIP, 0, c.tip);
        EXPECT_EQ(tipOf(d), c.shown) << c.tip;
    }
}

// The shell holds a pointer to trace, so trace has to be declared first: members are destroyed in
// reverse order and the shell goes before it.
struct ShellFixture : ::testing::Test {
    // The process id keeps test programs that run at the same time from sharing a trace file.
    fs::path tracePath = fs::temp_directory_path() / ("pw-shell-" + std::to_string(getpid()));
    platform::Trace trace{tracePath.string()};
    std::unique_ptr<DesktopShell> shell = std::make_unique<DesktopShell>(&trace);
    struct Message {
        uint32_t msg, wParam, lParam;
        bool operator==(const Message&) const = default;
    };
    std::vector<Message> received;

    // The members are already constructed when SetUp runs; this clears a file left by an earlier
    // process with the same id.
    void SetUp() override { fs::remove(tracePath); }
    void TearDown() override { fs::remove(tracePath); }
    std::vector<std::string> traceLines() const {
        std::ifstream in(tracePath);
        std::vector<std::string> out;
        for (std::string l; std::getline(in, l);)
            out.push_back(l);
        return out;
    }
    // Registers a callback that appends to received. Without a widget the handle still takes
    // messages, which is enough for the tray tests.
    HWND32 window(QWidget* w = nullptr) {
        return shell->registerWindow(w, [this](uint32_t m, uint32_t wp, uint32_t lp) {
            received.push_back({m, wp, lp});
        });
    }
};

// Tray icons are looked up by uID, and a refused call returns 0 and changes nothing. The handle
// checks at the start show that windows and icons never share a number here, and that registering
// the same picture twice gives two handles.
TEST_F(ShellFixture, NotifyIconMessagesAreTracedAndKeyedByIdentifier) {
    const HWND32 hWnd = window();
    QPixmap red(16, 16);
    red.fill(Qt::red);
    const HICON32 cd = shell->registerIcon(QIcon(red));
    const HICON32 other = shell->registerIcon(QIcon(red));
    EXPECT_NE(hWnd, 0u);
    EXPECT_NE(cd, 0u);
    EXPECT_NE(cd, other);
    EXPECT_NE(hWnd, cd);

    NOTIFYICONDATAA d = record(hWnd, 1, NIF_MESSAGE | NIF_ICON | NIF_TIP, cd, "");
    EXPECT_EQ(shell->Shell_NotifyIconA(NIM_ADD, &d), 1);
    EXPECT_EQ(shell->Shell_NotifyIconA(NIM_ADD, &d), 0) << "identifier 1 already has an icon";
    ASSERT_NE(shell->trayIcon(1), nullptr);
    EXPECT_EQ(shell->trayIcon(1)->contextMenu(), nullptr) << "the player shows its own menu";
    EXPECT_FALSE(shell->trayIcon(1)->icon().isNull());

    d = record(hWnd, 1, NIF_TIP, cd, "Plinkwell");
    EXPECT_EQ(shell->Shell_NotifyIconA(NIM_MODIFY, &d), 1);
    EXPECT_EQ(shell->trayIcon(1)->toolTip(), "Plinkwell");
    // Only the flagged fields count: an icon change leaves the tip alone.
    d = record(hWnd, 1, NIF_ICON, other, "ignored tip");
    EXPECT_EQ(shell->Shell_NotifyIconA(NIM_MODIFY, &d), 1);
    EXPECT_EQ(shell->trayIcon(1)->toolTip(), "Plinkwell");
    // The stray first byte of a two-byte character is dropped, so 62 letters reach the tool tip.
    d = record(hWnd, 1, NIF_TIP, cd, std::string(62, 't') + "\xc3");
    EXPECT_EQ(shell->Shell_NotifyIconA(NIM_MODIFY, &d), 1);
    EXPECT_EQ(shell->trayIcon(1)->toolTip(), QString(62, 't'));

    d = record(hWnd, 2, NIF_TIP, cd, "nobody");
    EXPECT_EQ(shell->Shell_NotifyIconA(NIM_MODIFY, &d), 0) << "identifier 2 has no icon";
    d = record(hWnd, 1, NIF_ICON, 9999, "");
    EXPECT_EQ(shell->Shell_NotifyIconA(NIM_MODIFY, &d), 0) << "unknown icon handle";
    d = record(hWnd, 1, NIF_TIP, cd, "short record");
    // A wrong cbSize refuses the record before its tip is applied; the tool tip keeps its 62
    // letters.
    d.cbSize = 44;
    EXPECT_EQ(shell->Shell_NotifyIconA(NIM_MODIFY, &d), 0);
    EXPECT_EQ(shell->trayIcon(1)->toolTip(), QString(62, 't'));
    EXPECT_EQ(shell->Shell_NotifyIconA(NIM_ADD, nullptr), 0);

    // Deleting needs no flags, only the identifier. The second delete finds no icon and returns 0.
    d = record(hWnd, 1, 0, cd, "Plinkwell");
    EXPECT_EQ(shell->Shell_NotifyIconA(NIM_DELETE, &d), 1);
    EXPECT_EQ(shell->trayIcon(1), nullptr);
    EXPECT_EQ(shell->Shell_NotifyIconA(NIM_DELETE, &d), 0);

    // Fields are the operation, uID, uFlags and the tip. Refused calls are traced as well, and the
    // tip is written even when NIF_TIP is not set. Flags 7 is message 1, icon 2 and tip 4
    // together. Eleven calls give ten lines, since the null record leaves none.
    EXPECT_EQ(traceLines(), (std::vector<std::string>{
                                "tray\tadd\t1\t7\t",
                                "tray\tadd\t1\t7\t",
                                "tray\tmodify\t1\t4\tPlinkwell",
                                "tray\tmodify\t1\t2\tignored tip",
                                "tray\tmodify\t1\t4\t" + std::string(62, 't'),
                                "tray\tmodify\t2\t4\tnobody",
                                "tray\tmodify\t1\t2\t",
                                "tray\tmodify\t1\t4\tshort record",
                                "tray\tdelete\t1\t0\tPlinkwell",
                                "tray\tdelete\t1\t0\tPlinkwell",
                            }));
}

// A click arrives with the record's callback number as msg, uID as wParam and the mouse message as
// lParam. Qt reports a double click as Trigger and then DoubleClick, and each becomes one left
// release.
TEST_F(ShellFixture, ClicksReachTheWindowAsButtonReleases) {
    const HWND32 hWnd = window();
    NOTIFYICONDATAA d = record(hWnd, 1, NIF_MESSAGE | NIF_ICON | NIF_TIP, 0, "Plinkwell");
    ASSERT_EQ(shell->Shell_NotifyIconA(NIM_ADD, &d), 1);
    QSystemTrayIcon* icon = shell->trayIcon(1);
    using R = QSystemTrayIcon::ActivationReason;
    struct Case {
        std::vector<R> reasons;
        std::vector<uint32_t> messages;
    };
    for (const Case& c : std::vector<Case>{
             {{R::Trigger}, {WM_LBUTTONUP}},
             {{R::Context}, {WM_RBUTTONUP}},
             {{R::Trigger, R::DoubleClick}, {WM_LBUTTONUP, WM_LBUTTONUP}},
             {{R::MiddleClick}, {WM_MBUTTONUP}},
             {{R::Unknown}, {}},
         }) {
        // Cleared for each row so that a late message from one row cannot count for the next.
        received.clear();
        for (R r : c.reasons)
            emit icon->activated(r);
        EXPECT_TRUE(received.empty()) << "posted, not called from inside the tray's event";
        QCoreApplication::processEvents();
        std::vector<Message> want;
        for (uint32_t m : c.messages)
            want.push_back({1793, 1, m});
        EXPECT_EQ(received, want);
    }

    // A window procedure that removes the icon from inside its click is safe.
    received.clear();
    // The record names no window, so this delete works by identifier alone.
    const HWND32 deleter = shell->registerWindow(nullptr, [&](uint32_t, uint32_t id, uint32_t) {
        NOTIFYICONDATAA del = record(0, id, 0, 0, "");
        shell->Shell_NotifyIconA(NIM_DELETE, &del);
    });
    d = record(deleter, 5, NIF_MESSAGE, 0, "");
    ASSERT_EQ(shell->Shell_NotifyIconA(NIM_ADD, &d), 1);
    // Both clicks are queued while icon 5 still exists. The first one delivered deletes the icon,
    // so the second must cope with an icon that is gone.
    emit shell->trayIcon(5)->activated(R::Trigger);
    emit shell->trayIcon(5)->activated(R::DoubleClick);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(shell->trayIcon(5), nullptr);

    // Without NIF_MESSAGE, or once the window is gone, clicks go nowhere.
    d = record(hWnd, 6, NIF_TIP, 0, "quiet");
    ASSERT_EQ(shell->Shell_NotifyIconA(NIM_ADD, &d), 1);
    emit shell->trayIcon(6)->activated(R::Trigger);
    shell->unregisterWindow(hWnd);
    // Icon 1 is still in the tray, so its pointer is valid; only the window it reports to has been
    // unregistered.
    emit icon->activated(R::Trigger);
    QCoreApplication::processEvents();
    EXPECT_TRUE(received.empty());

    // Clicks still queued when the shell goes are dropped.
    const HWND32 again = window();
    d = record(again, 7, NIF_MESSAGE, 0, "");
    ASSERT_EQ(shell->Shell_NotifyIconA(NIM_ADD, &d), 1);
    emit shell->trayIcon(7)->activated(R::Trigger);
    // The click is already in the event queue here, so its delivery must not depend on the shell
    // being alive. The fixture's shell is null from here on.
    shell.reset();
    QCoreApplication::processEvents();
    EXPECT_TRUE(received.empty());
}

TEST_F(ShellFixture, TaskbarExistsOnlyWithANotificationArea) {
    APPBARDATA bar{};
    bar.cbSize = sizeof bar;
    // The answer follows the platform the test runs on, and the next check but one pins that
    // platform to having no tray.
    const uint32_t expected = QSystemTrayIcon::isSystemTrayAvailable() ? 1 : 0;
    EXPECT_EQ(shell->SHAppBarMessage(ABM_GETTASKBARPOS, &bar), expected);
    EXPECT_EQ(expected, 0u) << "the offscreen platform has no tray";
    EXPECT_EQ(shell->SHAppBarMessage(ABM_GETTASKBARPOS, nullptr), 0u);
    EXPECT_EQ(shell->SHAppBarMessage(4, &bar), 0u);
}

// Unset, empty and unknown values all answer as nt4, but only an unknown one prints a note that
// names the variable. Letter case is ignored. One shell serves every row, so the variable has to
// be read at each call and not kept from the first.
TEST_F(ShellFixture, VersionFollowsPlatformOs) {
    struct Case {
        const char* value;  // null: unset
        uint32_t platform, major, minor, build;
        bool note;
    };
    for (const Case& c : std::vector<Case>{
             {nullptr, 2, 4, 0, 1381, false},
             {"", 2, 4, 0, 1381, false},
             {"nt4", 2, 4, 0, 1381, false},
             {"NT4", 2, 4, 0, 1381, false},
             {"nt351", 2, 3, 51, 1057, false},
             {"win95", 1, 4, 0, 950, false},
             {"other", 0, 3, 10, 0, false},
             {"windows 11", 2, 4, 0, 1381, true},
         }) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        if (c.value)
            setenv("PLATFORM_OS", c.value, 1);
        else
            unsetenv("PLATFORM_OS");
        OSVERSIONINFOA info{};
        // Filling the record with 0x55 exposes any checked field that the call fails to write. The
        // size is set afterwards because a wrong size is refused.
        std::memset(&info, 0x55, sizeof info);
        info.dwOSVersionInfoSize = sizeof info;
        int32_t rc = 0;
        std::string err = stderrOf([&] { rc = shell->GetVersionExA(&info); });
        EXPECT_EQ(rc, 1);
        EXPECT_EQ(info.dwPlatformId, c.platform);
        EXPECT_EQ(info.dwMajorVersion, c.major);
        EXPECT_EQ(info.dwMinorVersion, c.minor);
        EXPECT_EQ(info.dwBuildNumber, c.build);
        // Five 32-bit fields and 128 bytes of text make 148.
        EXPECT_EQ(info.dwOSVersionInfoSize, 148u);
        EXPECT_EQ(info.szCSDVersion[0], '\0');
        EXPECT_EQ(err.find("PLATFORM_OS") != std::string::npos, c.note) << err;
    }
    // The environment belongs to the whole process, so later tests would otherwise see the last
    // value.
    unsetenv("PLATFORM_OS");
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = 156;
    EXPECT_EQ(shell->GetVersionExA(&info), 0);
    EXPECT_EQ(info.dwPlatformId, 0u) << "a refused call leaves the record alone";
    EXPECT_EQ(shell->GetVersionExA(nullptr), 0);
}

// Qt hides a widget when its window flags change. A call that flips the stay-on-top hint therefore
// has to show the window again and keep its place, which is why visibility and position are
// checked after each change.
TEST_F(ShellFixture, SetWindowPosKeepsStayOnTopInTheWindowFlags) {
    QWidget w;
    w.setGeometry(100, 120, 200, 80);
    w.show();
    const HWND32 h = window(&w);
    const QPoint pos = w.pos();
    // The zeros passed for position and size are ignored under these flags: 1 + 2 + 16 + 64 = 83.
    const uint32_t onTop = SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_SHOWWINDOW;  // 83

    ASSERT_EQ(shell->SetWindowPos(h, HWND_TOPMOST, 0, 0, 0, 0, onTop), 1);
    EXPECT_TRUE(w.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.pos(), pos);
    EXPECT_EQ(w.size(), QSize(200, 80));
    ASSERT_EQ(shell->SetWindowPos(h, HWND_NOTOPMOST, 0, 0, 0, 0, onTop), 1);
    EXPECT_FALSE(w.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.pos(), pos);

    // A hidden window is shown only when asked to be.
    w.hide();
    ASSERT_EQ(shell->SetWindowPos(h, HWND_TOPMOST, 0, 0, 0, 0, onTop & ~SWP_SHOWWINDOW), 1);
    EXPECT_TRUE(w.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_FALSE(w.isVisible());
    // The hint is already set, yet the call must still show the window.
    ASSERT_EQ(shell->SetWindowPos(h, HWND_TOPMOST, 0, 0, 0, 0, onTop), 1);
    EXPECT_TRUE(w.isVisible());

    // Other insert-after values move and size the window; NOZORDER keeps the flag.
    ASSERT_EQ(shell->SetWindowPos(h, HWND_TOP, 30, 40, 150, 60, 0), 1);
    // Position and size apply to the frame, not to the area inside it. HWND_TOP leaves the
    // stay-on-top hint as it was.
    EXPECT_EQ(w.frameGeometry().topLeft(), QPoint(30, 40));
    EXPECT_EQ(w.frameGeometry().size(), QSize(150, 60));
    EXPECT_TRUE(w.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    ASSERT_EQ(
        shell->SetWindowPos(h, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER),
        1);
    EXPECT_TRUE(w.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    const QSize inner = w.size();
    // The move to 5, 6 counts although the same call hides the window; the zero size is ignored
    // because of SWP_NOSIZE.
    ASSERT_EQ(shell->SetWindowPos(h, HWND_TOP, 5, 6, 0, 0, SWP_NOSIZE | SWP_HIDEWINDOW), 1);
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(w.pos(), QPoint(5, 6));
    EXPECT_EQ(w.size(), inner);

    EXPECT_EQ(shell->SetWindowPos(h + 1000, HWND_TOPMOST, 0, 0, 0, 0, onTop), 0);
    // The handle outlives its widget. The shell has to notice the deletion and return 0 instead of
    // following the old pointer.
    auto* gone = new QWidget;
    const HWND32 g = window(gone);
    delete gone;
    EXPECT_EQ(shell->SetWindowPos(g, HWND_TOPMOST, 0, 0, 0, 0, onTop), 0);
}

}  // namespace
