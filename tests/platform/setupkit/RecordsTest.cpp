// The kit's records beside the log: the state before each change, durable
// lines with a check chain, and records that follow a copied log.
#include "platform/setupkit/Records.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/registry/Registry.h"
#include "platform/setupkit/SetupKit.h"
#include "tests/platform/setupkit/TempDir.h"

namespace {

using namespace platform::setupkit;
namespace reg = platform::registry;
namespace fs = std::filesystem;
using setupkit_test::slurp;
using setupkit_test::spit;
using setupkit_test::TempDir;

// These cases write records beside a setup log and read them back with readRecords, first through
// RecordsFile alone and then through SetupKit on a temporary machine with a registry attached. The
// direct case damages the text of the file between writers. The kit cases change files or registry
// values between NewAction and CommitAction, so the order of calls decides what counts as the old
// state and what as the new. Reading waits until the writer has gone out of scope or logging is
// off, and the types, fields and positions are then compared with what the calls should have left.
TEST(KitRecords, LinesAreCheckedAndATornLastLineIsLeftOut) {
    TempDir dir;
    const fs::path file = dir / "log.rec";
    {
        RecordsFile r;
        ASSERT_TRUE(r.open(file));
        ASSERT_TRUE(r.append("file", 120, {"C:\\A\\B.DLL", "1", "1.BAK", "32"}));
        // The path holds a tab, backslashes and a line feed, which a line of tab-separated fields
        // can carry only in an encoded form.
        ASSERT_TRUE(r.append("dir", 200, {"C:\\A\tB\\\nC", "0"}));
    }
    std::string text = slurp(file);
    spit(file, text + "value\t3");  // a line cut short by a crash
    RecordsReadBack back = readRecords(file);
    ASSERT_EQ(back.records.size(), 2u);
    // A torn tail is not damage: the two whole records come back and the flag stays clear, unlike
    // the edited line further down.
    EXPECT_FALSE(back.damaged);
    EXPECT_EQ(back.records[0].at, 120);
    EXPECT_EQ(back.records[1].fields[0], "C:\\A\tB\\\nC") << "fields keep tabs and line feeds";
    {
        RecordsFile r;  // the next writer cuts the torn line off and chains on
        ASSERT_TRUE(r.open(file));
        ASSERT_TRUE(r.append("key", 300, {"HKEY_LOCAL_MACHINE\\X", "HKEY_LOCAL_MACHINE"}));
    }
    back = readRecords(file);
    // Three records show that the new line was not glued to the torn "value\t3" and that its check
    // fits the line before it.
    ASSERT_EQ(back.records.size(), 3u);
    EXPECT_FALSE(back.damaged);

    // A line changed by hand fails its check and is left out.
    text = slurp(file);
    // Five characters replace five, so the line keeps its shape and its length and the check has
    // to reveal the edit.
    text.replace(text.find("B.DLL"), 5, "C.DLL");
    spit(file, text);
    back = readRecords(file);
    EXPECT_TRUE(back.damaged);
    // The edited line is the first of three, so two records left means that a bad line does not
    // take the lines after it along.
    EXPECT_EQ(back.records.size(), 2u);
}

// Members are destroyed in reverse order. The kit is given the machine by reference and the
// registry as a raw pointer, so it must stay declared after both, and the folder on disk must go
// last.
struct KitRecordsTest : ::testing::Test {
    TempDir dir;
    std::unique_ptr<platform::machine::Machine> machine;
    std::unique_ptr<reg::Registry> registry;
    std::unique_ptr<SetupKit> kit;
    void SetUp() override {
        std::string error;
        machine = platform::machine::Machine::open(dir.path(), &error);
        ASSERT_TRUE(machine) << error;
        registry = reg::openMachineRegistry(*machine);
        ASSERT_TRUE(registry);
        kit = std::make_unique<SetupKit>(*machine, nullptr);
        kit->attachRegistry(registry.get());
    }
    fs::path host(const std::string& win) { return machine->resolve(win).path; }
    std::vector<KitRecord> records(const std::string& log) {
        return readRecords(recordsPath(host(log))).records;
    }
    // A failed ASSERT leaves only this helper, not the test that called it; the test goes on with
    // the failure noted.
    void setString(const std::string& key, const std::string& name, const std::string& v) {
        reg::HKEY h = 0;
        ASSERT_EQ(openFullKey(*registry, key, true, h), 0);
        ASSERT_EQ(registry->setString(h, name, v), 0);
        registry->RegCloseKey(h);
    }
};

// NewAction takes the state before the change; CommitAction what was made.
TEST_F(KitRecordsTest, TheStateBeforeEachChangeIsRecorded) {
    const std::string log = "C:\\WINNT\\TEMP\\SETUP.LOG";
    ASSERT_EQ(machine->writeFile(log, ""), 0u);
    ASSERT_EQ(machine->writeFile("C:\\WINNT\\OLD.DLL", "old bytes"), 0u);
    setString("HKEY_LOCAL_MACHINE\\SOFTWARE\\V", "N", "before");
    ASSERT_EQ(kit->EnableLogging(log.c_str()), 0);
    // NewAction has to come while the file still holds "old bytes". If the write came first, the
    // copy would hold the new contents.
    ASSERT_EQ(kit->NewAction("SystemFile", "\"C:\\WINNT\\OLD.DLL\""), 0);
    ASSERT_EQ(machine->writeFile("C:\\WINNT\\OLD.DLL", "new bytes"), 0u);
    ASSERT_EQ(kit->CommitAction(), 0);
    // An aborted action keeps the record taken at its start but gets no "installed" record, so it
    // adds one entry, r[2].
    ASSERT_EQ(kit->NewAction("PrivateFile", "\"C:\\WINNT\\NEW.TXT\""), 0);
    ASSERT_EQ(kit->AbortAction(), 0);
    ASSERT_EQ(kit->NewAction("RegValue", "\"HKEY_LOCAL_MACHINE\\SOFTWARE\\V\", \"N\""), 0);
    setString("HKEY_LOCAL_MACHINE\\SOFTWARE\\V", "N", "after");
    ASSERT_EQ(kit->CommitAction(), 0);
    // Of V\W\X only V exists, made by setString above, so the record names SOFTWARE\V as the
    // deepest key already there.
    ASSERT_EQ(kit->NewAction("RegKey", "\"HKEY_LOCAL_MACHINE\\SOFTWARE\", \"V\\W\\X\""), 0);
    ASSERT_EQ(kit->CommitAction(), 0);
    ASSERT_EQ(kit->NewAction("PrivateFile", "\"C:\\WINNT\\FRESH.TXT\""), 0);
    ASSERT_EQ(machine->writeFile("C:\\WINNT\\FRESH.TXT", "fresh"), 0u);
    ASSERT_EQ(kit->CommitAction(), 0);
    ASSERT_EQ(kit->DisableLogging(), 0);

    const std::vector<KitRecord> r = records(log);
    // Two records for OLD.DLL, one for the aborted file, two for the value, one for the key and
    // two for FRESH.TXT make eight.
    ASSERT_EQ(r.size(), 8u);
    EXPECT_EQ(r[0].type, "file");
    // Field 1 tells whether the file existed before the action: "1" here, "0" for NEW.TXT and
    // FRESH.TXT.
    EXPECT_EQ(r[0].fields[1], "1");
    EXPECT_EQ(slurp(copiesFolder(host(log)) / r[0].fields[2]), "old bytes")
        << "a copy of the file that is replaced";
    EXPECT_EQ(r[1].type, "installed");
    // The file now holds "new bytes", so an equal digest shows that it was taken at the commit,
    // after the write.
    EXPECT_EQ(r[1].fields[1], fileDigest(host("C:\\WINNT\\OLD.DLL")));
    EXPECT_EQ(r[2].type, "file");
    EXPECT_EQ(r[2].fields[1], "0");
    EXPECT_EQ(r[3].type, "value");
    EXPECT_EQ(r[3].fields[2], "1");
    // String data is kept with its closing zero: six letters and one zero byte, seven bytes in
    // hex.
    EXPECT_EQ(r[3].fields[4], hexBytes({'b', 'e', 'f', 'o', 'r', 'e', 0}));
    EXPECT_EQ(r[4].type, "valueafter");
    EXPECT_EQ(r[5].type, "key");
    EXPECT_EQ(r[5].fields[1], "HKEY_LOCAL_MACHINE\\SOFTWARE\\V") << "the part that existed";
    EXPECT_LT(r[0].at, r[2].at) << "each record names where the log was";
    EXPECT_EQ(r[6].type, "file");
    EXPECT_EQ(r[6].fields[1], "0");
    EXPECT_EQ(r[7].type, "installed");
    EXPECT_EQ(r[7].fields[1], "") << "a file that replaced none is removed whatever it holds";
}

// The installer copies its log beside the application and logs on there:
// the records follow the copy, and the old ones go with the old log.
TEST_F(KitRecordsTest, RecordsFollowACopiedLog) {
    const std::string temp = "C:\\WINNT\\TEMP\\SETUP.LOG", moved = "C:\\WINNT\\ST4UNST.LOG";
    ASSERT_EQ(machine->writeFile(temp, ""), 0u);
    ASSERT_EQ(machine->writeFile("C:\\WINNT\\A.DLL", "a"), 0u);
    ASSERT_EQ(kit->EnableLogging(temp.c_str()), 0);
    ASSERT_EQ(kit->NewAction("SharedFile", "\"C:\\WINNT\\A.DLL\""), 0);
    ASSERT_EQ(kit->CommitAction(), 0);
    // Only the log itself is copied here; its records and file copies still lie beside the old one
    // when logging moves.
    ASSERT_EQ(machine->copyFile(temp, moved, true), 0u);
    ASSERT_EQ(kit->EnableLogging(moved.c_str()), 0);
    // The old log is deleted after the switch, so its records can still be found when logging
    // starts on the copy.
    ASSERT_EQ(machine->deleteFile(temp), 0u);
    ASSERT_EQ(kit->RecordAutoPlayValue(moved.c_str()), 0);
    ASSERT_EQ(kit->DisableLogging(), 0);

    std::vector<std::string> types;
    for (const KitRecord& k : records(moved))
        types.push_back(k.type);
    // The first three come from the action logged in TEMP, "from" marks the move, and "autoplay"
    // is added by the call made after it.
    EXPECT_EQ(types, (std::vector<std::string>{"file", "count", "installed", "from", "autoplay"}));
    EXPECT_TRUE(fs::exists(copiesFolder(host(moved)) / "1.BAK"));
    EXPECT_FALSE(fs::exists(recordsPath(host("C:\\WINNT\\TEMP") / "SETUP.LOG")));
    EXPECT_FALSE(fs::exists(copiesFolder(host("C:\\WINNT\\TEMP") / "SETUP.LOG")));
    // The AutoPlay value is taken once.
    ASSERT_EQ(kit->RecordAutoPlayValue(moved.c_str()), 0);
    EXPECT_EQ(records(moved).size(), types.size());
}

}  // namespace
