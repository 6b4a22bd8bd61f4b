// Titles from the internet in the player: the disc's table of contents read
// through the device, the proposals in the disc index (stored titles, then the
// lookup, then CD-Text), typed text kept, the choice among several releases,
// and the Options window's box. The lookup answers from a prepared cache, so
// no server is needed here; the services themselves are tested elsewhere.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <cstdio>
#include <cstdlib>

#include "../Fakes.h"
#include "../TestApp.h"
#include "platform/lookup/Lookup.h"
#include "player/CDIndex.h"
#include "player/OnlineTitles.h"
#include "player/ReleaseChoice.h"
#include "player/frmOptions.h"
#include "player/frmRightClick.h"

namespace {

using platform::lookup::Release;

// The example disc of the MusicBrainz web service's documentation.
const std::vector<int> kStarts{150,    22767,  41887,  58317,  72102,  91375,
                               104652, 115380, 132165, 143932, 159870, 174597};
const int kLeadOut = 267257;

std::string msf(int frames) {
    char b[16];
    std::snprintf(b, sizeof b, "%02d:%02d:%02d", frames / 4500, frames / 75 % 60, frames % 75);
    return b;
}

Release release(const std::string& id, const std::string& album, const std::string& artist,
                const std::string& prefix) {
    Release r;
    r.source = "musicbrainz";
    r.id = id;
    r.album = album;
    r.artist = artist;
    r.year = "1998";
    r.country = "GB";
    r.frontCover = false;
    for (int i = 1; i <= 12; ++i)
        r.tracks.push_back(prefix + " " + std::to_string(i));
    return r;
}

const Release kFirst = release("b38c5c8a-6e25-4c0e-9f0a-3d6ff2e0ba43", "Album", "Band", "Song");
const Release kSecond =
    release("c1d2e3f4-0000-4000-8000-000000000002", "Album (Remaster)", "Band", "Remastered");

class DiscText : public platform::cdtext::DiscTextReader {
  public:
    std::optional<platform::cdtext::DiscText> text;
    std::optional<platform::cdtext::DiscText> read() override { return text; }
};

struct Online : ::testing::Test {
    Online() {
        testApp();
        w.ctx.trackCount = "12";
        w.ctx.discId = "12592112";
        for (size_t i = 0; i < kStarts.size(); ++i)
            w.mci.answer("status cdaudio position track " + std::to_string(i + 1), msf(kStarts[i]));
        w.mci.answer("status cdaudio length", msf(kLeadOut - kStarts.front()));
        w.mci.setMode("st");
        w.ctx.discText = &discText;
        platform::lookup::LookupConfig config;
        // No service to ask: only the cache answers.
        config.musicBrainz = config.gnudb = config.coverArt = QUrl();
        lookup = std::make_unique<platform::lookup::TitleLookup>(
            config, cache, [this](const std::string& n) { notes.push_back(n); });
        online = std::make_unique<player::OnlineTitles>(w.ctx, lookup.get());
        w.ctx.online = online.get();
        host = std::make_unique<player::frmRightClick>(w.ctx);
    }
    ~Online() override {
        host.reset();
        online.reset();
    }
    // The disc's table as the lookup computes it, with releases stored for it.
    void cached(const std::vector<Release>& releases) {
        platform::lookup::Toc toc{1, kStarts, kLeadOut, {}};
        ASSERT_TRUE(cache.store(*platform::lookup::computeDiscIds(toc), releases));
    }
    int positionRequests() {
        int n = 0;
        for (const std::string& c : w.mci.take())
            n += c.rfind("status cdaudio position track", 0) == 0;
        return n;
    }
    static QStringList items(QListWidget* list) {
        QStringList r;
        for (int i = 0; i < list->count(); ++i)
            r << list->item(i)->text();
        return r;
    }
    player::CDIndex* index() { return host->discIndexWindow(); }
    void settle() {
        EXPECT_TRUE(QTest::qWaitFor([this] { return !online->busy(); }, 5000));
        QCoreApplication::processEvents();
    }

