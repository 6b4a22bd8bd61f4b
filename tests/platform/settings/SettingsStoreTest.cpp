/*
 * Tests an INI-backed settings store against real files in a temporary folder, together with the
 * scanner that separates readable INI lines from damaged ones. The store tests follow one path:
 * open a store on the folder, save or read through it, then inspect the bytes and file names left
 * on disk. Where the next start of the program matters, a forked child opens the folder again and
 * reports mismatches through its exit code. Messages expected on stderr are captured and checked,
 * since a refusal or damage must be reported as well as handled. The scanner tests pass text in
 * directly and compare line numbers, or hand the cleaned text to QSettings.
 */
#include "platform/settings/SettingsStore.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QSettings>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

#include "platform/settings/IniScan.h"

#include "tests/support/ChildProcess.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace platform::settings;
namespace fs = std::filesystem;

// Gives each test a folder of its own and removes it with its contents when the test leaves scope,
// also after a failed ASSERT, which returns early. Declare it before the store so that the store
// is destroyed first.
struct TempDir {
    fs::path path;
    TempDir() {
        // mkdtemp replaces the X characters in place, so the template has to be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/pw-settings-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(path); }
    // The layout the store is expected to use: a folder per application holding a file of the same
    // name.
    fs::path ini() const { return path / "Plinkwell" / "Plinkwell.ini"; }
};

// Reads in binary so that NUL bytes and CR LF come back unchanged. A file that cannot be opened
// yields an empty string, not an error.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Creates the parent folders first, because a test may plant a file before the store has saved
// anything. The stream is a temporary, closed at the end of the statement, so the bytes are in the
// file when the call returns.
void writeFile(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// The INI reader caches parsed files per process, so what a later run of the
// program will see is checked in a fresh child process.
int inChild(const std::function<int()>& body) {
    // Empties the stdio buffers before the fork; otherwise the child would inherit a copy of
    // pending output and could print it a second time.
    fflush(nullptr);
    pid_t pid = fork();
    // _exit skips destructors and exit handlers, so the child does not delete the TempDir it
    // shares with the parent and does not run gtest's teardown.
    if (pid == 0)
        _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    // Passes on the body's result, where 0 means no mismatch. A child ended by a signal gives 100,
    // so a crash cannot pass for success.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

using testsupport::stderrOf;

struct Entry {
    std::string section, key, value;
};

// Values and keys that the INI syntax would misread if written raw: quotes, separators, line
// feeds, blanks at the ends, escapes. Each section and key pair must be unique, because the
// round-trip test saves them all before reading any back. Position matters too: that test takes
// the non-ASCII entry as awkward[6]. The value with a NUL needs its explicit length of 10, or the
// string would end after "nul".
const std::vector<Entry> awkward = {
    {"Settings", "Volume", "12000"},
    {"14520741", "Title", "Blue \"Train\" = 1; live, remastered"},
    {"14520741", " 1", "  leading and trailing blanks  "},
    {"14520741", " 2", "a=b=c"},
    {"14520741", " 3", "semi;colon ; more"},
    {"14520741", " 4", "comma, separated,list"},
    {"14520741", " 12", "Größe – 日本語 – ñ"},
    {"14520741", " 5", "back\\slash \\n not a line feed"},
    {"14520741", " 6", "tab\there\nand a line feed"},
    {"14520741", " 7", "@Variant(1) and @@"},
    {"14520741", " 8", "%201 percent"},
    {"14520741", " 9", std::string("nul\0inside", 10)},
    {"14520741", " 10", "\xff\xfe not UTF-8 \x80"},
    {"14520741", " 11", ""},
    {"General", "Title", "a section called General"},
    {" 1", "key", "a section made of a blank and a number"},
    {"9012345", "Title", std::string(5000, 'x')},
};

TEST(SettingsStore, AwkwardKeysAndValuesRoundTripByteForByte) {
    TempDir dir;
    {
        auto store = openSettingsAt(dir.path.string());
        // Saving everything before the first read also catches one entry overwriting another, for
        // instance if " 1" and " 12" or the two Title sections were mixed up.
        for (const Entry& e : awkward)
            ASSERT_TRUE(store->saveSetting("Plinkwell", e.section, e.key, e.value)) << e.key;
        for (const Entry& e : awkward)
            EXPECT_EQ(store->getSetting("Plinkwell", e.section, e.key), e.value) << e.key;
        // A missing key and a missing section both read as an empty string, the same result as the
        // stored empty value of " 11".
        EXPECT_EQ(store->getSetting("Plinkwell", "14520741", " 13"), "");
        EXPECT_EQ(store->getSetting("Plinkwell", "nosuch", "Title"), "");
    }
    const std::string text = readFile(dir.ini());
    EXPECT_NE(text.find("[Settings]\n"), std::string::npos);
    EXPECT_NE(text.find("%201="), std::string::npos)
        << "the key \" 1\" as the INI format writes it";
    // Only the blank is escaped. "%201" means the escape %20 followed by the digit 1; escaping the
    // digit as well would change the spelling of the key in the file.
    EXPECT_EQ(text.find("%20%31"), std::string::npos);

    EXPECT_EQ(inChild([&] {
                  auto store = openSettingsAt(dir.path.string());
                  // Adds one for each mismatch, so the exit code is the number of entries that did
                  // not survive.
                  int bad = 0;
                  for (const Entry& e : awkward)
                      bad += store->getSetting("Plinkwell", e.section, e.key) != e.value;
                  // Other programs read the same file with an ordinary INI reader.
                  QSettings plain(QString::fromStdString(dir.ini().string()), QSettings::IniFormat);
                  // QSettings joins section and key with a slash, hence "14520741/ 1" for section
                  // 14520741 and key " 1".
                  bad += plain.value("14520741/ 1").toString() != "  leading and trailing blanks  ";
                  bad += plain.value("14520741/ 12").toString().toStdString() != awkward[6].value;
                  return bad;
              }),
              0);
}

TEST(SettingsStore, UserStoreFollowsXdgConfigHome) {
    TempDir dir;
    // Copies the value, because a later setenv or unsetenv may invalidate the pointer from getenv.
    // After this, old serves only to tell whether the variable was set at all.
    const char* old = std::getenv("XDG_CONFIG_HOME");
    std::string saved = old ? old : "";
    setenv("XDG_CONFIG_HOME", dir.path.c_str(), 1);
    ASSERT_TRUE(openUserSettings()->saveSetting("Plinkwell", "Settings", "SkipLeft", "1440"));
    EXPECT_TRUE(fs::exists(dir.ini()));

    // Unset, it is ~/.config.
    unsetenv("XDG_CONFIG_HOME");
    const char* oldHome = std::getenv("HOME");
    std::string savedHome = oldHome ? oldHome : "";
    setenv("HOME", dir.path.c_str(), 1);
    ASSERT_TRUE(openUserSettings()->saveSetting("Plinkwell", "Settings", "SkipTop", "720"));
    EXPECT_TRUE(fs::exists(dir.path / ".config" / "Plinkwell" / "Plinkwell.ini"));
    // The environment belongs to the whole process, so both variables are put back for the tests
    // that run later. XDG_CONFIG_HOME is already unset here and is set again only if it existed
    // before.
    setenv("HOME", savedHome.c_str(), 1);
    if (old)
        setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
}

TEST(SettingsStore, SaveReplacesTheFileWholeNeverInPlace) {
    TempDir dir;
    auto store = openSettingsAt(dir.path.string());
    ASSERT_TRUE(store->saveSetting("Plinkwell", "Settings", "Volume", "100"));
    const std::string before = readFile(dir.ini());
    // A reader that opened the old file keeps seeing it complete.
    int oldFd = open(dir.ini().c_str(), O_RDONLY);
    // The open descriptor keeps the old inode alive after the rename. Its number therefore cannot
    // be reused for the new file, which makes the inode comparison below reliable.
    ASSERT_GE(oldFd, 0);
    struct stat st1 {
    }, st2{};
    fstat(oldFd, &st1);
    // A value of 100000 bytes makes the new file far larger than the old one, so a write in place
    // would show through the old descriptor.
    ASSERT_TRUE(store->saveSetting("Plinkwell", "Settings", "VolLeft", std::string(100000, 'v')));
    stat(dir.ini().c_str(), &st2);
    EXPECT_NE(st1.st_ino, st2.st_ino) << "written to a new file and renamed over the old one";
    // The buffer is 10 bytes longer than the old content so that growth would be noticed. If
    // before held 22 bytes, pread may return up to 32; only a result of exactly 22 unchanged bytes
    // passes.
    std::string seen(before.size() + 10, '\0');
    seen.resize(pread(oldFd, seen.data(), seen.size(), 0));
    EXPECT_EQ(seen, before);
    close(oldFd);
    // Nothing but the store itself is left in its folder.
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(dir.ini().parent_path()))
        names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"Plinkwell.ini"});
}

