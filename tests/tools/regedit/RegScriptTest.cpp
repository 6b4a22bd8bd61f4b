/*
 * Drives the registry script parser, merger and exporter against throwaway registries and compares
 * exported text, error codes and the script line given for skipped input. Text goes through
 * parseScript into a list of operations, and mergeScript then applies these to a registry. Most
 * tests read the outcome back through exportScript, so a fault in the exporter can show up as a
 * failing merge test. An unusable line is skipped while the rest still counts, whereas a bad
 * header or a refused write makes the whole script fail.
 */
#include "tools/regedit/RegScript.h"

#include <pthread.h>
#include <sqlite3.h>

#include <cstring>
#include <functional>

#include "tests/platform/registry/RegistryFixture.h"

namespace {

using namespace regtest;
using regedit::ScriptError;
using regedit::ScriptOp;

// An export error is recorded but does not end the test, since a function that returns a value
// cannot use ASSERT. The caller then goes on with whatever out holds.
std::string exportOf(Registry& reg, const std::string& key) {
    std::string out;
    ScriptError error;
    LONG e = regedit::exportScript(reg, key, out, error);
    EXPECT_EQ(e, 0) << error.message;
    return out;
}

// Parses and merges text; -1 when it is no script at all. Lines that were
// skipped go to skipped when given, else they fail the test.
LONG merge(Registry& reg, const std::string& text, ScriptError& error,
           std::vector<ScriptError>* skipped = nullptr) {
    // Skipped lines are collected apart from error: left holds lines the parser passed over, while
    // error tells why the whole script or a write failed.
    std::vector<ScriptOp> ops;
    std::vector<ScriptError> left;
    if (!regedit::parseScript(text, ops, left, error))
        return -1;
    // The caller's list is replaced, not appended to. It is filled before the merge runs, so it
    // holds the skipped lines even when a write then fails.
    if (skipped)
        *skipped = left;
    else
        for (const auto& l : left)
            ADD_FAILURE() << "line " << l.line << " skipped: " << l.message;
    // Reached even when lines were skipped, so the usable operations are still applied. The result
    // is the merger's own code, which keeps a refused write apart from the -1 for text that is no
    // script.
    return regedit::mergeScript(reg, ops, error);
}

// Checks the parser alone, with no registry. The text starts with a UTF-8 byte order mark and
// mixes CRLF with LF, and blank and comment lines yield no operation but still count towards the
// line numbers.
TEST(RegScript, ParsesEveryLineForm) {
    const std::string text =
        "\xef\xbb\xbfREGEDIT4\r\n"
        "\r\n"
        "; a comment\n"
        "[HKEY_LOCAL_MACHINE\\Software\\A]b]\n"
        "@=\"default\"\n"
        "\"quote \\\" and \\\\\"=\"C:\\\\Dir\\\\\"\n"
        "  \"Count\" = dword:2A\t\n"
        "\"Bin\"=hex:01,ff,\\\n"
        "   0a\n"
        "\"Empty\"=hex:\n"
        "\"Multi\"=hex(7):61,00,00\n"
        "\"Gone\"=-\n"
        "@=-\n"
        "[-hkey_current_user\\Software\\Old]\n"
        "[HKEY_USERS\\.Default]\n";
    std::vector<ScriptOp> ops;
    std::vector<ScriptError> skipped;
    ScriptError error;
    ASSERT_TRUE(regedit::parseScript(text, ops, skipped, error))
        << error.line << ": " << error.message;
    EXPECT_TRUE(skipped.empty());
    // The name holds a closing bracket of its own, so the key must not be cut at the first one:
    // [..\A]b] gives ..\A]b.
    const std::string key = "HKEY_LOCAL_MACHINE\\Software\\A]b";
    // One expected operation. The type and data matter only for SetValue; the other kinds carry 0
    // and an empty list there.
    struct Expect {
        ScriptOp::Kind kind;
        int line;
        std::string key, name;
        DWORD type;
        std::vector<uint8_t> data;
    };
    const std::vector<Expect> expected = {
        {ScriptOp::CreateKey, 4, key, "", 0, {}},
        {ScriptOp::SetValue, 5, key, "", REG_SZ, bytes(std::string_view("default\0", 8))},
        {ScriptOp::SetValue, 6, key, "quote \" and \\", REG_SZ,
         bytes(std::string_view("C:\\Dir\\\0", 8))},
        {ScriptOp::SetValue, 7, key, "Count", REG_DWORD, {0x2a, 0, 0, 0}},
        {ScriptOp::SetValue, 8, key, "Bin", REG_BINARY, {0x01, 0xff, 0x0a}},
        {ScriptOp::SetValue, 10, key, "Empty", REG_BINARY, {}},
        {ScriptOp::SetValue, 11, key, "Multi", REG_MULTI_SZ, {0x61, 0, 0}},
        {ScriptOp::DeleteValue, 12, key, "Gone", 0, {}},
        {ScriptOp::DeleteValue, 13, key, "", 0, {}},
        {ScriptOp::DeleteKey, 14, "hkey_current_user\\Software\\Old", "", 0, {}},
        {ScriptOp::CreateKey, 15, "HKEY_USERS\\.Default", "", 0, {}},
    };
    // Must stop the test on a mismatch, because the loop uses one index for both lists.
    ASSERT_EQ(ops.size(), expected.size());
    for (size_t i = 0; i < ops.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ops[i].kind, expected[i].kind);
        EXPECT_EQ(ops[i].line, expected[i].line);
        EXPECT_EQ(ops[i].key, expected[i].key);
        EXPECT_EQ(ops[i].name, expected[i].name);
        if (ops[i].kind == ScriptOp::SetValue) {
            EXPECT_EQ(ops[i].type, expected[i].type);
            EXPECT_EQ(ops[i].data, expected[i].data);
        }
    }
}

