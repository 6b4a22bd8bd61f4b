// The setup-list readers: values, file lines (valid, invalid with their exact
// message, and the errors raised to the caller), split files, remote lines,
// list fields, dates and versions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "installer/engine/Macros.h"
#include "installer/engine/SetupList.h"
#include "installer/core/TextCase.h"
#include "tests/installer/support/RunFixture.h"

namespace {

using namespace installer;
using installertest::Quit;
using installertest::RunFixture;

// A: is not ready, so a destination on it brings up the drive box before the line itself is
// judged.
const char* const kDrives =
    "[Drive A]\nType=removable\nReady=0\n"
    "[Drive C]\n"
    "[Share \\\\SERVER\\SHARE]\n";

// A run with its folders, title and destination set, over a setup list
// whose [Files] section holds lines.
class SetupListRun : public RunFixture {
  public:
    // The answers are used by the message boxes in the order they appear; tests that expect no box
    // leave them out.
    explicit SetupListRun(const std::vector<std::string>& answers = {})
        : RunFixture(kDrives, answers) {
        // The folder ends in a backslash, since the list's name is appended to it directly. It
        // must be set before SetupListPath, which is built from it.
        state().WinDir = WindowsFolder(*run);
        state().WinSysDir = SystemFolder(*run);
        state().SetupListPath = state().WinDir + "SETUP.LST";
        state().SetupTitle = "Plinkwell Setup";
        // $(AppPath) expands to this text, its trailing backslash included, so "$(AppPath)DATA"
        // gives "C:\Apps\Plink\DATA".
        state().DestDir = "C:\\Apps\\Plink\\";
    }
    // Lines are numbered from File1 without gaps, as the reader expects. The extra text goes
    // before [Files], so unless it opens a section of its own it lands in [Setup].
    void files(const std::vector<std::string>& lines, const std::string& extra = "") {
        std::string text = "[Setup]\nTitle=Plinkwell\n" + extra + "[Files]\n";
        for (size_t i = 0; i < lines.size(); ++i)
            text += "File" + std::to_string(i + 1) + "=" + lines[i] + "\n";
        writeFile("C:\\WINNT\\SETUP.LST", text);
    }
    // For tests that need their own sections, gaps in the numbering or Remote keys. The path must
    // stay the same as SetupListPath, or the reader looks at another file.
    void list(const std::string& text) { writeFile("C:\\WINNT\\SETUP.LST", text); }
};

// The transcript form of a text (backslash, tab and line feed escaped).
std::string escaped(const std::string& s) {
    // Backslashes are doubled so that a path can't be mistaken for an escape: "C:\new" becomes
    // "C:\\new", while a real line feed becomes "\n".
    std::string out;
    for (char c : s) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else
            out += c;
    }
    return out;
}

std::string invalidLineBox(const std::string& section, const std::string& line) {
    // Style 16 is the error icon with an OK button, and answer 1 is OK. The offending line is
    // shown as it stands in the list, with its macros unexpanded, so callers pass the raw line
    // here.
    return "Plinkwell Setup\t16\t1\t" +
           escaped("C:\\WINNT\\SETUP.LST\n\nInvalid line in setup information file!\n\nSection:  " +
                   section + "\n" + line);
}

