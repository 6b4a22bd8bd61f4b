// The start procedure: the order of its calls across the services, the
// failed device open, the volume restore and the first disc index.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>

#include "Fakes.h"
#include "TestApp.h"
#include "player/CDIndex.h"
#include "player/DiscIdentity.h"
#include "player/Startup.h"

namespace {

using player::StartResult;

// Runs the start procedure against scripted services and checks what it sends, in which order, and
// what it leaves in the context. The constructor scripts a drive with three tracks whose close
// command fails, so a normal start has to get past that failure. The services log into one shared
// event list, and trace() reduces it to the device, tray and volume calls so that their relative
// order can be compared. On success the start procedure fills host with the window; the ended
// counter shows whether the end-program callback ran.
struct Start : ::testing::Test {
    Start() {
        testApp();
        w.mci.answer("close cdaudio", "", 263);
        w.mci.answer("status cdaudio number of tracks", "3");
        w.mci.answer("status cdaudio length", "10:02:04");
    }
    StartResult start() {
        return player::StartPlayer(w.ctx, host, [this] { ++ended; });
    }
    std::vector<std::string> trace() const {
        std::vector<std::string> r;
        for (const auto& e : w.events) {
            if (e.rfind("mci\t", 0) == 0 || e.rfind("tray\t", 0) == 0 || e.rfind("aux\t", 0) == 0)
                r.push_back(e);
        }
        return r;
    }
    fakes::World w;
    // Declared after w, so the window goes before the services it uses.
    std::unique_ptr<player::frmRightClick> host;
    int ended = 0;
};

TEST_F(Start, CallsComeInTheirOrder) {
    w.settings.set("Settings", "Volume", "12000");
    // Two different halves make it visible which channel a write changes. The first write replaces
    // the low half and keeps 0x1111, the second replaces the high half. The level is 32767 - 12000
    // = 20767, or 0x511f.
    w.aux.word = 0x11112222;
    ASSERT_EQ(start(), StartResult::Running);
    const std::vector<std::string> expected = {
        "mci\tclose cdaudio\t263",
        "mci\topen cdaudio\t0",
        "mci\tstatus cdaudio number of tracks\t0",
        "tray\tadd\t1\t7\t",
        "tray\tmodify\t1\t4\tPlinkwell",
        "mci\tstatus cdaudio length\t0",
        "aux\tget\t0",
        "aux\tset\t0\t0x1111511f",
        "aux\tget\t0",
        "aux\tset\t0\t0x511f511f",
    };
    EXPECT_EQ(trace(), expected);
    EXPECT_EQ(w.ctx.trackCount, "3");
    // The track count 3 followed by the digits of 10:02:04.
    EXPECT_EQ(w.ctx.discId, "3100204");
    // The host window's checks come before the icon.
    const auto shellCalls = w.of("shell");
    // Stops the test before the indexing below could run past the end.
    ASSERT_GE(shellCalls.size(), 3u);
    EXPECT_EQ(shellCalls[0], "shell\tversion\t148");
    EXPECT_EQ(shellCalls[1], "shell\tappbar\t5\t36");
    EXPECT_EQ(shellCalls[2], "shell\tregister");
    EXPECT_TRUE(host->timer1().isActive());
    EXPECT_FALSE(host->timer2().isActive());
    EXPECT_FALSE(host->timer3().isActive());
    EXPECT_EQ(ended, 0);
}

TEST_F(Start, FailedOpenShowsTheDevicesTextAndStopsThere) {
    // Replaces the default reply with a failure code whose text the device supplies, so the
    // message box must show that text and not one of the player's own.
    w.mci.answer("open cdaudio", "", 275);
    w.mci.errorTexts[275] = "Cannot find the specified file.";
    EXPECT_EQ(start(), StartResult::DeviceRefused);
    ASSERT_EQ(w.boxes.shown.size(), 1u);
    EXPECT_EQ(w.boxes.shown[0].title, "Plinkwell");
    EXPECT_EQ(w.boxes.shown[0].flags, 0u);
    EXPECT_EQ(w.boxes.shown[0].text, "Cannot find the specified file.");
    // The sequence ends at the refused open: no track query, no tray icon, no volume change and no
    // window.
    EXPECT_EQ(w.mci.commands, (std::vector<std::string>{"close cdaudio", "open cdaudio"}));
    EXPECT_TRUE(w.of("tray").empty());
    EXPECT_TRUE(w.of("aux").empty());
    EXPECT_EQ(host, nullptr);
}

TEST_F(Start, VolumeRestoreWritesTheStoredLevelOnBothChannels) {
    struct Case {
        const char* stored;
        uint32_t word;
    } cases[] = {
        {nullptr, 0x7fff7fff},   // no key: level 32767
        {"", 0x7fff7fff},        // empty counts as 0
        {"12000", 0x511f511f},   // 20767
        {"32767", 0x00000000},   // silent
        {"-40000", 0xffffffff},  // level 72767, written as 65535
        {"40000", 0x00000000},   // level -7233, written as 0
        {"loud", 0x7fff7fff},    // not a number: 0
    };
    for (const auto& c : cases) {
        // A fresh world for each case, so neither a stored volume nor a logged call carries over.
        fakes::World world;
        world.mci.answer("status cdaudio number of tracks", "1");
        if (c.stored)
            world.settings.set("Settings", "Volume", c.stored);
        world.aux.word = 0x12345678;
        std::unique_ptr<player::frmRightClick> h;
        ASSERT_EQ(player::StartPlayer(world.ctx, h, [] {}), StartResult::Running);
        EXPECT_EQ(world.aux.word, c.word) << (c.stored ? c.stored : "(absent)");
        // One read and one write per channel, since each write must preserve the other channel's
        // half.
        EXPECT_EQ(world.of("aux").size(), 4u);
    }
}

TEST_F(Start, DiscIndexOpensOnlyForADiscWithoutTitle) {
    ASSERT_EQ(start(), StartResult::Running);
    ASSERT_NE(host->discIndexWindow(), nullptr);
    EXPECT_TRUE(host->discIndexWindow()->isVisible());
    // One row per track of the disc.
    EXPECT_EQ(host->discIndexWindow()->List1->count(), 3);

    fakes::World known;
    known.mci.answer("status cdaudio number of tracks", "3");
    known.mci.answer("status cdaudio length", "10:02:04");
    // Stored under the identity that the start procedure derives from the replies above, 3 and
    // 10:02:04; a title found there keeps the index window closed.
    known.settings.set("3100204", "Title", "Known Disc");
    std::unique_ptr<player::frmRightClick> h;
    ASSERT_EQ(player::StartPlayer(known.ctx, h, [] {}), StartResult::Running);
    EXPECT_EQ(h->discIndexWindow(), nullptr);
}

TEST_F(Start, NoDiscGivesTrackCountAndIdentityZero) {
    // Both queries fail, yet the start still reaches Running. The identity is a plain "0", and the
    // index window opens with no rows.
    w.mci.answer("status cdaudio number of tracks", "", 1);
    w.mci.answer("status cdaudio length", "", 1);
    ASSERT_EQ(start(), StartResult::Running);
    EXPECT_EQ(w.ctx.trackCount, "0");
    EXPECT_EQ(w.ctx.discId, "0");
    ASSERT_NE(host->discIndexWindow(), nullptr);
    EXPECT_EQ(host->discIndexWindow()->List1->count(), 0);
}

// The identity is the track count followed by the two-digit groups of the length with the colons
// left out. A short length contributes what it has: "41:0" after 9 gives 9410, and an empty one
// leaves the count alone.
TEST(DiscIdentity, IdentityFromTrackCountAndLength) {
    struct Case {
        const char* tracks;
        const char* length;
        const char* id;
    } cases[] = {
        {"14", "52:07:41", "14520741"}, {"9", "41:05:12", "9410512"}, {"9", "", "9"},
        {"9", "41:0", "9410"},          {"9", "41:05:1", "941051"},   {"2", "1", "21"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(player::MakeDiscId(c.tracks, c.length), c.id);

    fakes::Events events;
    fakes::Mci mci(events);
    // Only the leading number counts, so the blank and the word after 12 must not end up in the
    // identity.
    mci.answer("status cdaudio number of tracks", " 12 tracks");
    mci.answer("status cdaudio length", "60:00:10");
    auto d = player::ReadDiscIdentity(mci);
    EXPECT_EQ(d.trackCount, "12");
    EXPECT_EQ(d.discId, "12600010");
    EXPECT_EQ(mci.commands, (std::vector<std::string>{"status cdaudio number of tracks",
                                                      "status cdaudio length"}));
}

}  // namespace
