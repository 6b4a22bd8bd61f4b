// The tray host window: its creation checks, the icon's clicks, the menu's
// commands, the status poll with its menu and tooltip, the disc-change wait
// and the close sequence.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>

#include <QAction>
#include <QMenu>

#include "Fakes.h"
#include "TestApp.h"
#include "player/CDIndex.h"
#include "player/SkipForm.h"
#include "player/Volume.h"
#include "player/frmAbout.h"
#include "player/frmRightClick.h"

namespace {

using Commands = std::vector<std::string>;

// Fixture for the host window over a faked drive, shell and settings. The constructor builds the
// window but does not load it, so a test that needs the tray icon calls load() first. Members are
// destroyed in reverse order, so host goes before the world whose ctx it was built on.
struct Host : ::testing::Test {
    Host() {
        testApp();
        // A disc id is the track count followed by the length without its colons: 3 tracks of
        // 10:02:04 give 3100204. The disc-change test answers with those figures to bring this
        // same disc back.
        w.ctx.discId = "3100204";
        // Track titles are keyed by the number with a space in front, " 1" and not "1"; the polls
        // below find them under this form.
        w.settings.set("3100204", " 1", "First Song");
        w.settings.set("3100204", " 2", "Second Song");
        host = std::make_unique<player::frmRightClick>(w.ctx);
        host->setEndProgram([this] { ++ended; });
    }
    // Brings the window up and forgets what that recorded in mci and events, so a test sees just
    // its own commands. The shell's notifies list is kept, because lastTip() and the icon checks
    // read the entry made when the icon was added.
    void load() {
        ASSERT_TRUE(host->load("3"));
        w.mci.take();
        w.events.clear();
    }
    // Needs at least one notification on record, which load() supplies by adding the icon.
    std::string lastTip() const { return std::string(w.shell.notifies.back().data.szTip); }
    fakes::World w;
    std::unique_ptr<player::frmRightClick> host;
    int ended = 0;
};

// The checks run inside load(), which on a refusal shows one message, runs the whole close
// sequence and returns false. The fixture's own window stays out of this: each row gets its own
// world and window.
TEST_F(Host, CreationChecksRefuseWithTheirMessage) {
    // The version is compared major first: NT (platform 2) 3.51 passes and 3.50 does not, while
    // 4.0 passes although its minor number 0 is below 51. Platform 1 passes at 4.0, and 0 and 3
    // are turned away whatever their version. For the taskbar the answer must be exactly 1, so 2
    // is refused just as 0 is.
    struct Case {
        uint32_t platform, major, minor, taskbar;
        const char* message;  // null: the window comes up
    } cases[] = {
        {2, 3, 50, 1, "This program is not compatible with Windows NT 3.50 and earlier."},
        {2, 3, 10, 1, "This program is not compatible with Windows NT 3.50 and earlier."},
        {2, 3, 51, 1, nullptr},
        {2, 4, 0, 1, nullptr},
        {1, 4, 0, 1, nullptr},
        {0, 3, 10, 1, "This program can only run under Windows 95 or NT."},
        {3, 4, 0, 1, "This program can only run under Windows 95 or NT."},
        {2, 4, 0, 0, "There is no taskbar currently available"},
        {1, 4, 0, 2, "There is no taskbar currently available"},
        // The version check comes first.
        {2, 3, 50, 0, "This program is not compatible with Windows NT 3.50 and earlier."},
    };
    for (const auto& c : cases) {
        // A fresh world for each row keeps the boxes, commands and events of one refusal from
        // being counted in the next.
        fakes::World world;
        world.shell.platformId = c.platform;
        world.shell.major = c.major;
        world.shell.minor = c.minor;
        world.shell.taskbarAnswer = c.taskbar;
        // Declared before the window so that it outlives it, since the callback holds a reference
        // to it.
        int endedHere = 0;
        player::frmRightClick h(world.ctx);
        h.setEndProgram([&endedHere] { ++endedHere; });
        const bool up = h.load("3");
        // Reads like "2 3.50 tb1" in a failure message, enough to find the row.
        const std::string label = std::to_string(c.platform) + " " + std::to_string(c.major) + "." +
                                  std::to_string(c.minor) + " tb" + std::to_string(c.taskbar);
        if (!c.message) {
            EXPECT_TRUE(up) << label;
            EXPECT_TRUE(world.boxes.shown.empty()) << label;
            continue;
        }
        EXPECT_FALSE(up) << label;
        // An ASSERT, because the lines after it index shown[0].
        ASSERT_EQ(world.boxes.shown.size(), 1u) << label;
        EXPECT_EQ(world.boxes.shown[0].text, c.message) << label;
        EXPECT_EQ(world.boxes.shown[0].title, "Plinkwell");
        EXPECT_EQ(world.boxes.shown[0].flags, 0u);
        // The close sequence ran: device stopped and closed, icon deleted
        // (it was never added), program ended.
        EXPECT_EQ(world.mci.commands, (Commands{"stop cdaudio", "close cdaudio"})) << label;
        auto tray = world.of("tray");
        ASSERT_EQ(tray.size(), 1u) << label;
        // rfind with start position 0 is a starts-with test; the rest of the record is left open.
        EXPECT_EQ(tray[0].rfind("tray\tdelete\t1", 0), 0u);
        EXPECT_EQ(endedHere, 1);
        EXPECT_TRUE(h.isClosed());
        EXPECT_FALSE(h.timer1().isActive());
    }
}

TEST_F(Host, WindowMenuAndIcon) {
    load();
    EXPECT_EQ(host->windowTitle(), "Vexalon 2.666");
    EXPECT_FALSE(host->isVisible());
    EXPECT_EQ(host->windowType(), Qt::Tool);  // kept out of the taskbar
    ASSERT_EQ(w.shell.icons.size(), 1u);
    const QImage icon = w.shell.icons[0].pixmap(16, 16).toImage();
    EXPECT_EQ(icon.size(), QSize(16, 16));
    // Entry 0 is the one load() made when it added the icon.
    EXPECT_EQ(w.shell.notifies[0].data.hIcon, 501u);

    QStringList captions;
    QStringList names;
    // A separator is recorded as "-" but keeps its object name, so the two lists stay in step at
    // 17 entries each. Inserting or moving an item means changing both.
    for (QAction* a : host->menu()->actions()) {
        captions << (a->isSeparator() ? QString("-") : a->text());
        names << a->objectName();
        // Before the first poll nothing is greyed, whatever the drive is doing; the status poll
        // does that later.
        EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
    }
    EXPECT_EQ(captions, QStringList({"&Play From Start", "&Stop", "Pa&use", "&Random Play", "-",
                                     "&Next Track", "Previous Trac&k", "-", "&Volume...",
                                     "&Track...", "CD &Index", "-", "C&lose Disc", "&Eject Disc",
                                     "-", "&About...", "&Close"}));
    // The names do not follow the captions closely: mnuOpen is "Eject Disc", mnuCloseDoor is
    // "Close Disc" and mnuClose closes the program. The separators' numbers do not follow their
    // order either.
    EXPECT_EQ(names,
              QStringList({"mnuPlay", "mnuStop", "mnuPause", "mnuRandom", "mnuSep2", "mnuNext",
                           "mnuPrevious", "mnuSep3", "mnuVolume", "mnuTrack", "mnuIndex", "Sep4",
                           "mnuCloseDoor", "mnuOpen", "mnuSep1", "mnuAbout", "mnuClose"}));
    EXPECT_TRUE(host->items().random->isCheckable());
    EXPECT_FALSE(host->items().random->isChecked());
    // All three timers share one interval, though they do different work: timer1 drives the status
    // poll and timer2 the wait for a disc.
    for (auto* t : {&host->timer1(), &host->timer2(), &host->timer3()})
        EXPECT_EQ(t->interval(), 1000);
}

TEST_F(Host, LeftClicksToggleFromTheFirstClick) {
    load();
    // Before any poll the caption reads "Pa&use": the first click pauses.
    w.shell.click(514);
    // No status request comes before the command, so the click takes its direction from the
    // window's own state and not from the drive. It then flips the caption itself, without waiting
    // for a poll.
    EXPECT_EQ(w.mci.take(), Commands{"stop cdaudio"});
    EXPECT_EQ(host->items().pause->text(), "&Resume");
    w.shell.click(514);
    EXPECT_EQ(w.mci.take(), Commands{"play cdaudio"});
    EXPECT_EQ(host->items().pause->text(), "Pa&use");
    // A double click arrives as press, release, double-click, release.
    for (uint32_t m : {513u, 514u, 515u, 514u})
        w.shell.click(m);
    // Of the four messages just the two releases (514) act: the first pauses, the second resumes.
    // A double click therefore ends where it began.
    EXPECT_EQ(w.mci.take(), (Commands{"stop cdaudio", "play cdaudio"}));
    // Moves, presses and other buttons do nothing.
    for (uint32_t m : {512u, 513u, 515u, 516u, 518u, 519u, 520u})
        w.shell.click(m);
    // 517 is missing from the list above because it opens the menu, as the next test shows.
    EXPECT_TRUE(w.mci.take().empty());
    EXPECT_FALSE(host->menu()->isVisible());
}

TEST_F(Host, RightClickShowsTheMenu) {
    load();
    w.shell.click(517);
    EXPECT_TRUE(host->menu()->isVisible());
    // Opening the menu by a click sends the drive no command.
    EXPECT_TRUE(w.mci.take().empty());
    host->menu()->hide();
}

// Pausing is sent as "stop cdaudio" and resuming as a plain "play cdaudio" with no position.
// Random play is dropped on the pause, and the menu's check mark has to go with it.
TEST_F(Host, PausingTurnsRandomPlayOff) {
    load();
    host->mnuRandomClick();
    ASSERT_TRUE(host->randomPlay());
    // Drops what turning random play on sent, so the next take() holds the pause alone.
    w.mci.take();
    host->TogglePause();
    EXPECT_FALSE(host->randomPlay());
    EXPECT_FALSE(host->items().random->isChecked());
    EXPECT_EQ(w.mci.take(), Commands{"stop cdaudio"});
    host->TogglePause();  // resuming plays on; random stays off
    EXPECT_EQ(w.mci.take(), Commands{"play cdaudio"});
    EXPECT_FALSE(host->randomPlay());
}

// Runs each command with random play on and the caption at "&Resume", so that both a change and
// the lack of one can be seen afterwards.
TEST_F(Host, MenuCommandsSendTheirCommands) {
    load();
    struct Case {
        const char* name;
        // A pointer to member, so one loop can call the different handlers on the same window.
        void (player::frmRightClick::*cmd)();
        Commands sent;
        // Just Stop ends random play here. Playing from the start and moving the door leave it on.
        bool randomAfter;  // with random play on before
    } cases[] = {
        {"play",
         &player::frmRightClick::mnuPlayClick,
         {"stop cdaudio", "seek cdaudio to start", "play cdaudio"},
         true},
        {"stop", &player::frmRightClick::mnuStopClick, {"stop cdaudio"}, false},
        {"close door",
         &player::frmRightClick::mnuCloseDoorClick,
         {"set cdaudio door closed"},
         true},
        {"eject", &player::frmRightClick::mnuOpenClick, {"set cdaudio door open"}, true},
    };
    for (const auto& c : cases) {
        // Set by hand to the opposite of what most of these commands leave, otherwise a caption
        // that was already "Pa&use" would prove nothing.
        host->items().pause->setText("&Resume");
        // Stop turned random play off, so the "close door" row after it has to switch it on again.
        if (!host->randomPlay())
            host->mnuRandomClick();
        // Turning random play on may have sent commands of its own; they are not part of the row.
        w.mci.take();
        (host.get()->*c.cmd)();
        EXPECT_EQ(w.mci.take(), c.sent) << c.name;
        EXPECT_EQ(host->randomPlay(), c.randomAfter) << c.name;
        EXPECT_EQ(host->items().random->isChecked(), c.randomAfter) << c.name;
        // Stop leaves the caption to the status poll.
        EXPECT_EQ(host->items().pause->text(), std::string(c.name) == "stop" ? "&Resume" : "Pa&use")
            << c.name;
    }
}

// Each menu item opens its window once and a second click finds the same one. What the second
// click does differs: the index window is left as it is, the track window is shown again.
TEST_F(Host, WindowsOpenOnceEach) {
    load();
    host->mnuIndexClick();
    player::CDIndex* index = host->discIndexWindow();
    ASSERT_NE(index, nullptr);
    // A mark that a rebuilt or refilled window would lose, which the pointer comparison alone
    // could miss.
    index->Title->setText("typed");
    host->mnuIndexClick();  // already open: nothing happens to it
    EXPECT_EQ(host->discIndexWindow(), index);
    EXPECT_EQ(index->Title->text(), "typed");

    host->mnuTrackClick();
    player::SkipForm* skip = host->skipWindow();
    ASSERT_NE(skip, nullptr);
    // Hidden but not closed, so the window still counts as open and the next click must bring it
    // back instead of making another.
    skip->hide();
    host->mnuTrackClick();  // open: brought to the front
    EXPECT_EQ(host->skipWindow(), skip);
    EXPECT_TRUE(skip->isVisible());

    host->mnuVolumeClick();
    ASSERT_NE(host->volumeWindow(), nullptr);
    host->mnuAboutClick();
    player::frmAbout* about = host->aboutWindow();
    ASSERT_NE(about, nullptr);
    host->mnuAboutClick();
    EXPECT_EQ(host->aboutWindow(), about);

    // Returns whether there was a window to close: true here, false once it is gone.
    EXPECT_TRUE(host->closeSkipWindow());
    // Closing deletes the window through a deferred delete, which waits for the event loop. No
    // loop runs in these tests, so the event is delivered by hand; after that the host's accessor
    // gives null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(host->skipWindow(), nullptr);
    EXPECT_FALSE(host->closeSkipWindow());
}

// Menu state after a poll: enabled items, the Pause caption and the tip.
struct PollCase {
    const char* mode;
    // "others" stands for the six items that are enabled and greyed together: random, next,
    // previous, volume, track and index. In the rows below closeDoor and open are opposites, since
    // the door can be closed only when it is open.
    bool play, stop, pause, others, closeDoor, open;
    const char* caption;
    // Null in the panel menu test, which checks that no tip is set and so has none to compare.
    const char* tip;
};

// Each poll sets the items, the caption and the tip from the drive's answer. "paused" gives the
// same result as "stopped", tip included.
TEST_F(Host, StatusPollFollowsTheMode) {
    load();
    // Track 2 is stored under " 2", which is where the tip "Second Song" comes from.
    w.mci.answer("status cdaudio current track", "2");
    const PollCase cases[] = {
        {"playing", true, true, true, true, false, true, "Pa&use", "Second Song"},
        {"stopped", true, false, true, true, false, true, "&Resume", "Plinkwell(Stopped)"},
        {"paused", true, false, true, true, false, true, "&Resume", "Plinkwell(Stopped)"},
    };
    for (const auto& c : cases) {
        w.mci.setMode(c.mode);
        // The tick is called directly, so the test does not wait for the timer.
        host->Timer1Tick();
        const auto& m = host->items();
        EXPECT_EQ(m.play->isEnabled(), c.play) << c.mode;
        EXPECT_EQ(m.stop->isEnabled(), c.stop) << c.mode;
        EXPECT_EQ(m.pause->isEnabled(), c.pause) << c.mode;
        for (QAction* a : {m.random, m.next, m.previous, m.volume, m.track, m.index})
            EXPECT_EQ(a->isEnabled(), c.others) << c.mode << " " << a->objectName().toStdString();
        EXPECT_EQ(m.closeDoor->isEnabled(), c.closeDoor) << c.mode;
        EXPECT_EQ(m.open->isEnabled(), c.open) << c.mode;
        EXPECT_TRUE(m.about->isEnabled() && m.close->isEnabled());
        EXPECT_EQ(m.pause->text().toStdString(), c.caption) << c.mode;
        EXPECT_EQ(lastTip(), c.tip) << c.mode;
        EXPECT_EQ(w.shell.notifies.back().data.uFlags, 4u);
        // In these modes the status poll keeps running; an open door is what stops it.
        EXPECT_TRUE(host->timer1().isActive());
    }
    // Playing a track without a stored title: the tip names it as the disc
    // index would (the disc carries no text here).
    w.mci.setMode("playing");
    // Titles are stored for tracks 1 and 2 only, so track 3 falls back to a made-up name.
    w.mci.answer("status cdaudio current track", "3");
    host->Timer1Tick();
    EXPECT_EQ(lastTip(), "Track 3");
}

// A panel's menu (StatusNotifierItem) is the popup menu itself; before it is
// shown the items follow the drive's mode of that moment, between two polls,
// and nothing else happens: no tip, no timer hand-over.
TEST_F(Host, ThePanelsMenuIsThePopupMenuAndShowsTheDriveNow) {
    load();
    EXPECT_EQ(w.shell.menu, host->menu());
    const PollCase cases[] = {
        {"playing", true, true, true, true, false, true, "Pa&use", nullptr},
        {"open", false, false, false, false, true, false, "&Resume", nullptr},
        {"stopped", true, false, true, true, false, true, "&Resume", nullptr},
    };
    for (const auto& c : cases) {
        w.mci.setMode(c.mode);
        // Counted before the signal, as load() has already left notifications on record.
        const size_t tips = w.shell.notifies.size();
        // The signal is raised by hand, which runs the refresh without putting a menu on the
        // screen.
        emit host->menu()->aboutToShow();
        // Just the mode is asked for. A poll also asks for the current track, which it needs for
        // the tip.
        EXPECT_EQ(w.mci.take(), Commands{"status cdaudio mode"}) << c.mode;
        const auto& m = host->items();
        EXPECT_EQ(m.play->isEnabled(), c.play) << c.mode;
        EXPECT_EQ(m.stop->isEnabled(), c.stop) << c.mode;
        EXPECT_EQ(m.pause->isEnabled(), c.pause) << c.mode;
        for (QAction* a : {m.random, m.next, m.previous, m.volume, m.track, m.index})
            EXPECT_EQ(a->isEnabled(), c.others) << c.mode << " " << a->objectName().toStdString();
        EXPECT_EQ(m.closeDoor->isEnabled(), c.closeDoor) << c.mode;
        EXPECT_EQ(m.open->isEnabled(), c.open) << c.mode;
        EXPECT_EQ(m.pause->text().toStdString(), c.caption) << c.mode;
        EXPECT_EQ(w.shell.notifies.size(), tips) << c.mode;
        EXPECT_TRUE(host->timer1().isActive());
        // The "open" row is the one that matters here: a status poll in that mode would stop
        // timer1 and start timer2, and showing the menu must not.
        EXPECT_FALSE(host->timer2().isActive());
    }
}

TEST_F(Host, OtherModesLeaveTheMenuAndShowTheTrackTitle) {
    load();
    w.mci.setMode("stopped");
    // Starts from a known state, Stop greyed and the caption "&Resume", so the loop can show that
    // the other modes leave both alone.
    host->Timer1Tick();
    for (const char* mode : {"not ready", "seeking", ""}) {
        w.mci.setMode(mode);
        w.mci.answer("status cdaudio current track", "1");
        w.mci.take();
        host->Timer1Tick();
        // An unrecognised mode still asks for the current track, because the tip is renewed even
        // though the items are not.
        EXPECT_EQ(w.mci.take(), (Commands{"status cdaudio mode", "status cdaudio current track"}));
        EXPECT_FALSE(host->items().stop->isEnabled()) << mode;
        EXPECT_EQ(host->items().pause->text(), "&Resume") << mode;
        EXPECT_EQ(lastTip(), "First Song") << mode;
    }
    // A failed mode request and no current track: the title of track 0.
    w.mci.answer("status cdaudio mode", "", 1);
    w.mci.answer("status cdaudio current track", "", 1);
    host->Timer1Tick();
    EXPECT_EQ(lastTip(), "");
}

TEST_F(Host, DoorOpenHandsOverToTheWaitAndANewDiscBack) {
    load();
    // Opened so that the poll has a track window to close when it finds the door open.
    host->mnuTrackClick();
    ASSERT_NE(host->skipWindow(), nullptr);
    // Switched on to show below that neither the open door nor the new disc turns it off.
    host->mnuRandomClick();
    w.mci.setMode("open");
    host->Timer1Tick();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(host->skipWindow(), nullptr);  // closed by the poll
    // The two timers take turns: the status poll stops when the disc wait starts, and the reverse
    // happens once a disc is in.
    EXPECT_FALSE(host->timer1().isActive());
    EXPECT_TRUE(host->timer2().isActive());
    EXPECT_EQ(lastTip(), "Plinkwell(Insert CD)");
    const auto& m = host->items();
    for (QAction* a : host->menu()->actions()) {
        if (a->isSeparator())
            continue;
        // Closing the door, About and Close are all that is left while there is no disc.
        const bool on = a == m.closeDoor || a == m.about || a == m.close;
        EXPECT_EQ(a->isEnabled(), on) << a->objectName().toStdString();
    }
    EXPECT_EQ(m.pause->text(), "&Resume");
    EXPECT_TRUE(host->randomPlay());  // the wait leaves random play alone

    // Door still open, then a disc being read: the wait keeps waiting.
    for (const char* mode : {"open", "not ready", "playing", "paused"}) {
        w.mci.setMode(mode);
        w.mci.take();
        host->Timer2Tick();
        // While waiting, a tick asks for the mode and nothing more. Even "playing" and "paused" do
        // not end the wait; "stopped" does.
        EXPECT_EQ(w.mci.take(), Commands{"status cdaudio mode"}) << mode;
        EXPECT_TRUE(host->timer2().isActive());
    }
    // A new disc without a title stops in the drive.
    w.mci.setMode("stopped");
    w.mci.answer("status cdaudio number of tracks", "5");
    w.mci.answer("status cdaudio length", "33:44:55");
    host->Timer2Tick();
    // The disc is measured once the mode is "stopped", track count first and then length.
    EXPECT_EQ(w.mci.take(), (Commands{"status cdaudio mode", "status cdaudio number of tracks",
                                      "status cdaudio length"}));
    EXPECT_EQ(w.ctx.trackCount, "5");
    // "5" followed by 33:44:55 without the colons.
    EXPECT_EQ(w.ctx.discId, "5334455");
    EXPECT_TRUE(host->timer1().isActive());
    EXPECT_FALSE(host->timer2().isActive());
    // No title is stored under the new id, so the index window opens by itself, with one list
    // entry for each of the 5 tracks.
    ASSERT_NE(host->discIndexWindow(), nullptr);
    EXPECT_EQ(host->discIndexWindow()->List1->count(), 5);
    EXPECT_TRUE(host->randomPlay());

    // A known disc comes back: no index window of its own.
    delete host->discIndexWindow();
    // A second round: the open door sends the host back to the wait before the known disc arrives.
    w.mci.setMode("open");
    host->Timer1Tick();
    w.mci.setMode("stopped");
    w.mci.answer("status cdaudio number of tracks", "3");
    w.mci.answer("status cdaudio length", "10:02:04");
    // Stored under the id that 3 tracks and 10:02:04 will give. It must be there before the tick,
    // which looks for it to decide about the index window.
    w.settings.set("3100204", "Title", "Known");
    host->Timer2Tick();
    // The id was 5334455 until now, so this shows that it was worked out anew.
    EXPECT_EQ(w.ctx.discId, "3100204");
    EXPECT_EQ(host->discIndexWindow(), nullptr);
    EXPECT_TRUE(host->timer1().isActive());
}

// Opens every window the host can have, then closes the host. The windows must vanish without
// saving anything, and the sequence must run once.
TEST_F(Host, CloseStopsTheDriveRemovesTheIconAndDiscardsWindows) {
    load();
    w.settings.set("Settings", "Volume", "5000");
    host->mnuVolumeClick();
    host->mnuTrackClick();
    host->mnuIndexClick();
    host->mnuAboutClick();
    host->mnuRandomClick();
    w.mci.take();
    w.events.clear();
    // Read after the windows are open, so that just the saves made by closing would show up.
    const auto saves = w.settings.saves;
    host->mnuCloseClick();
    // The same two commands that a refused creation sends.
    EXPECT_EQ(w.mci.take(), (Commands{"stop cdaudio", "close cdaudio"}));
    auto tray = w.of("tray");
    ASSERT_EQ(tray.size(), 1u);
    EXPECT_EQ(tray[0].rfind("tray\tdelete\t1\t", 0), 0u);
    EXPECT_EQ(w.of("shell"), (std::vector<std::string>{"shell\tunregister\t256"}));
    EXPECT_TRUE(w.shell.procs.empty());
    EXPECT_EQ(ended, 1);
    for (QWidget* gone :
         std::initializer_list<QWidget*>{host->skipWindow(), host->volumeWindow(),
                                         host->discIndexWindow(), host->aboutWindow()}) {
        // Closed windows are hidden at once but still exist until the deferred delete is
        // delivered, so the accessors are not null yet.
        ASSERT_NE(gone, nullptr);
        EXPECT_FALSE(gone->isVisible());
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(host->skipWindow(), nullptr);
    EXPECT_EQ(host->volumeWindow(), nullptr);
    EXPECT_EQ(host->discIndexWindow(), nullptr);
    EXPECT_EQ(host->aboutWindow(), nullptr);
    EXPECT_EQ(w.settings.saves, saves);  // nothing of theirs stored
    EXPECT_FALSE(host->timer1().isActive() || host->timer3().isActive());
    // Clicks after the close do nothing; a second close runs nothing again.
    w.shell.click(514);
    // The host remembers that it is closed: no command goes out again and the end callback is not
    // called a second time.
    host->close();
    EXPECT_TRUE(w.mci.take().empty());
    EXPECT_EQ(ended, 1);
}

}  // namespace