TEST(ReadSetupValue, ValuesAsWritten) {
    SetupListRun f;
    f.list(
        "[Setup]\nTitle=\"Plinkwell Player\"\nAppExe=  PLINK.EXE   \nForceUseDefDir=1\n"
        "DefaultDir=$(ProgramFiles)\\Plinkwell\nLong=" +
        std::string(300, 'x') + "\nQuoted=\"a\",\"b\"\n");
    const std::string p = f.state().SetupListPath;
    // The quotes around the whole value are removed.
    EXPECT_EQ(ReadSetupValue(*f.run, p, "Setup", "Title"), "Plinkwell Player");
    // Section and key names match in any letter case, and blanks around the value go.
    EXPECT_EQ(ReadSetupValue(*f.run, p, "setup", "appexe"), "PLINK.EXE");
    EXPECT_EQ(ReadSetupValue(*f.run, p, "Setup", "ForceUseDefDir"), "1");
    // Macros come back unexpanded; turning $(ProgramFiles) into a folder is left to whoever uses
    // the value.
    EXPECT_EQ(ReadSetupValue(*f.run, p, "Setup", "DefaultDir"), "$(ProgramFiles)\\Plinkwell");
    // A value is cut to 254 characters without any error, so a longer line would lose its last
    // fields unnoticed.
    EXPECT_EQ(ReadSetupValue(*f.run, p, "Setup", "Long"), std::string(254, 'x'));
    // A missing key, a missing section and a missing file all give an empty string, so the caller
    // can't tell them apart.
    EXPECT_EQ(ReadSetupValue(*f.run, p, "Setup", "Missing"), "");
    EXPECT_EQ(ReadSetupValue(*f.run, p, "Nope", "Title"), "");
    EXPECT_EQ(ReadSetupValue(*f.run, "C:\\WINNT\\NONE.LST", "Setup", "Title"), "");
}

TEST(ReadFileEntry, ValidLines) {
    struct Case {
        // The fields in order are disk, split mark, source name, destination name, directory,
        // registration, shared mark, date, size and version. The version may be left out together
        // with its comma.
        std::string line;
        int16_t disk;
        bool split;
        std::string source, dest, dir, reg;
        bool shared, system;
        ListDate date;
        int32_t size;
        std::array<int16_t, 4> version;
    };
    // Marks a line with no version field. It differs from an empty field: a line ending in "10"
    // gets this value in its first word, while one ending in "10," gets 0 in all four.
    const int16_t nv = FileVersionRecord::kNoVersion;
    // clang-format off
    const Case cases[] = {
        {"1,,PLINK.EX_,PLINK.EXE,$(AppPath),,,1/15/97,123456,1.2.3.4",
         1, false, "PLINK.EX_", "PLINK.EXE", "C:\\Apps\\Plink\\", "", false, false,
         {1997, 1, 15}, 123456, {1, 2, 3, 4}},
        // Quoted names may hold commas; blanks around and inside the quotes go.
        {"2,,  \" My, File.dl_ \" ,\"My, File.dll\",$(WinSysPath),$(DLLSELFREGISTER),$(SHARED),"
         "12/31/99,0",
         2, false, "My, File.dl_", "My, File.dll", "C:\\WINNT\\SYSTEM32\\", "$(DLLSELFREGISTER)",
         true, false, {1999, 12, 31}, 0, {nv, 0, 0, 0}},
        {"3,,a,b,$(WinSysPathSysFile),,,2/30/96,abc",
         3, false, "a", "b", "C:\\WINNT\\SYSTEM32\\", "", false, true,
         {1996, 3, 1}, 0, {nv, 0, 0, 0}},
        {"1,,a,b,SUB\\DIR,plink.reg,,1/1/00,10,1.2",
         1, false, "a", "b", "C:\\Apps\\Plink\\SUB\\DIR\\", "plink.reg", false, false,
         {1900, 1, 1}, 10, {1, 2, 0, 0}},
        {"1,,a,b,C:\\X\\..\\Y,$(REMOTE),,1/1/96,10,1.2.3.4.5",
         1, false, "a", "b", "C:\\Y\\", "$(REMOTE)", false, false,
         {1996, 1, 1}, 10, {1, 2, 3, 4}},
        {"1,,a,b,$(AppPath),,,1/1/96,10,1.70000",
         1, false, "a", "b", "C:\\Apps\\Plink\\", "", false, false,
         {1996, 1, 1}, 10, {0, 0, 0, 0}},
        {"1,,a,b,$(AppPath),,,1/1/96,10,",
         1, false, "a", "b", "C:\\Apps\\Plink\\", "", false, false,
         {1996, 1, 1}, 10, {0, 0, 0, 0}},
        {"7 ,,a,b,$(AppPath),,,1/1/96, 2147483647,3",
         7, false, "a", "b", "C:\\Apps\\Plink\\", "", false, false,
         {1996, 1, 1}, 2147483647, {3, 0, 0, 0}},
    };
    // clang-format on
    for (const auto& c : cases) {
        // A new run for each line keeps state such as a pending split file from leaking into the
        // next case.
        SetupListRun f;
        f.files({c.line});
        SetupFileEntry e;
        e.shared = e.system = true;  // reset by the reader
        ASSERT_TRUE(ReadFileEntry(*f.run, "Files", 1, e)) << c.line;
        EXPECT_EQ(e.disk, c.disk) << c.line;
        EXPECT_EQ(e.split, c.split) << c.line;
        EXPECT_EQ(e.sourceName, c.source) << c.line;
        EXPECT_EQ(e.destName, c.dest) << c.line;
        // Letter case is left out of the comparison, because the directory goes through path
        // qualification and its exact case is not what is tested.
        EXPECT_TRUE(equalsNoCase(e.destDir, c.dir)) << c.line << " gave " << e.destDir;
        EXPECT_EQ(e.registration, c.reg) << c.line;
        EXPECT_EQ(e.shared, c.shared) << c.line;
        EXPECT_EQ(e.system, c.system) << c.line;
        EXPECT_EQ(e.date, c.date) << c.line;
        EXPECT_EQ(e.size, c.size) << c.line;
        // The accessors are gathered into one array so that all four parts are compared at once.
        // The case "1.70000" expects four zeros: one part beyond 16 bits discards the whole
        // version, the valid 1 included.
        EXPECT_EQ((std::array<int16_t, 4>{e.version.major(), e.version.minor(), e.version.third(),
                                          e.version.fourth()}),
                  c.version)
            << c.line;
        EXPECT_TRUE(f.boxes().empty()) << c.line;
    }
}