TEST(SettingsStore, RefusedWritesReportFalseAndTouchNothingElse) {
    TempDir dir;
    auto store = openSettingsAt(dir.path.string());
    // Names that would leave the store's folder or share a slot with other keys.
    struct Case {
        std::string app, section, key;
    };
    // The first three cases have a bad application name, the others a bad section or key. A slash
    // is refused because section "a/b" with key "K" and section "a" with key "b/K" would both
    // become "a/b/K"; QSettings treats a backslash as a slash too.
    for (const Case& c :
         {Case{"../escape", "S", "K"}, Case{"", "S", "K"}, Case{"..", "S", "K"},
          Case{"Plinkwell", "a/b", "K"}, Case{"Plinkwell", "S", "k/x"},
          Case{"Plinkwell", "S", "k\\x"}, Case{"Plinkwell", "S", ""}, Case{"Plinkwell", "", "K"}}) {
        SCOPED_TRACE(c.app + "|" + c.section + "|" + c.key);
        std::string err =
            stderrOf([&] { EXPECT_FALSE(store->saveSetting(c.app, c.section, c.key, "v")); });
        // A refusal has to say something on stderr, and reading under the same refused name gives
        // an empty string.
        EXPECT_NE(err, "");
        EXPECT_EQ(store->getSetting(c.app, c.section, c.key), "");
    }
    // "../escape" joined to the test folder would land beside it, so the parent is checked as
    // well.
    EXPECT_FALSE(fs::exists(dir.path.parent_path() / "escape"));
    // Even the cases with a valid application name must not leave an empty Plinkwell folder
    // behind.
    EXPECT_TRUE(fs::is_empty(dir.path));

    // A folder where the file should be: the write fails and says so.
    fs::create_directories(dir.ini());
    std::string err;
    err = stderrOf([&] { EXPECT_FALSE(store->saveSetting("Plinkwell", "S", "K", "v")); });
    EXPECT_NE(err.find("not a regular file; not saving"), std::string::npos) << err;
    // A file where the application folder should be.
    writeFile(dir.path / "Other", "not a folder");
    err = stderrOf([&] { EXPECT_FALSE(store->saveSetting("Other", "S", "K", "v")); });
    EXPECT_EQ(readFile(dir.path / "Other"), "not a folder");
}

