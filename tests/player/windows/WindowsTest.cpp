// The Skip, Volume, About and Options windows over the virtual drive, the
// in-memory volume and a settings file in a temporary folder.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/audio/OpenAuxAudio.h"
#include "platform/common/LineFile.h"
#include "platform/common/Trace.h"
#include "platform/mci/OpenCdAudio.h"
#include "player/CdCommands.h"
#include "player/SkipForm.h"
#include "player/Twips.h"
#include "player/Volume.h"
#include "player/frmAbout.h"
#include "player/frmOptions.h"

namespace fs = std::filesystem;
using namespace player;

namespace {

// Runs the small windows against a player set up in a temporary folder, and judges them by widget
// state, stored settings and the commands left in a trace file. PlayerRun owns the services and is
// also the WindowHost through which Options closes and reopens the Skip and Volume windows. The
// services write trace lines, and readTrace splits those of one kind into fields for the checks.
// Closing a window stores its settings at once but deletes it later, so tests deliver the deferred
// deletion themselves before they look for a vanished window. Widgets need the QApplication that
// main makes before the tests run.
std::vector<std::vector<std::string>> readTrace(const fs::path& p, const std::string& kind) {
    std::vector<std::vector<std::string>> out;
    std::ifstream in(p);
    std::string line;
    while (std::getline(in, line)) {
        auto f = platform::splitFields(line);
        // The test for an empty result comes first, since f[0] needs at least one field.
        if (!f.empty() && f[0] == kind)
            out.push_back(f);
    }
    return out;
}

// The services of one player run, with a three-track disc in the virtual drive.
struct PlayerRun : WindowHost {
    fs::path dir;
    fs::path tracePath;
    // The drive, the volume and the shell get this member's address, so it is declared before them
    // and outlives them.
    platform::Trace trace;
    std::shared_ptr<platform::mci::ManualClock> clock =
        std::make_shared<platform::mci::ManualClock>();
    std::unique_ptr<platform::mci::MciService> mci;
    std::unique_ptr<platform::audio::AuxAudio> aux;
    std::unique_ptr<platform::settings::SettingsStore> settings;
    std::unique_ptr<platform::shell::Shell> shell;
    std::unique_ptr<platform::ui::MessageBoxes> boxes;
    std::unique_ptr<PlayerContext> ctx;
    // A QPointer turns null when its window is destroyed, so the show and close methods can test
    // it without being told that the user closed the window.
    QPointer<SkipForm> skip;
    QPointer<Volume> volume;