TEST(ReadFileEntry, ApplicationDirectoryNotChosenYet) {
    SetupListRun f;
    // With no application directory there is nothing to put in place of $(AppPath).
    f.state().DestDir.clear();
    f.files({"1,,a,b,$(AppPath)\\SUB,,,1/1/96,1"});
    SetupFileEntry e;
    ASSERT_TRUE(ReadFileEntry(*f.run, "Files", 1, e));
    // The single "?" replaces the whole directory, so "\SUB" is dropped as well. Such an entry has
    // to be read again once the directory is known.
    EXPECT_EQ(e.destDir, "?");
}

TEST(ReadFileEntry, EachPassLooksAtTheDirectoriesAgain) {
    SetupListRun f({"Cancel", "Cancel"});
    // Both lines hold the same directory text on purpose: a result remembered by text alone would
    // give the second line the first line's folder.
    f.files({"1,,a,a,$(AppPath)DATA,,,1/1/96,1", "1,,b,b,$(AppPath)DATA,,,1/1/96,1"});
    SetupFileEntry e;
    ASSERT_TRUE(ReadFileEntry(*f.run, "Files", 1, e));
    EXPECT_EQ(e.destDir, "C:\\Apps\\Plink\\DATA\\");
    // Another application directory in the same pass: expanded anew.
    f.state().DestDir = "C:\\Other\\";
    ASSERT_TRUE(ReadFileEntry(*f.run, "Files", 2, e));
    EXPECT_EQ(e.destDir, "C:\\Other\\DATA\\");
    // A file that took the directory's name before the next pass: refused.
    ASSERT_EQ(f.machine().createDirectory("C:\\Other"), 0u);
    // The reader refuses a directory whose name belongs to a file. The parent folder has to exist
    // first, so it is created just above.
    f.writeFile("C:\\Other\\DATA", "x");
    // Going back to number 1 starts the next pass. The same line was accepted earlier, so this
    // shows that the earlier verdict is not reused.
    EXPECT_THROW(ReadFileEntry(*f.run, "Files", 1, e), Quit);
    ASSERT_FALSE(f.boxes().empty());
    EXPECT_EQ(f.boxes()[0], invalidLineBox("Files", "1,,a,a,$(AppPath)DATA,,,1/1/96,1"));
}