// Each value form on its own line between two good ones: either it is
// imported (and exports as given) or it is skipped and named, while the lines
// around it are imported all the same.
TEST(RegScript, EachValueFormIsImportedOrSkippedAlone) {
    // One value line and its outcome. A case fills either exported or skipped, and an empty
    // exported selects the skip checks.
    struct Case {
        std::string line;
        std::string exported;  // the value's export line; empty when skipped
        std::string skipped;   // part of the message for a skipped line
    };
    // A backslash in a quoted string is dropped and the next character kept, so a\qb becomes aqb
    // and C:\Dir becomes C:Dir. The pair \n is different: it gives a real line feed, which the
    // export writes as hex(1):61,0a,62,00 instead of a quoted string. Value type words are
    // case-sensitive, while hex digits are not.
    const std::vector<Case> cases = {
        // Taken as Windows takes them.
        {"\"v\"=\"1\" ; c", "\"v\"=\"1\"", ""},
        {"\"v\"=\"1\";c", "\"v\"=\"1\"", ""},
        {"\"v\"=\"a;b\" ;c", "\"v\"=\"a;b\"", ""},
        {"\"v\"=dword:1 ; c", "\"v\"=dword:00000001", ""},
        {"\"v\"=dword:ffffFFFF", "\"v\"=dword:ffffffff", ""},
        {"\"v\"=hex:01 ; c", "\"v\"=hex:01", ""},
        {"\"v\"=hex:01,02,", "\"v\"=hex:01,02", ""},
        {"\"v\"=hex(2):41,00,;c", "\"v\"=hex(2):41,00", ""},
        {"\"v\"=hex():41", "\"v\"=hex(0):41", ""},
        {"\"v\"=\"a\\qb\"", "\"v\"=\"aqb\"", ""},
        {"\"v\"=\"C:\\Dir\"", "\"v\"=\"C:Dir\"", ""},
        {"\"v\"=\"a\\nb\"", "\"v\"=hex(1):61,0a,62,00", ""},
        {"\"v\\q\"=\"x\"", "\"vq\"=\"x\"", ""},
        {"\"v\"=\"\\\\\\\"\"", "\"v\"=\"\\\\\\\"\"", ""},
        // Skipped as Windows skips them.
        {"\"v\"=DWORD:1", "", "unknown value data 'DWORD:1'"},
        {"\"v\"=HEX:01", "", "unknown value data"},
        {"\"v\"=Hex(2):41,00", "", "unknown value data"},
        {"\"v\"=hex: 01,02", "", "blank inside a hex list"},
        {"\"v\"=hex:01, 02", "", "blank inside a hex list"},
        {"\"v\"=hex:01 ,02", "", "blank inside a hex list"},
        {"\"v\"=dword:123456789", "", "1 to 8 hex digits"},
        {"\"v\"=dword:-1", "", "1 to 8 hex digits"},
        {"\"v\"=dword:+1", "", "1 to 8 hex digits"},
        {"\"v\"=dword:0x1", "", "1 to 8 hex digits"},
        {"\"v\"=dword:", "", "1 to 8 hex digits"},
        {"\"v\"=dword:12g4", "", "1 to 8 hex digits"},
        {"\"v\"=hex:01,,02", "", "expected a hex byte"},
        {"\"v\"=hex:100", "", "expected a hex byte"},
        {"\"v\"=hex(:01", "", "hex(n)"},
        {"\"v\"=hex(zz):01", "", "hex(n)"},
        {"\"v\"=\"unterminated", "", "closing"},
        {"\"v\"=\"x\" tail", "", "after the string"},
        {"\"v\" \"x\"", "", "expected '='"},
        {"\"v\"=text", "", "unknown value data"},
        {"junk", "", "unexpected text"},
    };
    const std::string key = "HKEY_CURRENT_USER\\Software\\Forms";
    // A new registry for each case keeps a value from one case out of the next one's export.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        TempDir d;
        auto reg = openOrFail(d.path() / "registry.db");
        std::vector<ScriptError> skipped;
        ScriptError error;
        // The merge must succeed for the skipped forms too, since one bad value line is no failure
        // of the script.
        ASSERT_EQ(
            merge(*reg,
                  "REGEDIT4\n[" + key + "]\n\"before\"=\"1\"\n" + c.line + "\n\"after\"=\"2\"\n",
                  error, &skipped),
            0)
            << error.message;
        // The export sorts by name, so "after" comes before "before" although it was merged last.
        // The tested names, v and vq, sort behind both, which is why their line can simply be
        // appended below. A new case needs a name that sorts there too.
        std::string expected =
            "REGEDIT4\r\n\r\n[" + key + "]\r\n\"after\"=\"2\"\r\n\"before\"=\"1\"\r\n";
        if (c.exported.empty()) {
            ASSERT_EQ(skipped.size(), 1u);
            EXPECT_EQ(skipped[0].line, 4);
            EXPECT_NE(skipped[0].message.find(c.skipped), std::string::npos) << skipped[0].message;
        } else {
            // The message is read only when the expectation fails, and then the list has an entry,
            // so indexing it is valid.
            EXPECT_TRUE(skipped.empty()) << skipped[0].message;
            expected += c.exported + "\r\n";
        }
        // The extra line end is the blank line that closes a key's block in the export.
        EXPECT_EQ(exportOf(*reg, key), expected + "\r\n");
    }
}

