// The machine model over a temporary root: layout, lookup, names, listing,
// attributes and confinement of Windows paths to their drive folders.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <csignal>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <set>

#include "MachineFixture.h"
#include "platform/common/FileWrite.h"
#include "platform/machine/HostCache.h"
#include "platform/machine/Machine.h"
#include "platform/machine/MachineFile.h"
#include "platform/machine/WinPath.h"

namespace {

using namespace platform::machine;
using namespace machinetest;

// Sorts by byte value, so capitals come before small letters: "SETUP" < "SUB" < "Setup.lst" <
// "helper.dll". A literal list compared with the result must be written in that order. A name
// listed twice stays twice, so a doubled entry shows up as a difference.
std::vector<std::string> names(const std::vector<DirEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries)
        out.push_back(e.name);
    std::sort(out.begin(), out.end());
    return out;
}

// No ini text is passed to open() here, so what is checked is what the model fills in by itself:
// it writes machine.ini, takes nt4 as the platform, makes the system folders on the host and
// offers C as the one drive.
TEST_F(MachineTest, FreshNt4MachineHasItsLayout) {
    auto m = open();
    ASSERT_TRUE(m);
    EXPECT_TRUE(fs::exists(root() / "machine.ini"));
    EXPECT_EQ(m->platform(), "nt4");
    EXPECT_TRUE(m->newShell());
    EXPECT_FALSE(m->programManagerRunning());
    // Folder getters return a path that ends in a backslash, so a name can be appended directly.
    // Values of environment variables, such as TMP below, carry none.
    EXPECT_EQ(m->windowsDirectory(), "C:\\WINNT\\");
    EXPECT_EQ(m->systemDirectory(), "C:\\WINNT\\SYSTEM32\\");
    EXPECT_EQ(m->registryFile(), fs::absolute(root()) / "registry.db");
    EXPECT_EQ(m->environmentVariable("TMP"), "C:\\WINNT\\TEMP");
    // Variable names are looked up without regard to case, as on Windows: "temp" finds TEMP.
    EXPECT_EQ(m->environmentVariable("temp"), "C:\\WINNT\\TEMP");
    EXPECT_EQ(m->currentDirectory(), "C:\\");
    EXPECT_TRUE(fs::is_directory(c() / "WINNT/SYSTEM32"));
    EXPECT_TRUE(fs::is_directory(c() / "WINNT/TEMP"));
    EXPECT_EQ(m->startMenuProgramsFolder(),
              "C:\\WINNT\\Profiles\\All Users\\Start Menu\\Programs\\");
    EXPECT_TRUE(fs::is_directory(c() / "WINNT/Profiles/All Users/Start Menu/Programs"));
    auto drives = m->drives();
    ASSERT_EQ(drives.size(), 1u);
    EXPECT_EQ(drives[0].root, "C:\\");
    EXPECT_EQ(drives[0].type, DriveType::Fixed);
    EXPECT_EQ(m->driveType("C:\\"), DriveType::Fixed);
    // Asking the type of a drive that is not configured is answered with a type of its own.
    // Resolving a path on such a drive gives ERROR_INVALID_DRIVE instead.
    EXPECT_EQ(m->driveType("D:\\"), DriveType::NoRootDir);
    EXPECT_FALSE(m->rpcProtocolSequences().empty());
    EXPECT_TRUE(m->readOnlyRegistryKeys().empty());

    // Reopening keeps the file as it is and reads the same machine.
    std::string ini = readText(root() / "machine.ini");
    // The first Machine is still alive, so two objects work on the same root here. The ini file is
    // compared as whole text: rewriting it with the same meaning but another layout would fail
    // too.
    auto again = open();
    ASSERT_TRUE(again);
    EXPECT_EQ(readText(root() / "machine.ini"), ini);
    EXPECT_EQ(again->windowsDirectory(), "C:\\WINNT\\");
}

// The ini names nothing but the platform. The Windows folder, the system folder (SYSTEM, not
// SYSTEM32) and the temporary folder all have to follow from that one key.
TEST_F(MachineTest, Win95MachineWrittenBeforeOpen) {
    auto m = open("[Machine]\nPlatform=win95\n");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->platform(), "win95");
    EXPECT_TRUE(m->newShell());
    EXPECT_EQ(m->windowsDirectory(), "C:\\WINDOWS\\");
    EXPECT_EQ(m->systemDirectory(), "C:\\WINDOWS\\SYSTEM\\");
    EXPECT_EQ(m->environmentVariable("TEMP"), "C:\\WINDOWS\\TEMP");
    EXPECT_FALSE(m->environmentVariable("OS"));
    EXPECT_TRUE(fs::is_directory(c() / "WINDOWS/SYSTEM"));
    EXPECT_TRUE(fs::is_directory(c() / "WINDOWS/TEMP"));
    // A leftover WINNT would mean that the nt4 layout had been made before the platform was read.
    EXPECT_FALSE(fs::exists(c() / "WINNT"));
}

TEST_F(MachineTest, Nt351HasTheOldShellWithProgramManager) {
    // The platform is written in capitals and must be reported in small letters. The [Environment]
    // section is applied over the defaults: TMP loses its default value and PATH, asked for as
    // "Path", gets the one given.
    auto m = open("[Machine]\nPlatform=NT351\n[Environment]\nTMP=\nPATH=C:\\WINNT\\SYSTEM32\n");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->platform(), "nt351");
    EXPECT_FALSE(m->newShell());
    EXPECT_TRUE(m->programManagerRunning());
    EXPECT_FALSE(m->environmentVariable("TMP"));  // an empty value unsets it
    EXPECT_EQ(m->environmentVariable("Path"), "C:\\WINNT\\SYSTEM32");
    EXPECT_EQ(m->language(), 0x0409);  // US English unless machine.ini names another
}

TEST_F(MachineTest, MalformedIniIsRefusedWithTheLine) {
    struct {
        const char* ini;
        const char* says;
    } cases[] = {
        {"[Machine]\nPlatform=os2\n", "line 2"},
        {"[Machine]\nNewShell=maybe\n", "NewShell"},
        {"[Machine]\nnonsense\n", "line 2"},
        {"[Drive C]\nRaedy=1\n", "unknown key"},
        {"[Drive C]\nType=floppy\n", "floppy"},
        {"[Drive C]\nFreeBytes=lots\n", "FreeBytes"},
        {"[Drive C]\nFolder=/\n", "host's root"},
        {"[Drive C]\nFolder=.\n", "machine root"},
        {"[Drive 7]\n", "drive letter"},
        {"[Share SERVER]\n", "share"},
        {"[Machine]\nWindowsDir=WINNT\n", "WindowsDir"},
        {"[Machine]\nWindowsDir=D:\\WINNT\\\n", "no drive"},
        {"[Machine]\nLanguage=English\n", "a language such as 0409"},
        {"[Machine]\nLanguage=10409\n", "a language such as 0409"},
        {"[Machine]\nLanguage=\n", "a language such as 0409"},
        {"[Machine]\nWindowsDir=C:\\\xE6\x97\xA5\xE6\x9C\xAC\\\n", "Windows-1252"},  // 日本
        {"[Environment]\nHOME=\xE2\x98\x83\n", "line 2"},
    };
    for (const auto& c : cases) {
        // Every case starts from an empty root. Otherwise folders laid out for an earlier case
        // could decide how a later ini is judged.
        fs::remove_all(root());
        writeText(root() / "machine.ini", c.ini);
        std::string err;
        EXPECT_FALSE(Machine::open(root(), &err)) << c.ini;
        // The message has to contain the table's fragment, which is the line number, the key or
        // the bad value, so that a user can find the place in the file. The case and the full
        // message are printed when it does not.
        EXPECT_NE(err.find(c.says), std::string::npos) << c.ini << " -> " << err;
        // A refused ini must not be replaced by defaults or tidied up: the user's text is still
        // there to be corrected.
        EXPECT_EQ(readText(root() / "machine.ini"), c.ini) << "the file is left as it was";
    }
}

// machine.ini is a host file in UTF-8; its Windows values are kept as the
// machine's programs see them, in Windows-1252.
TEST_F(MachineTest, WindowsValuesOfMachineIniAreReadFromUtf8) {
    // Each accented letter takes two bytes in the ini and one in the machine: C3 AA becomes EA in
    // the Windows folder's name, C3 A8 becomes E8 in the variable's value, and C3 89 becomes C9 in
    // the registry key.
    auto m = open(
        "[Machine]\nWindowsDir=C:\\Fen\xC3\xAAtres\\\n[Environment]\nCaf\xC3\xA9=cr\xC3\xA8me\n"
        "[Registry]\nReadOnlyKeys=HKEY_CURRENT_USER\\\xC3\x89T\xC3\x89\n");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->windowsDirectory(), "C:\\Fen\xEAtres\\");
    // On the host the folder is made under the UTF-8 name again, so the conversion has to work in
    // both directions.
    EXPECT_TRUE(fs::is_directory(c() / "Fen\xC3\xAAtres"));
    // The variable is defined with a small e-acute (E9) and asked for with the capital (C9). Case
    // is therefore folded for the accented letters of Windows-1252, not just for A to Z.
    EXPECT_EQ(m->environmentVariable("CAF\xC9"), "cr\xE8me");
    EXPECT_EQ(m->readOnlyRegistryKeys(), std::vector<std::string>{"HKEY_CURRENT_USER\\\xC9T\xC9"});
}

// Each drive remembers a current directory of its own, and one of the drives is the current one.
// The test moves on C, then on D, and then uses names that depend on one or the other.
TEST_F(MachineTest, CurrentDirectoryPerDrive) {
    fs::create_directories(base_ / "d/DATA/SUB");
    auto m = open("[Drive C]\n[Drive D]\nFolder=" + (base_ / "d").string() + "\n");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->setCurrentDirectory("c:\\winnt\\system32"), 0u);
    // The drive letter is raised to a capital and a backslash is added, but the rest keeps the
    // caller's spelling: "winnt", although the folder on the host is WINNT.
    EXPECT_EQ(m->currentDirectory(), "C:\\winnt\\system32\\");
    EXPECT_EQ(m->setCurrentDirectory("D:\\DATA"), 0u);
    EXPECT_EQ(m->currentDirectory(), "D:\\DATA\\");
    std::string q;
    // A bare name is taken from the current drive's directory, here D:\DATA. "C:X" has a drive but
    // no leading backslash, so it is taken from C's remembered directory even though D is current.
    EXPECT_EQ(m->qualify("SUB", q), 0u);
    EXPECT_EQ(q, "D:\\DATA\\SUB");
    EXPECT_EQ(m->qualify("C:X", q), 0u);
    EXPECT_EQ(q, "C:\\winnt\\system32\\X");
    // "C:" alone makes C current again with its own current directory.
    EXPECT_EQ(m->setCurrentDirectory("C:"), 0u);
    EXPECT_EQ(m->currentDirectory(), "C:\\winnt\\system32\\");
    // Three different refusals: a folder that does not exist, a drive that does not exist and a
    // file where a folder is needed. None of them may move the current directory, which is checked
    // right after them.
    EXPECT_EQ(m->setCurrentDirectory("C:\\NOWHERE"), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(m->setCurrentDirectory("Q:\\"), ERROR_INVALID_DRIVE);
    ASSERT_EQ(m->writeFile("C:\\F.TXT", "x"), 0u);
    EXPECT_EQ(m->setCurrentDirectory("C:\\F.TXT"), ERROR_DIRECTORY);
    EXPECT_EQ(m->currentDirectory(), "C:\\winnt\\system32\\");
    // The current directory is in use.
    EXPECT_EQ(m->removeDirectory("C:\\WINNT\\SYSTEM32"), ERROR_SHARING_VIOLATION);
}