TEST(ReadFileEntry, NumberingEndsAtTheFirstGap) {
    SetupListRun f;
    f.list(
        "[Setup]\nTitle=T\n[Files]\nFile1=1,,a,a,$(AppPath),,,1/1/96,1\n"
        "File2=1,,b,b,$(AppPath),,,1/1/96,1\nFile4=1,,d,d,$(AppPath),,,1/1/96,1\nFile3=\n"
        "[Empty]\nFile2=1,,b,b,$(AppPath),,,1/1/96,1\n");
    SetupFileEntry e;
    std::vector<std::string> names;
    // File3 is there but empty, which counts as no entry. The loop stops at 3, and File4 is not
    // reached although it is valid.
    for (int n = 1; ReadFileEntry(*f.run, "Files", n, e); ++n)
        names.push_back(e.destName);
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));
    e.shared = e.system = true;
    e.destName = "kept";
    // File2 exists in this section but File1 does not, so there is nothing to read. The two flags
    // are cleared before the key is looked up, which is why they change even on a false result.
    EXPECT_FALSE(ReadFileEntry(*f.run, "Empty", 1, e));
    EXPECT_FALSE(e.shared);
    EXPECT_FALSE(e.system);
    EXPECT_EQ(e.destName, "kept");  // an absent key leaves the record alone otherwise
    EXPECT_TRUE(f.boxes().empty());
}

TEST(ReadFileEntry, InvalidLinesShowTheirLineAndQuit) {
    const std::string lines[] = {
        "0,,a,b,$(AppPath),,,1/1/96,1",           // disk below 1
        "1,x",                                    // no comma after the split field
        "1,,,b,$(AppPath),,,1/1/96,1",            // empty source name
        "1,,\"   \",b,$(AppPath),,,1/1/96,1",     // a name of blanks only
        "1,,\"\",b,$(AppPath),,,1/1/96,1",        // two quotes with nothing between
        "1,,\"a,b,$(AppPath),,,1/1/96,1",         // no closing quote
        "1,,\"a\" x,b,$(AppPath),,,1/1/96,1",     // text after the closing quote
        "1,,\\\\SRV\\a,b,$(AppPath),,,1/1/96,1",  // names that begin like a network path
        "1,,//a,b,$(AppPath),,,1/1/96,1",
        "1,,\\/a,b,$(AppPath),,,1/1/96,1",
        "1,,a,/\\b,$(AppPath),,,1/1/96,1",
        "1,,a,b",                                    // a later part with nothing pending
        "1,,a",                                      // no destination name
        "1,,a,b,\\\\SERVER\\SHARE\\DIR,,,1/1/96,1",  // a network destination
        "1,,a,b,C:\\WINNT\\SETUP.LST,,,1/1/96,1",    // a destination that is a file
        "1,,a,b,$(AppPath) ,,,1/1/96,1",         // a directory name of blanks after the backslash
        "1,,a,b,$(AppPath)",                     // no comma after the directory
        "1,,a,b,$(AppPath),$(DLLSELFREGISTER)",  // no comma after the registration
        "1,,a,b,$(WinSysPathSysFile),,$(Shared),1/1/96,1",  // shared and a system file
        "1,,a,b,$(AppPath),, ,1/1/96,1",                    // shared: a blank
        "1,,a,b,$(AppPath),,Shared,1/1/96,1",
        "1,,a,b,$(AppPath),,$(Shared)",        // nothing after the shared field
        "1,,a,b,$(AppPath),,,1/1/96",          // nothing after the date
        "1,,a,b,$(AppPath),,,yesterday,1",     // not a date
        "1,,a,b,$(AppPath),,,1/1/96 10:00,1",  // a time after the year
        "1,,a,b,$(AppPath),,,13/1/96,1",
        "1,,a,b,$(AppPath),,,1/1/96,-1",  // negative size
        // Characters no Windows file name can hold, in either name.
        "1,,a,*.*,$(AppPath),,,1/1/96,1",
        "1,,a,b?,$(AppPath),,,1/1/96,1",
        "1,,a<,b,$(AppPath),,,1/1/96,1",
        "1,,a,b>c,$(AppPath),,,1/1/96,1",
        "1,,a,b|c,$(AppPath),,,1/1/96,1",
        "1,,a,b\x01,$(AppPath),,,1/1/96,1",
        "1,,\"a\tb\",b,$(AppPath),,,1/1/96,1",
    };
    for (const auto& line : lines) {
        SetupListRun f({"Cancel", "Cancel"});  // a drive box would give up
        f.files({line});
        SetupFileEntry e;
        int16_t reason = 0;
        try {
            ReadFileEntry(*f.run, "Files", 1, e);
        } catch (const Quit& q) {
            reason = q.reason;
        }
        EXPECT_EQ(reason, QuitFatal) << line;
        auto boxes = f.boxes();
        ASSERT_FALSE(boxes.empty()) << line;
        EXPECT_EQ(boxes[0], invalidLineBox("Files", line)) << line;
    }
}