// Key lines that cannot be used skip the values below them up to the next
// key line; comments, a value before the first key and a continuation on
// the last line are handled alike whichever line ends the script uses.
TEST(RegScript, UnusableKeyLinesSkipTheirValuesWithAnyLineEnd) {
    // The position in this list plus one is the script line that the messages must name, so an
    // inserted entry shifts the numbers in the table below.
    const std::vector<std::string> lines = {
        "REGEDIT4",
        "\"early\"=\"x\"",                           // 2: before the first key
        "# a comment",                               // 3
        "[HKEY_NOWHERE\\X]",                         // 4
        "\"a\"=\"1\"",                               // 5
        "[HKEY_CURRENT_USER\\\\X]",                  // 6
        "\"b\"=\"1\"",                               // 7
        "[HKEY_LOCAL_MACHINE]",                      // 8
        "\"c\"=\"1\"",                               // 9
        "[HKEY_CURRENT_USER\\Software\\Open",        // 10
        "\"d\"=\"1\"",                               // 11
        "[-HKEY_CURRENT_USER]",                      // 12
        "[HKEY_CURRENT_USER\\Software\\Good]",       // 13
        "\"e\"=\"1\"",                               // 14
        "[-HKEY_CURRENT_USER\\Software\\Gone]",      // 15
        "\"f\"=\"1\"",                               // 16
        "[HKEY_CURRENT_USER\\Software\\Good\\Sub]",  // 17
        "\"g\"=hex:01,\\",                           // 18: continued on the last line
        "  02,\\",                                   // 19
    };
    // The wording depends on what came before. Values below a rejected key line are said to follow
    // a skipped key, but the one on 16 follows a valid deletion, which leaves no key open, so it
    // counts as outside of a key. The comment on 3 is not reported.
    const std::vector<std::pair<int, std::string>> skippedLines = {
        {2, "outside of a [key]"},         {4, "unknown root key 'HKEY_NOWHERE'"},
        {5, "key line that was skipped"},  {6, "empty key name"},
        {7, "key line that was skipped"},  {8, "root key itself"},
        {9, "key line that was skipped"},  {10, "must end with ']'"},
        {11, "key line that was skipped"}, {12, "root key cannot be deleted"},
        {16, "outside of a [key]"},
    };
    for (const char* eol : {"\n", "\r\n", "\r"}) {
        // PrintToString shows the line end as an escape, so a failure tells which of the three was
        // in use.
        SCOPED_TRACE(testing::PrintToString(std::string(eol)));
        std::string text;
        for (const auto& l : lines)
            text += l + eol;
        // Leaves the script ending in a backslash with nothing to continue on. The list must still
        // end normally, giving hex:01,02 for "g".
        text.resize(text.size() - strlen(eol));  // no line end after the last line
        TempDir d;
        auto reg = openOrFail(d.path() / "registry.db");
        const std::string before = exportOf(*reg, "HKEY_LOCAL_MACHINE\\Software");
        std::vector<ScriptError> skipped;
        ScriptError error;
        ASSERT_EQ(merge(*reg, text, error, &skipped), 0) << error.message;
        // The sizes have to agree before the loop pairs both lists by index.
        ASSERT_EQ(skipped.size(), skippedLines.size());
        for (size_t i = 0; i < skipped.size(); ++i) {
            EXPECT_EQ(skipped[i].line, skippedLines[i].first) << skipped[i].message;
            EXPECT_NE(skipped[i].message.find(skippedLines[i].second), std::string::npos)
                << skipped[i].line << ": " << skipped[i].message;
        }
        EXPECT_EQ(exportOf(*reg, "HKEY_CURRENT_USER\\Software\\Good"),
                  "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Good]\r\n\"e\"=\"1\"\r\n\r\n"
                  "[HKEY_CURRENT_USER\\Software\\Good\\Sub]\r\n\"g\"=hex:01,02\r\n\r\n");
        EXPECT_EQ(exportOf(*reg, "HKEY_LOCAL_MACHINE\\Software"), before);
        // The key line without its closing bracket must not have created the key.
        HKEY k = 0;
        EXPECT_EQ(reg->RegOpenKeyA(HKEY_CURRENT_USER, "Software\\Open", &k), ERROR_FILE_NOT_FOUND);
        // The value "c" stands below a bare root key line, so it must not have been stored on the
        // root itself.
        std::vector<Value> rootValues;
        EXPECT_EQ(reg->values(HKEY_LOCAL_MACHINE, rootValues), 0);
        EXPECT_TRUE(rootValues.empty());
    }
}