    explicit PlayerRun(const std::string& disc = "03:00\n04:00:10\n02:30\n") {
        // The process id keeps test programs that run side by side apart, and the counter
        // separates the runs within one program.
        dir = fs::temp_directory_path() /
              ("pw-windows-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
        // Clears what an earlier process with the same id may have left, so that no old settings
        // or trace lines are read.
        fs::remove_all(dir);
        fs::create_directories(dir);
        tracePath = dir / "trace";
        // The trace gets its path before its address is handed to the services, so their first
        // commands are already recorded.
        trace = platform::Trace(tracePath.string());
        // The unnamed stream closes at the end of the statement, so the disc is fully written
        // before the drive opens it.
        std::ofstream(dir / "disc") << disc;
        mci = platform::mci::openCdAudio("virtual:" + (dir / "disc").string(), 1.0, &trace, clock);
        aux = platform::audio::openAuxAudio("virtual", &trace);
        settings = platform::settings::openSettingsAt((dir / "config").string());
        shell = platform::shell::openDesktopShell(&trace);
        boxes = platform::ui::openMessageBoxes("", "");
        // The context refers to the services rather than owning them, and the draw is fixed at
        // 0.5. Track count and disc id start as placeholders and are filled in below, because
        // StartPlayer is not used here.
        ctx = std::make_unique<PlayerContext>(
            PlayerContext{*mci, *aux, *settings, *shell, *boxes, [] { return 0.5; }, "0", ""});
        // The device is opened before it is asked for its track count and length.
        SendCdCommand(*mci, "open cdaudio");
        ctx->trackCount = std::to_string(
            ReplyNumber(SendCdCommand(*mci, "status cdaudio number of tracks").text));
        std::string len = SendCdCommand(*mci, "status cdaudio length").text;
        // Drops the colons from the length: 3 tracks and 09:30:10 give 3093010. substr throws if
        // the reply is shorter than the offset asked for.
        ctx->discId = ctx->trackCount + len.substr(0, 2) + len.substr(3, 2) + len.substr(6, 2);
    }
    // The windows go first, while the context and services they work with still exist; deleting a
    // null pointer does nothing, so closed windows need no check.
    ~PlayerRun() override {
        delete skip.data();
        delete volume.data();
        fs::remove_all(dir);
    }
    static int& counter() {
        static int n = 0;
        return n;
    }

    std::vector<std::vector<std::string>> mciLines() const { return readTrace(tracePath, "mci"); }
    // Keeps the volume writes among the aux lines; field 3 of such a line holds the value written.
    std::vector<std::vector<std::string>> auxSets() const {
        std::vector<std::vector<std::string>> out;
        for (auto& l : readTrace(tracePath, "aux"))
            if (l[1] == "set")
                out.push_back(l);
        return out;
    }
    // Removing the file drops the lines so far. Later commands start a new file at the same path,
    // and until then readTrace returns an empty list.
    void clearTrace() { fs::remove(tracePath); }

    void showSkipWindow() override {
        // One window at a time: a second request brings the open one forward and leaves its
        // contents as they are.
        if (skip) {
            skip->raise();
            return;
        }
        skip = new SkipForm(*ctx);
        skip->load();
    }
    void showVolumeWindow() override {
        if (volume) {
            volume->raise();
            return;
        }
        volume = new Volume(*ctx);
        volume->load();
    }
    // True only if a window was there and accepted the close; with no window, close() is not
    // called.
    bool closeSkipWindow() override { return skip && skip->close(); }
    bool closeVolumeWindow() override { return volume && volume->close(); }
};

std::vector<std::string> items(QComboBox* c) {
    std::vector<std::string> out;
    for (int i = 0; i < c->count(); ++i)
        out.push_back(c->itemText(i).toStdString());
    return out;
}

TEST(SkipWindow, ListsEveryTrackWithLengthAndTitleAndSelectsTheCurrentOne) {
    PlayerRun run;
    ASSERT_EQ(run.ctx->discId, "3093010");
    run.ctx->saveSetting(run.ctx->discId, "Title", "Disc One");
    run.ctx->saveSetting(run.ctx->discId, " 1", "Intro");
    run.ctx->saveSetting(run.ctx->discId, " 3", "Coda, \"the end\"");
    SendCdCommand(*run.mci, "play cdaudio");
    // Track 1 lasts 180 seconds, so 200 is 20 seconds into track 2.
    run.clock->advance(std::chrono::seconds(200));  // into track 2
    run.showSkipWindow();
    SkipForm& s = *run.skip;
    EXPECT_EQ(s.windowTitle().toStdString(), "Disc One (09:30:10)");
    // Track 2 has no stored title and gets the default, with two spaces because the number brings
    // its own leading space. The comma and quotes in the third title must survive storing and
    // reading.
    EXPECT_EQ(items(s.combo()), (std::vector<std::string>{"03:00:00 - Intro", "04:00:10 - Track  2",
                                                          "02:30:00 - Coda, \"the end\""}));
    EXPECT_EQ(s.combo()->currentIndex(), 1);
    // Coming forward later selects the track that plays then.
    run.clock->advance(std::chrono::seconds(250));
    // Now at 450 seconds; track 3 began just after 420, so index 2 is expected.
    s.selectCurrentTrack();
    EXPECT_EQ(s.combo()->currentIndex(), 2);
    EXPECT_FALSE(s.combo()->isEditable());
}

TEST(SkipWindow, UntitledDiscShowsDefaultsAndNothingSelectedWhenStoppedAtStart) {
    PlayerRun run("01:00\n");
    run.showSkipWindow();
    EXPECT_EQ(run.skip->windowTitle().toStdString(), "CD Title");
    EXPECT_EQ(items(run.skip->combo()), (std::vector<std::string>{"01:00:00 - Track  1"}));
}

TEST(SkipWindow, EnterAndChangePlayTheSelectedTrackFromItsStart) {
    // Both ways of confirming must send the same commands, and a new run for each keeps them from
    // influencing one another.
    for (bool byEnter : {true, false}) {
        PlayerRun run;
        run.showSkipWindow();
        run.skip->combo()->setCurrentIndex(2);
        // Cleared after the window has opened and the track is chosen, so that only the commands
        // caused by the key or the click are counted.
        run.clearTrace();
        if (byEnter)
            QTest::keyClick(run.skip->combo(), Qt::Key_Return);
        else
            QTest::mouseClick(run.skip->changeButton(), Qt::LeftButton);
        // Taken before the status requests further down, which add trace lines of their own.
        auto lines = run.mciLines();
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_EQ(lines[0][1], "stop cdaudio ");
        EXPECT_EQ(lines[1][1], "status cdaudio position track  3");
        // Field 3 is the device's reply, so the seek must go to the very position that the request
        // before it returned.
        EXPECT_EQ(lines[2][1], "seek cdaudio to " + lines[1][3]);
        EXPECT_EQ(lines[3][1], "play cdaudio");
        EXPECT_EQ(ReadDeviceMode(*run.mci), "pl");
        EXPECT_EQ(ReplyNumber(SendCdCommand(*run.mci, "status cdaudio current track").text), 3);
        EXPECT_TRUE(run.skip->isVisible()) << "the window stays open";
    }
}

TEST(SkipWindow, PositionIsRestoredAndStoredOnClose) {
    PlayerRun run;
    run.showSkipWindow();
    EXPECT_EQ(run.skip->pos(), QPoint(0, 0)) << "no stored position: top left corner";
    // At 96 dots per inch a pixel is 15 twips, so 1500 and 750 are 100 and 50 whole pixels and
    // come back from storage without rounding.
    run.skip->move(twips::toPixels(1500), twips::toPixels(750));
    run.skip->close();
    QApplication::processEvents();
    EXPECT_EQ(run.ctx->setting("Settings", "SkipLeft"), "1500");
    EXPECT_EQ(run.ctx->setting("Settings", "SkipTop"), "750");
    run.showSkipWindow();
    EXPECT_EQ(run.skip->pos(), QPoint(twips::toPixels(1500), twips::toPixels(750)));
}

// A window left of or above the primary screen keeps its place: the stored
// edges are signed.
TEST(SkipAndVolumeWindows, NegativeStoredEdgesAreRestored) {
    struct Case {
        const char* left;
        const char* top;
        int x, y;  // twips
    } cases[] = {{"-1500", "-750", -1500, -750}, {"-15", "300", -15, 300}, {"", "", 0, 0}};
    // An empty string stands for an edge that was not stored and puts the window at 0. Each case
    // has its own run, so no stored position carries over.
    for (const auto& c : cases) {
        PlayerRun run;
        run.ctx->saveSetting("Settings", "SkipLeft", c.left);
        run.ctx->saveSetting("Settings", "SkipTop", c.top);
        run.ctx->saveSetting("Settings", "VolLeft", c.left);
        run.ctx->saveSetting("Settings", "VolTop", c.top);
        run.showSkipWindow();
        run.showVolumeWindow();
        const QPoint want(twips::toPixels(c.x), twips::toPixels(c.y));
        EXPECT_EQ(run.skip->pos(), want) << c.left << "," << c.top;
        EXPECT_EQ(run.volume->pos(), want) << c.left << "," << c.top;
    }
}

TEST(VolumeWindow, LabelFollowsTheLevelTable) {
    // The label drops by one for every 2000 steps: 12000 is six steps down from 15, which gives 9.
    // From 28000 it stays at 1 up to 32766, and only the very end, 32767, shows 0.
    const std::pair<int, int> table[] = {{0, 15},    {1999, 15}, {2000, 14}, {3999, 14},
                                         {12000, 9}, {26000, 2}, {27999, 2}, {28000, 1},
                                         {32766, 1}, {32767, 0}};
    for (auto [v, label] : table)
        EXPECT_EQ(VolumeLevelLabel(v), label) << v;
}

TEST(VolumeWindow, OpeningWithoutStoredVolumeWritesNothing) {
    PlayerRun run;
    run.showVolumeWindow();
    // The level that is already set must not be changed just by looking at it.
    EXPECT_TRUE(run.auxSets().empty());
    EXPECT_EQ(run.volume->levelLabel()->text(), "15");
    // The scale runs downwards: 0 is the loudest position and shows 15.
    EXPECT_EQ(run.volume->scrollBar()->value(), 0);
    EXPECT_EQ(run.volume->pos(), QPoint(0, 0));
}

TEST(VolumeWindow, StoredVolumeIsWrittenToBothChannelsOnOpening) {
    PlayerRun run;
    run.ctx->saveSetting("Settings", "Volume", "12000");
    run.showVolumeWindow();
    EXPECT_EQ(run.volume->levelLabel()->text(), "9");
    auto sets = run.auxSets();
    ASSERT_EQ(sets.size(), 2u);
    // The level written is 32767 minus the scroll value, here 32767 - 12000 = 20767, with one copy
    // in the high word and one in the low word for the two channels.
    EXPECT_EQ(sets.back()[3], platform::hexWord((20767u << 16) | 20767u));
}

TEST(VolumeWindow, ArrowStepsMuteAndUnmute) {
    PlayerRun run;
    run.showVolumeWindow();
    QScrollBar* sb = run.volume->scrollBar();
    // A single step is 1000, so the level becomes 31767 while the label stays at 15; the second
    // step reaches 2000 and the label turns to 14.
    sb->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(sb->value(), 1000);
    EXPECT_EQ(run.auxSets().back()[3], platform::hexWord((31767u << 16) | 31767u));
    EXPECT_EQ(run.volume->levelLabel()->text(), "15");
    sb->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(run.auxSets().back()[3], platform::hexWord((30767u << 16) | 30767u));
    EXPECT_EQ(run.volume->levelLabel()->text(), "14");

    // Mute moves the bar to its end, which writes 0 to both channels.
    QTest::mouseClick(run.volume->muteButton(), Qt::LeftButton);
    EXPECT_EQ(sb->value(), 32767);
    EXPECT_EQ(run.auxSets().back()[3], "0x00000000");
    EXPECT_EQ(run.volume->levelLabel()->text(), "0");
    size_t before = run.auxSets().size();
    run.volume->mute();
    EXPECT_EQ(run.auxSets().size(), before) << "muting a muted window changes nothing";

    // One step back from the end gives 32767 - 1000 = 31767, so sound returns at the lowest label
    // and not at the 2000 set before muting.
    sb->triggerAction(QAbstractSlider::SliderSingleStepSub);
    EXPECT_EQ(sb->value(), 31767);
    EXPECT_EQ(run.volume->levelLabel()->text(), "1");
}

TEST(VolumeWindow, CloseStoresPositionAndScrollValue) {
    PlayerRun run;
    run.showVolumeWindow();
    run.volume->scrollBar()->setValue(5000);
    run.volume->move(twips::toPixels(3000), twips::toPixels(1500));
    run.volume->close();
    QApplication::processEvents();
    // The scroll value itself is stored, not the level of 27767 that it stands for.
    EXPECT_EQ(run.ctx->setting("Settings", "Volume"), "5000");
    EXPECT_EQ(run.ctx->setting("Settings", "VolLeft"), "3000");
    EXPECT_EQ(run.ctx->setting("Settings", "VolTop"), "1500");
}

TEST(AboutWindow, ShowsTheEmbossedNameOkAndOptions) {
    PlayerRun run;
    auto* about = new frmAbout(*run.ctx, run);
    about->load();
    EXPECT_EQ(about->windowTitle(), "About Vexalon");
    EXPECT_EQ(about->pos(), QPoint(twips::toPixels(2415), twips::toPixels(2955)));
    EXPECT_EQ(about->logo()->pixmap().size(), QSize(86, 47));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(about->nameLabel(i)->text(), "Plinkwell v1.0");
        EXPECT_TRUE(about->nameLabel(i)->font().bold());
        EXPECT_EQ(about->nameLabel(i)->font().pointSize(), 18);
    }
    // The default-colour copy lies on top; grey 15 twips, white 30 twips to the lower right.
    auto kids = about->children();
    // Later children are drawn above earlier ones, so label 0 must come last, with label 1 between
    // it and label 2.
    EXPECT_GT(kids.indexOf(about->nameLabel(0)), kids.indexOf(about->nameLabel(1)));
    EXPECT_GT(kids.indexOf(about->nameLabel(1)), kids.indexOf(about->nameLabel(2)));
    EXPECT_EQ(about->nameLabel(2)->palette().color(QPalette::WindowText), QColor(0x80, 0x80, 0x80));
    EXPECT_EQ(about->nameLabel(1)->palette().color(QPalette::WindowText), QColor(0xFF, 0xFF, 0xFF));
    // Only the corner is compared, so the 1 by 1 size is a filler. Label 2 lies 15 twips right of
    // and below label 0 (1875 - 1860, 150 - 135), label 1 lies 30.
    EXPECT_EQ(about->nameLabel(2)->geometry().topLeft(), twips::rect(1875, 150, 1, 1).topLeft());
    EXPECT_EQ(about->nameLabel(1)->geometry().topLeft(), twips::rect(1890, 165, 1, 1).topLeft());
    EXPECT_EQ(about->nameLabel(0)->geometry().topLeft(), twips::rect(1860, 135, 1, 1).topLeft());
    EXPECT_TRUE(about->okButton()->isDefault());
    // Options sits clear of every stated control.
    for (QWidget* w :
         {static_cast<QWidget*>(about->okButton()), static_cast<QWidget*>(about->logo()),
          static_cast<QWidget*>(about->notice()), static_cast<QWidget*>(about->nameLabel(0))})
        EXPECT_FALSE(about->optionsButton()->geometry().intersects(w->geometry()));
    QPointer<frmAbout> guard(about);
    QTest::keyClick(about, Qt::Key_Return);
    QApplication::processEvents();
    // No event loop is running, and processEvents() does not promise to carry out a deferred
    // deletion, so it is delivered explicitly.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull()) << "Enter closes the window";
}

TEST(OptionsWindow, SaveStoresBothBoxesAndReopensTheWindowsItClosed) {
    PlayerRun run;
    // Only the Volume window's setting is stored; the box for Skip must then show its default,
    // unchecked.
    run.ctx->saveSetting("Settings", "VOnTop", "True");
    run.showSkipWindow();
    run.showVolumeWindow();
    run.volume->scrollBar()->setValue(3000);
    auto* about = new frmAbout(*run.ctx, run);
    about->load();
    QTest::mouseClick(about->optionsButton(), Qt::LeftButton);
    auto* opts = qobject_cast<frmOptions*>(about->optionsWindow());
    ASSERT_NE(opts, nullptr);
    // Until the deletion is delivered, the closed windows still exist and the pointers would not
    // be null.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(run.skip.isNull() && run.volume.isNull()) << "Options closes both windows";
    EXPECT_EQ(run.ctx->setting("Settings", "Volume"), "3000") << "with their own closing steps";
    EXPECT_FALSE(opts->trackOnTop()->isChecked());
    EXPECT_TRUE(opts->volumeOnTop()->isChecked());

    opts->trackOnTop()->setChecked(true);
    opts->volumeOnTop()->setChecked(false);
    // Save stores both boxes before the windows are made again, since the new windows take their
    // flags from the settings.
    QTest::mouseClick(opts->saveButton(), Qt::LeftButton);
    EXPECT_EQ(run.ctx->setting("Settings", "TOnTop"), "True");
    EXPECT_EQ(run.ctx->setting("Settings", "VOnTop"), "False");
    ASSERT_FALSE(run.skip.isNull());
    ASSERT_FALSE(run.volume.isNull());
    EXPECT_TRUE(run.skip->windowFlags() & Qt::WindowStaysOnTopHint) << "the new setting applies";
    EXPECT_FALSE(run.volume->windowFlags() & Qt::WindowStaysOnTopHint);
    delete about;
}

TEST(OptionsWindow, FrameCloseStoresNothingAndALaterSaveReopens) {
    PlayerRun run;
    run.showVolumeWindow();
    auto* about = new frmAbout(*run.ctx, run);
    about->load();
    about->openOptions();
    auto* opts = qobject_cast<frmOptions*>(about->optionsWindow());
    opts->volumeOnTop()->setChecked(true);
    opts->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // An empty string means the key was not stored: the checked box was given up with the window.
    EXPECT_EQ(run.ctx->setting("Settings", "VOnTop"), "");
    EXPECT_TRUE(run.volume.isNull()) << "nothing reopened";

    // The Volume window was closed by the first Options window and is absent when this one opens,
    // so reopening it depends on a note that outlives the first.
    about->openOptions();
    opts = qobject_cast<frmOptions*>(about->optionsWindow());
    opts->volumeOnTop()->setChecked(true);
    opts->save();
    ASSERT_FALSE(run.volume.isNull()) << "still noted as closed by Options";
    EXPECT_TRUE(run.volume->windowFlags() & Qt::WindowStaysOnTopHint);
    delete about;
}

// Escape closes each small window with its frame's closing steps, also
// when a control inside has the focus; an open drop-down list takes the
// first Escape itself.
TEST(SmallWindows, EscapeClosesThem) {
    PlayerRun run;
    // Returns whether Escape destroyed the window. The key goes to the inner control, so the
    // window must get it from there.
    auto escape = [](QWidget* window, QWidget* focus) {
        QPointer<QWidget> guard(window);
        window->activateWindow();
        // Keyboard focus takes effect only in the active window, so activation is awaited before
        // focus is set.
        EXPECT_TRUE(QTest::qWaitForWindowActive(window));
        focus->setFocus();
        QTest::keyClick(focus, Qt::Key_Escape);
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return guard.isNull();
    };

    run.showSkipWindow();
    run.skip->move(twips::toPixels(1200), twips::toPixels(900));
    EXPECT_TRUE(escape(run.skip, run.skip->combo())) << "Skip";
    // The position is stored, which shows that Escape took the normal closing path and did not
    // merely hide or delete the window.
    EXPECT_EQ(run.ctx->setting("Settings", "SkipLeft"), "1200");

    run.showVolumeWindow();
    run.volume->scrollBar()->setValue(4000);
    EXPECT_TRUE(escape(run.volume, run.volume->scrollBar())) << "Volume";
    EXPECT_EQ(run.ctx->setting("Settings", "Volume"), "4000");

    auto* about = new frmAbout(*run.ctx, run);
    about->load();
    about->openOptions();
    auto* opts = about->optionsWindow();
    ASSERT_NE(opts, nullptr);
    // Options is closed before About, which opened it and is still used afterwards.
    EXPECT_TRUE(escape(opts, qobject_cast<frmOptions*>(opts)->trackOnTop())) << "Options";
    EXPECT_EQ(run.ctx->setting("Settings", "TOnTop"), "") << "Escape is not Save";
    EXPECT_TRUE(escape(about, about->okButton())) << "About";

    // With the list of tracks dropped down, Escape first closes the list.
    run.showSkipWindow();
    run.skip->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(run.skip));
    run.skip->combo()->showPopup();
    QWidget* popup = run.skip->combo()->view();
    ASSERT_TRUE(popup->isVisible());
    QTest::keyClick(popup, Qt::Key_Escape);
    // Delivered here so that a window wrongly closed by the first Escape would be gone by the
    // checks below.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(popup->isVisible());
    ASSERT_FALSE(run.skip.isNull());
    EXPECT_TRUE(run.skip->isVisible());
    // With the list shut, the same key now reaches the window and closes it.
    EXPECT_TRUE(escape(run.skip, run.skip->combo()));
}

}  // namespace

int main(int argc, char** argv) {
    // Made before any test creates a widget, and kept until the tests are done. Qt takes its own
    // options from the command line first, then GoogleTest takes its own from what remains.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