TEST_F(MachineTest, WindowsPathsStayInsideTheirDriveFolder) {
    fs::create_directories(base_ / "srv");
    auto m =
        open("[Drive C]\n[Share \\\\SERVER\\SHARE]\nFolder=" + (base_ / "srv").string() + "\n");
    ASSERT_TRUE(m);
    // Two files named secret lie outside the drive, one in the test's base folder and one beside
    // the drive folders. They are what a path with too many ".." would hit if it were joined to
    // the host folder unchecked.
    writeText(base_ / "secret", "outside");
    writeText(root() / "drives/secret", "outside");
    fs::create_directories(c() / "X");
    fs::create_directory_symlink("/etc", c() / "etclink");
    fs::create_symlink(base_ / "secret", c() / "filelink");
    fs::create_symlink(base_ / "nothing-here", c() / "dangling");
    // A link is judged by where it leads, not by being a link: this one ends inside the drive and
    // has to work, while the three above lead out of it.
    fs::create_directory_symlink(c() / "WINNT", c() / "inner");
    const char* outside[] = {
        "C:\\..\\..\\secret",
        "C:/../../secret",
        "C:\\X\\..\\..\\..\\secret",
        "C:\\..\\secret",
        "\\\\SERVER\\SHARE\\..\\..\\secret",
        "C:\\X/..\\../secret",
        "\\..\\..\\secret",
    };
    // ".." stops at the root of the drive or share, so "C:\X\..\..\..\secret" means C:\secret.
    // That file does not exist yet, hence "not found". This loop must come before the one that
    // writes, which creates it.
    for (const char* p : outside)
        EXPECT_EQ(m->resolve(p).error, ERROR_FILE_NOT_FOUND) << p;
    for (const char* p : outside) {
        EXPECT_EQ(m->writeFile(p, "in"), 0u) << p;  // lands inside the drive
        EXPECT_EQ(readText(base_ / "secret"), "outside");
        EXPECT_EQ(readText(root() / "drives/secret"), "outside");
    }
    // The writes ended up in the drive and in the share. "\..\..\secret", which names no drive,
    // went to the current drive C.
    EXPECT_TRUE(fs::exists(c() / "secret"));
    EXPECT_TRUE(fs::exists(base_ / "srv/secret"));
    struct {
        const char* path;
        uint32_t rc;
    } links[] = {
        {"C:\\etclink", ERROR_ACCESS_DENIED},   {"C:\\etclink\\passwd", ERROR_ACCESS_DENIED},
        {"C:\\ETCLINK\\..\\etclink\\hosts", 5}, {"C:\\filelink", ERROR_ACCESS_DENIED},
        {"C:\\dangling", ERROR_ACCESS_DENIED},  {"C:\\inner\\SYSTEM32", 0},
    };
    // The table mixes links named directly, names below a link and a ".." that passes over a link.
    // The error is the same whether the link's target exists or not, so a dangling link is not
    // reported as a missing file.
    for (const auto& l : links)
        EXPECT_EQ(m->resolve(l.path).error, l.rc) << l.path;
    EXPECT_EQ(m->writeFile("C:\\etclink\\pw-test", "x"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(m->writeFile("C:\\filelink", "x"), ERROR_ACCESS_DENIED);
    // Opening a dangling link for writing would create the file it points to. The check below that
    // "nothing-here" still does not exist covers this.
    EXPECT_EQ(m->writeFile("C:\\dangling", "x"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(m->createDirectory("C:\\etclink\\pw-dir"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(m->copyFile("C:\\filelink", "C:\\copy", false), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(fs::exists("/etc/pw-test"));
    EXPECT_EQ(readText(base_ / "secret"), "outside");
    EXPECT_FALSE(fs::exists(base_ / "nothing-here"));
    std::vector<DirEntry> list;
    ASSERT_EQ(m->listDirectory("C:\\*.*", list), 0u);
    // A listing leaves out the link that leads out of the drive, so a program is not shown a name
    // it would then be refused. The link that stays inside is listed like a folder.
    auto n = names(list);
    EXPECT_EQ(std::count(n.begin(), n.end(), "etclink"), 0);
    EXPECT_EQ(std::count(n.begin(), n.end(), "inner"), 1);
    EXPECT_EQ(m->resolve("\\\\OTHER\\SHARE\\X").error, ERROR_BAD_NETPATH);
    // SECRET exists in the share because the loop above wrote it there through
    // "\\SERVER\SHARE\..\..\secret". Server, share and file names are all matched without regard
    // to case.
    EXPECT_EQ(m->resolve("\\\\server\\share\\SECRET").error, 0u);
}

TEST_F(MachineTest, LookupIgnoresCaseAndPrefersTheExactName) {
    auto m = open();
    ASSERT_TRUE(m);
    writeText(c() / "Data/readme.TXT", "one");
    writeText(c() / "Data/README.txt", "two");
    writeText(c() / "Data/Other.Ini", "three");
    struct {
        const char* path;
        const char* host;
    } cases[] = {
        {"C:\\DATA\\readme.TXT", "Data/readme.TXT"},
        {"C:\\data\\README.txt", "Data/README.txt"},
        {"C:\\data\\ReadMe.Txt", "Data/README.txt"},  // first in byte order
        {"c:\\DATA\\OTHER.INI", "Data/Other.Ini"},
    };
    // The first two names exist exactly as given and must win over the other spelling. The third
    // matches neither, so the least name in byte order answers: "README.txt", as "R" (0x52) sorts
    // before "r" (0x72).
    for (const auto& cs : cases) {
        HostPath p = m->resolve(cs.path);
        ASSERT_TRUE(p.ok()) << cs.path;
        EXPECT_EQ(p.path, fs::canonical(c()) / cs.host) << cs.path;
    }
    // Of three names alike but for case, the least left answers once the
    // least goes.
    writeText(c() / "Data/ReadMe.txt", "four");
    // Byte order of the three is README.txt, ReadMe.txt, readme.TXT: the first two part at "E"
    // (0x45) against "e" (0x65). The name asked for equals none of them, and each removal hands
    // the answer to the next in line.
    EXPECT_EQ(m->resolve("C:\\data\\README.TXT").path, fs::canonical(c()) / "Data/README.txt");
    fs::remove(c() / "Data/README.txt");
    EXPECT_EQ(m->resolve("C:\\data\\README.TXT").path, fs::canonical(c()) / "Data/ReadMe.txt");
    fs::remove(c() / "Data/ReadMe.txt");
    EXPECT_EQ(m->resolve("C:\\data\\README.TXT").path, fs::canonical(c()) / "Data/readme.TXT");
    // A missing last part gives "file not found", a missing folder before it "path not found". A
    // file used as a folder counts as the second kind, and a wildcard is refused as a name before
    // anything is looked up.
    EXPECT_EQ(m->resolve("C:\\DATA\\MISSING.TXT").error, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(m->resolve("C:\\NODIR\\X.TXT").error, ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(m->resolve("C:\\DATA\\OTHER.INI\\X").error, ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(m->resolve("C:\\DATA\\*.TXT").error, ERROR_INVALID_NAME);
    EXPECT_EQ(m->resolve("G:\\X").error, ERROR_INVALID_DRIVE);
    // Writing through another case replaces the existing file.
    ASSERT_EQ(m->writeFile("C:\\DATA\\other.ini", "new"), 0u);
    EXPECT_EQ(readText(c() / "Data/Other.Ini"), "new");
    EXPECT_FALSE(fs::exists(c() / "Data/other.ini"));
    std::string lp;
    ASSERT_EQ(m->longPathName("c:\\data\\other.ini", lp), 0u);
    // longPathName gives back the names as the host spells them, whatever case the caller used.
    // The file is still Other.Ini, since the write replaced its contents and kept its name.
    EXPECT_EQ(lp, "C:\\Data\\Other.Ini");
}

// A name given in its exact case is found without listing its folder; the
// answers must be those the listing gives, also for a real name in alias
// form, names alike but for case, and a link that leads out.
TEST_F(MachineTest, ExactNamesGiveTheListingsAnswers) {
    auto m = open();
    ASSERT_TRUE(m);
    for (const char* n : {"PROGRA~1", "Program Files", "FILE1.DAT", "file1.dat", "ABC.TXT",
                          "LongFileName.txt", "Long Folder"})
        writeText(c() / "Mix" / n / "INNER.TXT", n);
    // This link leads out of the drive. It must be absent from the listing and refused by every
    // lookup at the end of the test, even though its name is given exactly.
    fs::create_directory_symlink("/tmp", c() / "Mix/OUT");
    std::vector<DirEntry> entries;
    ASSERT_EQ(m->listDirectory("C:\\MIX\\*", entries), 0u);
    ASSERT_EQ(entries.size(), 7u);  // the link that leads out is not shown
    std::vector<DirEntry> top;
    // Without a wildcard or a closing backslash the pattern names the folder itself, so the list
    // holds one entry, Mix. Its alias is read from there, not written into the test.
    ASSERT_EQ(m->listDirectory("C:\\MIX", top), 0u);
    ASSERT_EQ(top.size(), 1u);
    const std::string shortDir = "C:\\" + top[0].shortName + "\\";
    for (const DirEntry& e : entries) {
        // Each folder is asked for by its own name, by its alias and in capitals. The first can be
        // answered without a listing and the others cannot, yet all three must lead to the same
        // folder.
        for (const std::string& given : {e.name, e.shortName, winpath::upper(e.name)}) {
            // "file1.dat" in capitals is "FILE1.DAT", a folder that really exists here. The exact
            // name wins, so this spelling cannot lead back to the entry and is left out.
            if (given == winpath::upper(e.name) && given != e.name &&
                std::any_of(entries.begin(), entries.end(),
                            [&](const DirEntry& o) { return o.name == given; }))
                continue;  // another real name
            SCOPED_TRACE(e.name + " as " + given);
            std::string shortPath, longPath;
            const std::string path = "C:\\Mix\\" + given + "\\INNER.TXT";
            ASSERT_EQ(m->shortPathName(path, shortPath), 0u);
            ASSERT_EQ(m->longPathName(path, longPath), 0u);
            EXPECT_EQ(shortPath, shortDir + e.shortName + "\\INNER.TXT");
            EXPECT_EQ(longPath, "C:\\Mix\\" + e.name + "\\INNER.TXT");
            HostPath h = m->resolve(path);
            ASSERT_TRUE(h.ok());
            // Every INNER.TXT holds the name of the folder it was written to, so its contents tell
            // which folder was reached even where two names differ in case alone.
            EXPECT_EQ(readText(h.path), e.name);
        }
    }
    std::string out;
    EXPECT_EQ(m->longPathName("C:\\Mix\\OUT", out), ERROR_ACCESS_DENIED);
    EXPECT_EQ(m->shortPathName("C:\\Mix\\OUT\\X", out), ERROR_ACCESS_DENIED);
    EXPECT_EQ(m->resolve("C:\\Mix\\OUT").error, ERROR_ACCESS_DENIED);
}

// Names that are missing, or given in another case, are answered from the
// names kept of their folder: changes made on the host behind the machine's
// back, a folder replaced under the same path, and a folder whose names
// cannot be kept must all give what a fresh listing gives.
TEST_F(MachineTest, KeptNamesFollowChangesMadeOnTheHost) {
    auto m = open();
    ASSERT_TRUE(m);
    const fs::path dir = fs::canonical(c()) / "Kept/Sub";
    fs::create_directories(dir);
    // Returns the host's spelling of the last part, or the error as text: "error 2" is file not
    // found. The spelling matters, as it shows which of several files alike but for case answered.
    auto found = [&](const char* win) {
        HostPath p = m->resolve(win);
        return p.ok() ? p.path.filename().string() : "error " + std::to_string(p.error);
    };
    auto forWrite = [&](const char* win) { return m->resolveForWrite(win).path.filename(); };
    // The miss comes first on purpose: it makes the machine read the folder's names while it is
    // still empty, so each later answer shows whether the host's changes reached what was kept.
    EXPECT_EQ(found("C:\\KEPT\\SUB\\readme.txt"), "error 2");
    // For a write, a name that matches nothing comes back in the caller's spelling, ready to be
    // created. Further down the same call returns "ReadMe.txt" for "README.TXT", because a file
    // alike but for case is there to be replaced.
    EXPECT_EQ(forWrite("C:\\KEPT\\SUB\\readme.txt"), "readme.txt");

    writeText(dir / "README.TXT", "1");
    EXPECT_EQ(found("C:\\KEPT\\SUB\\readme.txt"), "README.TXT");
    writeText(dir / "ReadMe.txt", "2");  // "README.TXT" stays first in byte order
    EXPECT_EQ(found("C:\\KEPT\\SUB\\readme.txt"), "README.TXT");
    fs::remove(dir / "README.TXT");
    EXPECT_EQ(found("C:\\KEPT\\SUB\\readme.txt"), "ReadMe.txt");
    EXPECT_EQ(forWrite("C:\\KEPT\\SUB\\README.TXT"), "ReadMe.txt");
    fs::rename(dir / "ReadMe.txt", dir / "Notes.txt");
    EXPECT_EQ(found("C:\\KEPT\\SUB\\readme.txt"), "error 2");
    EXPECT_EQ(found("C:\\KEPT\\SUB\\NOTES.TXT"), "Notes.txt");
    std::vector<DirEntry> one;
    // A listing of one plain name gives the entry in the host's spelling. The renamed file's old
    // name must fail here as it does in resolve, so both have to see the same state.
    ASSERT_EQ(m->listDirectory("C:\\KEPT\\SUB\\notes.TXT", one), 0u);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].name, "Notes.txt");
    EXPECT_EQ(m->listDirectory("C:\\KEPT\\SUB\\readme.txt", one), ERROR_FILE_NOT_FOUND);
    // Our own files being written are never names.
    writeText(dir / ".pwtmp-readme.txt", "x");
    EXPECT_EQ(found("C:\\KEPT\\SUB\\.PWTMP-README.TXT"), "error 2");

    // The folder's parent renamed and a new folder made under the old path.
    fs::rename(dir.parent_path(), fs::canonical(c()) / "Old");
    // Renaming the parent changes nothing inside Sub itself. The names kept for the old path must
    // be dropped all the same, since that path now means a new folder; the old folder is then
    // found under OLD.
    fs::create_directories(dir);
    writeText(dir / "OTHER.TXT", "3");
    EXPECT_EQ(found("C:\\KEPT\\SUB\\notes.txt"), "error 2");
    EXPECT_EQ(found("C:\\KEPT\\SUB\\other.txt"), "OTHER.TXT");
    EXPECT_EQ(found("C:\\OLD\\SUB\\notes.txt"), "Notes.txt");

    // A name with a "~" may be an alias: the listing answers it.
    writeText(dir / "Long File Name.txt", "4");
    std::string shortPath;
    ASSERT_EQ(m->shortPathName("C:\\KEPT\\SUB\\Long File Name.txt", shortPath), 0u);
    EXPECT_EQ(found(shortPath.c_str()), "Long File Name.txt");
    std::string lower = shortPath;
    for (char& ch : lower)
        ch = char(std::tolower(static_cast<unsigned char>(ch)));
    // An alias is matched without regard to case, just as a long name is.
    EXPECT_EQ(found(lower.c_str()), "Long File Name.txt");

    // Another process's changes are seen as well.
    pid_t pid = ::fork();
    if (pid == 0) {
        // The stream is a temporary and closes at the end of this statement, which writes the byte
        // out. _exit flushes nothing, and it keeps the child from running the rest of the test
        // program.
        std::ofstream((dir / "CHILD.TXT").string()) << "5";
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_EQ(found("C:\\KEPT\\SUB\\child.txt"), "CHILD.TXT");
}

// A drive's folder and the folders walked to are kept between calls; a
// change on the host anywhere on the way (above the drive's folder too)
// must give what a fresh walk gives, and never a path outside the drive.
TEST_F(MachineTest, KeptFoldersFollowChangesOnTheWay) {
    auto m = open();
    ASSERT_TRUE(m);
    const fs::path drive = fs::canonical(c());
    fs::create_directories(drive / "App/Sub");
    writeText(drive / "App/Sub/ONE.TXT", "1");
    // Gives the path below the drive's folder, so that a wrong folder on the way shows up as well
    // as a wrong file name. "error 3" is path not found and "error 5" access denied.
    auto found = [&](const char* win) {
        HostPath p = m->resolve(win);
        return p.ok() ? fs::relative(p.path, drive).string() : "error " + std::to_string(p.error);
    };
    EXPECT_EQ(found("C:\\APP\\SUB\\ONE.TXT"), "App/Sub/ONE.TXT");
    std::string longName;
    ASSERT_EQ(m->longPathName("C:\\APP\\SUB", longName), 0u);
    EXPECT_EQ(longName, "C:\\App\\Sub");

    // The exact name, made later, wins from then on.
    fs::create_directories(drive / "APP/SUB");
    // Now App/Sub and APP/SUB both exist. The path was already answered from App/Sub, but the
    // exact spelling must win as soon as it is there, and App/Sub must answer again once it is
    // gone.
    writeText(drive / "APP/SUB/ONE.TXT", "2");
    EXPECT_EQ(found("C:\\APP\\SUB\\ONE.TXT"), "APP/SUB/ONE.TXT");
    fs::remove_all(drive / "APP");
    EXPECT_EQ(found("C:\\APP\\SUB\\ONE.TXT"), "App/Sub/ONE.TXT");

    // A folder on the way renamed, then replaced by a link that leads out.
    fs::rename(drive / "App", drive / "Moved");
    EXPECT_EQ(found("C:\\APP\\SUB\\ONE.TXT"), "error 3");
    EXPECT_EQ(found("C:\\MOVED\\SUB\\ONE.TXT"), "Moved/Sub/ONE.TXT");
    fs::create_directories(base_ / "outside/Sub");
    writeText(base_ / "outside/Sub/ONE.TXT", "out");
    fs::create_directory_symlink(base_ / "outside", drive / "App");
    // The linked folder has the same Sub/ONE.TXT inside, so a check that the file exists would
    // pass. The refusal has to come from where the folder really lies, and the write after it must
    // leave nothing there.
    EXPECT_EQ(found("C:\\APP\\SUB\\ONE.TXT"), "error 5");
    EXPECT_EQ(m->writeFile("C:\\APP\\SUB\\TWO.TXT", "x"), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(fs::exists(base_ / "outside/Sub/TWO.TXT"));
    fs::remove(drive / "App");
    EXPECT_EQ(found("C:\\MOVED\\SUB\\ONE.TXT"), "Moved/Sub/ONE.TXT");

    // The drive's folder itself moved away, and its parent replaced by a
    // link to a folder outside the machine that looks the same.
    const fs::path drives = root() / "drives";
    fs::rename(drives, root() / "old-drives");
    // When the drive's own folder is missing the drive is "not ready", like one without a disk.
    // This is not "path not found", which is about folders within the drive.
    EXPECT_EQ(m->resolve("C:\\MOVED\\SUB\\ONE.TXT").error, ERROR_NOT_READY);
    fs::create_directories(base_ / "fake/c/Moved/Sub");
    writeText(base_ / "fake/c/Moved/Sub/ONE.TXT", "fake");
    fs::create_directory_symlink(base_ / "fake", drives);
    HostPath p = m->resolve("C:\\MOVED\\SUB\\ONE.TXT");
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(readText(p.path), "fake");  // what the drive's folder names now
    // Links above the drive's folder are followed: whatever drives/c names at the moment is the
    // drive, and paths are confined to that. A link inside the drive is the one that may not lead
    // out of it.
    EXPECT_EQ(p.path, fs::canonical(base_ / "fake/c/Moved/Sub/ONE.TXT"));
    fs::remove(drives);
    // With the real folder back in place the first answer must return. Anything kept while the
    // link stood there, such as the fake folder's canonical path, is out of date again.
    fs::rename(root() / "old-drives", drives);
    p = m->resolve("C:\\MOVED\\SUB\\ONE.TXT");
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(readText(p.path), "1");
}

// A folder on the way moved away with the folders below it and the same
// path made again: the folders below the new one are other folders, watched
// as such, so that one of them replaced by a link that leads out is seen.
TEST_F(MachineTest, FoldersMadeAgainBelowAMovedFolderAreWatchedAfresh) {
    auto m = open();
    ASSERT_TRUE(m);
    const fs::path drive = fs::canonical(c());
    fs::create_directories(drive / "App/Sub/Deep");
    writeText(drive / "App/Sub/Deep/ONE.TXT", "1");
    auto found = [&](const char* win) {
        HostPath p = m->resolve(win);
        return p.ok() ? fs::relative(p.path, drive).string() : "error " + std::to_string(p.error);
    };
    // This first lookup walks App, Sub and Deep so that all three are kept before they are moved.
    EXPECT_EQ(found("C:\\APP\\SUB\\DEEP\\ONE.TXT"), "App/Sub/Deep/ONE.TXT");
    // Sub and Deep move along with App without being changed themselves. A watch placed on them
    // goes on following the old folders, now below Moved, and would report nothing about the new
    // ones made next.
    fs::rename(drive / "App", drive / "Moved");
    fs::create_directories(drive / "App/Sub/Deep");
    writeText(drive / "App/Sub/Deep/ONE.TXT", "2");
    EXPECT_EQ(found("C:\\APP\\SUB\\DEEP\\ONE.TXT"), "App/Sub/Deep/ONE.TXT");
    fs::remove_all(drive / "App/Sub/Deep");
    fs::create_directories(base_ / "outside");
    writeText(base_ / "outside/ONE.TXT", "out");
    fs::create_directory_symlink(base_ / "outside", drive / "App/Sub/Deep");
    // Deep was replaced after the new path had been looked up once. The link is noticed only if
    // that lookup placed watches on the new folders and did not count the old ones as still good.
    EXPECT_EQ(found("C:\\APP\\SUB\\DEEP\\ONE.TXT"), "error 5");
    EXPECT_EQ(m->writeFile("C:\\APP\\SUB\\DEEP\\TWO.TXT", "x"), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(fs::exists(base_ / "outside/TWO.TXT"));
    EXPECT_EQ(found("C:\\MOVED\\SUB\\DEEP\\ONE.TXT"), "Moved/Sub/Deep/ONE.TXT");

    // The same above the drive's folder: the folder of drive folders moved
    // away and made again, and a folder of the new drive folder replaced by
    // a link that leads out.
    fs::create_directories(drive / "Top");
    writeText(drive / "Top/ONE.TXT", "1");
    EXPECT_EQ(found("C:\\TOP\\ONE.TXT"), "Top/ONE.TXT");
    fs::rename(root() / "drives", root() / "drives-old");
    // Makes drives/c again together with Top, all of them new folders under the old names. Nothing
    // inside the machine's root is created through the Machine itself here.
    fs::create_directories(drive / "Top");
    writeText(drive / "Top/ONE.TXT", "2");
    EXPECT_EQ(found("C:\\TOP\\ONE.TXT"), "Top/ONE.TXT");
    fs::remove_all(drive / "Top");
    fs::create_directory_symlink(base_ / "outside", drive / "Top");
    EXPECT_EQ(found("C:\\TOP\\ONE.TXT"), "error 5");
}

// Past their bound the watches start again; when that happens while the
// folders above a drive's folder are being watched, those placed first must
// not be lost, or a change above the drive's folder goes unseen.
TEST_F(MachineTest, WatchesStartedAgainStillCoverEveryFolderAboveTheDrive) {
    auto m = open();
    ASSERT_TRUE(m);
    const fs::path drive = fs::canonical(c());
    std::string deep = "C:";
    fs::path host = drive;
    // One hundred levels of "\A" after "C:" give a path of 202 characters, which stays below the
    // limit of 260. On such a path the folders and those above them make 1 + 2 + ... + 99 = 4950
    // pairs, before counting what lies above the drive.
    for (int i = 0; i < 100; ++i) {
        deep += "\\A";
        host /= "A";
    }
    fs::create_directories(host);
    // Each walk of the deep path keeps every folder on it again, with a
    // dependent on each folder above: far past the bound of dependents.
    for (int i = 0; i < 8; ++i) {
        // The file "a" is alike the folder "A" but for case. Making and removing it changes the
        // names in the drive's folder, so the path below must be walked again, while the exact
        // name "A" keeps the answer the same.
        writeText(drive / "a", "x");
        ASSERT_TRUE(m->resolve(deep).ok());
        fs::remove(drive / "a");
        ASSERT_TRUE(m->resolve(deep).ok());
    }
    // The watch on the folder of drive folders goes; it is placed again,
    // after those above it, at the next look.
    const fs::path drives = root() / "drives";
    // Moved away and back, the folder is the same one under the same name, and the path looks
    // unchanged. The lookup of ONE.TXT below is what sets the watches again.
    fs::rename(drives, root() / "drives2");
    fs::rename(root() / "drives2", drives);
    fs::create_directories(drive / "App");
    writeText(drive / "App/ONE.TXT", "1");
    ASSERT_TRUE(m->resolve("C:\\APP\\ONE.TXT").ok());
    // The machine's root moved away and another put in its place, whose
    // drive folder holds a link that leads out.
    fs::rename(root(), base_ / "root-old");
    fs::create_directories(c());
    fs::create_directories(base_ / "outside");
    writeText(base_ / "outside/ONE.TXT", "out");
    fs::create_directory_symlink(base_ / "outside", c() / "App");
    // The old App with its ONE.TXT still exists under root-old. An answer without an error would
    // mean that the path kept from before the move was used, and the change above the drive's
    // folder was missed.
    EXPECT_EQ(m->resolve("C:\\APP\\ONE.TXT").error, ERROR_ACCESS_DENIED);
}

// Canonical forms kept past their bound start again; a path through a link
// whose target changed just then gets its new form (and the cache stays
// sound: the entry looked at before is gone with the rest).
TEST_F(MachineTest, CanonicalFormsStartAgainPastTheirBound) {
    HostCache cache;
    const fs::path dirs = fs::canonical(base_) / "dirs";
    for (const char* d : {"one", "two"})
        fs::create_directories(dirs / d);
    const fs::path link = fs::canonical(base_) / "link";
    fs::create_directory_symlink(dirs / "one", link);
    // The canonical form of the link is the folder it leads to. This first call also puts the link
    // into the cache, so that a kept form exists to go out of date.
    EXPECT_EQ(cache.canonical(link.string()), (dirs / "one").string());
    for (int i = 0; i < 4200; ++i) {
        const fs::path d = dirs / std::to_string(i);
        fs::create_directory(d);
        ASSERT_EQ(cache.canonical(d.string()), d.string());
        // At this point 4096 different paths have been asked for: the link and the folders 0 to
        // 4094. The link is then pointed elsewhere and asked for again, so renewing its entry
        // falls together with the cache being full.
        if (i == 4094) {
            fs::remove(link);
            fs::create_directory_symlink(dirs / "two", link);
            EXPECT_EQ(cache.canonical(link.string()), (dirs / "two").string());
        }
    }
    // More than a hundred further folders have been added since. The link must still give its
    // second target and not the first one again.
    EXPECT_EQ(cache.canonical(link.string()), (dirs / "two").string());
}

// A writer killed between making its temporary file and renaming it leaves
// a file no Windows path names: the folder is empty to Windows, and goes with
// it; a temporary file still held by its writer, or anything else, stays.
TEST_F(MachineTest, RemovingAFolderTakesTheTemporariesOfKilledWriters) {
    auto m = open();
    ASSERT_TRUE(m);
    const fs::path dir = fs::canonical(c()) / "App";
    fs::create_directories(dir);
    writeText(dir / ".pwtmp-AbC123", "half a log");
    // An empty temporary file is one whose writer was killed before its first write. It counts as
    // a leftover like the one with contents.
    writeText(dir / ".pwtmp-XyZ789", "");
    EXPECT_EQ(m->removeDirectory("C:\\APP"), 0u);
    EXPECT_FALSE(fs::exists(dir));

    fs::create_directories(dir);
    writeText(dir / ".pwtmp-AbC123", "x");
    writeText(dir / "KEEP.TXT", "y");
    EXPECT_EQ(m->removeDirectory("C:\\APP"), ERROR_DIR_NOT_EMPTY);
    // A refused removal must change nothing. The folder is found to be in use because of KEEP.TXT,
    // so the leftover beside it has to stay too and may not be deleted before that is known.
    EXPECT_TRUE(fs::exists(dir / ".pwtmp-AbC123"));
    fs::remove(dir / "KEEP.TXT");

    {
        // While this object lives its temporary file belongs to a writer, and the folder must not
        // go. After the block the leftover .pwtmp-AbC123 is still there, and the removal succeeds
        // and takes it along.
        platform::TempFile live(dir / "LOG.TXT");  // a writer at work
        ASSERT_TRUE(live.ok());
        EXPECT_EQ(m->removeDirectory("C:\\APP"), ERROR_DIR_NOT_EMPTY);
    }
    EXPECT_EQ(m->removeDirectory("C:\\APP"), 0u);
    EXPECT_FALSE(fs::exists(dir));
}

// The machine's temporary files are the only files of their names: a
// program that asks for such a name is refused, so no file it made is ever
// hidden from it or taken for a killed writer's with its folder.
TEST_F(MachineTest, NoProgramMakesAFileOrFolderOfATemporaryFilesName) {
    auto m = open();
    ASSERT_TRUE(m);
    const fs::path dir = fs::canonical(c()) / "App";
    ASSERT_EQ(m->createDirectory("C:\\App"), 0u);
    ASSERT_EQ(m->writeFile("C:\\App\\NOTES.TXT", "mine"), 0u);
    // Every way to make a name is tried: write, create a folder, copy to it and move to it. What
    // counts is the start of the name, ".pwtmp-", whatever follows it.
    EXPECT_EQ(m->writeFile("C:\\App\\.pwtmp-notes.txt", "mine"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(m->writeFile("C:\\App\\.pwtmp-AbC123", "mine"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(m->createDirectory("C:\\App\\.pwtmp-folder"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(m->copyFile("C:\\App\\NOTES.TXT", "C:\\App\\.pwtmp-copy", false),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(m->moveFile("C:\\App\\NOTES.TXT", "C:\\App\\.pwtmp-moved"), ERROR_ACCESS_DENIED);
    // The refused calls may leave nothing behind, and the refused move must not have taken its
    // source away: NOTES.TXT has to be the one name in the folder.
    for (const auto& e : fs::directory_iterator(dir))
        EXPECT_EQ(e.path().filename(), "NOTES.TXT");
    EXPECT_EQ(m->removeDirectory("C:\\App"), ERROR_DIR_NOT_EMPTY);
    EXPECT_EQ(readText(dir / "NOTES.TXT"), "mine");
}

TEST_F(MachineTest, ShortNamesAreUniqueAndResolveBack) {
    auto m = open();
    ASSERT_TRUE(m);
    ASSERT_EQ(m->createDirectory("C:\\Program Files"), 0u);
    ASSERT_EQ(m->createDirectory("C:\\Program Files\\Plinkwell Player"), 0u);
    ASSERT_EQ(m->createDirectory("C:\\Programs Old"), 0u);
    // This name already has the 8.3 form, so it is its own alias. It differs from "PROGRA~1" by
    // its extension and so does not take that alias from "Program Files".
    ASSERT_EQ(m->createDirectory("C:\\PROGRA~1.X"), 0u);
    ASSERT_EQ(m->writeFile("C:\\Program Files\\Plinkwell Player\\Read Me.html", "x"), 0u);
    std::string sp, lp;
    ASSERT_EQ(m->shortPathName("C:\\Program Files\\Plinkwell Player\\Read Me.html", sp), 0u);
    // Blanks are dropped, letters raised, and the name cut to six characters before "~1"; the
    // extension keeps three. "Read Me.html" gives README, then README~1.HTM.
    EXPECT_EQ(sp, "C:\\PROGRA~1\\PLINKW~1\\README~1.HTM");
    EXPECT_EQ(sp.find(' '), std::string::npos);
    ASSERT_EQ(m->shortPathName("c:\\programs old\\", sp), 0u);
    // "Programs Old" also shortens to PROGRA, whose "~1" is taken, so it gets "~2". The backslash
    // at the end of the given path is kept.
    EXPECT_EQ(sp, "C:\\PROGRA~2\\");
    ASSERT_EQ(m->shortPathName("C:\\WINNT\\SYSTEM32", sp), 0u);
    EXPECT_EQ(sp, "C:\\WINNT\\SYSTEM32");
    // Aliases resolve to the long names, in every service.
    ASSERT_EQ(m->longPathName("c:\\progra~1\\plinkw~1\\readme~1.htm", lp), 0u);
    EXPECT_EQ(lp, "C:\\Program Files\\Plinkwell Player\\Read Me.html");
    EXPECT_EQ(m->resolve("C:\\PROGRA~2").path.filename(), "Programs Old");
    EXPECT_EQ(m->resolve("C:\\PROGRA~1.X").path.filename(), "PROGRA~1.X");
    uint32_t a = 0;
    EXPECT_EQ(m->attributes("C:\\PROGRA~1\\PLINKW~1", a), 0u);
    EXPECT_EQ(a & FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(m->shortPathName("C:\\Program Files\\Missing", sp), ERROR_FILE_NOT_FOUND);
    // When the path is not found the output is emptied, so the alias from the call before cannot
    // be taken for a result.
    EXPECT_EQ(sp, "");
    // Past nine collisions the tail grows and the basis shrinks.
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(m->createDirectory("C:\\Program X" + std::to_string(i)), 0u);
    std::vector<DirEntry> list;
    ASSERT_EQ(m->listDirectory("C:\\PROG*", list), 0u);
    std::set<std::string> aliases;
    for (const auto& e : list) {
        aliases.insert(e.shortName);
        // Each alias must lead back to the very name it was listed with, and the set below proves
        // that no two entries share one.
        EXPECT_EQ(m->resolve("C:\\" + e.shortName).path.filename(), e.name);
    }
    EXPECT_EQ(aliases.size(), list.size());
    EXPECT_EQ(aliases.count("PROGR~12"), 1u);
}

TEST_F(MachineTest, ListingMatchesLongAndShortNames) {
    auto m = open();
    ASSERT_TRUE(m);
    fs::create_directories(c() / "APP/SUB");
    writeText(c() / "APP/MAIN.EXE", "12345");
    writeText(c() / "APP/helper.dll", "1");
    writeText(c() / "APP/Setup.lst", "");
    writeText(c() / "APP/SETUP", "");
    writeText(c() / "APP/Page.html", "");
    struct {
        const char* pattern;
        std::vector<std::string> want;
    } cases[] = {
        {"C:\\APP\\*.*", {"MAIN.EXE", "Page.html", "SETUP", "SUB", "Setup.lst", "helper.dll"}},
        {"C:\\app\\", {"MAIN.EXE", "Page.html", "SETUP", "SUB", "Setup.lst", "helper.dll"}},
        {"c:\\app\\*.DLL", {"helper.dll"}},
        {"C:\\APP\\setup.*", {"SETUP", "Setup.lst"}},
        {"C:\\APP\\?AIN.EX?", {"MAIN.EXE"}},
        {"C:\\APP\\*.HTM", {"Page.html"}},  // through its alias PAGE~1.HTM
        {"C:\\APP\\main.exe", {"MAIN.EXE"}},
        {"C:\\APP\\*.none", {}},
    };
    // A closing backslash lists the whole folder like "*.*", and "*.*" also takes names without a
    // dot, such as SETUP. A pattern that matches nothing succeeds with an empty list.
    for (const auto& cs : cases) {
        std::vector<DirEntry> list;
        EXPECT_EQ(m->listDirectory(cs.pattern, list), 0u) << cs.pattern;
        EXPECT_EQ(names(list), cs.want) << cs.pattern;
    }
    std::vector<DirEntry> list;
    ASSERT_EQ(m->listDirectory("C:\\APP\\MAIN.EXE", list), 0u);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].size, 5u);
    EXPECT_EQ(list[0].attributes, FILE_ATTRIBUTE_ARCHIVE);
    struct stat st;
    ASSERT_EQ(stat((c() / "APP/MAIN.EXE").c_str(), &st), 0);
    // The time of last write is given in whole seconds since 1970, the host's st_mtime without its
    // fraction.
    EXPECT_EQ(list[0].lastWrite, int64_t(st.st_mtime));
    // A plain name that is missing is an error, unlike a wildcard that matches nothing. A missing
    // folder is reported as such even when the last part is a wildcard.
    EXPECT_EQ(m->listDirectory("C:\\APP\\GONE.EXE", list), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(m->listDirectory("C:\\NOPE\\*.*", list), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(m->setCurrentDirectory("C:\\APP"), 0u);
    EXPECT_EQ(m->listDirectory("C:", list), 0u);
    // "C:" without a backslash lists the current directory of the drive, now C:\APP. It holds five
    // files and SUB; there are no entries for "." and "..".
    EXPECT_EQ(list.size(), 6u);
    EXPECT_EQ(m->listDirectory("H:", list), ERROR_INVALID_DRIVE);
}

TEST_F(MachineTest, ReadOnlyFileIsRefusedEvenToRoot) {
    auto m = open();
    ASSERT_TRUE(m);
    ASSERT_EQ(m->writeFile("C:\\RO.TXT", "keep"), 0u);
    // Taking away the write permission is what makes the file read-only to Windows programs. The
    // host would still let root write to it, so the machine must look at the permission bits
    // itself.
    fs::permissions(c() / "RO.TXT", fs::perms::owner_read | fs::perms::group_read);
    uint32_t a = 0;
    ASSERT_EQ(m->attributes("C:\\RO.TXT", a), 0u);
    EXPECT_EQ(a, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
    ASSERT_EQ(m->writeFile("C:\\OTHER.TXT", "x"), 0u);
    EXPECT_EQ(m->writeFile("C:\\RO.TXT", "lost"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(m->deleteFile("C:\\ro.txt"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(m->copyFile("C:\\OTHER.TXT", "C:\\RO.TXT", false), ERROR_ACCESS_DENIED);
    // The refusal is about the target's attribute. Onto an ordinary file the same move would fail
    // with ERROR_ALREADY_EXISTS.
    EXPECT_EQ(m->moveFile("C:\\OTHER.TXT", "C:\\RO.TXT"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(readText(c() / "RO.TXT"), "keep");
    // A read-only file may be copied from and renamed, as on Windows.
    EXPECT_EQ(m->copyFile("C:\\RO.TXT", "C:\\COPY.TXT", true), 0u);
    EXPECT_EQ(m->attributes("C:\\COPY.TXT", a), 0u);
    // The copy is read-only as its source is: attributes travel with the contents.
    EXPECT_EQ(a & FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(m->moveFile("C:\\RO.TXT", "C:\\RO2.TXT"), 0u);
    EXPECT_EQ(readText(c() / "RO2.TXT"), "keep");
}

TEST_F(MachineTest, FlockedFileIsInUse) {
    auto m = open();
    ASSERT_TRUE(m);
    ASSERT_EQ(m->writeFile("C:\\BUSY.DLL", "old"), 0u);
    ASSERT_EQ(m->writeFile("C:\\NEW.DLL", "new"), 0u);
    fs::path host = m->resolve("C:\\BUSY.DLL").path;
    EXPECT_FALSE(m->inUse(host));
    // Two pipes keep the processes in step: over "ready" the child says that it holds the lock,
    // over "done" the parent lets it go. Without them the checks could run before the lock is
    // taken or after it is given up.
    int ready[2], done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    pid_t pid = fork();
    if (pid == 0) {
        // The file is opened after the fork, so the lock belongs to the child's own open file and
        // not to one shared with the parent. A shared lock is enough to count as "in use".
        int fd = ::open(host.c_str(), O_RDONLY);
        bool locked = fd >= 0 && flock(fd, LOCK_SH) == 0;
        // The child reports a failure too, so the parent gets an answer and does not wait forever.
        char ch = locked ? 'y' : 'n';
        (void)!write(ready[1], &ch, 1);
        (void)!read(done[0], &ch, 1);
        _exit(0);
    }
    char ch = 0;
    ASSERT_EQ(read(ready[0], &ch, 1), 1);
    ASSERT_EQ(ch, 'y');
    EXPECT_TRUE(m->inUse(host));
    // Replacing, deleting, overwriting by a copy and moving away are all refused while the lock is
    // held. Each of them would take the file from a program that is using it.
    EXPECT_EQ(m->writeFile("C:\\BUSY.DLL", "x"), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(m->deleteFile("C:\\BUSY.DLL"), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(m->copyFile("C:\\NEW.DLL", "C:\\BUSY.DLL", false), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(m->moveFile("C:\\BUSY.DLL", "C:\\MOVED.DLL"), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(m->copyFile("C:\\BUSY.DLL", "C:\\READ.DLL", false), 0u);  // reading is allowed
    ASSERT_EQ(write(done[1], "x", 1), 1);
    int status = 0;
    // The lock goes when the child ends and its file is closed. Waiting for that makes the next
    // check certain.
    waitpid(pid, &status, 0);
    EXPECT_FALSE(m->inUse(host));
    EXPECT_EQ(readText(host), "old");
    EXPECT_EQ(m->deleteFile("C:\\BUSY.DLL"), 0u);
    for (int fd : {ready[0], ready[1], done[0], done[1]})
        close(fd);
}

TEST_F(MachineTest, ReadOnlyAndNotReadyDrives) {
    fs::create_directories(base_ / "cd");
    writeText(base_ / "cd/SETUP.EXE", "exe");
    // Three drives: C with its defaults, D on a folder of its own as a read-only CD, and A as a
    // removable drive with nothing in it, which needs no folder.
    auto m = open("[Drive C]\n[Drive D]\nFolder=" + (base_ / "cd").string() +
                  "\nType=cdrom\nReadOnly=1\n[Drive A]\nType=removable\nReady=0\n");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->driveType("D:\\"), DriveType::CdRom);
    EXPECT_EQ(m->driveType("a:"), DriveType::Removable);
    uint32_t a = 0;
    ASSERT_EQ(m->attributes("D:\\SETUP.EXE", a), 0u);
    // The file on the host can be written to. The attribute comes from the drive's ReadOnly
    // setting, which is added to what the file itself says.
    EXPECT_EQ(a & FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_READONLY);
    ASSERT_EQ(m->writeFile("C:\\SRC.TXT", "src"), 0u);
    EXPECT_EQ(m->writeFile("D:\\NEW.TXT", "x"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(m->writeFile("D:\\SETUP.EXE", "x"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(m->createDirectory("D:\\DIR"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(m->deleteFile("D:\\SETUP.EXE"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(m->copyFile("C:\\SRC.TXT", "D:\\SRC.TXT", false), ERROR_ACCESS_DENIED);
    EXPECT_EQ(m->moveFile("C:\\SRC.TXT", "D:\\SRC.TXT"), ERROR_ACCESS_DENIED);
    // A move takes the file from where it was, so a read-only drive cannot be its source either.
    // Copying from it is fine, as shown two lines down.
    EXPECT_EQ(m->moveFile("D:\\SETUP.EXE", "C:\\SETUP.EXE"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(m->resolveForWrite("D:\\X").error, ERROR_ACCESS_DENIED);
    EXPECT_EQ(m->copyFile("D:\\SETUP.EXE", "C:\\SETUP.EXE", true), 0u);
    EXPECT_EQ(readText(base_ / "cd/SETUP.EXE"), "exe");
    EXPECT_EQ(fs::directory_iterator(base_ / "cd")->path().filename(), "SETUP.EXE");

    std::vector<DirEntry> list;
    int32_t v = 0;
    // A drive that is configured but not ready gives one error in every service. Drive B, which is
    // not configured at all, gives the other one, ERROR_INVALID_DRIVE.
    EXPECT_EQ(m->resolve("A:\\X").error, ERROR_NOT_READY);
    EXPECT_EQ(m->listDirectory("A:", list), ERROR_NOT_READY);
    EXPECT_EQ(m->writeFile("A:\\X", "x"), ERROR_NOT_READY);
    EXPECT_EQ(m->freeSpace("A:\\", v), ERROR_NOT_READY);
    EXPECT_EQ(m->setCurrentDirectory("A:"), ERROR_NOT_READY);
    EXPECT_EQ(m->freeSpace("B:\\", v), ERROR_INVALID_DRIVE);
    EXPECT_EQ(m->allocationUnit("B:\\", v), ERROR_INVALID_DRIVE);
}

TEST_F(MachineTest, NetworkShares) {
    fs::create_directories(base_ / "apps/Tools");
    fs::create_directories(base_ / "pub");
    // One share for writing with a fixed amount of free space, one that is read-only and one that
    // is not ready. The sections follow the same keys as those of drives.
    auto m = open("[Drive C]\n[Share \\\\Server\\Apps]\nFolder=" + (base_ / "apps").string() +
                  "\nFreeBytes=123\n[Share \\\\SERVER\\PUB]\nFolder=" + (base_ / "pub").string() +
                  "\nReadOnly=1\n[Share \\\\SERVER\\OFF]\nReady=0\n");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->driveType("\\\\server\\apps\\"), DriveType::Remote);
    EXPECT_EQ(m->driveType("\\\\server\\none\\"), DriveType::NoRootDir);
    std::vector<DirEntry> list;
    // The root of a share may be named without a closing backslash and still lists what is in it.
    ASSERT_EQ(m->listDirectory("\\\\SERVER\\APPS", list), 0u);
    EXPECT_EQ(names(list), std::vector<std::string>{"Tools"});
    std::string lp;
    ASSERT_EQ(m->longPathName("//server/apps/tools", lp), 0u);
    // Forward slashes are accepted and come back as backslashes. Server and share take the
    // spelling of machine.ini, and the folder that of the host.
    EXPECT_EQ(lp, "\\\\Server\\Apps\\Tools");
    EXPECT_EQ(m->writeFile("\\\\SERVER\\APPS\\TOOLS\\A.TXT", "a"), 0u);
    EXPECT_EQ(readText(base_ / "apps/Tools/A.TXT"), "a");
    EXPECT_EQ(m->writeFile("\\\\SERVER\\PUB\\A.TXT", "a"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(m->listDirectory("\\\\SERVER\\OFF", list), ERROR_NOT_READY);
    EXPECT_EQ(m->listDirectory("\\\\SERVER\\GONE", list), ERROR_BAD_NETPATH);
    int32_t v = 0;
    EXPECT_EQ(m->freeSpace("\\\\SERVER\\APPS\\", v), 0u);
    EXPECT_EQ(v, 123);
    // A share can hold the current directory. After this "A.TXT" is taken from TOOLS, and
    // "\Tools", with a backslash in front, from the root of the share and not from a drive.
    EXPECT_EQ(m->setCurrentDirectory("\\\\SERVER\\APPS\\TOOLS"), 0u);
    EXPECT_EQ(m->resolve("A.TXT").path, fs::canonical(base_ / "apps/Tools/A.TXT"));
    EXPECT_EQ(m->resolve("\\Tools").error, 0u);
}

TEST_F(MachineTest, FreeSpaceIsClampedAndOverridable) {
    fs::create_directories(base_ / "e");
    fs::create_directories(base_ / "f");
    auto m = open("[Drive C]\n[Drive E]\nFolder=" + (base_ / "e").string() +
                  "\nFreeBytes=5000000000\nClusterSize=32768\n[Drive F]\nFolder=" +
                  (base_ / "f").string() + "\nFreeBytes=1000\n");
    ASSERT_TRUE(m);
    int32_t v = 0;
    EXPECT_EQ(m->freeSpace("E:\\", v), 0u);
    // 5000000000 bytes do not fit in a signed 32-bit number, so the largest one that does is
    // returned. Cut to its low 32 bits it would read as 705032704.
    EXPECT_EQ(v, 2147483647);
    EXPECT_EQ(m->allocationUnit("e:", v), 0u);
    EXPECT_EQ(v, 32768);
    EXPECT_EQ(m->freeSpace("F:\\", v), 0u);
    EXPECT_EQ(v, 1000);
    struct statvfs vfs;
    ASSERT_EQ(statvfs(c().c_str(), &vfs), 0);
    // The sizes are multiplied in 64 bits, as the product passes 32 bits on any larger disk.
    // f_bavail is what an ordinary user may still use, without the blocks kept for root.
    uint64_t hostFree = uint64_t(vfs.f_bavail) * vfs.f_frsize;
    EXPECT_EQ(m->freeSpace("C:\\", v), 0u);
    // On a host with more free space the clamped value is expected. Otherwise the two readings are
    // taken at different moments while others may write to the disk, so a difference of up to ten
    // million bytes is allowed.
    if (hostFree > 2147483647u)
        EXPECT_EQ(v, 2147483647);
    else
        EXPECT_NEAR(double(v), double(hostFree), 1e7);
    EXPECT_EQ(m->allocationUnit("C:\\", v), 0u);
    EXPECT_EQ(v, int32_t(vfs.f_frsize));
    EXPECT_EQ(m->freeSpace("", v), 0u);  // the current drive
}

TEST_F(MachineTest, FailedWriteLeavesTheOldFile) {
    auto m = open();
    ASSERT_TRUE(m);
    ASSERT_EQ(m->writeFile("C:\\KEEP.TXT", "old contents"), 0u);
    ASSERT_EQ(m->writeFile("C:\\BIG.BIN", std::string(100000, 'b')), 0u);
    // The limit is set in a child because a process cannot raise its hard limit again without
    // privileges. It would otherwise hold for all the tests that follow.
    pid_t pid = fork();
    if (pid == 0) {
        // A file size limit makes the writes fail as a full disk would.
        signal(SIGXFSZ, SIG_IGN);
        // With the signal ignored, a write past 4096 bytes returns an error and does not end the
        // process. The 10000 bytes written and the 100000 copied both run into it partway.
        struct rlimit lim = {4096, 4096};
        setrlimit(RLIMIT_FSIZE, &lim);
        bool ok = m->writeFile("C:\\KEEP.TXT", std::string(10000, 'x')) == ERROR_DISK_FULL &&
                  m->copyFile("C:\\BIG.BIN", "C:\\KEEP.TXT", false) == ERROR_DISK_FULL;
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The old contents survive because the new ones go to a temporary file first, which takes the
    // old one's place when it is complete. The loop below checks that the failed attempts removed
    // theirs.
    EXPECT_EQ(readText(c() / "KEEP.TXT"), "old contents");
    for (const auto& e : fs::directory_iterator(c()))
        EXPECT_EQ(e.path().filename().string().find(".pwtmp"), std::string::npos);
}

TEST_F(MachineTest, FileOperations) {
    auto m = open();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->createDirectory("C:\\APP"), 0u);
    EXPECT_EQ(m->createDirectory("c:\\app"), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(m->createDirectory("C:\\NO\\DEEPER"), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(m->createDirectory("C:\\APP\\A*B"), ERROR_INVALID_NAME);
    ASSERT_EQ(m->writeFile("C:\\APP\\A.TXT", "alpha"), 0u);
    EXPECT_EQ(m->writeFile("C:\\APP", "x"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(m->copyFile("C:\\APP\\A.TXT", "C:\\APP\\B.TXT", true), 0u);
    // The last argument tells copyFile to fail if the target exists. With false, as in the next
    // line, the target would be replaced, but there it is the source itself under another case.
    EXPECT_EQ(m->copyFile("C:\\APP\\A.TXT", "C:\\APP\\B.TXT", true), ERROR_FILE_EXISTS);
    EXPECT_EQ(m->copyFile("C:\\APP\\A.TXT", "C:\\APP\\a.txt", false), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(m->copyFile("C:\\APP\\GONE", "C:\\APP\\C.TXT", false), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(m->copyFile("C:\\APP", "C:\\APP2", false), ERROR_ACCESS_DENIED);
    EXPECT_EQ(readText(c() / "APP/B.TXT"), "alpha");
    // A copy keeps the time of last write of its source, so it does not look newer than the
    // original.
    EXPECT_EQ(fs::last_write_time(c() / "APP/B.TXT"), fs::last_write_time(c() / "APP/A.TXT"));
    // moveFile does not replace an existing file, unlike a copy with false as its last argument.
    EXPECT_EQ(m->moveFile("C:\\APP\\B.TXT", "C:\\APP\\A.TXT"), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(m->moveFile("C:\\APP\\B.TXT", "C:\\WINNT\\B.TXT"), 0u);
    // Both names find A.TXT, so the target "exists", but as the source itself. This is a change of
    // case and not a collision, and the host's name changes to the new spelling.
    EXPECT_EQ(m->moveFile("C:\\APP\\a.txt", "C:\\APP\\a.txt"), 0u);  // renamed to its new case
    EXPECT_TRUE(fs::exists(c() / "APP/a.txt"));
    EXPECT_FALSE(fs::exists(c() / "APP/A.TXT"));
    EXPECT_EQ(m->removeDirectory("C:\\APP"), ERROR_DIR_NOT_EMPTY);
    EXPECT_EQ(m->removeDirectory("C:\\APP\\a.txt"), ERROR_DIRECTORY);
    EXPECT_EQ(m->deleteFile("C:\\APP"), ERROR_ACCESS_DENIED);
    // The file is now called a.txt on the host and is still deleted through its old spelling. The
    // second attempt shows that it has gone.
    EXPECT_EQ(m->deleteFile("C:\\APP\\A.TXT"), 0u);
    EXPECT_EQ(m->deleteFile("C:\\APP\\A.TXT"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(m->removeDirectory("C:\\APP"), 0u);
    // The root of a drive cannot be removed, whatever is in it.
    EXPECT_EQ(m->removeDirectory("C:\\"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(m->moveFile("C:\\WINNT\\B.TXT", "C:\\NODIR\\B.TXT"), ERROR_PATH_NOT_FOUND);
    // No temporary files are left behind.
    for (const auto& e : fs::recursive_directory_iterator(c()))
        EXPECT_EQ(e.path().filename().string().find(".pwtmp"), std::string::npos);
}

}  // namespace

namespace {

using namespace platform::machine;
using namespace machinetest;

std::string shortOf(Machine& m, const std::string& path) {
    std::string s;
    // EXPECT is used because ASSERT would need a function that returns nothing. After a failure
    // the string is returned as it stands and the caller's comparison fails too.
    EXPECT_EQ(m.shortPathName(path, s), 0u) << path;
    return s;
}

// Device names never become files; a name with trailing dots or blanks is
// the name without them; paths of 260 characters or more are refused.
TEST_F(MachineTest, NamesFollowTheWindowsRules) {
    auto m = open();
    ASSERT_TRUE(m);
    for (const char* path : {"C:\\CON", "C:\\con.txt", "C:\\NUL", "C:\\COM1", "C:\\LPT1.DAT",
                             "C:\\WINNT\\PRN", "C:\\AUX .LOG", "C:\\COM3\\X.TXT"}) {
        // A device name is refused with an extension, with a blank before the dot ("AUX .LOG"), in
        // a subfolder and as a folder on the way ("COM3\X.TXT"). Writing, creating and looking up
        // must agree on this.
        EXPECT_EQ(m->writeFile(path, "x"), ERROR_INVALID_NAME) << path;
        EXPECT_EQ(m->createDirectory(path), ERROR_INVALID_NAME) << path;
        EXPECT_EQ(m->resolve(path).error, ERROR_INVALID_NAME) << path;
    }
    // A host file may bear a device's name. It is then neither found, deleted nor listed, so a
    // program is not offered a name that it cannot use.
    writeText(c() / "nul", "a host file");
    EXPECT_EQ(m->resolve("C:\\nul").error, ERROR_INVALID_NAME);
    EXPECT_EQ(m->deleteFile("C:\\nul"), ERROR_INVALID_NAME);
    EXPECT_TRUE(fs::exists(c() / "nul"));
    std::vector<DirEntry> listed;
    ASSERT_EQ(m->listDirectory("C:\\*.*", listed), 0u);
    for (const DirEntry& e : listed)
        EXPECT_FALSE(winpath::isReservedName(e.name)) << e.name;
    // Starting with a device name is not enough: "CONSOLE" is an ordinary name.
    EXPECT_EQ(m->writeFile("C:\\CONSOLE.TXT", "x"), 0u);

    ASSERT_EQ(m->writeFile("C:\\a.txt.", "dots"), 0u);
    ASSERT_EQ(m->writeFile("C:\\b.txt  ", "blanks"), 0u);
    EXPECT_TRUE(fs::exists(c() / "a.txt"));
    EXPECT_TRUE(fs::exists(c() / "b.txt"));
    EXPECT_FALSE(fs::exists(c() / "a.txt."));
    EXPECT_EQ(readText(m->resolve("C:\\a.txt").path), "dots");
    EXPECT_EQ(readText(m->resolve("C:\\b.txt . ").path), "blanks");
    ASSERT_EQ(m->createDirectory("C:\\DIR. "), 0u);
    EXPECT_TRUE(fs::is_directory(c() / "DIR"));
    // The rule holds for every part of a path, so the folder "DIR." and the file "c.txt." both
    // lose their dot. A name made of dots alone, as in the next check, has nothing left and is
    // refused.
    EXPECT_EQ(m->copyFile("C:\\a.txt...", "C:\\DIR.\\c.txt.", true), 0u);
    EXPECT_EQ(readText(c() / "DIR/c.txt"), "dots");
    EXPECT_EQ(m->writeFile("C:\\...", "x"), ERROR_INVALID_NAME);

    // "C:\" and 200 letters make 203 characters. A backslash and 55 more give 259, the longest
    // path allowed; with 56 it is 260 and refused.
    const std::string dir = "C:\\" + std::string(200, 'd');
    ASSERT_EQ(m->createDirectory(dir), 0u);
    EXPECT_EQ(m->writeFile(dir + "\\" + std::string(55, 'f'), "259"), 0u);
    EXPECT_EQ(m->writeFile(dir + "\\" + std::string(56, 'f'), "260"), ERROR_FILENAME_EXCED_RANGE);
    EXPECT_EQ(m->resolve(dir + "\\" + std::string(96, 'f')).error, ERROR_FILENAME_EXCED_RANGE);
    // The limit is checked before the disk is touched: lookup, write and plain qualifying all give
    // the same error, and qualify does not look for a file at all.
    EXPECT_EQ(m->writeFile("C:\\" + std::string(300, 'x'), "300"), ERROR_FILENAME_EXCED_RANGE);
    std::string qualified;
    EXPECT_EQ(m->qualify("C:\\" + std::string(300, 'x'), qualified), ERROR_FILENAME_EXCED_RANGE);
}

TEST_F(MachineTest, AliasesStayWhenNamesJoinTheFolderLater) {
    auto m = open();
    ASSERT_TRUE(m);
    ASSERT_EQ(m->createDirectory("C:\\Program Files"), 0u);
    EXPECT_EQ(shortOf(*m, "C:\\Program Files"), "C:\\PROGRA~1");
    // A name that sorts first arrives later, even from outside the machine.
    fs::create_directory(c() / "Program Apps");
    EXPECT_EQ(shortOf(*m, "C:\\Program Apps"), "C:\\PROGRA~2");
    EXPECT_EQ(shortOf(*m, "C:\\Program Files"), "C:\\PROGRA~1");
    // A second Machine on the same root gives the same aliases, so they are kept with the machine
    // and not just in the memory of the first.
    auto again = open();
    ASSERT_TRUE(again);
    EXPECT_EQ(shortOf(*again, "C:\\Program Files"), "C:\\PROGRA~1");
    EXPECT_EQ(again->resolve("C:\\progra~2").path.filename(), "Program Apps");
    // A real name always wins over an alias; the long name then gets a new one.
    fs::create_directory(c() / "PROGRA~1");
    EXPECT_EQ(again->resolve("C:\\PROGRA~1").path.filename(), "PROGRA~1");
    // "~1" now belongs to a real folder and "~2" to "Program Apps", so "Program Files" moves on to
    // "~3". The older object must report this too, although the new alias was given by the other
    // one.
    EXPECT_EQ(shortOf(*again, "C:\\Program Files"), "C:\\PROGRA~3");
    EXPECT_EQ(shortOf(*m, "C:\\Program Files"), "C:\\PROGRA~3");
}

TEST_F(MachineTest, ProcessesAgreeOnNewAliases) {
    auto m = open();
    ASSERT_TRUE(m);
    fs::create_directories(c() / "MANY");
    for (int i = 0; i < 30; ++i)
        writeText(c() / "MANY" / ("Long File Name " + std::to_string(i)), "");
    fs::path out = base_ / "out";
    const int procs = 4;
    std::vector<pid_t> pids;
    for (int p = 0; p < procs; ++p) {
        pid_t pid = fork();
        if (pid == 0) {
            // Each child opens a Machine of its own, as a separate program would, and asks for the
            // aliases at about the same time as the others. Failures are told by exit status,
            // since the parent does not see a child's test checks.
            auto mine = Machine::open(root());
            std::vector<DirEntry> list;
            if (!mine || mine->listDirectory("C:\\MANY\\*.*", list) != 0)
                _exit(1);
            std::string text;
            for (const auto& e : list)
                text += e.name + "=" + e.shortName + "\n";
            // Every child writes to a file of its own, out0 to out3, which the parent reads once
            // all have ended.
            writeText(out.string() + std::to_string(p), text);
            _exit(0);
        }
        pids.push_back(pid);
    }
    for (pid_t pid : pids) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // The texts are compared as a whole, so the four lists must agree in the order of their
    // entries as well as in the aliases. Thirty lines show that the first list is complete.
    std::string first = readText(out.string() + "0");
    EXPECT_EQ(std::count(first.begin(), first.end(), '\n'), 30);
    for (int p = 1; p < procs; ++p)
        EXPECT_EQ(readText(out.string() + std::to_string(p)), first);
    // The parent's Machine was opened before the children gave the aliases. It must now read
    // theirs and not give out new ones.
    std::vector<DirEntry> list;
    ASSERT_EQ(m->listDirectory("C:\\MANY\\", list), 0u);
    std::set<std::string> unique;
    for (const auto& e : list)
        unique.insert(e.shortName);
    EXPECT_EQ(unique.size(), 30u);
    for (const auto& e : list)
        EXPECT_NE(first.find(e.name + "=" + e.shortName + "\n"), std::string::npos);
    // Each alias was recorded once: the others read it under the store's lock.
    std::string store = readText(root() / "shortnames");
    size_t records = 0;
    // Counts the lines of the store that record a name of this folder. Moving on by one character
    // after each hit keeps the search from finding the same one again. Had each process recorded
    // its own, there would be 120.
    for (size_t at = 0; (at = store.find("MANY\tLong File Name", at)) != std::string::npos; ++at)
        ++records;
    EXPECT_EQ(records, 30u);
}

}  // namespace

namespace {

using namespace platform::machine;
using namespace machinetest;

TEST_F(MachineTest, KernelShapedFrontEndsKeepTheBufferRules) {
    auto m = open();
    ASSERT_TRUE(m);
    char buf[300];
    // These functions return the folder without its closing backslash, unlike windowsDirectory().
    // The result is the length without the final zero: 8 for "C:\WINNT".
    EXPECT_EQ(GetWindowsDirectoryA(*m, buf, sizeof buf), 8u);
    EXPECT_STREQ(buf, "C:\\WINNT");
    EXPECT_EQ(GetSystemDirectoryA(*m, buf, sizeof buf), 17u);
    EXPECT_STREQ(buf, "C:\\WINNT\\SYSTEM32");
    std::memset(buf, 'x', sizeof buf);
    // "C:\WINNT\SYSTEM32" has 17 characters and needs 18 with its final zero. When the buffer is
    // too small, the result counts that zero and the buffer is left untouched, which the "x"
    // shows.
    EXPECT_EQ(GetSystemDirectoryA(*m, buf, 17), 18u);  // too small: the size needed
    EXPECT_EQ(buf[0], 'x');
    EXPECT_EQ(GetDriveTypeA(*m, "C:\\"), 3u);
    ASSERT_EQ(m->setCurrentDirectory("C:\\WINNT"), 0u);
    // A null root stands for the drive of the current directory, set to C just before. The numbers
    // are those of the Windows call: 3 for a fixed drive and 1 for a root that does not exist.
    EXPECT_EQ(GetDriveTypeA(*m, nullptr), 3u);
    EXPECT_EQ(GetDriveTypeA(*m, "Z:\\"), 1u);

    ASSERT_EQ(m->createDirectory("C:\\Program Files"), 0u);
    uint32_t err = 99;
    EXPECT_EQ(GetShortPathNameA(*m, "c:\\program files", buf, 300, &err), 11u);
    EXPECT_STREQ(buf, "C:\\PROGRA~1");
    EXPECT_EQ(err, 0u);
    // The same rule at its edge: the path has 11 characters, so a buffer of 11 lacks room for the
    // final zero and 12 is asked for. A result of 0 is kept for failure, with the reason in err.
    EXPECT_EQ(GetShortPathNameA(*m, "C:\\Program Files", buf, 11, &err), 12u);
    EXPECT_EQ(GetShortPathNameA(*m, "C:\\Program Files\\Gone", buf, 300, &err), 0u);
    EXPECT_EQ(err, ERROR_FILE_NOT_FOUND);

    OFSTRUCT of;
    // The path is worked out as text: "APPS\.." cancels itself and "." is dropped. None of these
    // folders exists, so parsing must not depend on what is on the disk.
    EXPECT_EQ(OpenFileParse(*m, "C:\\APPS\\..\\NEW\\.\\X", of), 0);
    EXPECT_STREQ(of.szPathName, "C:\\NEW\\X");
    EXPECT_EQ(of.fFixedDisk, 1);
    EXPECT_EQ(of.nErrCode, 0);
    EXPECT_EQ(OpenFileParse(*m, "C:\\A|B", of), HFILE_ERROR);
    EXPECT_EQ(of.nErrCode, ERROR_INVALID_NAME);
    // 133 characters are fine for a path elsewhere in the machine, but szPathName of an OFSTRUCT
    // holds 128. The call fails and does not cut the name short.
    std::string longPath = "C:\\" + std::string(130, 'a');
    EXPECT_EQ(OpenFileParse(*m, longPath.c_str(), of), HFILE_ERROR);
    EXPECT_EQ(of.nErrCode, ERROR_FILENAME_EXCED_RANGE);
}

}  // namespace

namespace {

using namespace platform::machine;
using namespace machinetest;

TEST_F(MachineTest, OpenFilesFollowTheMachineRules) {
    fs::create_directories(base_ / "cd");
    auto m = open("[Drive C]\n[Drive D]\nFolder=" + (base_ / "cd").string() + "\nReadOnly=1\n");
    ASSERT_TRUE(m);
    writeText(base_ / "cd/PART1", "abc");
    writeText(base_ / "cd/PART2", "defg");
    // Joining parts in a scratch file, as a split file is put together.
    MachineFile scratch;
    // With false the file is started anew, and with true, as in the second opening below, writing
    // goes on at its end.
    ASSERT_EQ(openForWrite(*m, "C:\\WINNT\\TEMP\\QX4STTMP.CCT", false, scratch), 0u);
    for (const char* part : {"D:\\PART1", "d:\\part2"}) {
        MachineFile in;
        ASSERT_EQ(openForRead(*m, part, in), 0u) << part;
        EXPECT_GT(in.size(), 2u);
        char buf[2];
        uint32_t got = 0;
        // Two bytes are read at a time, so "abc" comes as 2 and 1, and "defg" as 2 and 2. The end
        // is a successful read of 0 bytes, not an error, and just the bytes really read are passed
        // on.
        while (in.read(buf, sizeof buf, &got) == 0 && got > 0)
            ASSERT_EQ(scratch.write(std::string_view(buf, got)), 0u);
    }
    EXPECT_EQ(scratch.close(), 0u);
    EXPECT_EQ(readText(c() / "WINNT/TEMP/QX4STTMP.CCT"), "abcdefg");
    MachineFile more;
    // The name is given in small letters and must find the existing file. Otherwise a second file
    // would be made and the first would lack its "!".
    ASSERT_EQ(openForWrite(*m, "C:\\WINNT\\TEMP\\qx4sttmp.cct", true, more), 0u);
    EXPECT_EQ(more.write("!"), 0u);
    more.close();
    EXPECT_EQ(readText(c() / "WINNT/TEMP/QX4STTMP.CCT"), "abcdefg!");

    ASSERT_EQ(m->writeFile("C:\\RO.TXT", "keep"), 0u);
    fs::permissions(c() / "RO.TXT", fs::perms::owner_read);
    MachineFile f;
    struct {
        const char* path;
        bool write;
        uint32_t rc;
    } refused[] = {
        {"D:\\NEW", true, ERROR_ACCESS_DENIED},    {"D:\\PART1", true, ERROR_ACCESS_DENIED},
        {"C:\\RO.TXT", true, ERROR_ACCESS_DENIED}, {"C:\\WINNT", true, ERROR_ACCESS_DENIED},
        {"C:\\WINNT", false, ERROR_ACCESS_DENIED}, {"C:\\GONE", false, ERROR_FILE_NOT_FOUND},
        {"C:\\NO\\X", true, ERROR_PATH_NOT_FOUND},
    };
    // The same MachineFile is used for each attempt, so a refused opening must leave it closed and
    // ready for the next. A folder is refused for reading as well as for writing.
    for (const auto& r : refused) {
        uint32_t rc = r.write ? openForWrite(*m, r.path, false, f) : openForRead(*m, r.path, f);
        EXPECT_EQ(rc, r.rc) << r.path;
        EXPECT_FALSE(f.isOpen());
    }
    EXPECT_EQ(readText(c() / "RO.TXT"), "keep");
    EXPECT_EQ(openForRead(*m, "C:\\RO.TXT", f), 0u);  // reading a read-only file is fine
}

}  // namespace

namespace {

// The name of a host file, or the error of a lookup.
std::string hostNameOf(Machine& m, const std::string& win) {
    HostPath p = m.resolve(win);
    return p.ok() ? p.path.filename().string() : "error " + std::to_string(p.error);
}

}  // namespace

// Host names are UTF-8, Windows names Windows-1252. A host name with a
// character the code page lacks is listed with "?" for it and is reached
// through its alias; a name an earlier machine made of raw Windows-1252
// bytes is still found by those bytes, after the converted name.
TEST_F(MachineTest, HostNamesAreUtf8AndWindowsNamesWindows1252) {
    auto m = open();
    ASSERT_TRUE(m);
    const fs::path dir = c() / "Names";
    writeText(dir / "\xE6\x97\xA5\xE6\x9C\xAC.txt", "japan");  // 日本.txt
    writeText(dir / "Caf\xE9.old", "raw");                     // made by an earlier machine
    writeText(dir / "\xC3\x89T\xC3\x89.TXT", "summer");        // ÉTÉ.TXT

    std::vector<DirEntry> entries;
    ASSERT_EQ(m->listDirectory("C:\\NAMES\\*", entries), 0u);
    std::vector<std::pair<std::string, std::string>> listed;
    for (const DirEntry& e : entries)
        listed.emplace_back(e.name, e.shortName);
    // Strings compare by unsigned bytes, so "?" (3F) comes before "C" (43) and the capital E-acute
    // (C9) last. The lone E9 in "Caf" is not valid UTF-8 and is therefore listed as "?".
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::pair<std::string, std::string>>{
                          {"??.txt", "__~1.TXT"},
                          {"Caf?.old", "CAF_~1.OLD"},
                          {"\xC9T\xC9.TXT", "_T_~1.TXT"},
                      }));

    struct Case {
        std::string win, host;
    } cases[] = {
        {"C:\\NAMES\\__~1.TXT", "\xE6\x97\xA5\xE6\x9C\xAC.txt"},
        {"C:\\NAMES\\??.txt", "error 123"},  // "?" is a wildcard, never a name
        {"C:\\NAMES\\\xE9t\xE9.txt", "\xC3\x89T\xC3\x89.TXT"},
        {"C:\\NAMES\\Caf\xE9.old", "Caf\xE9.old"},
        {"C:\\NAMES\\CAF\xC9.OLD", "Caf\xE9.old"},
        {"C:\\NAMES\\caf_~1.old", "Caf\xE9.old"},
        {"C:\\NAMES\\Caf?.old", "error 123"},
        {"C:\\NAMES\\Cafe.old", "error 2"},
    };
    // Twice: once as the first look into the folder, once from its kept names.
    for (int round = 0; round < 2; ++round)
        for (const Case& c : cases)
            EXPECT_EQ(hostNameOf(*m, c.win), c.host) << c.win << " round " << round;
    std::string longPath;
    ASSERT_EQ(m->longPathName("C:\\NAMES\\__~1.TXT", longPath), 0u);
    // The long name has "?" where the code page has no letter, so it can be shown but not used to
    // open the file. The alias in the table above is the way to reach it.
    EXPECT_EQ(longPath, "C:\\Names\\??.txt");
    // The names of a path come from a listing of each folder.
    ASSERT_EQ(m->longPathName("C:\\NAMES\\CAF\xC9.OLD", longPath), 0u);
    // Asked for with the right byte and still given back with "?": the result takes the listed
    // name and not the caller's spelling.
    EXPECT_EQ(longPath, "C:\\Names\\Caf?.old");
    ASSERT_EQ(m->shortPathName("C:\\NAMES\\\xE9T\xE9.txt", longPath), 0u);
    EXPECT_EQ(longPath, "C:\\Names\\_T_~1.TXT");
    std::vector<DirEntry> one;
    ASSERT_EQ(m->listDirectory("C:\\NAMES\\*.TXT", one), 0u);
    // The pattern takes the Japanese name and the accented one. "Caf?.old" has another extension.
    EXPECT_EQ(one.size(), 2u);

    // A converted name comes before the raw bytes; a new file gets the UTF-8 name.
    ASSERT_EQ(m->writeFile("C:\\NAMES\\Caf\xE9.new", "new"), 0u);
    EXPECT_EQ(readText(dir / "Caf\xC3\xA9.new"), "new");
    writeText(dir / "CAF\xC3\x89.OLD", "converted");
    // The small "caf" with E9 now matches two files, the converted name and the raw bytes. After
    // the deletion below, which must take the converted one, the raw file is the one left to
    // answer.
    EXPECT_EQ(hostNameOf(*m, "C:\\NAMES\\caf\xE9.old"), "CAF\xC3\x89.OLD");
    // Once the converted name is gone, writing through the name replaces the
    // file of the raw bytes instead of making a second one.
    ASSERT_EQ(m->deleteFile("C:\\NAMES\\CAF\xC9.OLD"), 0u);
    ASSERT_EQ(m->writeFile("C:\\NAMES\\CAF\xC9.OLD", "rewritten"), 0u);
    EXPECT_EQ(readText(dir / "Caf\xE9.old"), "rewritten");
    ASSERT_EQ(m->deleteFile("C:\\NAMES\\Caf\xE9.old"), 0u);
    EXPECT_FALSE(fs::exists(dir / "Caf\xE9.old"));
    // The alias serves for deleting too, so a file whose name cannot be written in Windows-1252
    // can still be removed by a program.
    ASSERT_EQ(m->deleteFile("C:\\NAMES\\__~1.TXT"), 0u);
    EXPECT_FALSE(fs::exists(dir / "\xE6\x97\xA5\xE6\x9C\xAC.txt"));
}
