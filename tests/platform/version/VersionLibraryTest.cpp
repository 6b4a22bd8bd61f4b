/*
 * Checks the version library on a throwaway machine whose drives are host folders: files go in
 * through Windows paths, and the outcome is read from result bits, the trace and the host file
 * system. The fixture builds the machine afresh for each test; tests that need another language or
 * failing file operations make a second library over the same folders. An install that cannot
 * finish may leave a temporary file and return its name in the caller's buffer, and a retry with
 * that buffer can pick it up. Folder listings are therefore compared in full, to catch files left
 * behind unreported.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "platform/common/LineFile.h"
#include "platform/machine/Machine.h"
#include "platform/version/Version.h"
#include "tests/platform/version/PeBuilder.h"

namespace fs = std::filesystem;
using namespace platform::version;
using platform::machine::Machine;

namespace {

// Sets only the major number and the language; the rest keeps the builder's defaults, so two files
// made here differ in version by major alone.
pwtest::VersionParams ver(uint16_t major, uint16_t lang = 0x0409) {
    pwtest::VersionParams v;
    v.version[0] = major;
    v.language = lang;
    return v;
}

std::string bytes(const std::vector<uint8_t>& b) {
    return std::string(b.begin(), b.end());
}

// A file that cannot be opened reads as empty, so comparing it with a built image fails rather
// than throws.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Drive C is the machine's own folder under root, D a read-only CD and E a drive with 100 bytes
// free, so refusals by a drive can be had without touching the host's real disks.
class VersionLibraryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "pw-version-XXXXXX").string();
        // mkdtemp writes the final name into tmpl. base_ is set only after it succeeds, so
        // TearDown has no path to delete that this run did not create.
        ASSERT_TRUE(::mkdtemp(tmpl.data()));
        base_ = tmpl;
        fs::create_directories(base_ / "cd");
        fs::create_directories(base_ / "e");
        fs::create_directories(base_ / "root");
        // The stream is a temporary and closes at the end of the statement, so the file is
        // complete before Machine::open reads it.
        std::ofstream(base_ / "root" / "machine.ini")
            << "[Drive C]\n[Drive D]\nFolder=" << (base_ / "cd").string()
            << "\nType=cdrom\nReadOnly=1\n[Drive E]\nFolder=" << (base_ / "e").string()
            << "\nFreeBytes=100\n";
        std::string err;
        machine_ = Machine::open(base_ / "root", &err);
        ASSERT_TRUE(machine_) << err;
        trace_ = (base_ / "trace.txt").string();
        lib_ = std::make_unique<VersionLibrary>(*machine_, realFileOps(), platform::Trace(trace_));
        c_ = base_ / "root" / "drives" / "c";
        // Nothing above makes this folder, so it must come from opening the machine; tests below
        // write into it without creating it.
        ASSERT_TRUE(fs::is_directory(c_ / "WINNT" / "SYSTEM32"));
        fs::create_directories(c_ / "SRC");
    }
    void TearDown() override {
        // The overload with an error code does not throw, so a failed cleanup cannot hide the
        // test's own result.
        std::error_code ec;
        fs::remove_all(base_, ec);
    }
    // A failed write marks the test as failed, but the assertion returns only from this helper and
    // the test carries on.
    void put(const std::string& winPath, const std::vector<uint8_t>& b) {
        ASSERT_EQ(machine_->writeFile(winPath, bytes(b)), 0u) << winPath;
    }
    // VerInstallFileA as the installer calls it: folders with a trailing
    // backslash, no current folder, a buffer of 255 NULs.
    struct Call {
        uint32_t bits;
        std::string temp;
        uint32_t len;
    };
    // Pass tempBuf to make a retry: the name left there by the first call goes back in with the
    // second. Without it each call starts from an empty name.
    Call install(uint32_t flags, const char* src, const char* dst, const char* srcDir,
                 const char* dstDir, std::string* tempBuf = nullptr) {
        std::string local(255, '\0');
        std::string& buf = tempBuf ? *tempBuf : local;
        if (buf.size() < 255)
            buf.resize(255, '\0');
        // In and out: the buffer's size going in, and the length of the temporary name with its
        // NUL coming out.
        uint32_t len = 255;
        uint32_t bits =
            lib_->VerInstallFileA(flags, src, dst, srcDir, dstDir, nullptr, buf.data(), &len);
        // Cuts the name at its first NUL, so no temporary file shows as an empty string and not as
        // 255 NULs.
        return {bits, std::string(buf.c_str()), len};
    }
    // Names only, one level deep, folders included. Comparing the whole set also catches files no
    // one asked about.
    std::set<std::string> filesIn(const fs::path& dir) {
        std::set<std::string> out;
        for (auto& e : fs::directory_iterator(dir))
            out.insert(e.path().filename());
        return out;
    }

    fs::path base_, c_;
    std::string trace_;
    // Declared before lib_, which is built on it, so that lib_ is destroyed first.
    std::unique_ptr<Machine> machine_;
    std::unique_ptr<VersionLibrary> lib_;
};

}  // namespace

TEST_F(VersionLibraryTest, ReadsVersionResourcesThroughWindowsPaths) {
    put("C:\\WINNT\\SYSTEM32\\Comp.DLL", pwtest::versionPe(ver(4, 0x0407)));
    // Starts at 7 so that the zero checked below must have been written by the call.
    uint32_t handle = 7;
    const uint32_t size = lib_->GetFileVersionInfoSizeA("c:\\winnt\\system32\\COMP.dll", &handle);
    // The root header and the fixed part alone take 40 + 52 = 92 bytes, and the translation must
    // come on top of that.
    ASSERT_GT(size, 92u);
    EXPECT_EQ(handle, 0u);
    std::vector<uint8_t> buf(size);
    ASSERT_TRUE(lib_->GetFileVersionInfoA("C:\\WINNT\\SYSTEM32\\COMP.DLL", 0, size, buf.data()));
    void* p = nullptr;
    uint32_t len = 0;
    ASSERT_TRUE(VerQueryValueA(buf.data(), "\\", &p, &len));
    ASSERT_EQ(len, 52u);
    VS_FIXEDFILEINFO f;
    std::memcpy(&f, p, sizeof f);
    EXPECT_EQ(f.dwFileVersionMS >> 16, 4u);
    ASSERT_TRUE(VerQueryValueA(buf.data(), "\\VarFileInfo\\Translation", &p, &len));
    EXPECT_EQ(static_cast<uint8_t*>(p)[0] | (static_cast<uint8_t*>(p)[1] << 8), 0x0407);

    // A buffer cut short keeps every query inside it.
    std::vector<uint8_t> shortBuf(60, 0xEE);
    // The call succeeds with 60 bytes, but the fixed part runs from 40 to 92 and is cut off, so
    // the query has to refuse it. Four bytes do not even hold a block's head, and there the call
    // itself fails.
    ASSERT_TRUE(lib_->GetFileVersionInfoA("C:\\WINNT\\SYSTEM32\\COMP.DLL", 0, 60, shortBuf.data()));
    EXPECT_FALSE(VerQueryValueA(shortBuf.data(), "\\", &p, &len));
    EXPECT_FALSE(lib_->GetFileVersionInfoA("C:\\WINNT\\SYSTEM32\\COMP.DLL", 0, 4, shortBuf.data()));

    // Files without a version resource have none, with a reason.
    ASSERT_EQ(machine_->writeFile("C:\\README.TXT", "just text"), 0u);
    // The errors differ by what stopped the read: no PE image, no such file, no such drive, and a
    // path that climbs above the root of its drive.
    struct Case {
        const char* path;
        uint32_t error;
    } cases[] = {{"C:\\README.TXT", 193},
                 {"C:\\NOPE.DLL", 2},
                 {"Q:\\X.DLL", 15},
                 {"C:\\..\\..\\..\\..\\bin\\sleep", 3}};  // never leaves the drive
    for (const auto& c : cases) {
        EXPECT_EQ(lib_->GetFileVersionInfoSizeA(c.path, nullptr), 0u) << c.path;
        // Read directly after the size call it belongs to, before another call can replace it.
        EXPECT_EQ(lib_->lastError(), c.error) << c.path;
        EXPECT_FALSE(lib_->GetFileVersionInfoA(c.path, 0, 1000, buf.data())) << c.path;
    }
}

// The machine's language picks the resource a file is read in, and the
// install compares in it; a resource named 2 is no version at all.
TEST_F(VersionLibraryTest, TheMachinesLanguageAndTheResourceNamedOne) {
    auto block = [](uint16_t major, uint16_t language) {
        auto v = ver(major, language);
        return pwtest::encode(pwtest::versionTree(v));
    };
    // One image with the same resource in two languages, version 3 in 0409 and 5 in 0407, so the
    // version found tells which language was read.
    pwtest::PeLayout two;
    two.languages = {{0x0409, block(3, 0x0409)}, {0x0407, block(5, 0x0407)}};
    const auto twoLanguages = pwtest::buildPe(two);
    pwtest::PeLayout other;
    other.names = {2};
    other.versionBlock = block(9, 0x0409);
    const auto namedTwo = pwtest::buildPe(other);
    for (uint16_t language : {uint16_t(0x0409), uint16_t(0x0407)}) {
        SCOPED_TRACE(language);
        // Appended to the existing settings. The second pass writes the language without its
        // leading zero, and "407" must still be read as hexadecimal 0407.
        std::ofstream(base_ / "root" / "machine.ini", std::ios::app)
            << "[Machine]\nLanguage=" << (language == 0x0409 ? "0409" : "407") << "\n";
        std::string err;
        // A second machine on the same root, because machine_ was opened before the language was
        // added. Both map C: to the same folder, so put() still reaches the files that lib sees.
        auto m = Machine::open(base_ / "root", &err);
        ASSERT_TRUE(m) << err;
        EXPECT_EQ(m->language(), language);
        VersionLibrary lib(*m, realFileOps(), platform::Trace());
        put("C:\\SRC\\TWO.DLL", twoLanguages);
        put("C:\\SRC\\NAMED2.DLL", namedTwo);
        auto res = lib.versionResource("C:\\SRC\\TWO.DLL");
        auto sum = summarize(res, language);
        ASSERT_TRUE(sum && sum->fixed && sum->language);
        EXPECT_EQ(sum->fixed->dwFileVersionMS >> 16, language == 0x0409 ? 3u : 5u);
        EXPECT_EQ(*sum->language, language);
        EXPECT_EQ(lib.GetFileVersionInfoSizeA("C:\\SRC\\NAMED2.DLL", nullptr), 0u);
        EXPECT_EQ(lib.lastError(), 1814u);

        // Over an installed file of version 4 in the machine's language: the
        // 0409 side (3) is older, the 0407 side (5) newer.
        put("C:\\WINNT\\SYSTEM32\\TWO.DLL", pwtest::versionPe(ver(4, language)));
        std::string buf(255, '\0');
        uint32_t len = 255;
        uint32_t bits = lib.VerInstallFileA(0, "TWO.DLL", "TWO.DLL", "C:\\SRC\\",
                                            "C:\\WINNT\\SYSTEM32\\", nullptr, buf.data(), &len);
        // On the 0409 pass, 3 against the installed 4 is older: the file is kept and a temporary
        // one remains. On the 0407 pass, 5 against 4 is newer and the install goes through.
        EXPECT_EQ(bits, language == 0x0409 ? VIF_SRCOLD | VIF_MISMATCH | VIF_TEMPFILE : 0u);
        if (bits & VIF_TEMPFILE) {
            // Deleting by the returned name also proves that the name is that of a real file in
            // the destination folder.
            ASSERT_EQ(machine_->deleteFile("C:\\WINNT\\SYSTEM32\\" + std::string(buf.c_str())), 0u);
        }
        // Starts the settings over, so the next pass does not append a second [Machine] section
        // after the first.
        fs::remove(base_ / "root" / "machine.ini");
        std::ofstream(base_ / "root" / "machine.ini") << "[Drive C]\n";
    }
}

TEST_F(VersionLibraryTest, InstallResultsAsTheInstallerHandlesThem) {
    // What the refusals in this table have in common: the installed file stays, and the new one
    // waits beside it under a temporary name.
    const uint32_t kept = VIF_TEMPFILE | VIF_MISMATCH;
    struct Case {
        const char* name;
        std::optional<pwtest::VersionParams> existing;
        pwtest::VersionParams source;
        uint32_t bits;
    } cases[] = {
        {"new file", std::nullopt, ver(1), 0},
        {"newer source", ver(1), ver(2), 0},
        {"equal", ver(2), ver(2), 0},
        {"older source", ver(3), ver(2), kept | VIF_SRCOLD},
        {"other language", ver(1, 0x040C), ver(2), kept | VIF_DIFFLANG},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty folder, as the listings below expect exactly the files of
        // that case.
        fs::remove_all(c_ / "APP");
        ASSERT_EQ(machine_->createDirectory("C:\\APP"), 0u);
        put("C:\\SRC\\COMP.DL_", pwtest::versionPe(c.source));
        if (c.existing)
            put("C:\\APP\\Comp.dll", pwtest::versionPe(*c.existing));
        auto r = install(0, "COMP.DL_", "COMP.DLL", "C:\\SRC\\", "C:\\APP\\");
        EXPECT_EQ(r.bits, c.bits);
        // An installed file keeps the spelling it had, Comp.dll, even though the install asks for
        // COMP.DLL; a new file takes the spelling asked for. On a host that tells case apart, a
        // mistake here would leave two files.
        const fs::path host = c.existing ? c_ / "APP" / "Comp.dll" : c_ / "APP" / "COMP.DLL";
        if (c.bits == 0) {
            EXPECT_EQ(slurp(host), bytes(pwtest::versionPe(c.source)));
            EXPECT_EQ(filesIn(c_ / "APP"), std::set<std::string>{host.filename()});
            EXPECT_EQ(r.temp, "");
        } else {
            EXPECT_EQ(slurp(host), bytes(pwtest::versionPe(*c.existing)));
            EXPECT_TRUE(isInstallTempName(r.temp)) << r.temp;
            // The length counts the closing NUL.
            EXPECT_EQ(r.len, r.temp.size() + 1);
            EXPECT_EQ(filesIn(c_ / "APP"), (std::set<std::string>{host.filename(), r.temp}));
        }
    }
}

TEST_F(VersionLibraryTest, DifferenceThenForceInstallsFromTheTemporaryFile) {
    ASSERT_EQ(machine_->createDirectory("C:\\APP"), 0u);
    put("C:\\SRC\\COMP.DLL", pwtest::versionPe(ver(2)));
    put("C:\\APP\\COMP.DLL", pwtest::versionPe(ver(1, 0x0407)));
    std::string buf(255, '\0');
    // The same buffer serves both calls, which is how the second one learns the name of the
    // temporary file.
    auto first = install(0, "COMP.DLL", "COMP.DLL", "C:\\SRC\\", "C:\\APP\\", &buf);
    ASSERT_EQ(first.bits, VIF_TEMPFILE | VIF_MISMATCH | VIF_DIFFLANG);
    // The source is newer, so the language is the one objection left, and the force flag overrides
    // it. Afterwards the temporary file must be used up and its name cleared.
    auto second =
        install(VIFF_FORCEINSTALL, "COMP.DLL", "COMP.DLL", "C:\\SRC\\", "C:\\APP\\", &buf);
    EXPECT_EQ(second.bits, 0u);
    EXPECT_EQ(second.temp, "");
    EXPECT_EQ(filesIn(c_ / "APP"), std::set<std::string>{"COMP.DLL"});
    EXPECT_EQ(slurp(c_ / "APP" / "COMP.DLL"), bytes(pwtest::versionPe(ver(2))));

    // One trace line per call: op, source, destination, result bits, temporary name.
    std::ifstream in(trace_);
    std::string line;
    std::vector<std::vector<std::string>> lines;
    while (std::getline(in, line))
        lines.push_back(platform::splitFields(line));
    ASSERT_EQ(lines.size(), 2u);
    // 0x0000000b is VIF_TEMPFILE (1) + VIF_MISMATCH (2) + VIF_DIFFLANG (8). The temporary name is
    // recorded as well, and is empty once the second call has succeeded.
    EXPECT_EQ(lines[0], (std::vector<std::string>{"file", "install", "C:\\SRC\\COMP.DLL",
                                                  "C:\\APP\\COMP.DLL", "0x0000000b", first.temp}));
    EXPECT_EQ(lines[1], (std::vector<std::string>{"file", "install", "C:\\SRC\\COMP.DLL",
                                                  "C:\\APP\\COMP.DLL", "0x00000000", ""}));
}

// A retry after the file was in use, with the source gone (its disk taken
// out) or changed meanwhile: the temporary file of the first call cannot
// serve, and is not left behind unreported, where the installer, told of no
// temporary file, would never delete it.
TEST_F(VersionLibraryTest, ATemporaryFileTheRetryCannotTakeIsNotLeftBehind) {
    ASSERT_EQ(machine_->createDirectory("C:\\APP"), 0u);
    const auto longer = pwtest::versionPe(ver(3));
    for (bool gone : {true, false}) {
        SCOPED_TRACE(gone ? "source gone" : "source changed");
        for (const auto& e : fs::directory_iterator(c_ / "APP"))
            fs::remove(e.path());
        put("C:\\SRC\\COMP.DLL", pwtest::versionPe(ver(2)));
        put("C:\\APP\\COMP.DLL", pwtest::versionPe(ver(1)));
        int fd = ::open((c_ / "APP" / "COMP.DLL").c_str(), O_RDONLY);
        // An exclusive lock on the host file makes the library see it as in use. Version 2 over 1
        // would otherwise install, so the lock alone stops the first call.
        ASSERT_EQ(::flock(fd, LOCK_EX), 0);
        std::string buf(255, '\0');
        auto first = install(0, "COMP.DLL", "COMP.DLL", "C:\\SRC\\", "C:\\APP\\", &buf);
        ::close(fd);
        // The lock went with the descriptor closed above, so the second call no longer meets a
        // file in use.
        ASSERT_EQ(first.bits, VIF_FILEINUSE | VIF_TEMPFILE);
        if (gone) {
            fs::remove(c_ / "SRC" / "COMP.DLL");
        } else {
            std::vector<uint8_t> changed = longer;
            // One byte more changes the source's length as well as its content, so the temporary
            // file of the first call no longer matches it.
            changed.push_back(0x44);
            put("C:\\SRC\\COMP.DLL", changed);
        }
        auto second = install(0, "COMP.DLL", "COMP.DLL", "C:\\SRC\\", "C:\\APP\\", &buf);
        // With the source gone the retry fails, with it changed it succeeds from the new source;
        // either way the old temporary file must go and the name be cleared.
        EXPECT_EQ(second.bits, gone ? VIF_CANNOTREADSRC : 0u);
        EXPECT_EQ(second.temp, "");
        EXPECT_EQ(filesIn(c_ / "APP"), std::set<std::string>{"COMP.DLL"});
    }
}

TEST_F(VersionLibraryTest, FailuresMapToTheirBits) {
    ASSERT_EQ(machine_->createDirectory("C:\\APP"), 0u);
    put("C:\\SRC\\COMP.DLL", pwtest::versionPe(ver(2)));
    put("C:\\APP\\LOCKED.DLL", pwtest::versionPe(ver(1)));
    put("C:\\APP\\RO.DLL", pwtest::versionPe(ver(1)));
    // No write permission on the host stands for the read-only attribute.
    fs::permissions(c_ / "APP" / "RO.DLL", fs::perms::owner_read | fs::perms::group_read);
    int fd = ::open((c_ / "APP" / "LOCKED.DLL").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // Held until the end of the test, so the case that needs it can stand anywhere in the table.
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    struct Case {
        const char* name;
        const char* src;
        const char* dst;
        const char* srcDir;
        const char* dstDir;
        uint32_t bits;
    } cases[] = {
        {"missing source", "NONE.DLL", "NONE.DLL", "C:\\SRC\\", "C:\\APP\\", VIF_CANNOTREADSRC},
        {"source drive missing", "COMP.DLL", "COMP.DLL", "Q:\\", "C:\\APP\\", VIF_CANNOTREADSRC},
        {"read-only file", "COMP.DLL", "RO.DLL", "C:\\SRC\\", "C:\\APP\\",
         VIF_WRITEPROT | VIF_TEMPFILE},
        {"file in use", "COMP.DLL", "LOCKED.DLL", "C:\\SRC\\", "C:\\APP\\",
         VIF_FILEINUSE | VIF_TEMPFILE},
        {"read-only drive", "COMP.DLL", "COMP.DLL", "C:\\SRC\\", "D:\\", VIF_WRITEPROT},
        {"drive short of space", "COMP.DLL", "COMP.DLL", "C:\\SRC\\", "E:\\", VIF_OUTOFSPACE},
        {"missing folder", "COMP.DLL", "COMP.DLL", "C:\\SRC\\", "C:\\NOWHERE\\", VIF_CANNOTCREATE},
        {"name with a folder in it", "COMP.DLL", "..\\COMP.DLL", "C:\\SRC\\", "C:\\APP\\",
         VIF_CANNOTCREATE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Listed anew for each case, so that a leftover is blamed on the case that made it.
        auto before = filesIn(c_ / "APP");
        auto r = install(0, c.src, c.dst, c.srcDir, c.dstDir);
        EXPECT_EQ(r.bits, c.bits);
        if (r.bits & VIF_TEMPFILE) {
            EXPECT_TRUE(fs::exists(c_ / "APP" / r.temp));
            fs::remove(c_ / "APP" / r.temp);  // as the installer does after the loop
        }
        EXPECT_EQ(filesIn(c_ / "APP"), before);
    }
    EXPECT_EQ(slurp(c_ / "APP" / "LOCKED.DLL"), bytes(pwtest::versionPe(ver(1))));
    EXPECT_EQ(slurp(c_ / "APP" / "RO.DLL"), bytes(pwtest::versionPe(ver(1))));
    // The refused drives must be left empty too, without a partly written file.
    EXPECT_TRUE(filesIn(base_ / "cd").empty());
    EXPECT_TRUE(filesIn(base_ / "e").empty());
    ::close(fd);
}

TEST_F(VersionLibraryTest, TemporaryNameThatDoesNotFitIsNotLeftBehind) {
    ASSERT_EQ(machine_->createDirectory("C:\\APP"), 0u);
    put("C:\\SRC\\COMP.DLL", pwtest::versionPe(ver(1)));
    put("C:\\APP\\COMP.DLL", pwtest::versionPe(ver(5)));
    // Eight bytes are too few for a temporary name. The old text is there to show that the buffer
    // is emptied and not just left alone.
    char buf[8] = "junk";
    uint32_t len = sizeof buf;
    uint32_t bits =
        lib_->VerInstallFileA(0, "COMP.DLL", "COMP.DLL", "C:\\SRC", "C:\\APP", "", buf, &len);
    // The reason for the refusal is still reported, but not VIF_TEMPFILE: with no way to return
    // the name, the temporary file is removed. The folders are given without a trailing backslash
    // here, which must work as well.
    EXPECT_EQ(bits, VIF_MISMATCH | VIF_SRCOLD | VIF_BUFFTOOSMALL);
    EXPECT_EQ(len, 12u);  // what a name of ours needs
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(filesIn(c_ / "APP"), std::set<std::string>{"COMP.DLL"});
}

TEST_F(VersionLibraryTest, DeferredFolderSyncsComeOnceEachAndAFailedOneStays) {
    // Declared before lib, so it outlives the library that calls it.
    FaultyFileOps ops;
    VersionLibrary lib(*machine_, ops, platform::Trace(trace_));
    ASSERT_EQ(machine_->createDirectory("C:\\APP"), 0u);
    ASSERT_EQ(machine_->createDirectory("C:\\APP\\SUB"), 0u);
    for (const char* name : {"A.DLL", "B.DLL", "C.DLL"})
        put(std::string("C:\\SRC\\") + name, pwtest::versionPe(ver(1)));
    auto installInto = [&](const char* name, const char* dir) {
        std::string buf(255, '\0');
        uint32_t len = 255;
        return lib.VerInstallFileA(0, name, name, "C:\\SRC\\", dir, nullptr, buf.data(), &len);
    };

    // Files filled in place sync their data now and their folders at the end;
    // a file that goes in by rename syncs its folder at once.
    lib.deferFolderSyncs();
    // Empty files are put in place first, so that these installs fill an existing file instead of
    // creating one.
    ASSERT_EQ(machine_->writeFile("C:\\APP\\A.DLL", ""), 0u);
    ASSERT_EQ(machine_->writeFile("C:\\APP\\B.DLL", ""), 0u);
    ASSERT_EQ(machine_->writeFile("C:\\APP\\SUB\\C.DLL", ""), 0u);
    EXPECT_EQ(installInto("A.DLL", "C:\\APP\\"), 0u);
    EXPECT_EQ(installInto("B.DLL", "C:\\APP\\"), 0u);
    EXPECT_EQ(installInto("C.DLL", "C:\\APP\\SUB\\"), 0u);
    // One sync for the data of each file and none for the folders yet; without deferring there
    // would be a folder sync for each as well.
    EXPECT_EQ(ops.calls(FaultyFileOps::Op::Fsync), 3u);
    EXPECT_EQ(installInto("C.DLL", "C:\\APP\\"), 0u);  // a new file: temporary file and rename
    // Two more: the temporary file's data, then the folder, because the rename is not lasting
    // until the folder is synced.
    EXPECT_EQ(ops.calls(FaultyFileOps::Op::Fsync), 5u);
    EXPECT_EQ(slurp(c_ / "APP" / "SUB" / "C.DLL"), bytes(pwtest::versionPe(ver(1))));

    ops.failAt(FaultyFileOps::Op::Fsync, 2, EIO);  // counted afresh: the second folder's
    // Two folders are waiting although three files were filled, since A.DLL and B.DLL share one.
    // The first sync succeeds and the second fails, so that folder is returned and stays on the
    // list.
    EXPECT_EQ(lib.syncDeferredFolders(), std::vector<std::string>{"C:\\APP\\SUB\\"});
    EXPECT_EQ(ops.calls(FaultyFileOps::Op::Fsync), 2u);
    EXPECT_EQ(lib.syncDeferredFolders(), std::vector<std::string>{});
    // The retry syncs only the folder that failed, and the call after it finds nothing left to do.
    EXPECT_EQ(ops.calls(FaultyFileOps::Op::Fsync), 3u);
    EXPECT_EQ(lib.syncDeferredFolders(), std::vector<std::string>{});
    EXPECT_EQ(ops.calls(FaultyFileOps::Op::Fsync), 3u);

    // No longer deferring: the folder is synced by the install itself.
    lib.stopDeferring();
    ASSERT_EQ(machine_->writeFile("C:\\APP\\SUB\\A.DLL", ""), 0u);
    EXPECT_EQ(installInto("A.DLL", "C:\\APP\\SUB\\"), 0u);
    // Two more again: the file's data and, now that nothing is deferred, its folder.
    EXPECT_EQ(ops.calls(FaultyFileOps::Op::Fsync), 5u);
}

// Only the file the caller names as its scratch file is linked in, whichever
// spelling of its path an install uses, and only while it is named; every
// other source is copied.
TEST_F(VersionLibraryTest, OnlyTheNamedScratchFileIsLinkedIn) {
    ASSERT_EQ(machine_->createDirectory("C:\\APP"), 0u);
    ASSERT_EQ(machine_->createDirectory("C:\\TEMP"), 0u);
    // Two paths with the same inode number in one file system are the same file, which tells a
    // link from a copy when the contents are equal. A path that cannot be read gives 0.
    auto inode = [](const fs::path& p) {
        struct stat st {};
        return ::stat(p.c_str(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    const auto data = pwtest::versionPe(ver(2));
    struct Case {
        const char* what;
        const char* named;  // the scratch file named before the install ("" none)
        bool clearFirst;    // named, then none named again
        bool linked;
    } cases[] = {
        {"named", "C:\\TEMP\\JOINED.TMP", false, true},
        {"named in another case", "c:\\temp\\joined.tmp", false, true},
        {"another file named", "C:\\SRC\\OTHER.TMP", false, false},
        {"none named", "", false, false},
        {"no longer named", "C:\\TEMP\\JOINED.TMP", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removed before the scratch file is written again: after a linked pass both names are one
        // file, and writing to one would change the other.
        fs::remove(c_ / "APP" / "BIG.DAT");
        put("C:\\TEMP\\JOINED.TMP", data);
        // The same content as the scratch file, so what decides is the path that was named and not
        // the data.
        put("C:\\SRC\\OTHER.TMP", data);
        lib_->consumableSource(c.named);
        if (c.clearFirst)
            lib_->consumableSource("");
        EXPECT_EQ(install(0, "JOINED.TMP", "BIG.DAT", "C:\\TEMP\\", "C:\\APP\\").bits, 0u);
        // Naming nothing again keeps one case's scratch file from counting in the next.
        lib_->consumableSource("");
        EXPECT_EQ(slurp(c_ / "APP" / "BIG.DAT"), bytes(data));
        EXPECT_EQ(inode(c_ / "APP" / "BIG.DAT") == inode(c_ / "TEMP" / "JOINED.TMP"), c.linked);
        EXPECT_EQ(filesIn(c_ / "APP"), std::set<std::string>{"BIG.DAT"});
    }
}
