/*
 * Checks the registry store from outside, by calling it on files in temporary folders and
 * comparing return codes, stored bytes and names with what is expected. A test opens a store,
 * builds keys and values through handles, then reads them back through another handle, another
 * path or a reopened file. Several tests walk a table of cases against one store, so what an
 * earlier case leaves behind is there for the later ones. The last tests leave the single process:
 * they hand the store files it did not make, or fork children that open and write the same file
 * together.
 */
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>

#include "platform/common/LineFile.h"
#include "tests/platform/registry/RegistryFixture.h"

namespace {

using namespace regtest;

// GoogleTest builds a new fixture object for each test, so a test starts with its own folder and
// no store file. A store held in a local variable of the test body is destroyed before the
// fixture, and so is closed before dir goes away.
class RegistryTest : public ::testing::Test {
  protected:
    // The file name is fixed, so a second call within one test reopens the store the first call
    // made, with the data it holds. The read-only test uses this to create keys first and mark
    // them afterwards.
    std::unique_ptr<Registry> open(RegistryOptions options = {}) {
        return openOrFail(dir.path() / "registry.db", options);
    }
    TempDir dir;
};

// Each case opens a new file with another seed, reads back what was seeded, then changes one
// seeded value and reopens the file to see whether the change is kept.
TEST_F(RegistryTest, FreshRegistryIsSeededForItsPlatformOnce) {
    struct Case {
        Seed seed;
        std::string sysDir, command, rootValue;
    };
    for (const Case& c : {
             // An empty system directory leaves the seed's own default, such as C:\WINNT\SYSTEM32
             // for NT. A given one replaces it in the CDAUDIO command, and SystemRoot becomes its
             // parent: D:\NT\SYS gives D:\NT.
             Case{Seed::Nt4, "", "C:\\WINNT\\SYSTEM32\\CDAUDIO.EXE /play %1", "C:\\WINNT"},
             Case{Seed::Win95, "", "C:\\WINDOWS\\SYSTEM\\CDAUDIO.EXE /play %1", "C:\\WINDOWS"},
             Case{Seed::Nt4, "D:\\NT\\SYS", "D:\\NT\\SYS\\CDAUDIO.EXE /play %1", "D:\\NT"},
         }) {
        // A folder per case is needed because seeding happens when the file is new; in a shared
        // folder the second case would find the first one's values.
        TempDir d;
        RegistryOptions o;
        o.seed = c.seed;
        o.systemDirectory = c.sysDir;
        o.platform = c.seed == Seed::Win95 ? "win95" : "nt4";
        auto reg = openOrFail(d.path() / "registry.db", o);
        const std::string cv = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
        EXPECT_EQ(readString(*reg, HKEY_LOCAL_MACHINE, cv, "ProgramFilesDir"), "C:\\Program Files");
        EXPECT_EQ(readString(*reg, HKEY_LOCAL_MACHINE, cv, "CommonFilesDir"),
                  "C:\\Program Files\\Common Files");
        for (const char* sub : {"\\Uninstall", "\\App Paths", "\\SharedDLLs"}) {
            HKEY k = 0;
            EXPECT_EQ(reg->RegOpenKeyA(HKEY_LOCAL_MACHINE, (cv + sub).c_str(), &k), 0) << sub;
            reg->RegCloseKey(k);
        }
        // The AudioCD play command as the installer addresses it (other case).
        EXPECT_EQ(readString(*reg, HKEY_CLASSES_ROOT, "AudioCD\\Shell\\Play\\command", ""),
                  c.command);
        EXPECT_EQ(readString(*reg, HKEY_CLASSES_ROOT, "AudioCD", ""), "Audio CD");
        // SystemRoot sits under Windows\CurrentVersion with the Win95 seed and under Windows
        // NT\CurrentVersion with the NT one, so the key to read depends on the case.
        std::string rootKey =
            c.seed == Seed::Win95 ? cv : "Software\\Microsoft\\Windows NT\\CurrentVersion";
        EXPECT_EQ(readString(*reg, HKEY_LOCAL_MACHINE, rootKey, "SystemRoot"), c.rootValue);
        HKEY sw = 0;
        EXPECT_EQ(reg->RegOpenKeyA(HKEY_CURRENT_USER, "Software", &sw), 0);
        reg->RegCloseKey(sw);
        // DAO's path is written by the installer when missing, so it is not seeded.
        EXPECT_EQ(
            reg->RegOpenKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Shared Tools\\DAO", &sw),
            ERROR_FILE_NOT_FOUND);

        // A changed seed value survives reopening: the file is seeded only once.
        HKEY k = 0;
        ASSERT_EQ(reg->RegOpenKeyA(HKEY_LOCAL_MACHINE, cv.c_str(), &k), 0);
        ASSERT_EQ(reg->setString(k, "ProgramFilesDir", "E:\\Apps"), 0);
        reg->RegCloseKey(k);
        // The store is closed before the reopen. Without the reset, the assignment on the next
        // line would open the second store while the first was still open.
        reg.reset();
        // The same seed options are passed again, so a second seeding would put C:\Program Files
        // back in place of E:\Apps.
        reg = openOrFail(d.path() / "registry.db", o);
        EXPECT_EQ(readString(*reg, HKEY_LOCAL_MACHINE, cv, "ProgramFilesDir"), "E:\\Apps");
    }
}

// The spelling used at creation is what the store reports from then on; later calls may use
// another case to reach the same key or value, and this does not rename it.
TEST_F(RegistryTest, NamesKeepTheirCaseAndMatchWithoutRegardToIt) {
    auto reg = open();
    HKEY k = 0, k2 = 0;
    ASSERT_EQ(reg->RegCreateKeyA(HKEY_LOCAL_MACHINE, "Software\\MyApp\\Sub", &k), 0);
    EXPECT_EQ(reg->keyPath(k), "HKEY_LOCAL_MACHINE\\Software\\MyApp\\Sub");
    ASSERT_EQ(reg->setDword(k, "Count", 7), 0);
    ASSERT_EQ(reg->setDword(k, "COUNT", 8), 0);  // same value; keeps its first spelling
    ASSERT_EQ(reg->RegOpenKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\myapp\\SUB", &k2), 0);
    // The path is built from the stored names and not from the text used to open the key, so
    // opening SOFTWARE\myapp\SUB still reports Software\MyApp\Sub.
    EXPECT_EQ(reg->keyPath(k2), "HKEY_LOCAL_MACHINE\\Software\\MyApp\\Sub");
    std::vector<Value> vals;
    ASSERT_EQ(reg->values(k2, vals), 0);
    ASSERT_EQ(vals.size(), 1u);
    EXPECT_EQ(vals[0].name, "Count");
    // The second write replaced the data of the one value there is: 8, as four bytes with the
    // lowest first.
    EXPECT_EQ(vals[0].data, (std::vector<uint8_t>{8, 0, 0, 0}));
    // Creating again in another case opens the existing key.
    HKEY k3 = 0;
    ASSERT_EQ(reg->RegCreateKeyA(HKEY_LOCAL_MACHINE, "software\\MYAPP", &k3), 0);
    char name[64];
    ASSERT_EQ(reg->RegEnumKeyA(k3, 0, name, sizeof name), 0);
    EXPECT_STREQ(name, "Sub");
    EXPECT_EQ(reg->RegEnumKeyA(k3, 1, name, sizeof name), ERROR_NO_MORE_ITEMS);
    // Case folding is ASCII only: bytes above 0x7f are compared as they are.
    HKEY u1 = 0, u2 = 0;
    // In Latin-1 the bytes 0xc4 and 0xe4 are the two cases of one letter, yet they stay different
    // here, while the ASCII letters after them do match in either case. The hex escape ends at the
    // p because that is no hex digit; a letter from a to f there would be read as part of the
    // escape.
    ASSERT_EQ(reg->RegCreateKeyA(k3, "\xc4pfel", &u1), 0);
    EXPECT_EQ(reg->RegOpenKeyA(k3, "\xe4PFEL", &u2), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(reg->RegOpenKeyA(k3, "\xc4PFEL", &u2), 0);
    for (HKEY h : {k, k2, k3, u1, u2})
        EXPECT_EQ(reg->RegCloseKey(h), 0);
    // Five handles were closed and none is left, so the open that failed on the 0xe4 name did not
    // use one up.
    EXPECT_EQ(reg->openHandleCount(), 0u);
}

// Writes made under HKEY_CLASSES_ROOT are read back under HKEY_LOCAL_MACHINE\Software\Classes, and
// the other way round, so both paths must lead to the same keys.
TEST_F(RegistryTest, ClassesRootIsAViewOfTheMachineClassesKey) {
    auto reg = open();
    HKEY a = 0, b = 0;
    ASSERT_EQ(reg->RegCreateKeyA(HKEY_CLASSES_ROOT, ".cda", &a), 0);
    ASSERT_EQ(reg->setString(a, "", "AudioCD"), 0);
    EXPECT_EQ(readString(*reg, HKEY_LOCAL_MACHINE, "Software\\Classes\\.CDA", ""), "AudioCD");
    ASSERT_EQ(reg->RegCreateKeyA(HKEY_LOCAL_MACHINE, "Software\\Classes\\Both", &b), 0);
    EXPECT_EQ(reg->RegOpenKeyA(HKEY_CLASSES_ROOT, "both", &a), 0);
    // The path names the root the handle was opened through, although this key was created by its
    // machine path.
    EXPECT_EQ(reg->keyPath(a), "HKEY_CLASSES_ROOT\\Both");
    // The key behind the view (and its parent) cannot be deleted.
    EXPECT_EQ(reg->deleteTree(HKEY_LOCAL_MACHINE, "Software\\Classes"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(reg->deleteTree(HKEY_LOCAL_MACHINE, "SOFTWARE"), ERROR_ACCESS_DENIED);
    // Every root is there, empty or not; HKEY_CLASSES_ROOT opens itself.
    for (HKEY root = HKEY_CLASSES_ROOT; root <= HKEY_DYN_DATA; ++root) {
        HKEY r = 0;
        EXPECT_EQ(reg->RegOpenKeyExA(root, "", 0, KEY_WRITE, &r), 0) << std::hex << root;
        EXPECT_EQ(reg->keyPath(r), rootName(root));
        EXPECT_EQ(reg->RegCloseKey(r), 0);
    }
}

// The store must not tidy what it is given. A string without its NUL stays without one, a two-byte
// REG_DWORD stays two bytes long, and a type number it does not know comes back unchanged.
TEST_F(RegistryTest, ValuesKeepTheirTypeAndBytes) {
    auto reg = open();
    HKEY k = 0;
    ASSERT_EQ(reg->RegCreateKeyA(HKEY_CURRENT_USER, "Software\\Types", &k), 0);
    struct Case {
        const char* name;
        DWORD type;
        std::vector<uint8_t> data;
    };
    // Data with a NUL inside is given with an explicit length, since a plain literal would end at
    // the first NUL: the multi case is five bytes, a, NUL, b, NUL, NUL.
    const std::vector<Case> cases = {
        {"sz with nul", REG_SZ, bytes(std::string_view("text\0", 5))},
        {"sz without nul", REG_SZ, bytes("text")},
        {"empty sz", REG_SZ, {}},
        {"dword", REG_DWORD, {1, 2, 3, 4}},
        {"short dword", REG_DWORD, {1, 2}},
        {"binary", REG_BINARY, {0, 255, 0, 7}},
        {"multi", REG_MULTI_SZ, bytes(std::string_view("a\0b\0\0", 5))},
        {"odd type", 0x12345, {9}},
        {"", REG_EXPAND_SZ, bytes(std::string_view("%windir%\0", 9))},
    };
    // All values are written before the first is read, so a write that disturbed another value
    // would show up. The empty case passes size 0 with the data pointer of an empty vector, which
    // may be null.
    for (const auto& c : cases)
        ASSERT_EQ(reg->RegSetValueExA(k, c.name, 0, c.type, c.data.data(), DWORD(c.data.size())), 0)
            << c.name;
    for (const auto& c : cases) {
        DWORD type = 0, size = 0;
        // A null buffer asks for the type and size alone; the second call below then fetches the
        // data.
        ASSERT_EQ(reg->RegQueryValueExA(k, c.name, nullptr, &type, nullptr, &size), 0) << c.name;
        EXPECT_EQ(type, c.type) << c.name;
        ASSERT_EQ(size, c.data.size()) << c.name;
        // The buffer is three bytes too long and filled with 0xee to catch a write past the end.
        // For the four-byte dword it has 7 bytes, cb goes in as 7 and comes back as 4, and buf[4]
        // must still be 0xee.
        std::vector<uint8_t> buf(size + 3, 0xee);
        DWORD cb = DWORD(buf.size());
        ASSERT_EQ(reg->RegQueryValueExA(k, c.name, nullptr, nullptr, buf.data(), &cb), 0);
        EXPECT_EQ(cb, size);
        EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + cb), c.data) << c.name;
        EXPECT_EQ(buf[cb], 0xee) << "wrote past the value";
    }
    // The default value answers to a null name as well as "".
    DWORD type = 0;
    // The size pointer may be null as long as no data buffer is passed; with a buffer it is
    // refused, as the next test shows.
    EXPECT_EQ(reg->RegQueryValueExA(k, nullptr, nullptr, &type, nullptr, nullptr), 0);
    EXPECT_EQ(type, REG_EXPAND_SZ);
    reg->RegCloseKey(k);
}

// The size argument carries the buffer's capacity in and the value's full length out, both on
// success and on ERROR_MORE_DATA. When the value is missing it is left as it was.
TEST_F(RegistryTest, QueryBufferRules) {
    auto reg = open();
    HKEY k = 0;
    ASSERT_EQ(reg->RegCreateKeyA(HKEY_CURRENT_USER, "Software\\Q", &k), 0);
    const char text[] = "hello";  // 6 bytes with its NUL
    ASSERT_EQ(reg->RegSetValueExA(k, "s", 0, REG_SZ, reinterpret_cast<const uint8_t*>(text), 6), 0);
    // withData false passes a null buffer and nullCb a null size pointer; cbAfter is not compared
    // when nullCb is set.
    struct Case {
        const char* what;
        const char* name;
        bool withData;
        DWORD cb;
        bool nullCb;
        LONG result;
        DWORD cbAfter;
    };
    for (const Case& c : {
             // The value is 6 bytes with its NUL. Room for 6 is enough; room for 5 gives
             // ERROR_MORE_DATA and reports 6, so a caller can enlarge its buffer and ask again.
             Case{"size query", "s", false, 0, false, 0, 6},
             Case{"exact buffer", "s", true, 6, false, 0, 6},
             Case{"larger buffer", "S", true, 100, false, 0, 6},
             Case{"short buffer", "s", true, 5, false, ERROR_MORE_DATA, 6},
             Case{"empty buffer", "s", true, 0, false, ERROR_MORE_DATA, 6},
             Case{"data without size", "s", true, 0, true, ERROR_INVALID_PARAMETER, 0},
             Case{"missing value", "nope", true, 100, false, ERROR_FILE_NOT_FOUND, 100},
             Case{"missing default", "", false, 7, false, ERROR_FILE_NOT_FOUND, 7},
         }) {
        uint8_t buf[100] = {};
        // The type starts at 99, a value no case expects, so finding REG_SZ afterwards proves the
        // call wrote it, even when the data did not fit.
        DWORD cb = c.cb, type = 99;
        LONG e = reg->RegQueryValueExA(k, c.name, nullptr, &type, c.withData ? buf : nullptr,
                                       c.nullCb ? nullptr : &cb);
        EXPECT_EQ(e, c.result) << c.what;
        if (!c.nullCb) {
            EXPECT_EQ(cb, c.cbAfter) << c.what;
        }
        if (e == 0 || e == ERROR_MORE_DATA) {
            EXPECT_EQ(type, REG_SZ) << c.what;
        }
        if (e == 0 && c.withData) {
            EXPECT_STREQ(reinterpret_cast<char*>(buf), "hello");
        }
    }
    DWORD reserved = 0;
    // The reserved pointer must be null; pointing at a zero is not enough. When setting a value,
    // the reserved number must be 0, and null data is refused if its size is not 0.
    EXPECT_EQ(reg->RegQueryValueExA(k, "s", &reserved, nullptr, nullptr, nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(reg->RegSetValueExA(k, "s", 1, REG_SZ, nullptr, 0), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(reg->RegSetValueExA(k, "s", 0, REG_SZ, nullptr, 4), ERROR_INVALID_PARAMETER);
    reg->RegCloseKey(k);
}

// Subkeys and values with the same five names are created out of order, and both enumerations must
// give them in the same sorted order, index by index.
TEST_F(RegistryTest, EnumerationIsSortedWithoutRegardToCase) {
    auto reg = open();
    HKEY k = 0, s = 0;
    ASSERT_EQ(reg->RegCreateKeyA(HKEY_CURRENT_USER, "Software\\E", &k), 0);
    for (const char* n : {"beta", "Alpha", "gamma", "_under", "Zulu"}) {
        ASSERT_EQ(reg->RegCreateKeyA(k, n, &s), 0);
        reg->RegCloseKey(s);
        ASSERT_EQ(reg->setDword(k, n, 1), 0);
    }
    // The place of the underscore shows which way case is folded. Its code 0x5f lies below the
    // small letters (from 0x61) and above the capitals (up to 0x5a), so it comes first when names
    // are compared in lower case and would come last in upper case.
    const std::vector<std::string> order = {"_under", "Alpha", "beta", "gamma", "Zulu"};
    char name[16];
    for (DWORD i = 0; i < order.size(); ++i) {
        ASSERT_EQ(reg->RegEnumKeyA(k, i, name, sizeof name), 0);
        EXPECT_EQ(name, order[i]);
        char vname[16];
        // cch goes in as the room for the name including its NUL and comes out as the length
        // without it: 16 in and 5 out for Alpha.
        DWORD cch = sizeof vname, type = 0, cb = 0;
        ASSERT_EQ(reg->RegEnumValueA(k, i, vname, &cch, nullptr, &type, nullptr, &cb), 0);
        EXPECT_EQ(vname, order[i]);
        EXPECT_EQ(cch, order[i].size());
        EXPECT_EQ(type, REG_DWORD);
        EXPECT_EQ(cb, 4u);
    }
    EXPECT_EQ(reg->RegEnumKeyA(k, 5, name, sizeof name), ERROR_NO_MORE_ITEMS);
    // The highest possible index must count as past the end and not be taken for -1.
    EXPECT_EQ(reg->RegEnumKeyA(k, 0xffffffff, name, sizeof name), ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(reg->RegEnumKeyA(k, 1, name, 5), ERROR_MORE_DATA);  // "Alpha" needs 6
    EXPECT_EQ(reg->RegEnumKeyA(k, 1, name, 6), 0);
    // Five characters hold the letters of Alpha but not the NUL, so the name does not fit.
    DWORD cch = 5;
    EXPECT_EQ(reg->RegEnumValueA(k, 1, name, &cch, nullptr, nullptr, nullptr, nullptr),
              ERROR_MORE_DATA);
    cch = sizeof name;
    // Here the name fits and the data does not: two bytes are offered for a four-byte DWORD, and
    // cb reports the 4 that are needed.
    uint8_t small[2];
    DWORD cb = sizeof small;
    EXPECT_EQ(reg->RegEnumValueA(k, 1, name, &cch, nullptr, nullptr, small, &cb), ERROR_MORE_DATA);
    EXPECT_EQ(cb, 4u);
    cch = sizeof name;
    EXPECT_EQ(reg->RegEnumValueA(k, 5, name, &cch, nullptr, nullptr, nullptr, nullptr),
              ERROR_NO_MORE_ITEMS);
    reg->RegCloseKey(k);
}

// The numbers in the table are Win32 codes: 87 is ERROR_INVALID_PARAMETER, 2 is
// ERROR_FILE_NOT_FOUND and 6 is ERROR_INVALID_HANDLE.
TEST_F(RegistryTest, BadArgumentsAndHandlesGiveTheirCodes) {
    auto reg = open();
    HKEY k = 0, out = 0;
    ASSERT_EQ(reg->RegCreateKeyA(HKEY_CURRENT_USER, "Software\\Args\\", &k), 0);  // trailing '\' ok
    EXPECT_EQ(reg->keyPath(k), "HKEY_CURRENT_USER\\Software\\Args");
    // One character more than the 255 a key name may have.
    const std::string longName(256, 'x');
    struct Case {
        const char* what;
        LONG result;
        std::function<LONG()> call;
    };
    // The order of the cases matters. The lambdas hold k by reference, and "close twice" closes it
    // for good, so cases that need an open key must stand before that one.
    const std::vector<Case> cases = {
        {"create: empty component", 87, [&] { return reg->RegCreateKeyA(k, "a\\\\b", &out); }},
        {"create: leading backslash", 87, [&] { return reg->RegCreateKeyA(k, "\\a", &out); }},
        {"create: name over 255", 87,
         [&] { return reg->RegCreateKeyA(k, longName.c_str(), &out); }},
        {"create: control character", 87, [&] { return reg->RegCreateKeyA(k, "a\nb", &out); }},
        {"create: null result", 87, [&] { return reg->RegCreateKeyA(k, "a", nullptr); }},
        {"open: missing", 2, [&] { return reg->RegOpenKeyA(k, "missing\\deeper", &out); }},
        {"openex: bad options", 87, [&] { return reg->RegOpenKeyExA(k, "", 1, KEY_READ, &out); }},
        {"delete: missing", 2, [&] { return reg->RegDeleteKeyA(k, "missing"); }},
        {"delete: empty name", 87, [&] { return reg->RegDeleteKeyA(k, ""); }},
        {"delete: null name", 87, [&] { return reg->RegDeleteKeyA(k, nullptr); }},
        {"delete value: missing", 2, [&] { return reg->RegDeleteValueA(k, "missing"); }},
        {"value name with line feed", 87, [&] { return reg->setDword(k, "a\nb", 1); }},
        {"handle 0", 6, [&] { return reg->RegOpenKeyA(0, "x", &out); }},
        {"unknown root", 6, [&] { return reg->setDword(0x80000007, "x", 1); }},
        {"never opened", 6, [&] { return reg->RegEnumKeyA(0x1234, 0, nullptr, 0); }},
        {"close twice", 6,
         [&] {
             reg->RegCloseKey(k);
             return reg->RegCloseKey(k);
         }},
        {"use after close", 6, [&] { return reg->setDword(k, "x", 1); }},
        {"close root", 0, [&] { return reg->RegCloseKey(HKEY_LOCAL_MACHINE); }},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.call(), c.result) << c.what;
    // The one handle opened here was closed by the table, so a count of 0 shows that none of the
    // refused calls left a handle open.
    EXPECT_EQ(reg->openHandleCount(), 0u);
}

// A path of n levels "k\k\...\k".
std::string levels(size_t n) {
    // The separator goes in front of every piece but the first, because a path with a leading
    // backslash would be refused. levels(3) gives "k\k\k" and levels(0) an empty string.
    std::string p;
    for (size_t i = 0; i < n; ++i)
        p += i ? "\\k" : "k";
    return p;
}

// Tries the depth limit from both sides: through an ordinary root, through the classes view, and
// with a path far beyond it.
TEST_F(RegistryTest, KeysGoNoDeeperThanFiveHundredTwelveLevels) {
    auto reg = open();
    HKEY k = 0, out = 0;
    // HKCU\Software is level 1: 511 more levels reach the deepest key.
    ASSERT_EQ(reg->RegCreateKeyA(HKEY_CURRENT_USER, ("Software\\" + levels(511)).c_str(), &k), 0);
    // This key would be at level 513. The limit counts keys and not values, so the write below
    // still works at level 512.
    EXPECT_EQ(reg->RegCreateKeyA(k, "deeper", &out), 87);
    EXPECT_EQ(reg->setDword(k, "at the bottom", 1), 0);
    reg->RegCloseKey(k);
    // The classes view counts the two levels below its root that it stands for.
    EXPECT_EQ(reg->RegCreateKeyA(HKEY_CLASSES_ROOT, levels(511).c_str(), &out), 87);
    // Software\Classes takes two levels, so 510 more reach 512, while the 511 tried above would
    // have made 513.
    ASSERT_EQ(reg->RegCreateKeyA(HKEY_CLASSES_ROOT, levels(510).c_str(), &out), 0);
    reg->RegCloseKey(out);
    // One call asking for far too many levels is refused and leaves nothing behind.
    EXPECT_EQ(reg->RegCreateKeyA(HKEY_CURRENT_USER, ("Wide\\" + levels(20000)).c_str(), &out), 87);
    EXPECT_EQ(reg->RegOpenKeyA(HKEY_CURRENT_USER, "Wide", &out), 2);
    // The branch removed here is 511 keys deep, so deletion has to cope with the greatest depth
    // that creation allows.
    EXPECT_EQ(reg->deleteTree(HKEY_CURRENT_USER, "Software\\k"), 0);
    EXPECT_EQ(reg->openHandleCount(), 0u);
}

// Three handles on the same key, opened for reading, for writing and with no rights, show that a
// call is judged by the rights of its handle and not by the key.
TEST_F(RegistryTest, HandlesAllowOnlyTheAccessTheyWereOpenedWith) {
    auto reg = open();
    HKEY k = 0, r = 0, w = 0, none = 0, out = 0;
    ASSERT_EQ(reg->RegCreateKeyA(HKEY_CURRENT_USER, "Software\\Acc\\Child", &k), 0);
    ASSERT_EQ(reg->RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Acc", 0, KEY_READ, &r), 0);
    ASSERT_EQ(reg->RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Acc", 0, KEY_WRITE, &w), 0);
    // Asking for no access at all still opens the key; it is the later read through the handle
    // that is refused.
    ASSERT_EQ(reg->RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Acc", 0, 0, &none), 0);
    char name[16];
    DWORD cb = 0;
    EXPECT_EQ(reg->setDword(r, "v", 1), ERROR_ACCESS_DENIED);
    // Creating a new subkey needs a right that the reading handle lacks.
    EXPECT_EQ(reg->RegCreateKeyA(r, "New", &out), ERROR_ACCESS_DENIED);
    EXPECT_EQ(reg->RegCreateKeyA(r, "child", &out), 0);  // opening an existing key needs no right
    reg->RegCloseKey(out);
    EXPECT_EQ(reg->setDword(w, "v", 1), 0);
    EXPECT_EQ(reg->RegQueryValueExA(w, "v", nullptr, nullptr, nullptr, &cb), ERROR_ACCESS_DENIED);
    EXPECT_EQ(reg->RegEnumKeyA(w, 0, name, sizeof name), ERROR_ACCESS_DENIED);
    // The value exists by now, written through w, so the refusal is about rights and not about a
    // missing value.
    EXPECT_EQ(reg->RegDeleteValueA(r, "v"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(reg->RegQueryValueExA(r, "v", nullptr, nullptr, nullptr, &cb), 0);
    EXPECT_EQ(reg->RegEnumKeyA(r, 0, name, sizeof name), 0);
    EXPECT_EQ(reg->RegQueryValueExA(none, "v", nullptr, nullptr, nullptr, &cb),
              ERROR_ACCESS_DENIED);
    // The generic right works like KEY_READ here: it lets the value be read but not set.
    HKEY g = 0;
    ASSERT_EQ(reg->RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Acc", 0, GENERIC_READ, &g), 0);
    EXPECT_EQ(reg->RegQueryValueExA(g, "v", nullptr, nullptr, nullptr, &cb), 0);
    EXPECT_EQ(reg->setDword(g, "v", 2), ERROR_ACCESS_DENIED);
    for (HKEY h : {k, r, w, none, g})
        reg->RegCloseKey(h);
}

// The key is created in a first store without marks, which is closed at the end of its block; the
// same file is then opened again with the marks in force.
TEST_F(RegistryTest, ReadOnlyKeysRefuseEveryChangeButCanBeRead) {
    {
        RegistryOptions o;
        auto reg = open(o);
        HKEY k = 0;
        ASSERT_EQ(reg->RegCreateKeyA(HKEY_LOCAL_MACHINE, "Software\\Locked\\Inner", &k), 0);
        ASSERT_EQ(reg->setString(k, "v", "old"), 0);
        reg->RegCloseKey(k);
    }
    RegistryOptions o;
    // The marks are written in different ways on purpose: with a trailing backslash, in another
    // case, through the classes view, and for a key that does not exist. Creating Software\NotYet
    // is refused later on, and so is deleting HKEY_CURRENT_USER\Software above it.
    o.readOnlyKeys = {"HKEY_LOCAL_MACHINE\\Software\\Locked\\", "hkey_classes_root\\AUDIOCD",
                      "HKEY_CURRENT_USER\\Software\\NotYet"};
    auto reg = open(o);
    EXPECT_TRUE(reg->isReadOnly("HKEY_LOCAL_MACHINE\\SOFTWARE\\locked\\inner\\deeper"));
    // The mark was given as hkey_classes_root\AUDIOCD, yet it must also hold for the machine path
    // to the same key.
    EXPECT_TRUE(reg->isReadOnly("HKEY_LOCAL_MACHINE\\Software\\Classes\\AudioCD"));
    // A mark covers a key and what lies below it, matched by whole names: LockedOut begins with
    // Locked but is another key. The parent of a marked key is not read-only itself.
    EXPECT_FALSE(reg->isReadOnly("HKEY_LOCAL_MACHINE\\Software\\LockedOut"));
    EXPECT_FALSE(reg->isReadOnly("HKEY_LOCAL_MACHINE\\Software"));
    // The short root names HKLM and hkcr are understood too, but a path that names no root matches
    // no mark.
    EXPECT_TRUE(reg->isReadOnly("HKLM\\Software\\Locked"));
    EXPECT_TRUE(reg->isReadOnly("hkcr\\AudioCD\\shell"));
    EXPECT_FALSE(reg->isReadOnly("Software\\Locked"));

    HKEY parent = 0, out = 0;
    // This handle is on a key that is not marked, and many cases reach the marked key by a path
    // relative to it, so the marks have to be checked against the full path.
    ASSERT_EQ(reg->RegOpenKeyA(HKEY_LOCAL_MACHINE, "Software", &parent), 0);
    struct Case {
        const char* what;
        LONG result;
        std::function<LONG()> call;
    };
    // Opens a key, hands it to the given step and closes it again. The result is the step's code,
    // or that of the open if the step could not be run.
    auto openA = [&](HKEY root, const char* path, std::function<LONG(HKEY)> then) {
        HKEY h = 0;
        LONG e = reg->RegOpenKeyA(root, path, &h);
        if (e)
            return e;
        e = then(h);
        reg->RegCloseKey(h);
        return e;
    };
    // 5 is ERROR_ACCESS_DENIED. The cases at the end expect 0, to show that the marks do not block
    // reading, nor writing to a neighbour or to the parent.
    const std::vector<Case> cases = {
        {"open for writing", 5,
         [&] { return reg->RegOpenKeyExA(parent, "Locked", 0, KEY_WRITE, &out); }},
        {"open below for all access", 5,
         [&] { return reg->RegOpenKeyExA(parent, "LOCKED\\inner", 0, KEY_ALL_ACCESS, &out); }},
        {"open for writing by generic right", 5,
         [&] { return reg->RegOpenKeyExA(parent, "Locked", 0, GENERIC_WRITE, &out); }},
        {"set through a read handle", 5,
         [&] {
             return openA(HKEY_LOCAL_MACHINE, "Software\\Locked\\Inner",
                          [&](HKEY h) { return reg->setString(h, "v", "new"); });
         }},
        {"set through a created handle", 5,
         [&] {
             HKEY h = 0;
             LONG e = reg->RegCreateKeyA(parent, "Locked", &h);
             if (e)
                 return e;
             e = reg->setDword(h, "n", 1);
             reg->RegCloseKey(h);
             return e;
         }},
        {"delete value", 5,
         [&] {
             return openA(HKEY_LOCAL_MACHINE, "Software\\Locked\\Inner",
                          [&](HKEY h) { return reg->RegDeleteValueA(h, "v"); });
         }},
        {"create below", 5, [&] { return reg->RegCreateKeyA(parent, "Locked\\Inner\\New", &out); }},
        {"create the marked key itself", 5,
         [&] { return reg->RegCreateKeyA(HKEY_CURRENT_USER, "Software\\NotYet", &out); }},
        {"delete below", 5, [&] { return reg->RegDeleteKeyA(parent, "Locked\\Inner"); }},
        {"delete a key holding one", 5,
         [&] { return reg->deleteTree(HKEY_CURRENT_USER, "Software"); }},
        {"set through the classes view", 5,
         [&] {
             return openA(HKEY_CLASSES_ROOT, "AudioCD\\Shell\\Play\\command",
                          [&](HKEY h) { return reg->setString(h, "", "x"); });
         }},
        {"set through the machine path", 5,
         [&] {
             return openA(HKEY_LOCAL_MACHINE, "Software\\Classes\\AudioCD",
                          [&](HKEY h) { return reg->setString(h, "", "x"); });
         }},
        {"open for reading", 0,
         [&] {
             LONG e = reg->RegOpenKeyExA(parent, "Locked\\Inner", 0, KEY_READ, &out);
             reg->RegCloseKey(out);
             return e;
         }},
        {"write next to it", 0,
         [&] {
             LONG e = reg->RegCreateKeyA(parent, "LockedOut", &out);
             return e ? e : reg->setDword(out, "x", 1);
         }},
        {"write to the parent", 0, [&] { return reg->setDword(parent, "x", 1); }},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.call(), c.result) << c.what;
    // The codes alone do not prove that nothing changed, so the values the cases tried to
    // overwrite or delete are read once more.
    EXPECT_EQ(readString(*reg, HKEY_LOCAL_MACHINE, "Software\\Locked\\Inner", "v"), "old");
    EXPECT_EQ(readString(*reg, HKEY_CLASSES_ROOT, "AudioCD\\shell\\play\\command", ""),
              "C:\\WINNT\\SYSTEM32\\CDAUDIO.EXE /play %1");
}

// With nt4 a key that has subkeys cannot be deleted by RegDeleteKeyA and must be emptied from the
// bottom up; with win95 the same call takes the whole branch.
TEST_F(RegistryTest, DeletingKeysFollowsThePlatform) {
    for (const char* platform : {"nt4", "win95"}) {
        TempDir d;
        RegistryOptions o;
        o.platform = platform;
        auto reg = openOrFail(d.path() / "registry.db", o);
        HKEY k = 0, leaf = 0;
        // This handle stays open while its key is deleted and made again, which is what the later
        // checks depend on.
        ASSERT_EQ(reg->RegCreateKeyA(HKEY_CURRENT_USER, "Software\\Del\\Mid\\Leaf", &leaf), 0);
        ASSERT_EQ(reg->setDword(leaf, "v", 1), 0);
        ASSERT_EQ(reg->RegOpenKeyA(HKEY_CURRENT_USER, "Software\\Del", &k), 0);
        bool nt = std::string(platform) != "win95";
        EXPECT_EQ(reg->RegDeleteKeyA(k, "mid"), nt ? ERROR_ACCESS_DENIED : 0) << platform;
        if (nt) {
            EXPECT_EQ(reg->RegDeleteKeyA(k, "Mid\\Leaf"), 0);
            EXPECT_EQ(reg->RegDeleteKeyA(k, "Mid"), 0);
        }
        HKEY probe = 0;
        EXPECT_EQ(reg->RegOpenKeyA(k, "Mid", &probe), ERROR_FILE_NOT_FOUND);
        // A handle on a deleted key says so; a new key of the same name is
        // a different key.
        DWORD cb = 0;
        char name[8];
        EXPECT_EQ(reg->RegQueryValueExA(leaf, "v", nullptr, nullptr, nullptr, &cb),
                  ERROR_KEY_DELETED);
        EXPECT_EQ(reg->setDword(leaf, "v", 2), ERROR_KEY_DELETED);
        EXPECT_EQ(reg->RegEnumKeyA(leaf, 0, name, sizeof name), ERROR_KEY_DELETED);
        EXPECT_EQ(reg->RegCreateKeyA(leaf, "x", &probe), ERROR_KEY_DELETED);
        ASSERT_EQ(reg->RegCreateKeyA(k, "Mid\\Leaf", &probe), 0);
        EXPECT_EQ(reg->RegQueryValueExA(probe, "v", nullptr, nullptr, nullptr, &cb),
                  ERROR_FILE_NOT_FOUND);
        // A key with the same path exists again, but the old handle must not reach it. If handles
        // were matched by path, this write would land in the new key.
        EXPECT_EQ(reg->setDword(leaf, "v", 2), ERROR_KEY_DELETED);
        // deleteTree removes a whole branch on every platform.
        EXPECT_EQ(reg->deleteTree(HKEY_CURRENT_USER, "Software\\Del"), 0);
        EXPECT_EQ(reg->RegOpenKeyA(HKEY_CURRENT_USER, "Software\\Del", &probe),
                  ERROR_FILE_NOT_FOUND);
        std::string detail;
        EXPECT_EQ(reg->checkIntegrity(&detail), 0) << detail;
    }
}

// A path of a lone backslash names no key below the handle, as an empty one
// does: it deletes nothing, not the handle's own key and never a root.
TEST_F(RegistryTest, ABackslashAloneNamesNoKeyToDelete) {
    for (const char* platform : {"nt4", "win95"}) {
        SCOPED_TRACE(platform);
        TempDir d;
        RegistryOptions o;
        o.platform = platform;
        auto reg = openOrFail(d.path() / "registry.db", o);
        HKEY k = 0, probe = 0;
        ASSERT_EQ(reg->RegCreateKeyA(HKEY_CURRENT_USER, "Software\\Kept\\Sub", &k), 0);
        ASSERT_EQ(reg->setDword(k, "v", 1), 0);
        EXPECT_EQ(reg->RegDeleteKeyA(HKEY_CURRENT_CONFIG, "\\"), ERROR_INVALID_PARAMETER);
        EXPECT_EQ(reg->RegDeleteKeyA(HKEY_CURRENT_USER, "\\"), ERROR_INVALID_PARAMETER);
        EXPECT_EQ(reg->deleteTree(HKEY_CURRENT_USER, "\\"), ERROR_INVALID_PARAMETER);
        // k has no subkeys, so even with nt4 there is no rule about subkeys to protect it: the
        // path itself must be refused.
        EXPECT_EQ(reg->RegDeleteKeyA(k, "\\"), ERROR_INVALID_PARAMETER);
        EXPECT_EQ(reg->deleteTree(k, "\\"), ERROR_INVALID_PARAMETER);
        // Every root and key is still there and takes new keys.
        Value v;
        // A handle on a deleted key would give ERROR_KEY_DELETED, so reading v through k proves
        // that its key was not removed.
        EXPECT_EQ(reg->queryValue(k, "v", v), 0);
        reg->RegCloseKey(k);
        for (HKEY root : {HKEY_CURRENT_CONFIG, HKEY_CURRENT_USER}) {
            ASSERT_EQ(reg->RegCreateKeyA(root, "New", &probe), 0) << rootName(root);
            reg->RegCloseKey(probe);
        }
        EXPECT_EQ(reg->RegOpenKeyA(HKEY_CURRENT_USER, "Software\\Kept\\Sub", &probe), 0);
        reg->RegCloseKey(probe);
    }
}

TEST_F(RegistryTest, TransactionsCommitWholeOrNotAtAll) {
    auto reg = open();
    HKEY k = 0;
    ASSERT_EQ(reg->RegCreateKeyA(HKEY_CURRENT_USER, "Software\\T", &k), 0);
    // The code the function returns decides the outcome: 0 commits, and anything else undoes its
    // writes and is handed back by transaction.
    LONG e = reg->transaction([&] {
        HKEY a = 0;
        if (LONG r = reg->RegCreateKeyA(k, "A", &a))
            return r;
        reg->setDword(a, "one", 1);
        // A nested transaction that fails leaves the outer one going.
        reg->transaction([&] {
            reg->setDword(a, "inner", 1);
            return ERROR_ACCESS_DENIED;
        });
        reg->RegCloseKey(a);
        return reg->setDword(k, "two", 2);
    });
    EXPECT_EQ(e, 0);
    DWORD cb = 0;
    HKEY a = 0;
    ASSERT_EQ(reg->RegOpenKeyA(k, "A", &a), 0);
    EXPECT_EQ(reg->RegQueryValueExA(a, "one", nullptr, nullptr, nullptr, &cb), 0);
    // The nested transaction returned an error, so its value is gone (2 is ERROR_FILE_NOT_FOUND),
    // while "one", written before it, was committed with the outer transaction.
    EXPECT_EQ(reg->RegQueryValueExA(a, "inner", nullptr, nullptr, nullptr, &cb), 2);
    reg->RegCloseKey(a);

    // Both writes below are given up because of the code returned at the end: the new key B and
    // the change of "two" from 2 to 22.
    e = reg->transaction([&] {
        HKEY b = 0;
        reg->RegCreateKeyA(k, "B", &b);
        reg->setDword(k, "two", 22);
        reg->RegCloseKey(b);
        return LONG(ERROR_CANTWRITE);
    });
    EXPECT_EQ(e, ERROR_CANTWRITE);
    EXPECT_EQ(reg->RegOpenKeyA(k, "B", &a), ERROR_FILE_NOT_FOUND);
    Value v;
    ASSERT_EQ(reg->queryValue(k, "two", v), 0);
    // The lowest byte of the DWORD is 2 again and not 22.
    EXPECT_EQ(v.data[0], 2);
    reg->RegCloseKey(k);
}

// Runs a series of calls with tracing on and compares the whole file, so a line too many, a
// missing one or a wrong order fails the test.
TEST_F(RegistryTest, TraceRecordsEachWriteThatTookEffect) {
    std::string tracePath = (dir.path() / "trace").string();
    RegistryOptions o;
    o.trace = platform::Trace(tracePath);
    o.readOnlyKeys = {"HKEY_CURRENT_USER\\Software\\RO"};
    auto reg = open(o);
    HKEY k = 0, ro = 0;
    ASSERT_EQ(reg->RegCreateKeyA(HKEY_CURRENT_USER, "Software\\Tr", &k), 0);
    // The backslash and the tab test how the trace separates its fields: both must come back
    // unharmed when the line is split.
    const char text[] = "a\\b\tc";
    reg->RegSetValueExA(k, "s", 0, REG_SZ, reinterpret_cast<const uint8_t*>(text), sizeof text);
    // A number above 2147483647 shows that the trace writes DWORDs unsigned; as a signed number it
    // would read -294967296.
    reg->setDword(k, "", 4000000000u);
    const uint8_t bin[] = {0x00, 0xab, 0x10};
    reg->RegSetValueExA(k, "b", 0, REG_BINARY, bin, 3);
    reg->RegDeleteValueA(k, "b");
    reg->RegCreateKeyA(HKEY_CURRENT_USER, "Software\\RO", &ro);
    reg->transaction([&] {
        // This value is undone with its batch and must not appear in the trace, whereas the failed
        // create after it does, with code 87.
        reg->setDword(k, "undone", 1);
        return reg->RegCreateKeyA(k, "x\\\\y", &ro);  // fails: the whole batch is undone
    });
    reg->RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Tr");
    // The trace is read while the store is still open, so the lines must have reached the file by
    // then.
    std::ifstream in(tracePath);
    std::vector<std::vector<std::string>> lines;
    for (std::string l; std::getline(in, l);)
        lines.push_back(platform::splitFields(l));
    using L = std::vector<std::string>;
    // The fields are the word reg, the operation, the key's path, the value's name, its type
    // number, its data and the result code. Strings are shown without their closing NUL, and
    // binary data as hex digits.
    const std::vector<L> expected = {
        L{"reg", "createkey", "HKEY_CURRENT_USER\\Software\\Tr", "", "", "", "0"},
        L{"reg", "setvalue", "HKEY_CURRENT_USER\\Software\\Tr", "s", "1", "a\\b\tc", "0"},
        L{"reg", "setvalue", "HKEY_CURRENT_USER\\Software\\Tr", "", "4", "4000000000", "0"},
        L{"reg", "setvalue", "HKEY_CURRENT_USER\\Software\\Tr", "b", "3", "00ab10", "0"},
        L{"reg", "deletevalue", "HKEY_CURRENT_USER\\Software\\Tr", "b", "", "", "0"},
        L{"reg", "createkey", "HKEY_CURRENT_USER\\Software\\RO", "", "", "", "5"},
        L{"reg", "createkey", "HKEY_CURRENT_USER\\Software\\Tr\\x\\\\y", "", "", "", "87"},
        L{"reg", "deletekey", "HKEY_CURRENT_USER\\Software\\Tr", "", "", "", "0"},
    };
    EXPECT_EQ(lines, expected);
}

// Opening must fail with the right code for files the store cannot use, and must not turn them
// into a registry.
TEST_F(RegistryTest, DamagedOrForeignFilesAreReportedAndLeftAlone) {
    struct Case {
        const char* what;
        LONG result;
        std::function<void(const std::filesystem::path&)> make;
    };
    // Makes the file with plain SQLite, so that it is a valid database which the registry did not
    // create.
    auto sql = [](const std::filesystem::path& p, const char* statements) {
        sqlite3* db = nullptr;
        sqlite3_open(p.c_str(), &db);
        sqlite3_exec(db, statements, nullptr, nullptr, nullptr);
        sqlite3_close(db);
    };
    const std::vector<Case> cases = {
        {"not a database", ERROR_REGISTRY_CORRUPT,
         [](const std::filesystem::path& p) { std::ofstream(p) << std::string(8192, 'x'); }},
        {"another program's database", ERROR_REGISTRY_CORRUPT,
         [&](const std::filesystem::path& p) { sql(p, "CREATE TABLE t(a)"); }},
        {"a newer registry", ERROR_BADDB,
         [&](const std::filesystem::path& p) {
             // A keys table with user_version 99 is reported as ERROR_BADDB, unlike a database
             // that has just some other table, which counts as corrupt.
             sql(p, "CREATE TABLE keys(a); PRAGMA user_version=99;");
         }},
        {"a folder in its place", ERROR_CANTOPEN,
         [](const std::filesystem::path& p) { std::filesystem::create_directory(p); }},
    };
    for (const auto& c : cases) {
        TempDir d;
        auto file = d.path() / "registry.db";
        c.make(file);
        // A folder has no file size to compare, so 0 stands for it and the size check below is
        // skipped.
        auto before = std::filesystem::is_regular_file(file) ? std::filesystem::file_size(file) : 0;
        LONG e = 0;
        EXPECT_EQ(Registry::open(file, {}, &e), nullptr) << c.what;
        EXPECT_EQ(e, c.result) << c.what;
        if (before) {
            EXPECT_EQ(std::filesystem::file_size(file), before) << c.what;
        }
    }
}

// Four processes write 60 values each to a key of their own and also overwrite one shared value. A
// write lost or refused because another process was busy would show up as a failed child or a
// missing value.
TEST_F(RegistryTest, SeveralProcessesWriteAtOnceWithoutLosingAnything) {
    auto file = dir.path() / "registry.db";
    // Closing the store here also matters for the forks below, because an SQLite connection must
    // not be carried over into a child process. Each child opens its own.
    openOrFail(file).reset();  // created and seeded before the writers start
    const int writers = 4, perWriter = 60;
    std::vector<pid_t> pids;
    for (int w = 0; w < writers; ++w) {
        pid_t pid = fork();
        if (pid == 0) {
            auto reg = Registry::open(file);
            int failures = reg ? 0 : 1;
            for (int i = 0; reg && i < perWriter; ++i) {
                HKEY k = 0;
                std::string path = "Software\\P" + std::to_string(w);
                // A nonzero code from one call skips the rest of that turn, so a turn adds at most
                // one failure. The shared value lies in the root itself and so does not count
                // among the 60 checked later.
                if (reg->RegCreateKeyA(HKEY_CURRENT_USER, path.c_str(), &k) ||
                    reg->setDword(k, "v" + std::to_string(i), DWORD(i)) ||
                    reg->setDword(HKEY_CURRENT_USER, "shared", DWORD(w)))
                    ++failures;
                reg->RegCloseKey(k);
            }
            // _exit ends the child on the spot. Returning instead would let it run on as a second
            // copy of the test program and destroy the folder object its parent still uses.
            _exit(failures ? 1 : 0);
        }
        pids.push_back(pid);
    }
    for (pid_t p : pids) {
        int status = 0;
        waitpid(p, &status, 0);
        // A child killed by a signal fails here too, since WIFEXITED is false for it.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    auto reg = openOrFail(file);
    for (int w = 0; w < writers; ++w) {
        HKEY k = 0;
        ASSERT_EQ(
            reg->RegOpenKeyA(HKEY_CURRENT_USER, ("Software\\P" + std::to_string(w)).c_str(), &k),
            0);
        std::vector<Value> vals;
        ASSERT_EQ(reg->values(k, vals), 0);
        EXPECT_EQ(vals.size(), size_t(perWriter));
        reg->RegCloseKey(k);
    }
    EXPECT_EQ(reg->checkIntegrity(), 0);
}

// Processes started together on a file that does not exist yet: each one
// opens it (none is turned away while another is making it), and it is made
// and seeded once.
TEST_F(RegistryTest, SeveralProcessesOpenANewFileAtOnce) {
    const int rounds = 10, openers = 6;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        TempDir d;
        const auto file = d.path() / "registry.db";
        // The pipe serves as a starting gate. Nothing is written to it: a blocked read returns
        // once the last copy of the write end is closed.
        int go[2];
        ASSERT_EQ(pipe(go), 0);
        std::vector<pid_t> pids;
        for (int w = 0; w < openers; ++w) {
            pid_t pid = fork();
            if (pid == 0) {
                // Each child inherits a copy of the write end. If one kept it open, its own read
                // and those of the others would not come to an end.
                close(go[1]);
                char c;
                [[maybe_unused]] ssize_t n = read(go[0], &c, 1);  // until the parent lets go
                LONG e = 0;
                auto reg = Registry::open(file, {}, &e);
                if (!reg) {
                    std::fprintf(stderr, "opener %d: open gave %d\n", w, int(e));
                    _exit(1);
                }
                std::string path = "Software\\W";
                // One digit is added, giving W0 to W5, so this works for up to ten openers.
                path += char('0' + w);
                HKEY k = 0;
                // The child leaves without closing its handle or the store, so its key is found
                // later only if the create had already committed it. Exit code 2 tells a failed
                // create from a failed open, which gives 1.
                _exit(reg->RegCreateKeyA(HKEY_CURRENT_USER, path.c_str(), &k) ? 2 : 0);
            }
            pids.push_back(pid);
        }
        close(go[0]);
        // This opens the gate: the parent's write end was the last one not closed by the children
        // themselves.
        close(go[1]);
        for (pid_t p : pids) {
            int status = 0;
            waitpid(p, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
        auto reg = openOrFail(file);
        ASSERT_TRUE(reg);
        std::vector<std::string> names;
        EXPECT_EQ(reg->subKeys(HKEY_CURRENT_USER, names), 0);
        EXPECT_EQ(names, std::vector<std::string>{"Software"});
        HKEY k = 0;
        ASSERT_EQ(reg->RegOpenKeyA(HKEY_CURRENT_USER, "Software", &k), 0);
        EXPECT_EQ(reg->subKeys(k, names), 0);
        // The seed puts no keys under Software, so the count must be one key per child. names is
        // reused from the call above, and the count is right only because subKeys replaces its
        // contents.
        EXPECT_EQ(names.size(), size_t(openers));
        reg->RegCloseKey(k);
        EXPECT_EQ(readString(*reg, HKEY_CLASSES_ROOT, "AudioCD", ""), "Audio CD");
        EXPECT_EQ(reg->checkIntegrity(), 0);
    }
}

}  // namespace
