// The title of the track that plays, the disc's title and its artist, as the
// tray tip and the media controls show them: stored, else proposed (a lookup
// before the disc's own text), else "Track n".
#include <gtest/gtest.h>

#include "Fakes.h"
#include "TestApp.h"
#include "player/MediaControls.h"
#include "player/Titles.h"
#include "player/frmRightClick.h"

namespace {

struct Case {
    const char* name;
    std::map<std::string, std::string> stored;  // keys of the disc's section
    bool discText;                              // the disc carries CD-Text
    bool lookup;                                // a lookup proposed titles
    const char* tip;                            // and xesam:title, for track 2
    const char* album;
    const char* artist;
};

TEST(Titles, TheTipAndTheMediaControlsShowTheBestTitle) {
    testApp();
    const Case cases[] = {
        {"unnamed disc", {}, false, false, "Track 2", "", ""},
        {"CD-Text", {}, true, false, "Zwei", "Road Songs", "The Band"},
        {"named disc",
         {{"Title", "Mine"}, {" 2", "My Two"}},
         true,
         false,
         "My Two",
         "Mine",
         "The Band"},
        {"named disc, this track not",
         {{"Title", "Mine"}, {" 1", "My One"}},
         true,
         false,
         "Zwei",
         "Mine",
         "The Band"},
        {"named, no CD-Text", {{"Title", "Mine"}}, false, false, "Track 2", "Mine", ""},
        {"lookup before CD-Text", {}, true, true, "Found Two", "Found Songs", "Found Band"},
        {"stored before lookup",
         {{" 2", "My Two"}},
         true,
         true,
         "My Two",
         "Found Songs",
         "Found Band"},
    };
    for (const Case& c : cases) {
        fakes::World w;
        fakes::DiscTextReader disc;
        if (c.discText)
            disc.text = platform::cdtext::DiscText{"Road Songs", {{2, "Zwei"}}, "The Band"};
        w.ctx.discText = &disc;
        w.ctx.discId = "3013000";
        for (const auto& [k, v] : c.stored)
            w.settings.set("3013000", k, v);
        if (c.lookup) {
            player::TitleProposal found;
            found.disc = "Found Songs";
            found.artist = "Found Band";
            found.tracks = {{2, "Found Two"}};
            w.ctx.titles.propose("3013000", player::TitleSource::Lookup, found);
        }
        player::frmRightClick host(w.ctx);
        host.setEndProgram([] {});
        ASSERT_TRUE(host.load("3"));
        player::MediaControls controls(w.ctx, host);
        w.mci.setMode("playing");
        w.mci.answer("status cdaudio current track", "2");
        host.Timer1Tick();
        controls.update();
        EXPECT_EQ(std::string(w.shell.notifies.back().data.szTip), c.tip) << c.name;
        const auto s = controls.state();
        EXPECT_EQ(s.title, c.tip) << c.name;
        EXPECT_EQ(s.album, c.album) << c.name;
        EXPECT_EQ(s.artist, c.artist) << c.name;
        // The disc's text is read at most once for the disc, and nothing is stored.
        host.Timer1Tick();
        controls.update();
        EXPECT_LE(disc.reads, 1) << c.name;
        EXPECT_EQ(w.settings.saves, 0) << c.name;
        EXPECT_EQ(w.settings.values.size(), c.stored.size()) << c.name;
        // A lookup's answer reaches the media controls at once, below what is stored.
        player::TitleProposal late;
        late.tracks = {{2, "Late Two"}};
        w.ctx.titles.propose("3013000", player::TitleSource::Lookup, late);
        EXPECT_EQ(controls.state().title, c.stored.count(" 2") ? c.stored.at(" 2") : "Late Two")
            << c.name;
        host.close();
    }
}

// Proposals belong to one disc: another disc's are never shown, and a new
// disc's text is read afresh.
TEST(Titles, ProposalsFollowTheDisc) {
    fakes::World w;
    fakes::DiscTextReader disc;
    disc.text = platform::cdtext::DiscText{"First", {{1, "One"}}, ""};
    w.ctx.discText = &disc;
    w.ctx.discId = "A";
    EXPECT_EQ(player::TrackTitle(w.ctx, 1), "One");
    player::TitleProposal late;
    late.tracks = {{1, "Late"}};
    w.ctx.titles.propose("B", player::TitleSource::Lookup, late);
    EXPECT_EQ(player::TrackTitle(w.ctx, 1), "One") << "B's proposal is not A's";
    EXPECT_EQ(disc.reads, 2) << "A's text, forgotten for B's, is read again";
    w.ctx.discId = "B";
    disc.text.reset();
    EXPECT_EQ(player::TrackTitle(w.ctx, 1), "Track 1") << "B's lookup went with A's read";
    EXPECT_EQ(disc.reads, 3);
    EXPECT_EQ(player::TrackTitle(w.ctx, 0), "") << "no current track";
}

}  // namespace