// Ends inside section 14520741, so lines appended directly after it belong to that section unless
// they open another one.
const std::string goodHead =
    "[Settings]\nVolume=12000\nSkipLeft=1440\n\n[14520741]\nTitle=Kind of Blue\n%201=So What\n";
// Starts with its own header, which lets a test see that reading recovers after the damage before
// it.
const std::string goodTail = "[9012345]\nTitle=After\n%201=First\n";

struct Damage {
    const char* name;
    std::string lines;  // inserted between goodHead and goodTail
    // Settings from the damaged part that must still be readable, as "section/key" and value. The
    // tests split at the first slash, and the blank after it is part of the key.
    std::vector<std::pair<std::string, std::string>> alsoKept;
};

// Each case mixes bad lines with good ones where possible. An unclosed quote or a trailing
// backslash would make an ordinary INI reader run on into the next line, so %203 surviving shows
// that the loss stops at the line end. Keys under a broken header have no known section and are
// dropped, hence the empty list. In the blob, the literal is split after \x7f because the E would
// otherwise be read as another hex digit, and the length 24 keeps the NUL bytes.
const std::vector<Damage> damages = {
    {"garbage line", "this line is not a setting\n%202=Freddie\n", {{"14520741/ 2", "Freddie"}}},
    {"binary blob",
     std::string("\x7f"
                 "ELF\x02\x01\x01\0\0\0\xff\xfe=\x01\x02\n\x89PNG\r\n\x1a\n",
                 24) +
         "%203=Blue\n",
     {{"14520741/ 3", "Blue"}}},
    {"unclosed quote", "%202=\"All Blues\n%203=Flamenco\n", {{"14520741/ 3", "Flamenco"}}},
    {"broken header", "[77123\nTitle=Orphan\n%201=Orphan track\n", {}},
    {"trailing backslash", "%202=Blue in Green\\\n%203=Sketches\n", {{"14520741/ 3", "Sketches"}}},
};