// Without a usable first line the script is rejected as a whole, even though the lines after it
// are valid. An empty header puts the key line first, and a blank first line is refused as well.
TEST(RegScript, OnlyAREGEDIT4HeaderMakesAScript) {
    const std::string ok = "[HKEY_CURRENT_USER\\Software\\New]\n\"a\"=\"1\"\n";
    TempDir d;
    auto reg = openOrFail(d.path() / "registry.db");
    const std::string before = exportOf(*reg, "");
    for (const char* header : {"", "REGEDIT5\n", "Windows Registry Editor Version 5.00\n", "\n"}) {
        ScriptError error;
        EXPECT_EQ(merge(*reg, header + ok, error), -1);
        // The error names the first line in all four cases, as that is where the header is
        // expected.
        EXPECT_EQ(error.line, 1);
    }
    EXPECT_EQ(exportOf(*reg, ""), before);
}

// Puts a creation, a value and a deletion ahead of a write that is refused, so there is earlier
// work to undo when the merge fails.
TEST(RegScript, AFailingWriteUndoesTheWholeMerge) {
    TempDir d;
    RegistryOptions o;
    o.readOnlyKeys = {"HKEY_LOCAL_MACHINE\\Software\\Locked"};
    auto reg = openOrFail(d.path() / "registry.db", o);
    const std::string before = exportOf(*reg, "");
    ScriptError error;
    LONG e = merge(*reg,
                   "REGEDIT4\n\n"
                   "[HKEY_CURRENT_USER\\Software\\First]\n"
                   "\"a\"=\"1\"\n"
                   "[-HKEY_LOCAL_MACHINE\\Software\\Microsoft]\n"
                   "[HKEY_LOCAL_MACHINE\\Software\\Locked\\Sub]\n"
                   "\"b\"=\"2\"\n",
                   error);
    // This is the merger's code and not -1, so the script parsed and the failure came from a
    // write.
    EXPECT_EQ(e, ERROR_ACCESS_DENIED);
    EXPECT_EQ(error.line, 6);
    EXPECT_NE(error.message.find("HKEY_LOCAL_MACHINE\\Software\\Locked\\Sub"), std::string::npos)
        << error.message;
    // The export of the whole registry must match: First is gone again and the deleted Microsoft
    // key is back.
    EXPECT_EQ(exportOf(*reg, ""), before);
    EXPECT_EQ(reg->checkIntegrity(), 0);
}

