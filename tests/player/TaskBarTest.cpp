// The tray icon object: its records and what each member hands the shell.
#include <gtest/gtest.h>

#include "Fakes.h"
#include "player/clsTaskBar.h"

namespace {

using platform::shell::NIM_ADD;
using platform::shell::NIM_DELETE;
using platform::shell::NIM_MODIFY;

// Checks the tray icon object by the records it passes to a fake shell, which keeps a copy of each
// notification in order. The object holds one record and reuses it, so a field set by one call is
// still there in later calls, while the flags tell the shell which fields to read. No window or
// application object is needed here.
struct TaskBar : ::testing::Test {
    fakes::Events events;
    fakes::Shell shell{events};
    player::clsTaskBar bar{shell};
};

TEST_F(TaskBar, FreshRecordsAndCallbackMessage) {
    const auto& r = bar.record();
    EXPECT_EQ(r.cbSize, 88u);
    EXPECT_EQ(r.uFlags, 7u);
    EXPECT_EQ(r.uCallbackMessage, 1793u);
    EXPECT_EQ(r.hWnd, 0u);
    EXPECT_EQ(r.uID, 0u);
    EXPECT_EQ(r.hIcon, 0u);
    EXPECT_EQ(r.szTip[0], '\0');
    EXPECT_EQ(bar.CallbackMessage(), 1793);
    EXPECT_EQ(bar.taskbarRecord().cbSize, 36u);
}

// The flags narrow from 7 on adding to 4 for a tip and 2 for an icon, yet the handle, icon and tip
// set earlier stay in the record.
TEST_F(TaskBar, EarlierFieldsTravelWithLaterCalls) {
    bar.setHWnd(0x123);
    bar.AddIconToTray(77, 1);
    bar.ChangeTip("Plinkwell", 1);
    // The icon arrives as text; its leading number 99 is taken and the rest dropped.
    bar.ChangeIcon(" 99x", 1);
    bar.DeleteIcon(1);
    ASSERT_EQ(shell.notifies.size(), 4u);
    const auto& add = shell.notifies[0];
    EXPECT_EQ(add.message, NIM_ADD);
    EXPECT_EQ(add.data.uFlags, 7u);
    EXPECT_EQ(add.data.hWnd, 0x123u);
    EXPECT_EQ(add.data.hIcon, 77u);
    EXPECT_STREQ(add.data.szTip, "");
    const auto& tip = shell.notifies[1];
    EXPECT_EQ(tip.message, NIM_MODIFY);
    EXPECT_EQ(tip.data.uFlags, 4u);
    EXPECT_EQ(tip.data.hIcon, 77u);
    EXPECT_STREQ(tip.data.szTip, "Plinkwell");
    const auto& icon = shell.notifies[2];
    EXPECT_EQ(icon.data.uFlags, 2u);
    EXPECT_EQ(icon.data.hIcon, 99u);
    EXPECT_STREQ(icon.data.szTip, "Plinkwell");
    const auto& del = shell.notifies[3];
    EXPECT_EQ(del.message, NIM_DELETE);
    EXPECT_EQ(del.data.uID, 1u);
    EXPECT_EQ(del.data.hWnd, 0x123u);
    for (const auto& n : shell.notifies)
        EXPECT_EQ(n.data.uCallbackMessage, 1793u);
}

TEST_F(TaskBar, TaskbarExistsReturnsTheShellsAnswer) {
    for (uint32_t answer : {0u, 1u, 2u}) {
        shell.taskbarAnswer = answer;
        EXPECT_EQ(bar.TaskbarExists(), static_cast<int32_t>(answer));
    }
    EXPECT_EQ(events.back(), "shell\tappbar\t5\t36");
}

// The tip field has 64 bytes with the last kept for the terminator. When the cut would fall inside
// a UTF-8 character, that whole character is dropped.
TEST_F(TaskBar, TipIsCutTo63BytesWithoutSplittingACharacter) {
    struct Case {
        std::string tip;
        std::string shown;
    } cases[] = {
        {std::string(63, 'a'), std::string(63, 'a')},
        {std::string(64, 'b'), std::string(63, 'b')},
        {std::string(200, 'c'), std::string(63, 'c')},
        // "é" is two bytes: 62 + 2 would split it at byte 63.
        {std::string(62, 'd') + "\xC3\xA9" + "x", std::string(62, 'd')},
        // A three-byte character ending exactly at byte 63 stays whole.
        {std::string(60, 'e') + "\xE2\x82\xAC" + "yz", std::string(60, 'e') + "\xE2\x82\xAC"},
        {"", ""},
    };
    for (const auto& c : cases) {
        bar.ChangeTip(c.tip, 1);
        EXPECT_EQ(std::string(shell.notifies.back().data.szTip), c.shown) << c.tip;
        EXPECT_EQ(shell.notifies.back().data.szTip[63], '\0');
    }
}

TEST_F(TaskBar, DeleteAllIconsDeletesEachIdentifier) {
    bar.DeleteAllIcons(3);
    // Must hold before the loop indexes the entries.
    ASSERT_EQ(shell.notifies.size(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(shell.notifies[i].message, NIM_DELETE);
        // Identifiers count from 1, so a count of 3 deletes 1, 2 and 3.
        EXPECT_EQ(shell.notifies[i].data.uID, i + 1);
    }
    // A count of zero sends nothing.
    bar.DeleteAllIcons(0);
    EXPECT_EQ(shell.notifies.size(), 3u);
}

}  // namespace
