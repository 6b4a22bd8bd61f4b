// Path text: qualification, wildcards and alias generation.
#include <gtest/gtest.h>

#include <span>

#include "platform/machine/Machine.h"
#include "platform/machine/WinPath.h"

namespace {

using namespace platform::machine;

// One row of a table that expectQualified runs through winpath::qualify; the tests using it differ
// in the current directories they set up beforehand. Code 123 is ERROR_INVALID_NAME, and out is
// ignored in rows with a non-zero code. The other tests here check wildcard matching, short alias
// names and reserved device names on plain text, without opening a machine.
struct QualifyCase {
    const char* in;
    uint32_t rc;
    const char* out;
};

// Each case's result code and, on success, its qualified text (the drive
// letter upper-cased).
void expectQualified(std::span<const QualifyCase> cases, const winpath::CurrentDirs& cwd) {
    for (const auto& c : cases) {
        winpath::Qualified q;
        uint32_t rc = winpath::qualify(c.in, cwd, q);
        EXPECT_EQ(rc, c.rc) << c.in;
        if (rc == 0) {
            std::string want = c.out;
            // Only the drive letter changes case: "c:\apps\" is expected as "C:\apps\". A UNC path
            // has a backslash in second place and is compared as written.
            if (want.size() >= 2 && want[1] == ':')
                want[0] = winpath::upper(want[0]);
            EXPECT_EQ(q.text(), want) << c.in;
        }
    }
}

// Going up stops at the root of the drive or share. For "D:..\..\Y" the first step leaves DATA,
// the second stays at D:\, and the result is D:\Y.
TEST(WinPathQualify, FoldsAndNeverClimbsAboveTheRoot) {
    winpath::CurrentDirs cwd;
    // Current directories are stored with a closing backslash, yet "." must yield the path without
    // it.
    cwd.current = "C:\\WINNT\\SYSTEM32\\";
    cwd.perDrive['C'] = cwd.current;
    // E: has no entry on purpose, so "E:" in the table falls back to the root of that drive.
    cwd.perDrive['D'] = "D:\\DATA\\";
    const QualifyCase cases[] = {
        {"C:\\APPS", 0, "C:\\APPS"},
        {"c:\\apps\\", 0, "c:\\apps\\"},  // drive letter upper-cased below
        {"C:/APPS/X", 0, "C:\\APPS\\X"},
        {"C:\\\\APPS\\\\\\X", 0, "C:\\APPS\\X"},
        {"C:\\..\\..\\etc", 0, "C:\\etc"},
        {"C:/../..", 0, "C:\\"},
        {"C:\\X\\..\\..\\..", 0, "C:\\"},
        {"C:\\A\\.\\B\\..\\C", 0, "C:\\A\\C"},
        {"C:\\A/..\\B/./C", 0, "C:\\B\\C"},
        {"FILE.TXT", 0, "C:\\WINNT\\SYSTEM32\\FILE.TXT"},
        {"..\\..\\..\\..\\X", 0, "C:\\X"},
        {".", 0, "C:\\WINNT\\SYSTEM32"},
        {"C:", 0, "C:\\WINNT\\SYSTEM32"},
        {"C:X", 0, "C:\\WINNT\\SYSTEM32\\X"},
        {"D:", 0, "D:\\DATA"},
        {"D:..\\..\\Y", 0, "D:\\Y"},
        {"E:", 0, "E:\\"},
        {"\\TOP", 0, "C:\\TOP"},
        {"/TOP/..", 0, "C:\\"},
        {"\\\\SERVER\\SHARE\\..\\..", 0, "\\\\SERVER\\SHARE\\"},
        {"\\\\SERVER\\SHARE\\A\\..\\..\\..\\B", 0, "\\\\SERVER\\SHARE\\B"},
        {"//SERVER/SHARE/A", 0, "\\\\SERVER\\SHARE\\A"},
        {"\\/SERVER\\SHARE", 0, "\\\\SERVER\\SHARE\\"},
        {"\\\\SERVER", 123, ""},
        {"\\\\..\\SHARE", 123, ""},
        {"\\\\SERVER\\..\\X", 123, ""},
        {"", 123, ""},
        {"1:\\X", 123, ""},
        {"C:\\A|B", 123, ""},
        {"C:\\A\"B", 123, ""},
        {"C:\\A:B", 123, ""},
        {"C:\\A\x01", 123, ""},
        {"C:\\*.DLL", 0, "C:\\*.DLL"},
    };
    expectQualified(cases, cwd);
    winpath::Qualified q;
    // The explicit length of 6 carries the zero byte into the call. The table's plain C strings
    // would end at it and leave the valid path C:\A.
    EXPECT_EQ(winpath::qualify(std::string_view("C:\\A\0B", 6), cwd, q), ERROR_INVALID_NAME);
}

// With a UNC current directory, a path starting with one backslash belongs to the share and not to
// a drive.
TEST(WinPathQualify, UncCurrentDirectoryAnchorsRootedPaths) {
    winpath::CurrentDirs cwd;
    cwd.current = "\\\\SRV\\APPS\\SUB\\";
    winpath::Qualified q;
    ASSERT_EQ(winpath::qualify("\\X", cwd, q), 0u);
    EXPECT_EQ(q.text(), "\\\\SRV\\APPS\\X");
    // The first step up leaves SUB and the second has no effect, because the share is the floor.
    ASSERT_EQ(winpath::qualify("..\\..\\Y", cwd, q), 0u);
    EXPECT_EQ(q.text(), "\\\\SRV\\APPS\\Y");
    // The key names server and share without a closing backslash.
    EXPECT_EQ(q.rootKey(), "\\\\SRV\\APPS");
}

// A pattern ending in ".*" also matches a name without a dot, as "SETUP.*" does "setup", but
// "*.DLL" still needs the dot and does not match "dll".
TEST(WinPathWildcard, MatchesWithoutRegardToCase) {
    struct {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*.*", "README", true},        {"*", "a.b.c", true},
        {"*.DLL", "x.dll", true},       {"*.DLL", "x.dll.bak", false},
        {"*.DLL", "dll", false},        {"SETUP.*", "setup", true},
        {"SETUP.*", "Setup.lst", true}, {"SETUP.*", "setupx", false},
        {"?.TXT", "a.txt", true},       {"?.TXT", "ab.txt", false},
        {"A*B*C", "aXXbYYc", true},     {"A*B*C", "aXXbYY", false},
        {"*~1.*", "PROGRA~1", true},    {"**", "", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(winpath::wildcardMatch(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

// The extension starts at the last dot and is cut to three characters, and the base is cut to make
// room for the number. "My Documents.backup" loses its blank, keeps MYDOCU and BAC, and becomes
// MYDOCU~1.BAC. Characters such as + and = turn into underscores, and a name with nothing left,
// such as "...", gets an underscore as its base.
TEST(WinPathAlias, BasisDropsBlanksAndInvalidCharacters) {
    struct {
        const char* name;
        bool valid83;
        const char* alias1;
    } cases[] = {
        {"README.TXT", true, ""},
        {"readme.txt", true, ""},
        {"Program Files", false, "PROGRA~1"},
        {"My Documents.backup", false, "MYDOCU~1.BAC"},
        {"a+b=c.txt", false, "A_B_C~1.TXT"},
        {"archive.tar.gz", false, "ARCHIV~1.GZ"},
        {".profile", false, "PROFIL~1"},
        {"ABCDEFGHI", false, "ABCDEF~1"},
        {"AB CD", false, "ABCD~1"},
        {"x.html", false, "X~1.HTM"},
        {"a..b", false, "A~1.B"},
        {"...", false, "_~1"},
    };
    for (const auto& c : cases) {
        // Lower case does not make a name invalid, so "readme.txt" needs no alias.
        EXPECT_EQ(winpath::isValid83(c.name), c.valid83) << c.name;
        if (!c.valid83) {
            std::string base, ext;
            winpath::aliasBasis(c.name, base, ext);
            EXPECT_EQ(winpath::makeAlias(base, ext, 1), c.alias1) << c.name;
        }
    }
    // A second digit costs the base one more character, PROGR instead of PROGRA, so the whole
    // stays at eight.
    EXPECT_EQ(winpath::makeAlias("PROGRAMFILES", "", 10), "PROGR~10");
}

}  // namespace

namespace {

using namespace platform::machine;

// Names as Windows reads them: trailing dots and blanks dropped from each
// name (patterns kept as written), and no path of 260 characters or more.
TEST(WinPathQualify, DropsTrailingDotsAndBlanksAndRefusesOverlongPaths) {
    // Left empty because every path in the table names its drive and starts at the root.
    winpath::CurrentDirs cwd;
    const std::string dir(200, 'd');
    // A name made only of dots or blanks would become empty and is refused, unlike "." and "..",
    // which are folded. Leading blanks stay, and a name with a wildcard keeps its trailing dots
    // and blanks.
    const QualifyCase cases[] = {
        {"C:\\a.txt.", 0, "C:\\a.txt"},
        {"C:\\a.txt  ", 0, "C:\\a.txt"},
        {"C:\\DIR. \\FILE.TXT . .", 0, "C:\\DIR\\FILE.TXT"},
        {"C:\\DIR...\\", 0, "C:\\DIR\\"},
        {"C:\\ lead", 0, "C:\\ lead"},
        {"C:\\a.b.c", 0, "C:\\a.b.c"},
        {"C:\\...", 123, ""},
        {"C:\\X\\ \\Y", 123, ""},
        {"C:\\*.", 0, "C:\\*."},
        {"C:\\A?. ", 0, "C:\\A?. "},
    };
    expectQualified(cases, cwd);

    winpath::Qualified q;
    // The drive root takes 3 characters, the directory 200, the separator 1 and the file name 55.
    // One more character makes 260, the first length refused.
    std::string longest = "C:\\" + dir + "\\" + std::string(55, 'f');  // 259 characters
    ASSERT_EQ(longest.size(), 259u);
    EXPECT_EQ(winpath::qualify(longest, cwd, q), 0u);
    EXPECT_EQ(q.text(), longest);
    EXPECT_EQ(winpath::qualify(longest + "g", cwd, q), ERROR_FILENAME_EXCED_RANGE);
    EXPECT_EQ(winpath::qualify("C:\\" + std::string(300, 'x'), cwd, q), ERROR_FILENAME_EXCED_RANGE);
    // Short text that qualifies to a long path, and long text that folds to a
    // short one: Windows refuses both.
    cwd.current = "C:\\" + dir + "\\";
    // The current directory has 204 characters, so 60 more give 264 although the input itself is
    // short.
    EXPECT_EQ(winpath::qualify(std::string(60, 'r'), cwd, q), ERROR_FILENAME_EXCED_RANGE);
    // Each round adds 7 characters that cancel out. The text grows to 424 characters while the
    // path it means is only C:\X, so the length must be checked before folding as well as after.
    std::string folding = "C:\\";
    for (int i = 0; i < 60; ++i)
        folding += "abc\\..\\";
    EXPECT_EQ(winpath::qualify(folding + "X", cwd, q), ERROR_FILENAME_EXCED_RANGE);
}

// Only the part before the first dot counts, without its trailing blanks, so "nul.tar.gz" and "CON
// .txt" are reserved but "A.CON" is not. COM and LPT need exactly one digit from 1 to 9.
TEST(WinPathNames, ReservedDeviceNamesWithOrWithoutAnExtension) {
    for (const char* name : {"CON", "con", "Nul", "PRN", "AUX", "COM1", "com9", "LPT1", "LPT9",
                             "CON.txt", "nul.tar.gz", "CON .txt", "AUX  "})
        EXPECT_TRUE(winpath::isReservedName(name)) << name;
    for (const char* name : {"CONSOLE", "COM10", "COM0", "LPT", "LPT0", "XCON", "CON_", "A.CON",
                             "NULL.TXT", "COM", ".CON"})
        EXPECT_FALSE(winpath::isReservedName(name)) << name;
}

}  // namespace