TEST(ReadFileEntry, DestinationOnADriveThatIsNotReady) {
    // The one answer cancels the drive box. The directory then counts as rejected, and the line is
    // reported as invalid in a second box.
    SetupListRun f({"Cancel"});
    const std::string line = "1,,a,b,A:\\PLINK,,,1/1/96,1";
    f.files({line});
    SetupFileEntry e;
    EXPECT_THROW(ReadFileEntry(*f.run, "Files", 1, e), Quit);
    auto boxes = f.boxes();
    ASSERT_GE(boxes.size(), 2u);
    EXPECT_NE(boxes[0].find("Cannot read drive A:\\\\PLINK"), std::string::npos) << boxes[0];
    EXPECT_EQ(boxes[1], invalidLineBox("Files", line));
}

// These lines raise an error to the caller without a box, unlike the invalid lines above, which
// show a message and quit. A caller has to be ready for both kinds of exception.
TEST(ReadFileEntry, ErrorsRaisedToTheCaller) {
    // The limits are passed by exactly one: 32768 against 32767 for the disk, 2147483648 against
    // 2147483647 for the size. The last two dates are accepted by IsListDate, but ParseListDate
    // needs slashes and raises the mismatch, whereas "yesterday" fails the first check and is an
    // invalid line.
    const std::pair<std::string, uint32_t> cases[] = {
        {"1", 87},                                               // no comma at all
        {"32768,,a,b,$(AppPath),,,1/1/96,1", ErrOverflow},       // disk beyond 16 bits
        {"1,,a,b,$(AppPath),,,1/1/96,2147483648", ErrOverflow},  // size beyond 32 bits
        {"1,,a,b,$(AppPath),,,1996-01-05,1", ErrTypeMismatch},   // a date without "/"
        {"1,,a,b,$(AppPath),,,5 Jan 1996,1", ErrTypeMismatch},
    };
    for (const auto& [line, code] : cases) {
        SetupListRun f;
        f.files({line});
        SetupFileEntry e;
        try {
            ReadFileEntry(*f.run, "Files", 1, e);
            ADD_FAILURE() << line << " raised nothing";
        } catch (const SetupError& err) {
            EXPECT_EQ(err.code(), code) << line;
            EXPECT_STRNE(err.what(), "") << line;
        } catch (const Quit&) {
            // Quit is caught on its own so that an error reported the wrong way fails with a clear
            // text instead of ending the test.
            ADD_FAILURE() << line << " was reported as an invalid line";
        }
        EXPECT_TRUE(f.boxes().empty()) << line;
    }
}

