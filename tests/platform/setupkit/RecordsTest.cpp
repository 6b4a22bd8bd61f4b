// The kit's records beside the log: the state before each change, durable
// lines with a check chain, and records that follow a copied log.
#include "platform/setupkit/Records.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/registry/Registry.h"
#include "platform/setupkit/LogFormat.h"
#include "platform/setupkit/SetupKit.h"
#include "tests/platform/setupkit/TempDir.h"

namespace {

using namespace platform::setupkit;
namespace reg = platform::registry;
namespace fs = std::filesystem;
using setupkit_test::slurp;
using setupkit_test::spit;
using setupkit_test::TempDir;

RecordsKey testKey(uint64_t k0 = 0x0706050403020100ULL, uint64_t k1 = 0x0f0e0d0c0b0a0908ULL) {
    RecordsKey k;
    k.k0 = k0;
    k.k1 = k1;
    k.valid = true;
    return k;
}

// The keyed check of the records is SipHash-2-4 (the reference vectors for
// the key 00..0f: the empty message and the message 00..0e).
TEST(KitRecords, TheKeyedCheckIsSipHash) {
    EXPECT_EQ(sipHash24(testKey(), ""), 0x726fdb47dd0e0e31ULL);
    std::string m;
    for (char c = 0; c < 15; ++c)
        m += c;
    EXPECT_EQ(sipHash24(testKey(), m), 0xa129ca6149be45e5ULL);
}

TEST(KitRecords, LinesAreCheckedAndATornLastLineIsLeftOut) {
    TempDir dir;
    const fs::path file = dir / "log.rec";
    const RecordsKey key = testKey();
    {
        RecordsFile r;
        ASSERT_TRUE(r.open(file, key));
        ASSERT_TRUE(r.append("file", 120, {"C:\\A\\B.DLL", "1", "1.BAK", "32"}));
        ASSERT_TRUE(r.append("dir", 200, {"C:\\A\tB\\\nC", "0"}));
    }
    std::string text = slurp(file);
    spit(file, text + "value\t3");  // a line cut short by a crash
    RecordsReadBack back = readRecords(file, key);
    EXPECT_EQ(back.version, kRecordsFormat);
    ASSERT_EQ(back.records.size(), 3u) << "the version line and two records";
    EXPECT_FALSE(back.damaged);
    EXPECT_TRUE(back.torn);
    EXPECT_EQ(back.records[1].at, 120);
    EXPECT_EQ(back.records[2].fields[0], "C:\\A\tB\\\nC") << "fields keep tabs and line feeds";
    {
        RecordsFile r;  // the next writer cuts the torn line off and chains on
        ASSERT_TRUE(r.open(file, key));
        ASSERT_TRUE(r.append("key", 300, {"HKEY_LOCAL_MACHINE\\X", "HKEY_LOCAL_MACHINE"}));
    }
    back = readRecords(file, key);
    ASSERT_EQ(back.records.size(), 4u);
    EXPECT_FALSE(back.damaged);
    EXPECT_FALSE(back.torn);

    // Without the machine's key no line checks out: a records file made
    // elsewhere, or with the check chain computed again by hand, attests
    // nothing.
    back = readRecords(file, testKey(1, 2));
    EXPECT_TRUE(back.damaged);
    EXPECT_EQ(back.damagedLine, 1);
    EXPECT_TRUE(back.records.empty());

    // A line changed by hand fails its check and is left out.
    text = slurp(file);
    text.replace(text.find("B.DLL"), 5, "C.DLL");
    spit(file, text);
    back = readRecords(file, key);
    EXPECT_TRUE(back.damaged);
    EXPECT_EQ(back.damagedLine, 2);
    EXPECT_EQ(back.records.size(), 3u);
}

// A large file is read a block at a time, by the reader and by a writer
// that opens it to go on: records whose lines straddle the blocks, a torn
// last line of any length, and the chain that goes on from the last whole line.
TEST(KitRecords, LargeFilesAreReadAndContinuedAcrossBlocks) {
    TempDir dir;
    const fs::path file = dir / "log.rec";
    const RecordsKey key = testKey();
    {
        RecordsFile r;
        ASSERT_TRUE(r.open(file, key));
        for (int i = 0; i < 3000; ++i)
            ASSERT_TRUE(r.append("file", i, {"C:\\APP\\FILE" + std::to_string(i) + ".DAT", "0"}));
    }
    const std::string whole = slurp(file);
    ASSERT_GT(whole.size(), 2u * 65536);
    for (const size_t torn : {size_t(0), size_t(1), size_t(70000)}) {
        SCOPED_TRACE("torn tail of " + std::to_string(torn) + " bytes");
        spit(file, whole + std::string(torn, 'x'));
        int seen = 0;
        RecordsReadBack back = readRecords(file, key, [&](KitRecord&& r) {
            if (r.type == "file") {
                EXPECT_EQ(r.at, seen++);
            }
        });
        EXPECT_EQ(seen, 3000);
        EXPECT_FALSE(back.damaged);
        EXPECT_EQ(back.torn, torn > 0);
        {
            RecordsFile r;
            ASSERT_TRUE(r.open(file, key));
            ASSERT_TRUE(r.append("dir", 5000, {"C:\\APP", "0"}));
        }
        back = readRecords(file, key);
        ASSERT_EQ(back.records.size(), 3002u) << "the version line, the files and the new line";
        EXPECT_FALSE(back.damaged);
        EXPECT_FALSE(back.torn);
        EXPECT_EQ(back.records.back().type, "dir");
    }
}

// A record that could not be written whole (the disk filled up inside it)
// is taken back out: the record written after it, once there is room
// again, is not glued to its remains and checks out.
TEST(KitRecords, AFailedAppendLeavesNothingTheNextRecordIsGluedTo) {
    TempDir dir;
    const fs::path file = dir / "log.rec";
    const RecordsKey key = testKey();
    RecordsFile r;
    ASSERT_TRUE(r.open(file, key));
    ASSERT_TRUE(r.append("dir", 10, {"C:\\APP", "0"}));
    const auto size = static_cast<rlim_t>(fs::file_size(file));
    {
        // A file size limit just past the end stands for a disk that is full.
        rlimit was{};
        ::getrlimit(RLIMIT_FSIZE, &was);
        auto* handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit low = {size + 10, was.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &low);
        const bool written = r.append("file", 20, {"C:\\APP\\A.EXE", "0", "", "32", "1"});
        const bool all = r.appendAll({{"key", 30, {"HKEY_LOCAL_MACHINE\\X", ""}, 0}});
        ::setrlimit(RLIMIT_FSIZE, &was);
        std::signal(SIGXFSZ, handler);
        EXPECT_FALSE(written);
        EXPECT_FALSE(all);
    }
    EXPECT_EQ(fs::file_size(file), size) << "the cut line is gone";
    ASSERT_TRUE(r.append("file", 40, {"C:\\APP\\B.EXE", "0", "", "32", "2"}));
    r.close();
    const RecordsReadBack back = readRecords(file, key);
    EXPECT_FALSE(back.damaged) << "line " << back.damagedLine;
    EXPECT_FALSE(back.torn);
    ASSERT_EQ(back.records.size(), 3u);
    EXPECT_EQ(back.records[2].at, 40);
    EXPECT_EQ(back.records[2].fields[0], "C:\\APP\\B.EXE");
}

// Records of the first format (no version line, the log's unkeyed chain)
// are still read, and a writer goes on in their format.
TEST(KitRecords, RecordsOfTheFirstFormatAreStillRead) {
    TempDir dir;
    const fs::path file = dir / "log.rec";
    const std::string line =
        platform::setupkit::logformat::encodeLine({"dir", "200", "C:\\APP", "0"}, 0);
    spit(file, line);
    RecordsReadBack back = readRecords(file, testKey());
    EXPECT_EQ(back.version, 1);
    ASSERT_EQ(back.records.size(), 1u);
    EXPECT_FALSE(back.damaged);
    {
        RecordsFile r;
        ASSERT_TRUE(r.open(file, testKey()));
        EXPECT_EQ(r.version(), 1);
        ASSERT_TRUE(r.append("undone", 200, {"a200"}));
    }
    back = readRecords(file, testKey());
    EXPECT_EQ(back.records.size(), 2u);
    EXPECT_FALSE(back.damaged);
}

// Records of format 2 (the FNV-1a digest) are read, and appended to, in
// their own format: the kit's digests there stay FNV-1a.
TEST(KitRecords, RecordsOfTheSecondFormatKeepTheirFormat) {
    TempDir dir;
    const fs::path file = dir / "log.rec";
    namespace lf = platform::setupkit::logformat;
    const std::string body = "version\t0\t2\tsiphash-2-4";
    const std::string check =
        lf::hex16(sipHash24(testKey(), lf::hex16(lf::kChainSeed) + "\t" + body));
    spit(file, body + "\t#" + check + "\n");
    RecordsReadBack back = readRecords(file, testKey());
    EXPECT_EQ(back.version, 2);
    EXPECT_FALSE(back.damaged);
    {
        RecordsFile r;
        ASSERT_TRUE(r.open(file, testKey()));
        EXPECT_EQ(r.version(), 2);
        ASSERT_TRUE(r.append("undone", 200, {"a200"}));
    }
    back = readRecords(file, testKey());
    EXPECT_EQ(back.version, 2);
    EXPECT_EQ(back.records.size(), 2u);
    EXPECT_FALSE(back.damaged);
    // A new file is written in the current format.
    const fs::path fresh = dir / "new.rec";
    {
        RecordsFile r;
        ASSERT_TRUE(r.open(fresh, testKey()));
        EXPECT_EQ(r.version(), kRecordsFormat);
    }
    EXPECT_EQ(slurp(fresh).rfind("version\t0\t3\tsiphash-2-4\t#", 0), 0u);
    EXPECT_EQ(readRecords(fresh, testKey()).version, 3);
    // A file cut before its first line ended (a writer killed right after
    // making it) holds no records of any format: not records of the first
    // format written after the machine's key.
    for (const std::string cut : {"", "versi", "version\t0\t3\tsip"}) {
        spit(fresh, cut);
        back = readRecords(fresh, testKey());
        EXPECT_EQ(back.version, kRecordsFormat) << cut;
        EXPECT_TRUE(back.records.empty()) << cut;
        EXPECT_FALSE(back.damaged) << cut;
    }
}

// The machine's key is made once, readable by its owner only, and the same
// for every later reader.
TEST(KitRecords, TheMachineKeyIsMadeOnceAndKept) {
    TempDir dir;
    EXPECT_FALSE(machineRecordsKey(dir.path(), false).valid);
    const RecordsKey made = machineRecordsKey(dir.path(), true);
    ASSERT_TRUE(made.valid);
    const RecordsKey again = machineRecordsKey(dir.path(), false);
    EXPECT_TRUE(again.valid);
    EXPECT_EQ(again.k0, made.k0);
    EXPECT_EQ(again.k1, made.k1);
    EXPECT_EQ(fs::status(dir / "records.key").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

// A key another account could have written (or made itself) is no key of
// this machine: records checked with it would attest what that account
// wrote. A key made where a stale file of the temporary name lay is still
// readable by its owner only.
TEST(KitRecords, AKeyFileOthersCanWriteIsNotTheMachinesKey) {
    const std::string planted = "00112233445566778899aabbccddeeff\n";
    struct Case {
        const char* what;
        mode_t mode;
        bool foreignOwner;
    } cases[] = {
        {"writable by all", 0666, false},
        {"writable by its group", 0620, false},
        {"owned by another account", 0600, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.foreignOwner && ::geteuid() != 0)
            continue;  // only root can give a file away
        TempDir dir;
        const fs::path file = dir / "records.key";
        spit(file, planted);
        ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
        if (c.foreignOwner) {
            ASSERT_EQ(::chown(file.c_str(), 4242, 4242), 0);
        }
        EXPECT_FALSE(machineRecordsKey(dir.path(), false).valid);
        EXPECT_FALSE(machineRecordsKey(dir.path(), true).valid);
        EXPECT_EQ(slurp(file), planted) << "and it is left as it is";
    }
    TempDir dir;
    const fs::path stale = dir / (".records.key." + std::to_string(::getpid()));
    spit(stale, "left over");
    ASSERT_EQ(::chmod(stale.c_str(), 0644), 0);
    ASSERT_TRUE(machineRecordsKey(dir.path(), true).valid);
    EXPECT_EQ(fs::status(dir / "records.key").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(fs::exists(stale));
}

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
        std::vector<KitRecord> out;
        for (KitRecord& k :
             readRecords(recordsPath(host(log)), machineRecordsKey(dir.path(), false)).records) {
            if (k.type != "version")
                out.push_back(std::move(k));
        }
        return out;
    }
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
    ASSERT_EQ(kit->NewAction("SystemFile", "\"C:\\WINNT\\OLD.DLL\""), 0);
    ASSERT_EQ(machine->writeFile("C:\\WINNT\\OLD.DLL", "new bytes"), 0u);
    ASSERT_EQ(kit->CommitAction(), 0);
    ASSERT_EQ(kit->NewAction("PrivateFile", "\"C:\\WINNT\\NEW.TXT\""), 0);
    ASSERT_EQ(kit->AbortAction(), 0);
    ASSERT_EQ(kit->NewAction("RegValue", "\"HKEY_LOCAL_MACHINE\\SOFTWARE\\V\", \"N\""), 0);
    setString("HKEY_LOCAL_MACHINE\\SOFTWARE\\V", "N", "after");
    ASSERT_EQ(kit->CommitAction(), 0);
    ASSERT_EQ(kit->NewAction("RegKey", "\"HKEY_LOCAL_MACHINE\\SOFTWARE\", \"V\\W\\X\""), 0);
    ASSERT_EQ(kit->CommitAction(), 0);
    ASSERT_EQ(kit->NewAction("PrivateFile", "\"C:\\WINNT\\FRESH.TXT\""), 0);
    ASSERT_EQ(machine->writeFile("C:\\WINNT\\FRESH.TXT", "fresh"), 0u);
    ASSERT_EQ(kit->CommitAction(), 0);
    ASSERT_EQ(kit->DisableLogging(), 0);

    const std::vector<KitRecord> r = records(log);
    ASSERT_EQ(r.size(), 8u);
    EXPECT_EQ(r[0].type, "file");
    EXPECT_EQ(r[0].fields[1], "1");
    EXPECT_EQ(slurp(copiesFolder(host(log)) / r[0].fields[2]), "old bytes")
        << "a copy of the file that is replaced";
    EXPECT_EQ(r[1].type, "installed");
    EXPECT_EQ(r[1].fields[1], fileDigest(host("C:\\WINNT\\OLD.DLL")));
    EXPECT_EQ(r[2].type, "file");
    EXPECT_EQ(r[2].fields[1], "0");
    EXPECT_EQ(r[3].type, "value");
    EXPECT_EQ(r[3].fields[2], "1");
    EXPECT_EQ(r[3].fields[4], hexBytes({'b', 'e', 'f', 'o', 'r', 'e', 0}));
    EXPECT_EQ(r[4].type, "valueafter");
    EXPECT_EQ(r[5].type, "key");
    EXPECT_EQ(r[5].fields[1], "HKEY_LOCAL_MACHINE\\SOFTWARE\\V") << "the part that existed";
    EXPECT_LT(r[0].at, r[2].at) << "each record names where the log was";
    EXPECT_EQ(r[6].type, "file");
    EXPECT_EQ(r[6].fields[1], "0");
    EXPECT_EQ(r[7].type, "installed");
    EXPECT_EQ(r[7].fields[1], fileDigest(host("C:\\WINNT\\FRESH.TXT")))
        << "a file that replaced none has its digest too";
    EXPECT_EQ(r[6].fields.size(), 5u) << "and the time it was found missing";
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