// Fills a key with every kind of value and name the text form must carry.
void fill(Registry& reg, HKEY root, const std::string& path) {
    // A failed ASSERT in here leaves only this function, and the calling test carries on.
    HKEY k = 0, sub = 0;
    ASSERT_EQ(reg.RegCreateKeyA(root, path.c_str(), &k), 0);
    ASSERT_EQ(reg.setString(k, "", "default"), 0);
    ASSERT_EQ(reg.setString(k, "zeta", "last"), 0);
    ASSERT_EQ(reg.setString(k, "Alpha", "with \"quotes\" and \\backslashes\\"), 0);
    ASSERT_EQ(reg.setString(k, "q\"uote\\d", ""), 0);
    ASSERT_EQ(reg.setString(k, "@", "a value named @"), 0);
    ASSERT_EQ(reg.setString(k, "lines", "one\r\ntwo"), 0);
    ASSERT_EQ(reg.setString(k, "high", "caf\xe9"), 0);
    ASSERT_EQ(reg.setDword(k, "dw", 0xdeadbeef), 0);
    // A quoted string gets a NUL when parsed, so data without one needs a form that keeps the
    // exact bytes. The empty string and the two-byte dword below likewise differ from what their
    // usual forms produce.
    const std::vector<uint8_t> noNul = bytes("no nul");
    ASSERT_EQ(reg.setValue(k, "sz without nul", REG_SZ, noNul), 0);
    ASSERT_EQ(reg.setValue(k, "empty sz", REG_SZ, {}), 0);
    ASSERT_EQ(reg.setValue(k, "short dword", REG_DWORD, std::vector<uint8_t>{1, 2}), 0);
    // 300 bytes are enough to need continued lines. Stepping by 7 modulo 256 runs through all 256
    // byte values, as 7 is odd: index 37 gives 259, stored as 3.
    std::vector<uint8_t> big(300);
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = uint8_t(i * 7);
    ASSERT_EQ(reg.setValue(k, "big", REG_BINARY, big), 0);
    ASSERT_EQ(reg.setValue(k, "none", REG_NONE, {}), 0);
    ASSERT_EQ(reg.setValue(k, "odd", 0xfedc1234, std::vector<uint8_t>{1}), 0);
    // Names that could be confused with script syntax: a closing bracket, a leading dash as in a
    // deletion, and outer blanks. The one with backslashes makes a chain of nested keys.
    for (const char* s : {"b]racket", "Empty", "a\\deep\\chain", "-dash", " spaced "}) {
        ASSERT_EQ(reg.RegCreateKeyA(k, s, &sub), 0) << s;
        reg.RegCloseKey(sub);
    }
    reg.RegCloseKey(k);
}