    fakes::World w;
    DiscText discText;
    QTemporaryDir dir;
    platform::lookup::LookupCache cache{dir.path().toStdString()};
    std::vector<std::string> notes;
    std::unique_ptr<platform::lookup::TitleLookup> lookup;
    std::unique_ptr<player::OnlineTitles> online;
    std::unique_ptr<player::frmRightClick> host;
};

TEST_F(Online, StoredTitlesThenTheLookupThenTheDiscsOwn) {
    cached({kFirst});
    w.settings.set("12592112", " 2", "Stored Two");
    platform::cdtext::DiscText own;
    own.album = "Disc Album";
    own.tracks = {{1, "Disc One"}, {3, "Disc Three"}};
    discText.text = own;
    host->unnamedDiscFound();
    ASSERT_TRUE(index());
    // Before the answer: what the disc carries.
    EXPECT_EQ(index()->Title->text(), "Disc Album");
    EXPECT_EQ(index()->Text1->text(), "Disc One");
    settle();
    EXPECT_EQ(positionRequests(), 12);  // the table of contents, read once
    EXPECT_EQ(index()->Title->text(), "Album");
    const QStringList list = items(index()->List1);
    EXPECT_EQ(list.mid(0, 3), QStringList({"Song 1", "Stored Two", "Song 3"}));
    EXPECT_EQ(index()->Text1->text(), "Song 1");
    // The tray tip during play follows the same order.
    w.mci.setMode("pl");
    w.mci.answer("status cdaudio current track", "3");
    host->Timer1Tick();
    ASSERT_FALSE(w.of("tray").empty());
    const std::string tip = w.of("tray").back();
    EXPECT_EQ(tip.substr(tip.rfind('\t') + 1), "Song 3");
    w.mci.setMode("st");
    // Saved as proposed, with Enter for every track.
    for (int i = 0; i < 12; ++i)
        QTest::keyClick(index()->Text1, Qt::Key_Return);
    EXPECT_EQ(w.settings.get("12592112", "Title"), "Album");
    EXPECT_EQ(w.settings.get("12592112", " 1"), "Song 1");
    EXPECT_EQ(w.settings.get("12592112", " 2"), "Stored Two");
    EXPECT_EQ(w.settings.get("12592112", " 12"), "Song 12");
    EXPECT_TRUE(notes.empty());
}

TEST_F(Online, SaveAtOnceStoresTheLookedUpTitles) {
    cached({kFirst});
    discText.text = platform::cdtext::DiscText{};
    discText.text->album = "Disc Album";
    host->unnamedDiscFound();
    settle();
    QTest::keyClick(index()->Text1, Qt::Key_Return);  // track 1 entered, the rest not
    QTest::mouseClick(index()->Save, Qt::LeftButton);
    EXPECT_EQ(w.settings.get("12592112", "Title"), "Album");
    EXPECT_EQ(w.settings.get("12592112", " 1"), "Song 1");
    EXPECT_EQ(w.settings.get("12592112", " 7"), "Song 7");
}

// An enhanced CD (a data track after the sound) is looked up by its sound
// session: the release's twelve titles name the sound tracks.
TEST_F(Online, AnEnhancedCdIsFoundByItsSoundTracks) {
    const int dataStart = kLeadOut + 11400;
    w.ctx.trackCount = "13";
    w.mci.answer("status cdaudio position track 13", msf(dataStart));
    w.mci.answer("status cdaudio length", msf(dataStart + 30000 - kStarts.front()));
    w.mci.answer("status cdaudio type track 13", "other");
    platform::lookup::Toc toc{1, kStarts, kLeadOut, {}};
    ASSERT_TRUE(cache.store(*platform::lookup::computeDiscIds(toc), {kFirst}));
    host->unnamedDiscFound();
    settle();
    ASSERT_TRUE(index());
    EXPECT_EQ(index()->Title->text(), "Album");
    const QStringList list = items(index()->List1);
    ASSERT_EQ(list.size(), 13);
    EXPECT_EQ(list[11], "Song 12");
    EXPECT_NE(list[12], "Song 13");
}

TEST_F(Online, AnAnswerAfterTypingKeepsWhatWasTyped) {
    cached({kFirst});
    host->unnamedDiscFound();
    ASSERT_TRUE(index());
    // The user types before the answer is in.
    index()->Title->selectAll();
    QTest::keyClicks(index()->Title, "Typed Title");
    index()->Text1->selectAll();
    QTest::keyClicks(index()->Text1, "Typed One");
    settle();
    EXPECT_EQ(index()->Title->text(), "Typed Title");
    EXPECT_EQ(index()->Text1->text(), "Typed One");
    EXPECT_EQ(items(index()->List1).front(), "Song 1");
    QTest::keyClick(index()->Text1, Qt::Key_Return);
    EXPECT_EQ(index()->Text1->text(), "Song 2");  // the next track has the proposal
}

TEST_F(Online, SeveralReleasesAreOfferedTheFirstPreselected) {
    cached({kFirst, kSecond});
    host->unnamedDiscFound();
    settle();
    player::ReleaseChoice* choice = online->choiceWindow();
    ASSERT_TRUE(choice);
    EXPECT_TRUE(choice->isVisible());
    ASSERT_EQ(choice->List->topLevelItemCount(), 2);
    EXPECT_EQ(choice->List->currentItem(), choice->List->topLevelItem(0));
    const QTreeWidgetItem* second = choice->List->topLevelItem(1);
    EXPECT_EQ(second->text(0), "Album (Remaster)");
    EXPECT_EQ(second->text(1), "Band");
    EXPECT_EQ(second->text(2), "1998");
    EXPECT_EQ(second->text(3), "GB");
    EXPECT_EQ(second->text(4), "12");
    // Nothing is proposed until one is chosen.
    EXPECT_EQ(index()->Title->text(), "CD Title");
    QTest::keyClick(choice->List, Qt::Key_Down);
    QTest::keyClick(choice->List, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_FALSE(online->choiceWindow() && online->choiceWindow()->isVisible());
    EXPECT_EQ(index()->Title->text(), "Album (Remaster)");
    EXPECT_EQ(index()->Text1->text(), "Remastered 1");
}

TEST_F(Online, TheChoiceWaitsForTheDiscIndex) {
    cached({kFirst, kSecond});
    host->unnamedDiscFound();
    index()->cancelClick();  // closed before the answer came
    settle();
    EXPECT_FALSE(online->choiceWindow());  // no list on its own in the user's way
    EXPECT_FALSE(online->proposal());
    host->mnuIndexClick();
    ASSERT_TRUE(online->choiceWindow());
    online->choiceWindow()->useClick();
    ASSERT_TRUE(online->proposal());
    EXPECT_EQ(online->proposal()->album, "Album");
    EXPECT_EQ(index()->Title->text(), "Album");
}

TEST_F(Online, OffByTheOptionsBoxOrWithoutAnUnnamedDisc) {
    cached({kFirst});
    struct FakeHost : player::WindowHost {
        void showSkipWindow() override {}
        void showVolumeWindow() override {}
        bool closeSkipWindow() override { return false; }
        bool closeVolumeWindow() override { return false; }
    } windows;
    auto* options = new player::frmOptions(w.ctx, windows);
    options->load();
    EXPECT_TRUE(options->lookUpTitles()->isChecked());  // on by default
    EXPECT_EQ(options->lookUpTitles()->text(), "Look up titles on the internet");
    // The box's text fits the window.
    EXPECT_LE(options->lookUpTitles()->geometry().right(), options->width());
    EXPECT_GE(options->lookUpTitles()->width(), options->lookUpTitles()->sizeHint().width());
    if (const char* shots = std::getenv("PW_SCREENSHOT_DIR"))
        options->grab().save(QString::fromUtf8(shots) + "/options-lookup.png");
    options->lookUpTitles()->setChecked(false);
    options->save();
    EXPECT_EQ(w.settings.get("Settings", "Lookup"), "False");
    EXPECT_FALSE(online->enabled());
    w.mci.take();
    host->unnamedDiscFound();
    settle();
    EXPECT_EQ(positionRequests(), 0);  // not even the table of contents is read
    EXPECT_EQ(index()->Title->text(), "CD Title");

    // Turned on again; a disc change drops the proposal of the disc before.
    w.settings.set("Settings", "Lookup", "True");
    index()->close();
    host->unnamedDiscFound();
    settle();
    ASSERT_TRUE(online->proposal());
    w.ctx.discId = "9999";
    online->discChanged();
    EXPECT_FALSE(online->proposal());
}

}  // namespace