TEST(SettingsStore, DamagedFileKeepsGoodLinesAndIsCopiedAsideBeforeTheFirstSave) {
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        TempDir dir;
        const std::string original = goodHead + d.lines + goodTail;
        writeFile(dir.ini(), original);

        auto store = openSettingsAt(dir.path.string());
        // The store is opened outside the capture, so this requires the damage to be reported by
        // the first read and not only on opening.
        std::string err = stderrOf(
            [&] { EXPECT_EQ(store->getSetting("Plinkwell", "Settings", "Volume"), "12000"); });
        EXPECT_NE(err.find("damaged"), std::string::npos) << "never silently: " << err;
        EXPECT_EQ(store->getSetting("Plinkwell", "14520741", " 1"), "So What");
        EXPECT_EQ(store->getSetting("Plinkwell", "9012345", " 1"), "First");
        // The orphaned Title must not turn up under the section name that its broken header seems
        // to give.
        EXPECT_EQ(store->getSetting("Plinkwell", "77123", "Title"), "");
        for (auto& [k, v] : d.alsoKept) {
            auto slash = k.find('/');
            EXPECT_EQ(store->getSetting("Plinkwell", k.substr(0, slash), k.substr(slash + 1)), v);
        }
        EXPECT_EQ(readFile(dir.ini()), original) << "reading changes nothing on disk";
        EXPECT_FALSE(fs::exists(dir.ini().string() + ".damaged"));

        ASSERT_TRUE(store->saveSetting("Plinkwell", "Settings", "VolTop", "300"));
        // The copy holds the bytes from before the save, damage included, so nothing a user typed
        // is lost when the cleaned file replaces it.
        EXPECT_EQ(readFile(dir.ini().string() + ".damaged"), original);
        // Later saves of the same run go to the store's own file.
        ASSERT_TRUE(store->saveSetting("Plinkwell", "Settings", "VolLeft", "600"));
        EXPECT_NE(readFile(dir.ini()).find("VolLeft=600"), std::string::npos);
        EXPECT_EQ(store->getSetting("Plinkwell", "Settings", "VolTop"), "300");
        // Closes the store first, so the child sees what remains on disk after a finished run.
        store.reset();
        EXPECT_EQ(inChild([&] {
                      auto again = openSettingsAt(dir.path.string());
                      int bad = 0;
                      bad += again->getSetting("Plinkwell", "Settings", "Volume") != "12000";
                      bad += again->getSetting("Plinkwell", "Settings", "VolTop") != "300";
                      bad += again->getSetting("Plinkwell", "Settings", "VolLeft") != "600";
                      bad += again->getSetting("Plinkwell", "14520741", "Title") != "Kind of Blue";
                      bad += again->getSetting("Plinkwell", "9012345", "Title") != "After";
                      for (auto& [k, v] : d.alsoKept) {
                          auto slash = k.find('/');
                          bad += again->getSetting("Plinkwell", k.substr(0, slash),
                                                   k.substr(slash + 1)) != v;
                      }
                      return bad;
                  }),
                  0);
        // The rewritten file scans without damage, so the next start neither reports it nor makes
        // another copy.
        EXPECT_TRUE(scanIni(readFile(dir.ini())).damagedLines.empty());
        std::vector<std::string> names;
        for (auto& e : fs::directory_iterator(dir.ini().parent_path()))
            names.push_back(e.path().filename());
        // directory_iterator gives no fixed order, so the names are sorted before they are
        // compared.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"Plinkwell.ini", "Plinkwell.ini.damaged"}));
    }
}