// Compares export text before and after a round trip, first for one subtree and then for the whole
// registry. The source is deleted, or the target starts empty, so the merge has to rebuild the
// content.
TEST(RegScript, ExportWipeMergeGivesTheSameExport) {
    TempDir d;
    auto reg = openOrFail(d.path() / "registry.db");
    fill(*reg, HKEY_CURRENT_USER, "Software\\Round");
    fill(*reg, HKEY_CLASSES_ROOT, "RoundClass");

    // One key and everything below it.
    const std::string key = "HKEY_CURRENT_USER\\Software\\Round";
    const std::string first = exportOf(*reg, key);
    ASSERT_EQ(reg->deleteTree(HKEY_CURRENT_USER, "Software\\Round"), 0);
    ScriptError error;
    ASSERT_EQ(merge(*reg, first, error), 0) << error.line << ": " << error.message;
    EXPECT_EQ(exportOf(*reg, key), first);
    // The classes view exports under its own name.
    const std::string classes = exportOf(*reg, "hkey_classes_root\\roundclass");
    // The header and its blank line take 8 + 2 + 2 = 12 characters, so the key line must start at
    // offset 12. It shows the stored spelling, not the lower case that was asked for.
    EXPECT_EQ(classes.find("[HKEY_CLASSES_ROOT\\RoundClass]\r\n"), 12u) << classes;

    // The whole registry, merged into one that holds nothing.
    const std::string all = exportOf(*reg, "");
    // The classes appear once, under HKEY_LOCAL_MACHINE\Software\Classes, and not a second time
    // through the HKEY_CLASSES_ROOT view.
    EXPECT_EQ(all.find("[HKEY_CLASSES_ROOT"), std::string::npos);
    EXPECT_NE(all.find("[HKEY_LOCAL_MACHINE\\Software\\Classes\\RoundClass]\r\n"),
              std::string::npos);
    // Roots without values have no line of their own.
    EXPECT_EQ(all.find("[HKEY_LOCAL_MACHINE]"), std::string::npos);
    TempDir d2;
    RegistryOptions empty;
    // Seeded content could hide something that the script failed to carry.
    empty.seed = Seed::None;
    auto fresh = openOrFail(d2.path() / "registry.db", empty);
    ASSERT_EQ(merge(*fresh, all, error), 0) << error.line << ": " << error.message;
    EXPECT_EQ(exportOf(*fresh, ""), all);
}

// Pins the exact layout of the export. Keys and values are made out of order and in mixed case: A,
// b, C shows that sorting ignores case, as plain byte order would put C before b.
TEST(RegScript, ExportIsSortedAndReadable) {
    TempDir d;
    auto reg = openOrFail(d.path() / "registry.db");
    HKEY k = 0, s = 0;
    ASSERT_EQ(reg->RegCreateKeyA(HKEY_CURRENT_USER, "Software\\Sorted", &k), 0);
    for (const char* n : {"beta", "Alpha", "Gamma"}) {
        ASSERT_EQ(reg->RegCreateKeyA(k, n, &s), 0);
        reg->RegCloseKey(s);
    }
    ASSERT_EQ(reg->setDword(k, "b", 16), 0);
    ASSERT_EQ(reg->setString(k, "A", "x"), 0);
    ASSERT_EQ(reg->setString(k, "", "d"), 0);
    // 30 bytes do not fit on one line: 23 go on the first, which ends in a comma and a backslash,
    // and the other 7 follow after two blanks.
    std::vector<uint8_t> bin(30, 0xab);
    ASSERT_EQ(reg->setValue(k, "C", REG_BINARY, bin), 0);
    reg->RegCloseKey(k);
    EXPECT_EQ(
        exportOf(*reg, "HKEY_CURRENT_USER\\SOFTWARE\\sorted"),
        "REGEDIT4\r\n\r\n"
        "[HKEY_CURRENT_USER\\Software\\Sorted]\r\n"
        "@=\"d\"\r\n"
        "\"A\"=\"x\"\r\n"
        "\"b\"=dword:00000010\r\n"
        "\"C\"=hex:ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,\\\r\n"
        "  ab,ab,ab,ab,ab,ab,ab\r\n"
        "\r\n"
        "[HKEY_CURRENT_USER\\Software\\Sorted\\Alpha]\r\n\r\n"
        "[HKEY_CURRENT_USER\\Software\\Sorted\\beta]\r\n\r\n"
        "[HKEY_CURRENT_USER\\Software\\Sorted\\Gamma]\r\n\r\n");
    std::string out;
    ScriptError error;
    // Called directly because exportOf would count the expected error as a failure.
    EXPECT_EQ(regedit::exportScript(*reg, "HKEY_CURRENT_USER\\Software\\Missing", out, error),
              ERROR_FILE_NOT_FOUND);
    EXPECT_NE(error.message.find("Missing"), std::string::npos);
}

