// The registry path helper and the AutoPlay command.
#include <gtest/gtest.h>

#include "installer/autoplay/AutoPlay.h"
#include "installer/log/RegOps.h"
#include "tests/installer/support/CoreSupport.h"

using namespace installer;
using coretest::boxesOf;
using installertest::RunFixture;
namespace reg = platform::registry;

namespace {

const char* const kAutoPlay = "HKEY_CLASSES_ROOT\\AudioCD\\Shell\\Play\\command";

std::string defaultValue(RunFixture& f, const char* key) {
    reg::HKEY h = 0;
    if (f.services->registry().RegOpenKeyA(reg::HKEY_CLASSES_ROOT, key, &h) != 0)
        return "<no key>";
    std::string value = "<no value>";
    QueryStringValue(*f.run, h, "", value);
    f.services->registry().RegCloseKey(h);
    return value;
}

TEST(RootKeyFromName, ExactNamesOnly) {
    const std::pair<const char*, uint32_t> cases[] = {
        {"HKEY_CLASSES_ROOT", 0x80000000},
        {"HKEY_CURRENT_USER", 0x80000001},
        {"HKEY_LOCAL_MACHINE", 0x80000002},
        {"HKEY_USERS", 0x80000003},
        {"HKEY_PERFORMANCE_DATA", 0x80000004},
        {"HKEY_CURRENT_CONFIG", 0x80000005},
        {"HKEY_DYN_DATA", 0x80000006},
        {"hkey_classes_root", 0},
        {"HKEY_LOCAL", 0},
        {"", 0},
        {"HKCR", 0},
    };
    for (const auto& [name, handle] : cases)
        EXPECT_EQ(RootKeyFromName(name), handle) << name;
}

TEST(RegErrorText, Table) {
    const std::pair<int32_t, const char*> cases[] = {
        {2, "Bad Key Name!"},
        {1010, "Bad Key Name!"},
        {4, "Can't Read Key"},
        {1012, "Can't Read Key"},
        {5, "Access to this key is denied."},
        {8, "Out of memory"},
        {14, "Out of memory"},
        {87, "Invalid Parameter"},
        {234, "There is more data than the buffer has been allocated to hold."},
        {1009, "The Registry Database is corrupt!"},
        {1015, "The Registry Database is corrupt!"},
        {1011, "Can't Open Key"},
        {1013, "Can't Write Key"},
        {999, "Undefined Error Code 999!"},
        {0, "Undefined Error Code 0!"},
        {-7, "Undefined Error Code-7!"},
    };
    for (const auto& [code, text] : cases)
        EXPECT_EQ(RegErrorText(code), text) << code;
}

TEST(SplitRegKeyPath, FormsAndTheirBoxes) {
    struct Case {
        std::string path;
        uint32_t root;
        std::string rest;  // the path afterwards
        std::string box;   // "" when none
    };
    const Case cases[] = {
        {"HKEY_CLASSES_ROOT", 0x80000000, "", ""},
        {"HKEY_LOCAL_MACHINE\\SOFTWARE\\X", 0x80000002, "SOFTWARE\\X", ""},
        {"hkey_classes_root\\X", 0, "hkey_classes_root\\X",
         "Incorrect Format:hkey_classes_root\\X"},
        {"HKEY_CLASSES_ROOT\\X\\", 0, "HKEY_CLASSES_ROOT\\X\\",
         "Incorrect Format:HKEY_CLASSES_ROOT\\X\\"},
        {"", 0, "", "Incorrect Format:"},
        {"HKEY_LOCAL\\X", 0, "X", "Not a valid main key handle"},
        {"HKEY_", 0, "", "Not a valid main key handle"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        RunFixture f;
        std::string path = c.path;
        uint32_t root = 1;
        SplitRegKeyPath(*f.run, path, root);
        EXPECT_EQ(root, c.root);
        EXPECT_EQ(path, c.rest);
        auto boxes = boxesOf(f);
        if (c.box.empty()) {
            EXPECT_TRUE(boxes.empty());
        } else {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, c.box);
            EXPECT_EQ(boxes[0].flags, 0u);
            EXPECT_EQ(boxes[0].title, "installer");
        }
    }
}

TEST(SetRegStringByPath, WritesAnExistingKeyOnly) {
    RunFixture f;
    EXPECT_TRUE(SetRegStringByPath(*f.run, kAutoPlay, "", "\"C:\\APP\\Plinkwell.exe\""));
    EXPECT_EQ(defaultValue(f, "AudioCD\\shell\\play\\command"), "\"C:\\APP\\Plinkwell.exe\"");
    reg::DWORD size = 0;
    reg::HKEY h = 0;
    ASSERT_EQ(f.services->registry().RegOpenKeyA(reg::HKEY_CLASSES_ROOT,
                                                 "AudioCD\\shell\\play\\command", &h),
              0);
    ASSERT_EQ(f.services->registry().RegQueryValueExA(h, "", nullptr, nullptr, nullptr, &size), 0);
    EXPECT_EQ(size, 23u);  // the NUL counted
    f.services->registry().RegCloseKey(h);

    // A missing key is not created.
    EXPECT_FALSE(SetRegStringByPath(*f.run, "HKEY_CLASSES_ROOT\\NoSuch\\command", "", "x"));
    EXPECT_EQ(defaultValue(f, "NoSuch\\command"), "<no key>");
    auto boxes = boxesOf(f);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Bad Key Name!");
    EXPECT_EQ(boxes[0].title, "Registry Open Error");
    EXPECT_EQ(boxes[0].flags, 16u);
    EXPECT_FALSE(SetRegStringByPath(*f.run, "HKEY_NOWHERE\\X", "", "x"));

    // A value the registry refuses: the key was opened and is closed again.
    EXPECT_FALSE(SetRegStringByPath(*f.run, kAutoPlay, "bad\tname", "x"));
    boxes = boxesOf(f);
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[2].text, "Invalid Parameter");
    EXPECT_EQ(boxes[2].title, "Registry Set Error");
    EXPECT_EQ(boxes[2].flags, 16u);
}

TEST(SetRegStringByPath, AReadOnlyKeyIsDeniedWhenOpened) {
    RunFixture f("[Registry]\nReadOnlyKeys=HKEY_LOCAL_MACHINE\\Software\\Classes\\AudioCD\n");
    EXPECT_FALSE(SetRegStringByPath(*f.run, kAutoPlay, "", "x"));
    auto boxes = boxesOf(f);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Access to this key is denied.");
    EXPECT_EQ(boxes[0].title, "Registry Open Error");
}

TEST(RunAutoPlayHook, NamesThePlayerInTheDestination) {
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\APPS\\", "\"C:\\APPS\\Plinkwell.exe\""},
        {"C:\\Program Files\\Plinkwell", "\"C:\\Program Files\\Plinkwell\\Plinkwell.exe\""},
        {"", "\"\\Plinkwell.exe\""},
    };
    for (const auto& [dir, command] : cases) {
        RunFixture f;
        f.state().DestDir = dir;
        RunAutoPlayHook(*f.run);
        EXPECT_EQ(defaultValue(f, "AudioCD\\shell\\play\\command"), command);
        EXPECT_TRUE(boxesOf(f).empty());
    }
}

}  // namespace
