// Installing one file: the result bits of the install operation, the error
// prompts, short names, shared counts and the version readers.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "installer/engine/FileInstall.h"
#include "installer/log/Log.h"
#include "tests/installer/support/InstallFixture.h"
#include "tests/support/QtAppEnvironment.h"

namespace {

using namespace installtest;
using installer::InstallFile;
using installer::LogData;
using installer::NewLogAction;

// The one application of this test program (every file of it shares it).
const auto* const qtApp = ::testing::AddGlobalTestEnvironment(new testsupport::QtAppEnvironment);

// Opens the file's action as the copy pass does and installs it.
bool install(InstallRun& r, const std::string& name, const std::string& dstDir = "C:\\APP\\",
             bool shared = false, const std::string& dstName = "") {
    // An empty destination name means the same name as the source.
    const std::string target = dstName.empty() ? name : dstName;
    // The action has to be open before the install, because InstallFile itself commits or aborts
    // it; nothing here closes it. The tests read the outcome from the C or A at its end.
    NewLogAction(r.run(), shared ? "SharedFile" : "PrivateFile", LogData({dstDir + target}));
    return InstallFile(r.run(), r.state().SourceDir, dstDir, name, target, shared);
}

// Counts the install operations in the trace of the run, so that a silent second attempt can be
// seen although it shows no box.
int installCalls(InstallRun& r) {
    int n = 0;
    for (const auto& line : installertest::readLines(r.fixture.trace))
        if (line.rfind("file\tinstall\t", 0) == 0)
            ++n;
    return n;
}

// The two files have the same version and differ in language alone. The first install is refused
// for that, and a forced second one replaces the file without asking.
TEST(InstallFile, ALanguageDifferenceIsInstalledByTheForcedRetryWithoutABox) {
    InstallRun r;
    r.source("LIB.DLL", versionedFile(1, 0, 0, 0, 0x0409));
    r.machine().createDirectory("C:\\APP");
    r.fixture.writeFile("C:\\APP\\LIB.DLL", versionedFile(1, 0, 0, 0, 0x0407));
    EXPECT_TRUE(install(r, "LIB.DLL"));
    EXPECT_TRUE(r.boxes().empty());
    // The refused call and the forced one.
    EXPECT_EQ(installCalls(r), 2);
    EXPECT_EQ(r.read("C:\\APP\\LIB.DLL"), versionedFile(1, 0, 0, 0, 0x0409));
    ASSERT_EQ(r.log().actions.size(), 1u);
    // One note, although the install was called twice.
    EXPECT_EQ(
        r.log().actions[0].notes,
        std::vector<std::string>{"File was not found or was an older version -- new file copied"});
    EXPECT_EQ(r.actions()[0], "PrivateFile \"C:\\APP\\LIB.DLL\" C");
    // No temporary copy stays behind.
    std::vector<platform::machine::DirEntry> left;
    r.machine().listDirectory("C:\\APP\\VER*.TMP", left);
    EXPECT_TRUE(left.empty());
}

TEST(InstallFile, AnIgnoredWriteProtectionAsksOnceThenSkipsAtOnce) {
    // Ignore, then Yes to 446; the second file's Ignore skips without asking.
    InstallRun r("nt4", "", {"Ignore", "Yes", "Ignore"});
    r.source("A.TXT", "new a");
    r.source("B.TXT", "new b");
    r.machine().createDirectory("C:\\APP");
    for (const char* name : {"A.TXT", "B.TXT"}) {
        r.fixture.writeFile(std::string("C:\\APP\\") + name, "old");
        // The write protection is set after the old content is written, or writing it would fail
        // too.
        fs::permissions(r.fixture.host(std::string("C:\\APP\\") + name),
                        fs::perms::owner_read | fs::perms::group_read);
    }
    EXPECT_FALSE(install(r, "A.TXT"));
    EXPECT_FALSE(install(r, "B.TXT"));
    const auto boxes = r.boxes();
    // Two boxes for A.TXT, the error and the question whether to ignore it, and one for B.TXT. The
    // confirmation is remembered within the run.
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].text, "C:\\APP\\A.TXT\n\nThe destination file is write protected.");
    EXPECT_EQ(boxes[0].flags, 0x132u);
    EXPECT_EQ(boxes[0].title, "Plinkwell Setup");
    EXPECT_EQ(boxes[1].flags, 0x124u);
    EXPECT_NE(boxes[1].text.find("Do you want to ignore the error?"), std::string::npos);
    EXPECT_EQ(boxes[2].text, "C:\\APP\\B.TXT\n\nThe destination file is write protected.");
    EXPECT_EQ(r.read("C:\\APP\\A.TXT"), "old");
    EXPECT_EQ(r.actions(), (std::vector<std::string>{"PrivateFile \"C:\\APP\\A.TXT\" A",
                                                     "PrivateFile \"C:\\APP\\B.TXT\" A"}));
    std::vector<platform::machine::DirEntry> left;
    r.machine().listDirectory("C:\\APP\\*.TMP", left);
    EXPECT_TRUE(left.empty());
}

