// The disc index window: its layout, the Entering and Done states, Enter,
// Save, Cancel and the focus selection.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "Fakes.h"
#include "TestApp.h"
#include "player/CDIndex.h"
#include "player/Twips.h"

namespace {

// Drives a real player::CDIndex window over the fakes in fakes::World and checks what it shows and
// what reaches the settings map. A test sets up the disc, stored titles and disc text first,
// because open() builds the window from the context and calls load(); it then types, clicks or
// sends Return and reads w.settings back. The disc id is the settings section, and a track's key
// is its number with a leading blank, as " 2". A closed window can be deleted behind the test's
// back, so win is a QPointer that turns null then.
struct Index : ::testing::Test {
    Index() {
        testApp();
        w.ctx.discId = "3100204";
        w.ctx.trackCount = "3";
    }
    // Overwrites win without deleting what it held, so an earlier window must already be closed or
    // deleted. The returned raw pointer is good only while win is not null.
    player::CDIndex* open() {
        win = new player::CDIndex(w.ctx);
        win->load();
        return win.data();
    }
    // The body runs before the members are destroyed, so the window goes while the context it was
    // built on still exists. If the window is already gone, win is null and the delete does
    // nothing.
    ~Index() override { delete win.data(); }
    // The key goes straight to the given widget, so these tests need neither an active window nor
    // focus.
    void enter(QWidget* target) { QTest::keyClick(target, Qt::Key_Return); }
    static QStringList items(QListWidget* list) {
        QStringList r;
        for (int i = 0; i < list->count(); ++i)
            r << list->item(i)->text();
        return r;
    }
    fakes::World w;
    QPointer<player::CDIndex> win;
};

TEST_F(Index, LoadShowsStoredOrDefaultTitlesInTheirPlaces) {
    w.settings.set("3100204", " 2", "Stored Two");
    auto* x = open();
    EXPECT_EQ(x->windowTitle(), "CD Index");
    EXPECT_TRUE(x->isVisible());
    EXPECT_EQ(x->Title->text(), "CD Title");
    // The default text in the list has two blanks before the number, while the one proposed in
    // Text1 below has a single blank.
    EXPECT_EQ(items(x->List1), QStringList({"Track  1", "Stored Two", "Track  3"}));
    EXPECT_EQ(x->List2->count(), 0);
    EXPECT_EQ(x->Text1->text(), "Track 1");
    EXPECT_EQ(x->Add->text(), "&Add");
    EXPECT_EQ(x->Save->text(), "&Save");
    EXPECT_EQ(x->Cancel->text(), "&Cancel");
    // Sizes and positions are written in twips and go through the player's own conversion, so no
    // pixel value is fixed here.
    EXPECT_EQ(x->size(), QSize(player::twips::toPixels(6690), player::twips::toPixels(4455)));
    EXPECT_EQ(x->pos(), QPoint(player::twips::toPixels(1410), player::twips::toPixels(1380)));
    EXPECT_EQ(x->Title->geometry(), player::twips::rect(225, 435, 6225, 375));
    EXPECT_EQ(x->Text1->geometry(), player::twips::rect(3450, 915, 3000, 375));
    EXPECT_EQ(x->List2->geometry(), player::twips::rect(3450, 1380, 3000, 2400));
    EXPECT_EQ(x->Cancel->geometry(), player::twips::rect(3450, 3855, 3000, 375));
    const auto flags = x->windowFlags();
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(x->windowType(), Qt::Window);  // shown in the taskbar
}

TEST_F(Index, ThreeEntersNameTheDiscAndSave) {
    // An old title for track 3 lets the test tell an entry stored as empty from one that was
    // skipped: if skipped, "Old Three" would remain.
    w.settings.set("3100204", " 3", "Old Three");
    auto* x = open();
    x->Title->setText("My Disc");
    enter(x->Title);  // Enter in Title appends Text1 too: "Track 1"
    EXPECT_EQ(items(x->List2), QStringList({"Track 1"}));
    EXPECT_EQ(x->Text1->text(), "Track 2");
    EXPECT_FALSE(x->done());
    x->Text1->setText("Second");
    enter(x->Text1);
    EXPECT_EQ(x->Text1->text(), "Track 3");
    x->Text1->setText("");
    enter(x->Text1);  // an empty entry is kept as typed, and saves at once
    // After the save the window may be deleted already or only hidden, and both count as closed.
    // From here on x must not be used.
    EXPECT_TRUE(win.isNull() || !win->isVisible());
    EXPECT_EQ(w.settings.get("3100204", "Title"), "My Disc");
    EXPECT_EQ(w.settings.get("3100204", " 1"), "Track 1");
    EXPECT_EQ(w.settings.get("3100204", " 2"), "Second");
    // get() returns an empty string for a missing key too, so has() is what proves that the empty
    // title was written.
    EXPECT_TRUE(w.settings.has("3100204", " 3"));
    EXPECT_EQ(w.settings.get("3100204", " 3"), "");
}

TEST_F(Index, DoneStateAndEnterThere) {
    w.ctx.trackCount = "2";
    auto* x = open();
    x->addClick();
    EXPECT_TRUE(x->Add->isEnabled());
    // With two tracks the first Add leaves one entry made and track 2 next; the second Add has no
    // further track to propose and leads to Done.
    EXPECT_EQ(x->entriesMade(), 1);
    EXPECT_EQ(x->nextTrack(), 2);
    x->addClick();  // the button itself does not save
    EXPECT_TRUE(x->done());
    EXPECT_EQ(x->Text1->text(), "Done");
    EXPECT_FALSE(x->Text1->isEnabled());
    EXPECT_FALSE(x->Add->isEnabled());
    EXPECT_TRUE(x->isVisible());
    EXPECT_EQ(w.settings.saves, 0);
    // Title receives the key because Text1 is disabled in this state.
    enter(x->Title);  // Done: Enter saves
    EXPECT_TRUE(win.isNull() || !win->isVisible());
    EXPECT_EQ(w.settings.get("3100204", "Title"), "CD Title");
    EXPECT_EQ(w.settings.get("3100204", " 2"), "Track 2");
}

TEST_F(Index, SaveBeforeEveryTrackKeepsTheOthersUntouched) {
    w.settings.set("3100204", " 2", "Old Two");
    auto* x = open();
    x->Text1->setText("New One");
    x->addClick();
    x->saveClick();
    EXPECT_EQ(w.settings.get("3100204", "Title"), "CD Title");
    EXPECT_EQ(w.settings.get("3100204", " 1"), "New One");
    // Track 2 was never added, so Text1's proposal for it must not replace the stored title.
    EXPECT_EQ(w.settings.get("3100204", " 2"), "Old Two");
    EXPECT_FALSE(w.settings.has("3100204", " 3"));
    // One write for the title and one for track 1, the single track added. Tracks 2 and 3 cause no
    // write.
    EXPECT_EQ(w.settings.saves, 2);
    EXPECT_EQ(w.settings.batches, 1);  // the whole window in one rewrite
}

// The window names the disc it opened for: a disc put in meanwhile keeps its
// own titles, and the names typed go to the disc they were typed for.
TEST_F(Index, SaveAfterADiscChangeKeepsTheOtherDiscsTitles) {
    w.settings.set("3999999", "Title", "Disc B");
    w.settings.set("3999999", " 1", "B One");
    auto* x = open();
    x->Title->setText("Disc A");
    x->Text1->setText("A One");
    x->addClick();
    // Both the id and the track count change after one entry was made, so a Save that read the
    // context again would write "Disc A" and "A One" into the section 3999999.
    w.ctx.discId = "3999999";
    w.ctx.trackCount = "12";
    x->saveClick();
    EXPECT_EQ(w.settings.get("3999999", "Title"), "Disc B");
    EXPECT_EQ(w.settings.get("3999999", " 1"), "B One");
    EXPECT_EQ(w.settings.get("3100204", "Title"), "Disc A");
    EXPECT_EQ(w.settings.get("3100204", " 1"), "A One");
}

TEST_F(Index, NoDiscStoresTheTitleOnly) {
    // With no tracks there is no last one to reach: three Enters fill List2 with three entries and
    // Text1 goes on to "Track 4".
    w.ctx.trackCount = "0";
    auto* x = open();
    EXPECT_EQ(x->List1->count(), 0);
    for (int i = 0; i < 3; ++i)
        enter(x->Text1);  // never reaches Done
    EXPECT_FALSE(x->done());
    EXPECT_EQ(x->List2->count(), 3);
    EXPECT_EQ(x->Text1->text(), "Track 4");
    x->saveClick();
    // The single write is the title; the three entries in List2 are not stored.
    EXPECT_EQ(w.settings.saves, 1);
    EXPECT_EQ(w.settings.get("3100204", "Title"), "CD Title");
}

TEST_F(Index, CancelAndFrameCloseStoreNothing) {
    auto* x = open();
    x->addClick();
    x->Title->setText("Not kept");
    x->cancelClick();
    EXPECT_FALSE(win && win->isVisible());
    // open() would drop the pointer to the first window, so it is deleted here. If it is already
    // gone, this does nothing.
    delete win.data();
    auto* y = open();
    y->addClick();
    // Closes the window without going through the Cancel button.
    y->close();
    EXPECT_EQ(w.settings.saves, 0);
    EXPECT_TRUE(w.settings.values.empty());
}

TEST_F(Index, EscapeFromAnyControlIsCancel) {
    using Control = QWidget* (*)(player::CDIndex*);
    // Each round needs its own window, so the list holds functions that pick a control from a
    // window yet to be opened, not the widgets themselves.
    for (Control control :
         std::initializer_list<Control>{[](player::CDIndex* i) -> QWidget* { return i->Title; },
                                        [](player::CDIndex* i) -> QWidget* { return i->Text1; },
                                        [](player::CDIndex* i) -> QWidget* { return i->List1; },
                                        [](player::CDIndex* i) -> QWidget* { return i->Save; }}) {
        auto* x = open();
        QWidget* focus = control(x);
        x->addClick();
        x->Title->setText("Not kept");
        x->activateWindow();
        // A widget gets keyboard focus only in an active window, so the test stops here if
        // activation fails instead of checking Escape without focus.
        ASSERT_TRUE(QTest::qWaitForWindowActive(x));
        focus->setFocus();
        QTest::keyClick(focus, Qt::Key_Escape);
        EXPECT_FALSE(win && win->isVisible()) << focus->objectName().toStdString();
        // No event loop runs in the test body, so a deletion put off with deleteLater() has to be
        // carried out by hand before win can turn null.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(win.isNull()) << "discarded as after Cancel";
    }
    EXPECT_EQ(w.settings.saves, 0);
    EXPECT_TRUE(w.settings.values.empty());
}

using FakeDiscText = fakes::DiscTextReader;

TEST_F(Index, TheDiscsOwnTitlesStandInForTheDefaults) {
    FakeDiscText disc;
    // The disc names tracks 1 and 3 but not 2, so track 2 shows the default between two titles of
    // the disc.
    disc.text = platform::cdtext::DiscText{"Road Songs", {{1, "Song One"}, {3, "Song Three"}}, ""};
    // Must be set before open(), which is when the window reads the disc.
    w.ctx.discText = &disc;
    auto* x = open();
    EXPECT_EQ(x->Title->text(), "Road Songs");
    EXPECT_EQ(items(x->List1), QStringList({"Song One", "Track  2", "Song Three"}));
    EXPECT_EQ(x->Text1->text(), "Song One");
    x->addClick();
    EXPECT_EQ(x->Text1->text(), "Track 2");
    x->addClick();
    EXPECT_EQ(x->Text1->text(), "Song Three");
    // Three Enters keep the proposals.
    x->addClick();
    x->saveClick();
    EXPECT_EQ(w.settings.get("3100204", "Title"), "Road Songs");
    EXPECT_EQ(w.settings.get("3100204", " 1"), "Song One");
    EXPECT_EQ(w.settings.get("3100204", " 3"), "Song Three");
}

TEST_F(Index, StoredTitlesWinOverTheDiscsOwn) {
    FakeDiscText disc;
    disc.text = platform::cdtext::DiscText{"Road Songs", {{1, "Song One"}, {2, "Song Two"}}, ""};
    w.ctx.discText = &disc;
    // A track named by the user keeps its name in both places.
    w.settings.set("3100204", " 2", "My Two");
    auto* x = open();
    EXPECT_EQ(x->Title->text(), "Road Songs");
    EXPECT_EQ(items(x->List1), QStringList({"Song One", "My Two", "Track  3"}));
    x->addClick();
    EXPECT_EQ(x->Text1->text(), "My Two");
    delete win.data();

    // A disc with a stored title is not read at all.
    w.settings.set("3100204", "Title", "Mine");
    // The first window has read the disc, so the count starts again at 0 to show that the second
    // one does not.
    disc.reads = 0;
    x = open();
    EXPECT_EQ(disc.reads, 0);
    EXPECT_EQ(x->Title->text(), "Mine");
    // With the disc unread, track 1 falls back to its default although the disc carries "Song
    // One".
    EXPECT_EQ(items(x->List1), QStringList({"Track  1", "My Two", "Track  3"}));
    EXPECT_EQ(x->Text1->text(), "Track 1");
    delete win.data();

    // A disc without text keeps the defaults.
    w.settings.values.clear();
    disc.text.reset();
    x = open();
    EXPECT_EQ(disc.reads, 1);
    EXPECT_EQ(x->Title->text(), "CD Title");
    EXPECT_EQ(x->Text1->text(), "Track 1");
}

// Save right after naming the disc keeps the titles proposed for the tracks
// not entered yet; a stored title stays, and a track with nothing proposed
// gets nothing.
TEST_F(Index, SaveKeepsTheProposedTitlesOfTracksNotEntered) {
    FakeDiscText disc;
    disc.text = platform::cdtext::DiscText{"Road Songs", {{1, "Song One"}, {3, "Song Three"}}, ""};
    w.ctx.discText = &disc;
    w.ctx.trackCount = "4";
    // Four tracks cover the cases: 1 is added, 2 and 4 have no proposal, and 3 has both a proposal
    // and a stored title, which must survive.
    w.settings.set("3100204", " 3", "My Three");
    auto* x = open();
    x->Title->setText("Typed Title");
    x->addClick();  // track 1 as proposed
    x->saveClick();
    EXPECT_EQ(w.settings.get("3100204", "Title"), "Typed Title");
    EXPECT_EQ(w.settings.get("3100204", " 1"), "Song One");
    EXPECT_EQ(w.settings.get("3100204", " 3"), "My Three");
    EXPECT_FALSE(w.settings.has("3100204", " 2"));
    EXPECT_FALSE(w.settings.has("3100204", " 4"));

    // Proposals of a source ranked above the disc's own text that arrive while
    // the window is open replace what the user has not touched.
    w.settings.values.clear();
    x = open();
    x->Title->setText("Mine");
    // QLineEdit::setText() clears the modified flag, so it is set afterwards to make the text
    // count as typed by the user. Without it the title would look untouched and could be replaced.
    x->Title->setModified(true);
    player::TitleProposal found;
    found.disc = "Found Title";
    found.tracks = {{1, "Found One"}, {2, "Found Two"}};
    // The checks follow with no event processing between, so the open window must take the
    // proposal over within this call.
    w.ctx.titles.propose("3100204", player::TitleSource::Lookup, found);
    EXPECT_EQ(x->Title->text(), "Mine");
    // The sources combine track by track: the lookup gives 1 and 2, the disc still supplies 3, and
    // 4 stays at its default.
    EXPECT_EQ(items(x->List1), QStringList({"Found One", "Found Two", "Song Three", "Track  4"}));
    EXPECT_EQ(x->Text1->text(), "Found One");
    x->saveClick();
    EXPECT_EQ(w.settings.get("3100204", "Title"), "Mine");
    EXPECT_EQ(w.settings.get("3100204", " 2"), "Found Two");
    EXPECT_EQ(w.settings.get("3100204", " 3"), "Song Three");
}

TEST_F(Index, RefusedStoreSaysSoAndKeepsTheWindow) {
    auto* x = open();
    x->Title->setText("Typed Title");
    x->addClick();
    // Set after the window is open, so that only the Save meets the refusal.
    w.settings.refuse = true;
    x->saveClick();
    // The fake counts an attempt before refusing it, so 2 means the title and track 1 were both
    // tried, yet a single box reports the failure.
    EXPECT_EQ(w.settings.saves, 2);  // every step was tried
    ASSERT_EQ(w.boxes.shown.size(), 1u);
    EXPECT_EQ(w.boxes.shown[0].title, "Plinkwell");
    EXPECT_EQ(w.boxes.shown[0].flags, 0u);
    ASSERT_FALSE(win.isNull());
    EXPECT_TRUE(x->isVisible());
    EXPECT_EQ(x->Title->text(), "Typed Title");
    w.settings.refuse = false;
    // The same window can save again once the store accepts, with the typed title intact.
    x->saveClick();
    EXPECT_EQ(w.settings.get("3100204", "Title"), "Typed Title");
}

TEST_F(Index, FocusSelectsTheProposedText) {
    auto* x = open();
    x->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(x));
    x->Title->setText(QString(300, 'x'));
    // Puts the cursor inside the text with nothing selected, so that the selection found below
    // must come from the focus change.
    x->Title->setCursorPosition(5);
    x->Title->setFocus(Qt::MouseFocusReason);
    // Runs the event loop briefly, so that work queued by the focus change is finished before the
    // selection is read.
    QTest::qWait(20);
    EXPECT_EQ(x->Title->selectionStart(), 0);
    EXPECT_EQ(x->Title->selectedText().size(), 300);
    x->Text1->setText(QString(150, 'y'));
    x->Text1->setFocus(Qt::MouseFocusReason);
    QTest::qWait(20);
    // Of the 150 characters set, 100 are selected, unlike Title, where all 300 are.
    EXPECT_EQ(x->Text1->selectedText().size(), 100);
    // Typing replaces the proposal after an Add.
    x->Text1->setText("Track 1");
    enter(x->Text1);
    QTest::qWait(20);
    ASSERT_TRUE(x->Text1->hasFocus());
    // Enter has put "Track 2" in Text1. The keys replace it only because it is selected; otherwise
    // the text would still contain the proposal.
    QTest::keyClicks(x->Text1, "Song");
    EXPECT_EQ(x->Text1->text(), "Song");
}

}  // namespace