TEST(SettingsStore, DamageNeverSavedLeavesTheFileAsItWasAndAnOlderCopyIsKept) {
    TempDir dir;
    const std::string first = goodHead + "first damage\n";
    writeFile(dir.ini(), first);
    // The temporary store is destroyed at the end of this expression. Reading and closing without
    // a save must leave the file and its folder alone.
    stderrOf(
        [&] { openSettingsAt(dir.path.string())->getSetting("Plinkwell", "Settings", "Volume"); });
    EXPECT_EQ(readFile(dir.ini()), first);
    EXPECT_TRUE(fs::exists(dir.ini()));
    EXPECT_FALSE(fs::exists(dir.ini().string() + ".recovered"));

    stderrOf([&] {
        ASSERT_TRUE(openSettingsAt(dir.path.string())->saveSetting("Plinkwell", "S", "K", "1"));
    });
    // Builds on the file as the store repaired it, so the second text differs from the first and
    // earns a copy of its own.
    const std::string second = readFile(dir.ini()) + "second damage\n";
    writeFile(dir.ini(), second);
    stderrOf([&] {
        ASSERT_TRUE(openSettingsAt(dir.path.string())->saveSetting("Plinkwell", "S", "K", "2"));
    });
    // The newest copy has the plain .damaged name; the one that held it before has moved to a
    // numbered name.
    EXPECT_EQ(readFile(dir.ini().string() + ".damaged"), second);
    EXPECT_EQ(readFile(dir.ini().string() + ".damaged.1"), first);
}

// Lists a folder in sorted order, which makes whole-list comparisons possible. A leftover
// temporary or working file then fails the test as surely as a missing one.
std::vector<std::string> namesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(SettingsStore, AByteOrderMarkIsNoDamage) {
    TempDir dir;
    // The file begins with a UTF-8 byte-order mark and ends its lines with CR LF. Reading "Blue"
    // back shows that the CR did not become part of the value.
    writeFile(dir.ini(), "\xEF\xBB\xBF[Settings]\r\nVolume=12000\r\n[14520741]\r\nTitle=Blue\r\n");
    auto store = openSettingsAt(dir.path.string());
    std::string err = stderrOf([&] {
        EXPECT_EQ(store->getSetting("Plinkwell", "Settings", "Volume"), "12000");
        EXPECT_EQ(store->getSetting("Plinkwell", "14520741", "Title"), "Blue");
        EXPECT_TRUE(store->saveSetting("Plinkwell", "Settings", "VolTop", "300"));
    });
    // Neither the reads nor the save may report anything, as this file is valid.
    EXPECT_EQ(err, "");
    store.reset();
    // Checked after the store is closed: no .damaged copy was made and no other file stayed
    // behind.
    EXPECT_EQ(namesIn(dir.ini().parent_path()), std::vector<std::string>{"Plinkwell.ini"});
    EXPECT_EQ(inChild([&] {
                  auto again = openSettingsAt(dir.path.string());
                  return int(again->getSetting("Plinkwell", "Settings", "Volume") != "12000") +
                         int(again->getSetting("Plinkwell", "14520741", "Title") != "Blue") +
                         int(again->getSetting("Plinkwell", "Settings", "VolTop") != "300");
              }),
              0);
}

TEST(SettingsStore, TheSameDamageIsCopiedAsideOnce) {
    TempDir dir;
    const std::string a = goodHead + "damage A\n", b = goodHead + "damage B\n";
    // Each start finds one of two damaged files and saves once.
    for (const std::string* damaged : {&a, &a, &b, &a, &b, &b}) {
        writeFile(dir.ini(), *damaged);
        // A child for each round stands for a new start, with none of the reader's cached content
        // from the round before.
        EXPECT_EQ(inChild([&] {
                      int bad = 0;
                      stderrOf([&] {
                          bad = !openSettingsAt(dir.path.string())
                                     ->saveSetting("Plinkwell", "Settings", "VolTop", "1");
                      });
                      return bad;
                  }),
                  0);
    }
    EXPECT_EQ(namesIn(dir.ini().parent_path()),
              (std::vector<std::string>{"Plinkwell.ini", "Plinkwell.ini.damaged",
                                        "Plinkwell.ini.damaged.1"}));
    EXPECT_EQ(readFile(dir.ini().string() + ".damaged"), b);
    EXPECT_EQ(readFile(dir.ini().string() + ".damaged.1"), a);
}