TEST(InstallFile, OutOfSpaceNamesTheDriveAndRetryTriesAgain) {
    // Out of space on D:, then Retry after room was made; a file in use.
    InstallRun r("nt4", "[Drive D]\nType=fixed\nFreeBytes=10\n", {"Retry", "Ignore", "Yes"});
    r.source("BIG.BIN", std::string(100, 'x'));
    r.machine().createDirectory("D:\\DATA");
    // The source has 100 bytes and the drive 10 free, and this does not change between the
    // attempts. The Retry therefore meets the same error and brings up the same box, which is then
    // ignored.
    EXPECT_FALSE(install(r, "BIG.BIN", "D:\\DATA\\"));
    auto boxes = r.boxes();
    ASSERT_GE(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "D:\\DATA\\BIG.BIN\n\nOut of space on destination drive D:");
    EXPECT_EQ(boxes[1].text, boxes[0].text);
    // The placeholder made for the new file is gone again.
    EXPECT_FALSE(r.exists("D:\\DATA\\BIG.BIN"));
    // The placeholder's name is cleared along with the file, so a later quit has nothing left to
    // delete.
    EXPECT_TRUE(r.state().PendingPlaceholder.empty());
}

TEST(InstallFile, AFileInUseIsReportedAndLeftAsItWas) {
    InstallRun r("nt4", "", {"Ignore", "Yes"});
    r.source("USED.DLL", "new");
    r.machine().createDirectory("C:\\APP");
    r.fixture.writeFile("C:\\APP\\USED.DLL", "old");
    // The lock is held through a descriptor of its own, so it conflicts with the engine's open
    // even though both are in this process.
    const int fd = ::open(r.fixture.host("C:\\APP\\USED.DLL").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    EXPECT_FALSE(install(r, "USED.DLL"));
    ::close(fd);
    ASSERT_FALSE(r.boxes().empty());
    EXPECT_EQ(r.boxes()[0].text,
              "C:\\APP\\USED.DLL\n\nThe destination file in in-use.  Please ensure that all "
              "other applications are closed.");
    EXPECT_EQ(r.read("C:\\APP\\USED.DLL"), "old");
}

TEST(InstallFile, OnWindows95ALongNameIsInstalledByItsShortNameAndKeepsItsLongName) {
    InstallRun r("win95");
    r.source("Long Source Name.txt", "payload");
    r.machine().createDirectory("C:\\Program Files");
    // The last argument gives a destination name that differs from the source's, so the name found
    // afterwards cannot have come from the source.
    EXPECT_TRUE(install(r, "Long Source Name.txt", "C:\\Program Files\\", false,
                        "Long Destination Name.txt"));
    std::vector<platform::machine::DirEntry> entries;
    ASSERT_EQ(r.machine().listDirectory("C:\\Program Files\\*.*", entries), 0u);
    // A single entry shows that the short name used for the install was turned back into the long
    // one and that nothing else stayed in the folder.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "Long Destination Name.txt");
    EXPECT_EQ(r.read("C:\\Program Files\\Long Destination Name.txt"), "payload");
    // The install itself was called with short names.
    const auto trace = installertest::readFile(r.fixture.trace);
    // PROGRA~1 is the short form of Program Files; finding it in the trace shows that the folder
    // was shortened as well.
    EXPECT_NE(trace.find("PROGRA~1"), std::string::npos) << trace;
}

TEST(InstallFile, OnWindows95AWriteProtectedDestinationIsReportedAsSuch) {
    // No placeholder can be made there, so the new file has no short name:
    // the install is tried under its own name and its refusal is the prompt.
    InstallRun r("win95", "[Drive R]\nReadOnly=1\n", {"Ignore", "Yes"});
    r.source("NEWFILE.DLL", "x");
    // The refusal has to come as an ordinary error box. Should the run quit instead, the handler
    // reports the reason and lets the checks below still run.
    try {
        EXPECT_FALSE(install(r, "NEWFILE.DLL", "R:\\"));
    } catch (const Quit& q) {
        ADD_FAILURE() << "the run ended with reason " << q.reason;
    }
    const auto boxes = r.boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "R:\\NEWFILE.DLL\n\nThe destination file is write protected.");
    EXPECT_EQ(r.actions(), std::vector<std::string>{"PrivateFile \"R:\\NEWFILE.DLL\" A"});
}