TEST(ReadFileEntry, SplitFiles) {
    {
        SetupListRun f;
        f.files({"1,x,PART1.CAB,BIG.DLL,$(AppPath),,,1/1/96,300,1.0", "2,x,PART2.CAB,big.dll",
                 "3,,\"PART3.CAB\",\"BIG.DLL\""});
        SetupFileEntry e;
        ASSERT_TRUE(ReadFileEntry(*f.run, "Files", 1, e));
        EXPECT_TRUE(e.split);
        EXPECT_EQ(f.state().PendingSplitName, "BIG.DLL");
        ASSERT_TRUE(ReadFileEntry(*f.run, "Files", 2, e));
        EXPECT_EQ(e.disk, 2);
        EXPECT_TRUE(e.split);
        EXPECT_EQ(e.sourceName, "PART2.CAB");
        EXPECT_EQ(e.destDir, "");
        EXPECT_EQ(e.size, 300);  // the other fields keep what the record held
        EXPECT_EQ(f.state().PendingSplitName, "BIG.DLL");
        ASSERT_TRUE(ReadFileEntry(*f.run, "Files", 3, e));
        EXPECT_FALSE(e.split);
        EXPECT_EQ(e.sourceName, "PART3.CAB");
        EXPECT_FALSE(e.shared);
        EXPECT_FALSE(e.system);
        EXPECT_EQ(f.state().PendingSplitName, "");
        EXPECT_TRUE(f.boxes().empty());
    }
    // A part naming another file, a whole new file while one is pending, and
    // a later part with the fields of a first one, which both passes would
    // take for a new file (counted twice; its parts so far joined for nothing).
    const std::string second[] = {"2,x,PART2.CAB,OTHER.DLL", "2,,c,OTHER.DLL,$(AppPath),,,1/1/96,1",
                                  "2,,PART2.CAB,BIG.DLL,$(AppPath),,,1/1/96,300"};
    for (const auto& line : second) {
        SetupListRun f;
        f.files({"1,x,PART1.CAB,BIG.DLL,$(AppPath),,,1/1/96,300", line});
        SetupFileEntry e;
        ASSERT_TRUE(ReadFileEntry(*f.run, "Files", 1, e));
        EXPECT_THROW(ReadFileEntry(*f.run, "Files", 2, e), Quit) << line;
        auto boxes = f.boxes();
        ASSERT_FALSE(boxes.empty());
        EXPECT_EQ(boxes[0], invalidLineBox("Files", line));
    }
}

TEST(ReadRemoteEntry, ValidInvalidAndMissing) {
    struct Case {
        std::string line;
        std::string address, protocol;
        int16_t level;
    };
    // A line holds address, protocol and authentication level. The first two may be empty; the
    // level must be a single digit from 0 to 6.
    const Case valid[] = {
        {",ncacn_ip_tcp,2", "", "ncacn_ip_tcp", 2},
        {"\"srv, one\" , ncacn_np ,0", "srv, one", "ncacn_np", 0},
        {"srv,,6", "srv", "", 6},
        {",,1", "", "", 1},
    };
    for (const auto& c : valid) {
        SetupListRun f;
        f.list("[Files]\nRemote1=" + c.line + "\n");
        RegistrationEntry r;
        ASSERT_TRUE(ReadRemoteEntry(*f.run, "Files", 1, r)) << c.line;
        EXPECT_EQ(r.networkAddress, c.address) << c.line;
        EXPECT_EQ(r.networkProtocol, c.protocol) << c.line;
        EXPECT_EQ(r.authenticationLevel, c.level) << c.line;
        // An absent number gives false and no box, which is how a caller finds the end of the
        // entries.
        EXPECT_FALSE(ReadRemoteEntry(*f.run, "Files", 2, r));  // missing: no message
        EXPECT_TRUE(f.boxes().empty()) << c.line;
    }
    // The level is checked as text: "12" and " 1" are refused along with 7 and an empty field, so
    // not even a leading blank is allowed.
    const std::string invalid[] = {
        "srv,ncacn_np,7",   "srv,ncacn_np,12", "srv,ncacn_np,",   "srv,ncacn_np",
        "\"srv,ncacn_np,1", "srv,ncacn_np,a",  "srv,ncacn_np, 1", "srv"};
    for (const auto& line : invalid) {
        SetupListRun f;
        // There is no Remote1 or Remote2, and entry 3 is still found and judged: each number is
        // looked up by itself. The section's name differs from the other tests to show that the
        // message quotes the one passed in.
        f.list("[Remotes]\nRemote3=" + line + "\n");
        RegistrationEntry r;
        EXPECT_THROW(ReadRemoteEntry(*f.run, "Remotes", 3, r), Quit) << line;
        auto boxes = f.boxes();
        ASSERT_FALSE(boxes.empty()) << line;
        EXPECT_EQ(boxes[0], invalidLineBox("Remotes", line));
    }
}