TEST(SettingsStore, AWindowsKeysAreSavedTogetherOrNotAtAll) {
    TempDir dir;
    auto store = openSettingsAt(dir.path.string());
    ASSERT_TRUE(store->saveSetting("Plinkwell", "14520741", "Title", "Old"));
    struct stat before {
    }, after{};
    ASSERT_EQ(stat(dir.ini().c_str(), &before), 0);
    ASSERT_TRUE(
        store->saveSettings("Plinkwell", "14520741",
                            {{"Title", "Kind of Blue"}, {" 1", "So What"}, {" 2", "Freddie"}}));
    ASSERT_EQ(stat(dir.ini().c_str(), &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino);
    const std::string saved = readFile(dir.ini());
    // One refused key refuses the whole Save, and the file stays as it was.
    std::string err = stderrOf([&] {
        // The bad key stands between two good ones, so neither the key before it nor the one after
        // it may be applied.
        EXPECT_FALSE(store->saveSettings("Plinkwell", "14520741",
                                         {{"Title", "New"}, {"bad/key", "x"}, {" 1", "New"}}));
    });
    EXPECT_NE(err.find("bad/key"), std::string::npos) << err;
    EXPECT_EQ(readFile(dir.ini()), saved);
    // The open store must also still answer with the old values; an unchanged file alone would not
    // show that.
    EXPECT_EQ(store->getSetting("Plinkwell", "14520741", "Title"), "Kind of Blue");
    EXPECT_EQ(store->getSetting("Plinkwell", "14520741", " 2"), "Freddie");
}

TEST(SettingsStore, RefusedNamesAreEchoedCut) {
    TempDir dir;
    auto store = openSettingsAt(dir.path.string());
    // About a million characters. The slash added to it makes the name invalid, and the message
    // must cut the name short instead of repeating it all.
    const std::string huge(1 << 20, 'k');
    for (const auto& [app, key] : {std::pair{std::string("Plinkwell"), huge + "/"},
                                   std::pair{huge + "/", std::string("Key")}}) {
        std::string err = stderrOf([&] { EXPECT_FALSE(store->saveSetting(app, "S", key, "v")); });
        EXPECT_NE(err.find("kkk..."), std::string::npos) << err.substr(0, 200);
        EXPECT_LT(err.size(), 400u);
    }
}

TEST(SettingsStore, AFifoIsLeftAloneWithoutWaitingAndAGiantFileIsMovedAsideUnread) {
    TempDir dir;
    fs::create_directories(dir.ini().parent_path());
    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here.
    ASSERT_EQ(mkfifo(dir.ini().c_str(), 0600), 0);
    struct Giant {
        std::string app;
        size_t size;
    };
    // Sparse files: they cost no disc space. Both are past the 4 MiB bound;
    // the second one is past what the store could read at all.
    const Giant giants[] = {{"Big", (size_t(4) << 20) + 1}, {"Giant", (size_t(64) << 20) + 1}};
    for (const Giant& g : giants) {
        // Writes a valid setting first and then extends the file with zero bytes, so a store that
        // read just the beginning would wrongly find K.
        writeFile(dir.path / g.app / (g.app + ".ini"), "[S]\nK=v\n");
        fs::resize_file(dir.path / g.app / (g.app + ".ini"), g.size);
    }
    // Under an alarm: an open that waits on the FIFO ends the child.
    const int rc = testsupport::inChild(20, [&] {
        auto store = openSettingsAt(dir.path.string());
        int bad = 0;
        std::string err = stderrOf([&] {
            // Both calls on the FIFO have to fail: the read gives an empty string, and a save that
            // returns true counts as bad.
            bad += store->getSetting("Plinkwell", "S", "K") != "";
            bad += store->saveSetting("Plinkwell", "S", "K", "w");
        });
        bad += err.find("Plinkwell.ini") == std::string::npos;
        for (const Giant& g : giants) {
            err = stderrOf([&] {
                // Its settings are not used: not even the one that is there.
                bad += store->getSetting(g.app, "S", "K") != "";
                // Unlike the FIFO, an oversized regular file does not stop saving: the store
                // starts again from empty and the new key is readable at once.
                bad += !store->saveSetting(g.app, "S", "New", "w");
                bad += store->getSetting(g.app, "S", "New") != "w";
            });
            bad += err.find(g.app + ".ini is damaged") == std::string::npos;
            std::fprintf(stdout, "%s", err.c_str());
        }
        return bad;
    });
    EXPECT_EQ(rc, 0) << (rc == 128 + SIGALRM ? "blocked on the FIFO" : "");
    EXPECT_TRUE(fs::is_fifo(dir.ini()));
    for (const Giant& g : giants) {
        const fs::path ini = dir.path / g.app / (g.app + ".ini");
        EXPECT_EQ(fs::file_size(ini.string() + ".damaged"), g.size) << "kept whole";
        // K is absent, so the new file holds only what was saved after the old one was moved
        // aside.
        EXPECT_EQ(readFile(ini), "[S]\nNew=w\n");
        EXPECT_EQ(namesIn(ini.parent_path()),
                  (std::vector<std::string>{g.app + ".ini", g.app + ".ini.damaged"}));
    }
}

// The player runs all session long, so a hand edit of its file happens while
// it runs; its next save must treat the edited file as a start would.
TEST(SettingsStore, AFileEditedWhileTheStoreIsOpenIsTakenAfreshAtTheNextSave) {
    {
        // The first read makes the store load the good file; the edit then happens behind its
        // back. The section after the unclosed quote must survive the save along with the newly
        // saved key.
        SCOPED_TRACE("damage typed in by hand");
        TempDir dir;
        writeFile(dir.ini(), goodHead + goodTail);
        auto store = openSettingsAt(dir.path.string());
        EXPECT_EQ(store->getSetting("Plinkwell", "Settings", "Volume"), "12000");
        const std::string edited = goodHead + "%202=\"All Blues\n%203=Flamenco\n" + goodTail;
        writeFile(dir.ini(), edited);
        const std::string err = stderrOf(
            [&] { EXPECT_TRUE(store->saveSetting("Plinkwell", "Settings", "VolTop", "300")); });
        EXPECT_NE(err.find("damaged"), std::string::npos) << err;
        // The copy must hold the edited text, not the content the store had loaded earlier.
        EXPECT_EQ(readFile(dir.ini().string() + ".damaged"), edited);
        EXPECT_EQ(store->getSetting("Plinkwell", "9012345", "Title"), "After");
        EXPECT_EQ(store->getSetting("Plinkwell", "14520741", " 3"), "Flamenco");
        store.reset();
        EXPECT_EQ(inChild([&] {
                      auto again = openSettingsAt(dir.path.string());
                      int bad = 0;
                      bad += again->getSetting("Plinkwell", "9012345", "Title") != "After";
                      bad += again->getSetting("Plinkwell", "14520741", " 3") != "Flamenco";
                      bad += again->getSetting("Plinkwell", "Settings", "VolTop") != "300";
                      return bad;
                  }),
                  0);
        EXPECT_EQ(namesIn(dir.ini().parent_path()),
                  (std::vector<std::string>{"Plinkwell.ini", "Plinkwell.ini.damaged"}));
    }
    {
        // The edit replaces the marked file with an unmarked one and adds a section. A save based
        // on what the store had already loaded would lose that section.
        SCOPED_TRACE("a good edit while the store reads a copy without the byte-order mark");
        TempDir dir;
        writeFile(dir.ini(), "\xEF\xBB\xBF" + goodHead);
        auto store = openSettingsAt(dir.path.string());
        EXPECT_EQ(store->getSetting("Plinkwell", "Settings", "Volume"), "12000");
        writeFile(dir.ini(), goodHead + "[77123]\nTitle=Typed In\n");
        EXPECT_TRUE(store->saveSetting("Plinkwell", "Settings", "VolTop", "300"));
        EXPECT_EQ(store->getSetting("Plinkwell", "77123", "Title"), "Typed In");
        // Runs while the parent's store is still open, so the file must be right as soon as the
        // save returns and not only after closing.
        EXPECT_EQ(inChild([&] {
                      return openSettingsAt(dir.path.string())
                                 ->getSetting("Plinkwell", "77123", "Title") != "Typed In";
                  }),
                  0);
        store.reset();
        EXPECT_EQ(namesIn(dir.ini().parent_path()), std::vector<std::string>{"Plinkwell.ini"});
    }
}

TEST(SettingsStore, OnlyTheFiveNewestDamagedCopiesStay) {
    TempDir dir;
    for (int i = 1; i <= 8; ++i) {
        writeFile(dir.ini(), goodHead + "damage " + std::to_string(i) + "\n");
        stderrOf([&] {
            ASSERT_TRUE(openSettingsAt(dir.path.string())->saveSetting("Plinkwell", "S", "K", "1"));
        });
    }
    // Eight different damages leave number 8 as .damaged, while the older ones keep the numbers
    // they were given. With five copies allowed, 4 to 7 stay beside it and 1 to 3 are removed.
    EXPECT_EQ(namesIn(dir.ini().parent_path()),
              (std::vector<std::string>{"Plinkwell.ini", "Plinkwell.ini.damaged",
                                        "Plinkwell.ini.damaged.4", "Plinkwell.ini.damaged.5",
                                        "Plinkwell.ini.damaged.6", "Plinkwell.ini.damaged.7"}));
    EXPECT_EQ(readFile(dir.ini().string() + ".damaged"), goodHead + "damage 8\n");
    EXPECT_EQ(readFile(dir.ini().string() + ".damaged.4"), goodHead + "damage 4\n");
    // Damage already kept among the copies is not copied again.
    writeFile(dir.ini(), goodHead + "damage 5\n");
    stderrOf([&] {
        ASSERT_TRUE(openSettingsAt(dir.path.string())->saveSetting("Plinkwell", "S", "K", "1"));
    });
    // Six names are the store and its five copies; "damage 5" is already kept as .damaged.5.
    EXPECT_EQ(namesIn(dir.ini().parent_path()).size(), 6u);
}

// Whatever the scan keeps, the INI reader reads without complaint: the reader
// never drops a line that the store did not already set aside.
TEST(IniScan, CleanedTextIsAlwaysReadableByTheIniReader) {
    // Fragments chosen to collide when joined: brackets, quotes, backslashes and escapes, a
    // complete two-byte UTF-8 character, its first byte alone, and a control character.
    const std::vector<std::string> pieces = {"[S]",      "[",    "]",    "k",   "=", "v",
                                             "\"",       "\\",   ";",    "%20", " ", "\t",
                                             "\xc3\xa9", "\xc3", "\x01", "@"};
    // The fixed seed produces the same 600 texts on each run, so a failure can be repeated.
    std::mt19937 rng(12345);
    TempDir dir;
    for (int round = 0; round < 600; ++round) {
        std::string text;
        // Gives 1 to 6 lines, each of 0 to 6 pieces, so empty lines occur too.
        int lines = 1 + rng() % 6;
        for (int l = 0; l < lines; ++l) {
            int n = rng() % 7;
            for (int i = 0; i < n; ++i)
                text += pieces[rng() % pieces.size()];
            text += '\n';
        }
        IniScan scan = scanIni(text);
        // Each round has its own file name, because QSettings caches parsed files by path and
        // could otherwise answer from an earlier round.
        fs::path p = dir.path / ("case" + std::to_string(round) + ".ini");
        writeFile(p, scan.cleaned);
        QSettings s(QString::fromStdString(p.string()), QSettings::IniFormat);
        // Listing the keys makes QSettings parse all sections, so an error in any of them shows in
        // the status checked next.
        s.allKeys();
        ASSERT_EQ(s.status(), QSettings::NoError) << "kept:\n"
                                                  << scan.cleaned << "\nfrom:\n"
                                                  << text;
    }
}

TEST(IniScan, FlagsExactlyTheDamagedLines) {
    struct Case {
        std::string text;
        // Line numbers count from 1, in ascending order.
        std::vector<int> damaged;
    };
    for (const Case& c : std::vector<Case>{
             {"[S]\nk=v\n; comment\n\n  \n", {}},
             {"\xEF\xBB\xBF[S]\r\nk=\"quoted ; = \\\" inside\"\r\n", {}},
             {"[S]\nno equals\n=empty key\nk=v", {2, 3}},
             {"k=\"open\nk2=v\n", {1}},
             {"[A]\nk=v\n[B\nk=v\n[C]\nk=v\n", {3, 4}},
             {"k=\xc3\x28\nk=\xed\xa0\x80\nk=\xf4\x90\x80\x80\nk=\xc0\xaf\nok=\xe2\x82\xac\n",
              {1, 2, 3, 4}},
             {std::string("k=a\0b\nk=a\x1b[0m\nk=\tTab\n", 21), {1, 2}},
             {"k=v;\"\nk=\\\n", {2}},
         }) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(scanIni(c.text).damagedLines, c.damaged);
    }
}

}  // namespace