TEST(InstallFile, SharedCountsBelongToTheFilesOwnAction) {
    struct Case {
        const char* what;
        bool existing;
        // Wider than the 32-bit value in the registry, so that -1 can mean no value while
        // 0xFFFFFFFF remains a count.
        int64_t countBefore;  // -1: none
        int64_t countAfter;
    };
    // An existing file without a count stands for one earlier user, so it goes to 2, while a new
    // file starts at 1.
    const Case cases[] = {
        {"new file", false, -1, 1},
        {"existing file without a count", true, -1, 2},
        {"counted file", true, 3, 4},
        // A count at its limit stays there: wrapped round to 0, the file
        // would read as used by nothing and go at the next removal.
        {"count at its limit", true, 0xFFFFFFFF, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InstallRun r;
        r.source("SHARED.DLL", versionedFile(2, 0, 0, 0));
        r.machine().createDirectory("C:\\APP");
        if (c.existing)
            r.fixture.writeFile("C:\\APP\\SHARED.DLL", versionedFile(1, 0, 0, 0));
        // With -1 neither the key nor the value is made, so the install has to cope with both
        // being absent.
        if (c.countBefore >= 0) {
            namespace reg = platform::registry;
            auto& registry = r.fixture.services->registry();
            reg::HKEY h = 0;
            ASSERT_EQ(registry.RegCreateKeyA(reg::HKEY_LOCAL_MACHINE, kSharedKey, &h), 0);
            uint32_t v = uint32_t(c.countBefore);
            // A DWORD value is stored as its four raw bytes, hence the pointer to v and the length
            // of 4.
            registry.RegSetValueExA(h, "C:\\APP\\SHARED.DLL", 0, reg::REG_DWORD,
                                    reinterpret_cast<const uint8_t*>(&v), 4);
            registry.RegCloseKey(h);
        }
        EXPECT_TRUE(install(r, "SHARED.DLL", "C:\\APP\\", true));
        EXPECT_EQ(r.dword(kSharedKey, "C:\\APP\\SHARED.DLL"), c.countAfter);
        // One action, committed: no second action was opened inside it, so
        // no unexpected-error box.
        EXPECT_EQ(r.actions(), std::vector<std::string>{"SharedFile \"C:\\APP\\SHARED.DLL\" C"});
        EXPECT_TRUE(r.boxes().empty());
    }
}

TEST(InstallFile, ACountThatCannotBeWrittenLeavesNoKeyOpen) {
    InstallRun r("nt4",
                 std::string("[Registry]\nReadOnlyKeys=HKEY_LOCAL_MACHINE\\") + kSharedKey + "\n");
    r.source("SHARED.DLL", versionedFile(2, 0, 0, 0));
    r.machine().createDirectory("C:\\APP");
    // Taken after the setup and before the install, so any difference at the end comes from the
    // install alone.
    const size_t openBefore = r.fixture.services->registry().openHandleCount();
    // A count that cannot be written does not undo the install: the file is in place and the
    // result is true, with one box to tell the person.
    EXPECT_TRUE(install(r, "SHARED.DLL", "C:\\APP\\", true));
    EXPECT_EQ(r.read("C:\\APP\\SHARED.DLL"), versionedFile(2, 0, 0, 0));
    ASSERT_EQ(r.boxes().size(), 1u);
    EXPECT_EQ(r.boxes()[0].text,
              "An error occurred trying to update the Windows registration database.");
    EXPECT_EQ(r.fixture.services->registry().openHandleCount(), openBefore);
}

TEST(InstallFile, AnOlderSourceLeavesTheNewerFileAndNotesItUpToDate) {
    InstallRun r;
    r.source("LIB.DLL", versionedFile(1, 0, 0, 0));
    r.machine().createDirectory("C:\\APP");
    r.fixture.writeFile("C:\\APP\\LIB.DLL", versionedFile(2, 0, 0, 0));
    // True, although nothing was copied: a newer file in place counts as success, not as an error
    // to ask about.
    EXPECT_TRUE(install(r, "LIB.DLL"));
    EXPECT_EQ(r.read("C:\\APP\\LIB.DLL"), versionedFile(2, 0, 0, 0));
    EXPECT_EQ(r.log().actions[0].notes,
              std::vector<std::string>{"File currently on disk was already up to date"});
}

// Ignoring a missing source takes one box, without the second question that follows an ignored
// write error.
TEST(InstallFile, AMissingSourceAsksAndIgnoreAbortsTheAction) {
    InstallRun r("nt4", "", {"Ignore"});
    EXPECT_FALSE(install(r, "GONE.TXT"));
    ASSERT_EQ(r.boxes().size(), 1u);
    EXPECT_EQ(r.boxes()[0].text, "Could not open the file named:\n\nC:\\SRC\\GONE.TXT");
    EXPECT_EQ(r.boxes()[0].title, "Setup Message");
    EXPECT_EQ(r.actions(), std::vector<std::string>{"PrivateFile \"C:\\APP\\GONE.TXT\" A"});
    EXPECT_FALSE(r.exists("C:\\APP\\GONE.TXT"));
}

// The new file's placeholder is already on the drive when the prompt comes up, so quitting there
// has to remove it and abort the open action.
TEST(InstallFile, QuittingAtThePromptLeavesNoPlaceholder) {
    // Abort, then Yes to the quit question: the run ends at the prompt.
    InstallRun r("nt4", "[Drive D]\nType=fixed\nFreeBytes=10\n", {"Abort", "Yes"});
    r.source("BIG.BIN", std::string(100, 'x'));
    r.machine().createDirectory("D:\\DATA");
    try {
        install(r, "BIG.BIN", "D:\\DATA\\");
        ADD_FAILURE() << "the run did not end";
    } catch (const Quit& q) {
        // Abort gives QuitGaveUp, the same reason as in the copy pass.
        EXPECT_EQ(q.reason, installer::QuitGaveUp);
    }
    EXPECT_FALSE(r.exists("D:\\DATA\\BIG.BIN"));
    EXPECT_EQ(r.actions(), std::vector<std::string>{"PrivateFile \"D:\\DATA\\BIG.BIN\" A"});
}

TEST(VersionCompare, SignedHalvesDecideInOrder) {
    struct Case {
        int16_t a[4], b[4];
        bool newer;
    };
    const Case cases[] = {
        {{1, 0, 0, 0}, {1, 0, 0, 0}, false},
        {{1, 0, 0, 1}, {1, 0, 0, 0}, true},
        {{1, 0, 0, 0}, {1, 0, 0, 1}, false},
        {{2, 0, 0, 0}, {1, 9, 9, 9}, true},
        {{1, 2, 0, 0}, {1, 1, 9, 9}, true},
        {{1, 0, 3, 0}, {1, 0, 2, 9}, true},
        // 32768 and above count as negative.
        {{int16_t(-32768), 0, 0, 0}, {1, 0, 0, 0}, false},
        {{1, 0, 0, 0}, {int16_t(-1), 0, 0, 0}, true},
    };
    for (const Case& c : cases) {
        installer::FileVersionRecord a, b;
        a.setVersion(c.a[0], c.a[1], c.a[2], c.a[3]);
        b.setVersion(c.b[0], c.b[1], c.b[2], c.b[3]);
        // True just when a is strictly newer than b, so equal versions give false.
        EXPECT_EQ(installer::IsNewerVersion(a, b), c.newer)
            << c.a[0] << "." << c.a[1] << "." << c.a[2] << "." << c.a[3] << " vs " << c.b[0] << "."
            << c.b[1] << "." << c.b[2] << "." << c.b[3];
    }
}

TEST(VersionRead, ResourcesAndVersionLines) {
    InstallRun r;
    r.fixture.writeFile("C:\\V.DLL", versionedFile(3, 1, 4, 1));
    r.fixture.writeFile("C:\\PLAIN.TXT", "no version");
    // The version line is not the first line and its key is in lower case, while the next file has
    // it in upper and lower case; both are found.
    r.fixture.writeFile("C:\\R.QXR", "AppDescription=Server\r\nversion=1.2.3\r\n");
    r.fixture.writeFile("C:\\R4.QXR", "Version=4.5.6.7\n");
    r.fixture.writeFile("C:\\NONE.QXR", "Other=1\n");
    // Reused for all the reads, so each check depends on the read just before it.
    installer::FileVersionRecord v;
    ASSERT_TRUE(installer::ReadFileVersion(r.run(), "C:\\V.DLL", v));
    EXPECT_EQ(std::vector<int>({v.major(), v.minor(), v.third(), v.fourth()}),
              std::vector<int>({3, 1, 4, 1}));
    EXPECT_FALSE(installer::ReadFileVersion(r.run(), "C:\\PLAIN.TXT", v));
    EXPECT_FALSE(installer::ReadFileVersion(r.run(), "C:\\MISSING.DLL", v));
    // The last argument is set for a file whose version is in a text line. The three numbers 1.2.3
    // become 1, 2, 0, 3: the third number goes into the fourth place and the third place is 0.
    ASSERT_TRUE(installer::ReadFileVersion(r.run(), "C:\\R.QXR", v, true));
    EXPECT_EQ(std::vector<int>({v.major(), v.minor(), v.third(), v.fourth()}),
              std::vector<int>({1, 2, 0, 3}));
    ASSERT_TRUE(installer::ReadVersionLine(r.run(), "C:\\R4.QXR", v));
    EXPECT_EQ(std::vector<int>({v.major(), v.minor(), v.third(), v.fourth()}),
              std::vector<int>({4, 5, 0, 6}));
    EXPECT_FALSE(installer::ReadVersionLine(r.run(), "C:\\NONE.QXR", v));
    // The failed read overwrote the record: its first number is kNoVersion and no longer the 4
    // from the file before.
    EXPECT_EQ(v.major(), installer::FileVersionRecord::kNoVersion);
    EXPECT_FALSE(installer::ReadVersionLine(r.run(), "C:\\MISSING.QXR", v));
}

}  // namespace