TEST(ReadListField, Fields) {
    struct Case {
        std::string line;
        // Positions count from 1. After a good field the position rests on the comma, so in
        // "abc,def" the first read ends at 4 and the caller goes on from 5. At the end of the text
        // it is the length plus 1, and a start beyond that is pulled back to it.
        size_t from;
        std::string field;
        bool error;
        size_t to;
    };
    const Case cases[] = {
        {"abc,def", 1, "abc", false, 4},
        {"abc,def", 5, "def", false, 8},
        {"  abc  ,def", 1, "abc", false, 8},
        {"\"a,b\",c", 1, "a,b", false, 6},
        {"\" a b \"  ,c", 1, "a b", false, 10},
        {"\"a\"", 1, "a", false, 4},
        {"\"a\" x,c", 1, "", true, 5},
        {"\"a,c", 1, "", true, 1},
        {"\"\",c", 1, "", true, 3},
        {"   ,c", 1, "", true, 4},
        {",c", 1, "", true, 1},
        {"abc", 4, "", true, 4},
        {"abc", 9, "", true, 4},
        {"", 1, "", true, 1},
        {"x\"a\"", 1, "x\"a\"", false, 5},  // a quote inside an unquoted field is kept
    };
    for (const auto& c : cases) {
        size_t pos = c.from;
        // Preset to the opposite of what is expected, so the check fails if the function leaves
        // the flag unwritten.
        bool error = !c.error;
        EXPECT_EQ(ReadListField(c.line, pos, error), c.field) << c.line << " @" << c.from;
        EXPECT_EQ(error, c.error) << c.line << " @" << c.from;
        // The position is defined on failure too. An unclosed quote leaves it at the start, while
        // text after a closing quote leaves it on the first stray character, 5 for "a" x,c with
        // its quotes.
        EXPECT_EQ(pos, c.to) << c.line << " @" << c.from;
    }
}

TEST(ParseListDate, DatesRollOverAndYearsBelowOneHundred) {
    // Years below 100 get 1900 added, so "00" is 1900 and not 2000. Months roll over before days:
    // in "25/400/1995" month 25 is January 1997, and day 400 less the 365 days of that year is day
    // 35 of 1998, February 4.
    const std::pair<std::string, ListDate> cases[] = {
        {"12/31/99", {1999, 12, 31}},    {"1/1/00", {1900, 1, 1}},     {"2/30/96", {1996, 3, 1}},
        {"13/1/96", {1997, 1, 1}},       {"0/1/96", {1995, 12, 1}},    {"1/0/96", {1995, 12, 31}},
        {"12/32/1999", {2000, 1, 1}},    {"2/29/2000", {2000, 2, 29}}, {"2/29/1900", {1900, 3, 1}},
        {" 7 / 4 / 1776", {1776, 7, 4}}, {"1/1/96/5", {1996, 1, 1}},   {"1/1/x", {1900, 1, 1}},
        {"25/400/1995", {1998, 2, 4}},
    };
    for (const auto& [text, date] : cases)
        EXPECT_EQ(ParseListDate(text), date) << text;
    // A text with fewer than three parts between slashes is a type mismatch, while a number out of
    // range is an overflow. A part that is no number is neither: "1/1/x" above simply reads as
    // year 0.
    const std::pair<std::string, uint32_t> errors[] = {
        {"1996-01-05", ErrTypeMismatch}, {"1/1", ErrTypeMismatch},   {"", ErrTypeMismatch},
        {"1/1/99999", ErrOverflow},      {"1/1/-5000", ErrOverflow}, {"1/99999/1", ErrOverflow},
    };
    for (const auto& [text, code] : errors) {
        try {
            ParseListDate(text);
            ADD_FAILURE() << text;
        } catch (const SetupError& e) {
            EXPECT_EQ(e.code(), code) << text;
        }
    }
}