// A chain of depth keys below HKCU\Deep written straight into the store, as
// a store made before keys were limited (or a damaged one) may hold them.
void plantDeepChain(const std::filesystem::path& file, int depth) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    std::string sql = "BEGIN; INSERT INTO keys(parent, name, fold) VALUES(2, 'Deep', 'deep');";
    // last_insert_rowid() is the row just added, so each new key becomes the child of the one
    // before. Another insert in between would break the chain.
    for (int i = 0; i < depth; ++i)
        sql += "INSERT INTO keys(parent, name, fold) VALUES(last_insert_rowid(), 'k', 'k');";
    sql += "COMMIT;";
    char* msg = nullptr;
    // SQLite allocates the message, so it goes back through sqlite3_free, which accepts null when
    // there was no error.
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &msg), SQLITE_OK) << (msg ? msg : "");
    sqlite3_free(msg);
    sqlite3_close(db);
}

// Runs body on a thread with a small stack (512 KiB), where a walk that
// recursed once per level would overflow long before 20,000 levels.
void onSmallStack(std::function<void()> body) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 512 * 1024);
    pthread_t t;
    // A lambda without captures converts to the plain function pointer that pthread_create needs,
    // so body travels through the void pointer instead.
    auto run = [](void* p) -> void* {
        (*static_cast<std::function<void()>*>(p))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&t, &attr, run, &body), 0);
    // The join keeps body alive while the thread uses its address, and lets the caller read
    // results that body stored by reference.
    pthread_join(t, nullptr);
    pthread_attr_destroy(&attr);
}

// Covers both sides of the depth limit: a script may not create a key that is too deep, but a
// store that already holds one must still open, report it and allow its deletion.
TEST(RegScript, DeepKeysAreRefusedAndAnOverDeepTreeNeitherCrashesNorBlocksItsDeletion) {
    TempDir d;
    const auto file = d.path() / "registry.db";
    {
        // Opening the registry first creates the tables that the direct inserts need. The block
        // closes it again before the file is changed from outside.
        auto reg = openOrFail(file);
        HKEY k = 0;
        ASSERT_EQ(reg->RegCreateKeyA(HKEY_CURRENT_USER, "Software\\Kept", &k), 0);
        reg->RegCloseKey(k);
    }
    plantDeepChain(file, 20000);
    auto reg = openOrFail(file);
    ASSERT_TRUE(reg);

    // A script cannot make such a key.
    std::string deep = "HKEY_CURRENT_USER\\Made";
    // Made plus 600 levels is well past the limit of 512.
    for (int i = 0; i < 600; ++i)
        deep += "\\k";
    ScriptError error;
    std::vector<ScriptError> skipped;
    EXPECT_EQ(merge(*reg, "REGEDIT4\n[" + deep + "]\n", error, &skipped), 0);
    ASSERT_EQ(skipped.size(), 1u);
    EXPECT_EQ(skipped[0].line, 2);
    EXPECT_NE(skipped[0].message.find("deeper than 512 levels"), std::string::npos)
        << skipped[0].message;
    HKEY made = 0;
    // Not even the first key of the refused path may be left behind.
    EXPECT_EQ(reg->RegOpenKeyA(HKEY_CURRENT_USER, "Made", &made), ERROR_FILE_NOT_FOUND);

    // Exporting the planted tree ends with an error naming it, not a crash;
    // the keys beside it still export.
    std::string out;
    // Starting at 0, the success code, makes the checks below fail if the thread never ran.
    LONG one = 0, all = 0;
    error = {};
    onSmallStack([&] {
        one = regedit::exportScript(*reg, "HKEY_CURRENT_USER\\Deep", out, error);
        ScriptError ignored;
        all = regedit::exportScript(*reg, "", out, ignored);
    });
    EXPECT_NE(one, 0);
    EXPECT_NE(error.message.find("HKEY_CURRENT_USER\\Deep\\k\\k"), std::string::npos)
        << error.message.substr(0, 300);
    // The full path would take over 40,000 characters, two for each level, so the message has to
    // shorten it.
    EXPECT_LT(error.message.size(), 400u);
    EXPECT_NE(all, 0);
    EXPECT_EQ(exportOf(*reg, "HKEY_CURRENT_USER\\Software\\Kept"),
              "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Kept]\r\n\r\n");
    // The failed exports must also have closed the handles they opened on the way down.
    EXPECT_EQ(reg->openHandleCount(), 0u);

    // A script deletes it, and then the whole registry exports again.
    ASSERT_EQ(merge(*reg, "REGEDIT4\n[-HKEY_CURRENT_USER\\Deep]\n", error), 0) << error.message;
    out = exportOf(*reg, "");
    EXPECT_EQ(out.find("\\Deep"), std::string::npos);
}

}  // namespace
