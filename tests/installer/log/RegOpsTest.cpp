// The logged registry operations and the key-name table.
#include <gtest/gtest.h>

#include "installer/log/Log.h"
#include "installer/log/RegOps.h"
#include "tests/installer/support/CoreSupport.h"

using namespace installer;
using coretest::boxesOf;
using coretest::logCalls;
using installertest::RunFixture;
namespace reg = platform::registry;

namespace {

const char* const kLog = "C:\\WINNT\\TEMP\\SETUP.LOG";
const char* const kCv = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
const char* const k462 = "An error occurred trying to update the Windows registration database.";

// The log calls after EnableLogging, without the fWithinAction queries.
std::vector<std::string> actions(const RunFixture& f) {
    std::vector<std::string> out;
    // A search backwards from position 0 can match at the very start and nowhere else, so a call
    // that merely mentions one of these names in its text is kept.
    for (const auto& c : logCalls(f))
        if (c.rfind("EnableLogging", 0) != 0 && c.rfind("fWithinAction", 0) != 0)
            out.push_back(c);
    return out;
}

TEST(CreateRegKey, LogsKeyAndSubkeyAndNamesTheNewHandle) {
    RunFixture f;
    EnableSetupLog(*f.run, kLog);
    uint32_t key = 0;
    // The subkey is passed with a leading backslash. It is dropped before logging and joining: the
    // log has "App Paths\PLINK.EXE" and the remembered name has a single backslash at the joint.
    ASSERT_TRUE(CreateRegKey(*f.run, reg::HKEY_LOCAL_MACHINE, kCv, "\\App Paths\\PLINK.EXE", key));
    EXPECT_EQ(RegKeyName(*f.run, key),
              "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App "
              "Paths\\PLINK.EXE");
    const std::vector<std::string> expected = {
        "NewAction|RegKey|\"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\", "
        "\"App Paths\\PLINK.EXE\"|0",
        "CommitAction|0"};
    EXPECT_EQ(actions(f), expected);
    // A key below a remembered one names its parent by the table.
    uint32_t sub = 0;
    // The parent is now a handle from the call above, not a predefined root, so the full name can
    // come from nowhere but the table.
    ASSERT_TRUE(CreateRegKey(*f.run, key, "Deeper", "", sub));
    EXPECT_EQ(RegKeyName(*f.run, sub), RegKeyName(*f.run, key) + "\\Deeper");
}

TEST(CreateRegKey, WithoutSubkeyLogsNothingButRemembersTheName) {
    // A lone backslash counts as no subkey, just like the empty string: once the leading backslash
    // is taken off, nothing is left to log.
    for (const char* subkey : {"", "\\"}) {
        RunFixture f;
        EnableSetupLog(*f.run, kLog);
        uint32_t key = 0;
        ASSERT_TRUE(
            CreateRegKey(*f.run, reg::HKEY_CURRENT_USER, "Software\\Plinkwell", subkey, key));
        EXPECT_TRUE(actions(f).empty());
        EXPECT_EQ(RegKeyName(*f.run, key), "HKEY_CURRENT_USER\\Software\\Plinkwell");
    }
    RunFixture f;
    // The 7 is a marker. An empty key name makes the call return false, leave the caller's handle
    // alone and show no box.
    uint32_t key = 7;
    EXPECT_FALSE(CreateRegKey(*f.run, reg::HKEY_CURRENT_USER, "", "Sub", key));
    EXPECT_EQ(key, 7u);
    EXPECT_TRUE(boxesOf(f).empty());
}

TEST(SetRegValue, LogsTheKeyNameAndTheValueName) {
    RunFixture f;
    EnableSetupLog(*f.run, kLog);
    uint32_t key = 0;
    ASSERT_TRUE(CreateRegKey(*f.run, reg::HKEY_CURRENT_USER, "Software\\Plinkwell", "", key));
    ASSERT_TRUE(SetRegStringValue(*f.run, key, "Path", "C:\\APP"));
    ASSERT_TRUE(SetRegStringValue(*f.run, key, "", "default"));
    // Four different bytes are used so that a changed byte order would show when the value is read
    // back below.
    ASSERT_TRUE(SetRegDwordValue(*f.run, key, "Count", 0x01020304));
    // The final false keeps these two writes out of the log, though they still succeed; the
    // expected list therefore has three actions for five values.
    ASSERT_TRUE(SetRegStringValue(*f.run, key, "Quiet", "x", false));
    ASSERT_TRUE(SetRegDwordValue(*f.run, key, "QuietCount", 2, false));
    const std::vector<std::string> expected = {
        "NewAction|RegValue|\"HKEY_CURRENT_USER\\Software\\Plinkwell\", \"Path\"|0",
        "CommitAction|0",
        "NewAction|RegValue|\"HKEY_CURRENT_USER\\Software\\Plinkwell\", \"\"|0",
        "CommitAction|0",
        "NewAction|RegValue|\"HKEY_CURRENT_USER\\Software\\Plinkwell\", \"Count\"|0",
        "CommitAction|0"};
    EXPECT_EQ(actions(f), expected);

    // Sizes and types as stored: a string of n characters takes n + 1 bytes.
    reg::Registry& r = f.services->registry();
    reg::DWORD type = 0, size = 0;
    // Passing no data buffer asks for the type and size alone. "C:\APP" has 6 characters and so
    // takes 7 bytes with its NUL.
    ASSERT_EQ(r.RegQueryValueExA(key, "Path", nullptr, &type, nullptr, &size), 0);
    EXPECT_EQ(type, reg::REG_SZ);
    EXPECT_EQ(size, 7u);
    ASSERT_EQ(r.RegQueryValueExA(key, "Count", nullptr, &type, nullptr, &size), 0);
    EXPECT_EQ(type, reg::REG_DWORD);
    EXPECT_EQ(size, 4u);
    uint32_t count = 0;
    ASSERT_TRUE(QueryDwordValue(*f.run, key, "Count", count));
    EXPECT_EQ(count, 0x01020304u);
}

TEST(SetRegValue, AnUnrememberedHandleHasAnEmptyName) {
    RunFixture f;
    EnableSetupLog(*f.run, kLog);
    reg::HKEY raw = 0;
    // The key is made directly in the registry, past CreateRegKey, so its handle never enters the
    // name table. Values can still be written through it, but their log action has an empty key
    // name.
    ASSERT_EQ(f.services->registry().RegCreateKeyA(reg::HKEY_CURRENT_USER, "Software\\Raw", &raw),
              0);
    EXPECT_EQ(RegKeyName(*f.run, raw), "");
    ASSERT_TRUE(SetRegStringValue(*f.run, raw, "Name", "v"));
    EXPECT_EQ(actions(f).front(), "NewAction|RegValue|\"\", \"Name\"|0");
    // A zero handle writes nothing and says nothing.
    EXPECT_FALSE(SetRegStringValue(*f.run, 0, "Name", "v"));
    EXPECT_TRUE(boxesOf(f).empty());
}

TEST(RegistryOperations, ARefusedWriteShows462AndAbortsItsAction) {
    const std::string locked = std::string("HKEY_LOCAL_MACHINE\\") + kCv + "\\Uninstall";
    RunFixture f("[Registry]\nReadOnlyKeys=" + locked + "\n");
    f.state().SetupTitle = "Plinkwell Setup";
    EnableSetupLog(*f.run, kLog);
    uint32_t key = 0;
    // Creating a subkey below the read-only key is refused after its action has been opened, which
    // is why the log needs the abort.
    EXPECT_FALSE(CreateRegKey(*f.run, reg::HKEY_LOCAL_MACHINE, std::string(kCv) + "\\Uninstall",
                              "ST4UNST #1", key));
    uint32_t open = 0;
    // The setting blocks writing, not opening. This handle is needed for the two value writes
    // below, and opening it also puts its name in the table for their log entries.
    ASSERT_TRUE(
        OpenRegKey(*f.run, reg::HKEY_LOCAL_MACHINE, std::string(kCv) + "\\Uninstall", open));
    EXPECT_EQ(RegKeyName(*f.run, open), locked);
    EXPECT_FALSE(SetRegStringValue(*f.run, open, "DisplayName", "x"));
    EXPECT_FALSE(SetRegDwordValue(*f.run, open, "N", 1));
    auto boxes = boxesOf(f);
    ASSERT_EQ(boxes.size(), 3u);
    for (const auto& b : boxes) {
        EXPECT_EQ(b.text, k462);
        // 48 is the warning icon with a lone OK button, so there is nothing to choose: the
        // operation returns false and the caller decides how to go on.
        EXPECT_EQ(b.flags, 48u);
        EXPECT_EQ(b.title, "Plinkwell Setup");
    }
    auto calls = actions(f);
    // Three refused writes give three calls each, starting at 0, 3 and 6. The error is logged
    // between the opening and the abort, so it belongs to the action that failed.
    ASSERT_EQ(calls.size(), 9u);  // per write: action, the 462 note, abort
    EXPECT_EQ(calls[0], "NewAction|RegKey|\"" + locked + "\", \"ST4UNST #1\"|0");
    EXPECT_EQ(calls[1], std::string("LogError|ERROR:|DURING THIS ACTION:|") + k462 +
                            "\n(User Responded with 'OK')|0");
    EXPECT_EQ(calls[2], "AbortAction|0");
    EXPECT_EQ(calls[3], "NewAction|RegValue|\"" + locked + "\", \"DisplayName\"|0");
    EXPECT_EQ(calls[5], "AbortAction|0");
    EXPECT_EQ(calls[8], "AbortAction|0");
    EXPECT_TRUE(CloseRegKey(*f.run, open));
}

TEST(RegistryOperations, OpenCloseDeleteAndEnumerate) {
    RunFixture f;
    uint32_t base = 0, handle = 0;
    EXPECT_FALSE(OpenRegKey(*f.run, reg::HKEY_CURRENT_USER, "Software\\Missing", handle));
    ASSERT_TRUE(CreateRegKey(*f.run, reg::HKEY_CURRENT_USER, "Software\\T", "", base));
    // No subkeys: every display name is free.
    EXPECT_TRUE(DisplayNameFree(*f.run, base, "Plinkwell"));
    uint32_t a = 0, b = 0;
    ASSERT_TRUE(CreateRegKey(*f.run, base, "A", "", a));
    ASSERT_TRUE(CreateRegKey(*f.run, base, "B", "", b));
    // Just B gets a display name. The search must pass over A, which has none, and go on to B to
    // find the name taken.
    ASSERT_TRUE(SetRegStringValue(*f.run, b, "DisplayName", "PlinkWell", false));
    std::string name;
    EXPECT_EQ(EnumRegSubkey(*f.run, base, 0, name), 0);
    EXPECT_EQ(name, "A");
    EXPECT_EQ(EnumRegSubkey(*f.run, base, 1, name), 0);
    EXPECT_EQ(name, "B");
    // 259 is the Windows code for no more items. It is how a loop over the subkeys learns its end:
    // here indexes 0 and 1 exist and 2 does not.
    EXPECT_EQ(EnumRegSubkey(*f.run, base, 2, name), 259);
    EXPECT_FALSE(DisplayNameFree(*f.run, base, "plinkwell"));  // case does not matter
    EXPECT_TRUE(DisplayNameFree(*f.run, base, "Other"));
    EXPECT_TRUE(CloseRegKey(*f.run, a));
    // The first close used up the handle, so the second returns false. Like the missing key and
    // the repeated delete, this shows no box, unlike a refused write.
    EXPECT_FALSE(CloseRegKey(*f.run, a));
    EXPECT_TRUE(DeleteRegKey(*f.run, base, "A"));
    EXPECT_FALSE(DeleteRegKey(*f.run, base, "A"));
    EXPECT_TRUE(boxesOf(f).empty());
}

TEST(QueryValues, ByType) {
    RunFixture f;
    reg::Registry& r = f.services->registry();
    reg::HKEY key = 0;
    ASSERT_EQ(r.RegCreateKeyA(reg::HKEY_CURRENT_USER, "Software\\Q", &key), 0);
    // The byte count is taken from the string as given, so the cases decide for themselves whether
    // a NUL is stored and what follows it.
    auto set = [&](const char* name, reg::DWORD type, const std::string& bytes) {
        ASSERT_EQ(
            r.RegSetValueExA(key, name, 0, type, reinterpret_cast<const uint8_t*>(bytes.data()),
                             reg::DWORD(bytes.size())),
            0);
    };
    set("dword", reg::REG_DWORD, std::string("\x05\x00\x00\x00", 4));
    set("bin4", reg::REG_BINARY, std::string("\x06\x00\x00\x00", 4));
    set("bin3", reg::REG_BINARY, std::string("\x06\x00\x00", 3));
    set("sz", reg::REG_SZ, std::string("12\0", 3));
    set("sztext", reg::REG_SZ, std::string("x\0", 2));
    set("szlong", reg::REG_SZ, std::string("12345\0", 6));
    set("expand", reg::REG_EXPAND_SZ, std::string("7\0", 2));
    set("text", reg::REG_SZ, std::string("C:\\APP\\\0junk", 12));
    struct Case {
        const char* name;
        bool ok;
        uint32_t count;
    };
    // 99 is the value put in beforehand, so it shows that a failed query leaves the caller's
    // number alone. Binary data passes with exactly 4 bytes; a string passes by its size with the
    // NUL, so "12" at 3 bytes is read as 12 and "12345" at 6 is refused. Text without digits
    // succeeds with 0.
    const Case cases[] = {
        {"dword", true, 5},    {"bin4", true, 6},      {"bin3", false, 99},
        {"sz", true, 12},      {"sztext", true, 0},    {"szlong", false, 99},  // more than 4 bytes
        {"expand", false, 99}, {"missing", false, 99},
    };
    for (const Case& c : cases) {
        uint32_t count = 99;
        EXPECT_EQ(QueryDwordValue(*f.run, key, c.name, count), c.ok) << c.name;
        EXPECT_EQ(count, c.count) << c.name;
    }
    std::string text = "untouched";
    // The stored 12 bytes are the 7 characters of the path, a NUL and four more letters that must
    // not reach the result.
    EXPECT_TRUE(QueryStringValue(*f.run, key, "text", text));
    EXPECT_EQ(text, "C:\\APP\\");  // cut at the first NUL
    text = "untouched";
    EXPECT_FALSE(QueryStringValue(*f.run, key, "dword", text));
    EXPECT_FALSE(QueryStringValue(*f.run, key, "missing", text));
    EXPECT_EQ(text, "untouched");
}

}  // namespace