TEST(ParseListDate, ValidDateTexts) {
    // This check and ParseListDate accept different texts. "2/30/96" passes here and is then
    // rolled over to March 1, "13/1/96" is refused here though the parser could roll it, and
    // "1996-01-05" passes here but makes the parser raise an error.
    const std::pair<std::string, bool> cases[] = {
        {"12/31/99", true},    {" 2/30/96 ", true},      {"1/1/1996", true},
        {"13/1/96", false},    {"1/32/96", false},       {"1/1/96 10:00", false},
        {"1/1", false},        {"1/1/96/1", false},      {"yesterday", false},
        {"", false},           {"1/1/12345", false},     {"1996-01-05", true},
        {"1-5-96", true},      {"1.5.96", true},         {"2-30-96", false},
        {"Jan 5, 1996", true}, {"5 january 1996", true}, {"Foo 5 1996", false},
    };
    for (const auto& [text, valid] : cases)
        EXPECT_EQ(IsListDate(text), valid) << text;
}

TEST(ParseListDate, LocalMidnightOfTheHostZone) {
    const char* old = std::getenv("TZ");
    // The text is copied before TZ is changed, because setenv may invalidate what getenv returned.
    // From then on the old pointer serves just to tell whether the variable was set.
    const std::string saved = old ? old : "";
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // One day after the epoch is 86400 seconds when local time is UTC.
    EXPECT_EQ((ListDate{1970, 1, 2}.toLocalTime()), 86400);
    ::setenv("TZ", "Etc/GMT-2", 1);  // two hours east of UTC
    ::tzset();
    // The sign in such zone names is reversed, so "GMT-2" lies east of UTC. Midnight comes two
    // hours sooner there: 86400 - 7200 = 79200.
    EXPECT_EQ((ListDate{1970, 1, 2}.toLocalTime()), 86400 - 7200);
    // The zone belongs to the whole process, so it is put back for the tests that follow. A
    // variable that was not set is removed, not set to an empty text.
    if (old)
        ::setenv("TZ", saved.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

TEST(ParseVersionText, Versions) {
    // Up to four parts are read, and what follows is ignored, even "99999" in fifth place. A part
    // that is no number becomes 0 by itself, as in "4.x.2", but one beyond 16 bits among the first
    // four sets the whole version to 0.
    const std::pair<std::string, std::array<int16_t, 4>> cases[] = {
        {"7", {7, 0, 0, 0}},
        {"1.2", {1, 2, 0, 0}},
        {"1.2.3", {1, 2, 3, 0}},
        {"1.2.3.4", {1, 2, 3, 4}},
        {"1.2.3.4.5", {1, 2, 3, 4}},
        {"1.70000", {0, 0, 0, 0}},
        {"1.2.3.4.99999", {1, 2, 3, 4}},
        {"", {0, 0, 0, 0}},
        {"4.x.2", {4, 0, 2, 0}},
        {" 3 . 1", {3, 1, 0, 0}},
        {"-1.32767", {-1, 32767, 0, 0}},
        {"1..3", {1, 0, 3, 0}},
    };
    for (const auto& [text, v] : cases) {
        FileVersionRecord r;
        // All bits are set beforehand, so a part the text leaves out has to be written as 0 to
        // pass, and a change to the first word would show.
        r.words.fill(0xFFFFFFFFu);
        ParseVersionText(text, r);
        EXPECT_EQ((std::array<int16_t, 4>{r.major(), r.minor(), r.third(), r.fourth()}), v) << text;
        EXPECT_EQ(r.words[0], 0xFFFFFFFFu);  // only the file version is touched
    }
}

}  // namespace
