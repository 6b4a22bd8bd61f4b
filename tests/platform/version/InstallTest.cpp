/*
 * Runs installFile on real files in a scratch folder and judges it by three things: the bits it
 * returns, the bytes the destination holds afterwards, and the names left in the destination
 * folder. Version cases build small PE images with a chosen version, language, code page and type,
 * so that one difference at a time decides the outcome. A refused install can leave its new copy
 * under a temporary name, and a later call takes that name as previousTemp to finish the job. The
 * fault tests pass a FaultyFileOps that fails the nth call of one operation, with n raised until
 * the fault no longer fires and the install has to succeed. The linked tests look at the source's
 * inode and its remembered digest as well, since both are expected to reach the installed file.
 */
#include "platform/version/Install.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/common/ContentDigest.h"
#include "tests/platform/version/PeBuilder.h"

namespace fs = std::filesystem;
using namespace platform::version;
using pwtest::VersionParams;

namespace {

// Sets only the first two of the four version parts; the other two keep what VersionParams starts
// with. The default language, code page and type are the same for plain calls, so ver(2, 0)
// against ver(1, 0) differs in version alone, while ver(1, 0, 0x0407) adds a language mismatch and
// nothing else.
VersionParams ver(uint16_t major, uint16_t minor, uint16_t lang = 0x0409, uint16_t cp = 1252,
                  uint32_t type = 2) {
    VersionParams v;
    v.version[0] = major;
    v.version[1] = minor;
    v.language = lang;
    v.codePage = cp;
    v.fileType = type;
    return v;
}

// v with more (language, code page) translations after its first.
VersionParams more(VersionParams v, std::vector<std::pair<uint16_t, uint16_t>> translations) {
    v.moreTranslations = std::move(translations);
    return v;
}

// Sets all four version parts but leaves language, code page and type at the defaults of
// VersionParams rather than those of ver. The table therefore pairs a ver4 file with another ver4
// file, which keeps the version the only difference between them.
VersionParams ver4(uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
    VersionParams v;
    v.version[0] = a, v.version[1] = b, v.version[2] = c, v.version[3] = d;
    return v;
}

// Hashes the given bytes afresh, so that a remembered digest is compared with one worked out from
// the content and not with another remembered value.
std::string digestOf(const std::string& bytes) {
    platform::ContentDigest d;
    d.update(bytes.data(), bytes.size());
    return d.text();
}

// A digest remembered for the file at p is the digest of what it holds
// (now); after an install that succeeded with the digest asked for, one is.
void expectWrittenDigest(const fs::path& p, const std::string& now, bool installed) {
    // The digest is looked up by the file's stat, taken here after the install has finished. A
    // failed ASSERT leaves only this helper, not the test that called it.
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    const std::optional<std::string> w = platform::writtenDigest(st);
    // Having no remembered digest is acceptable after a failed install or one that did not ask for
    // it; a digest that disagrees with the content is not, whatever the outcome was.
    if (w) {
        EXPECT_EQ(*w, digestOf(now));
    }
    if (installed) {
        EXPECT_TRUE(w.has_value());
    }
}

// Gives an empty string for a file that cannot be opened, the same as for an empty one. Tests that
// must tell the two apart also look at destFiles().
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Gives a test its own tree with a src and a dst folder. The process id and the test's name are
// part of the path, so tests running in parallel processes do not touch each other's files.
class InstallTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() /
                ("pw_install_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A process id can come round again, so a tree left by an earlier run that was cut short
        // is cleared before the folders are made.
        fs::remove_all(root_);
        fs::create_directories(root_ / "src");
        fs::create_directories(root_ / "dst");
    }
    void TearDown() override {
        std::error_code ec;
        // Gives the owner full access to dst again, because files cannot be removed from a folder
        // without write permission. The error code keeps this step from throwing when dst is not
        // there.
        fs::permissions(root_ / "dst", fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(root_);
    }
    // An existing file is truncated and keeps its inode, so writing to a name also changes what
    // other hard links to that file show. The stream is a temporary, closed at the end of the
    // statement, so the bytes have reached the file before installFile opens it.
    void write(const fs::path& p, const std::vector<uint8_t>& bytes) {
        std::ofstream(p, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    void write(const fs::path& p, const std::string& s) {
        std::ofstream(p, std::ios::binary | std::ios::trunc) << s;
    }
    // The base request: A.DLL from src to dst under the same name, with the remaining fields at
    // their defaults. Tests change only the field they are about, so a new default in
    // InstallRequest reaches nearly the whole suite.
    InstallRequest request(uint32_t flags = 0) {
        InstallRequest rq;
        rq.flags = flags;
        rq.source = root_ / "src" / "A.DLL";
        rq.destDir = root_ / "dst";
        rq.destName = "A.DLL";
        return rq;
    }
    // Lists folders as well as files, so whatever an install leaves behind shows up. A set makes
    // the comparison independent of the order in which the directory is read.
    std::set<std::string> destFiles() {
        std::set<std::string> out;
        for (auto& e : fs::directory_iterator(root_ / "dst"))
            out.insert(e.path().filename());
        return out;
    }
    fs::path root_;
};

}  // namespace

TEST_F(InstallTest, VersionComparisonDecidesWhetherToInstall) {
    // The two bits expected whenever the comparison refuses an install: the new copy stays under a
    // temporary name, and the files did not match. A row adds the reasons, so an older source in
    // another language expects kept | VIF_SRCOLD | VIF_DIFFLANG.
    const uint32_t kept = VIF_TEMPFILE | VIF_MISMATCH;
    struct Case {
        const char* name;
        std::optional<VersionParams> source, dest;  // nullopt: a file without a version resource
        bool destExists;
        uint32_t flags;
        uint32_t bits;
        // Rows that stop before this value run as a US English machine; only the last ones give
        // 0x0407. There a source offering 0x0407 and 0x0409 mismatches a destination with 0x0409
        // alone, but matches once the destination also offers 0x0407.
        uint16_t language = kUsEnglish;  // the machine's
    } cases[] = {
        {"newer source", ver(2, 0), ver(1, 0), true, 0, 0},
        {"no destination", ver(1, 0), std::nullopt, false, 0, 0},
        {"equal versions", ver(1, 5), ver(1, 5), true, 0, 0},
        {"older source", ver(1, 0), ver(1, 1), true, 0, kept | VIF_SRCOLD},
        {"older in the low word", ver4(1, 0, 0, 9), ver4(1, 0, 1, 0), true, 0, kept | VIF_SRCOLD},
        {"newer in the low word", ver4(1, 0, 0, 2), ver4(1, 0, 0, 1), true, 0, 0},
        {"different language", ver(2, 0), ver(1, 0, 0x0407), true, 0, kept | VIF_DIFFLANG},
        {"different code page", ver(2, 0), ver(1, 0, 0x0409, 1200), true, 0, kept | VIF_DIFFCODEPG},
        {"different file type", ver(2, 0), ver(1, 0, 0x0409, 1252, 1), true, 0,
         kept | VIF_DIFFTYPE},
        {"older and other language", ver(1, 0), ver(3, 0, 0x040C), true, 0,
         kept | VIF_SRCOLD | VIF_DIFFLANG},
        {"destination without version", ver(1, 0), std::nullopt, true, 0, 0},
        // A file without a version never replaces one with a version, unless forced.
        {"source without version", std::nullopt, ver(9, 0), true, 0, kept | VIF_SRCOLD},
        {"source without version, forced", std::nullopt, ver(9, 0), true, VIFF_FORCEINSTALL, 0},
        {"neither with a version", std::nullopt, std::nullopt, true, 0, 0},
        {"forced over a newer file", ver(1, 0), ver(5, 0, 0x0407), true, VIFF_FORCEINSTALL, 0},
        // Languages are compared in the machine's language, on both sides.
        {"the machine's language among several", more(ver(2, 0, 0x0407), {{0x0409, 1252}}),
         ver(1, 0), true, 0, 0},
        {"another machine language", more(ver(2, 0, 0x0407), {{0x0409, 1252}}), ver(1, 0), true, 0,
         kept | VIF_DIFFLANG, 0x0407},
        {"both in that language", more(ver(2, 0, 0x0407), {{0x0409, 1252}}),
         more(ver(1, 0), {{0x0407, 1252}}), true, 0, 0, 0x0407},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A refused row leaves its temporary copy in dst, which would show up in the next row's
        // list of files.
        fs::remove_all(root_ / "dst");
        fs::create_directories(root_ / "dst");
        // Files without a version are plain filler of different length and letter, 300 times 's'
        // against 200 times 'd', so the content afterwards tells which of the two is in place.
        auto srcBytes = c.source ? pwtest::versionPe(*c.source) : std::vector<uint8_t>(300, 's');
        auto dstBytes = c.dest ? pwtest::versionPe(*c.dest) : std::vector<uint8_t>(200, 'd');
        write(root_ / "src" / "A.DLL", srcBytes);
        if (c.destExists)
            write(root_ / "dst" / "A.DLL", dstBytes);

        InstallRequest rq = request(c.flags);
        rq.language = c.language;
        auto r = installFile(rq);
        EXPECT_EQ(r.bits, c.bits);
        const std::string installed = slurp(root_ / "dst" / "A.DLL");
        // With no bits the source's bytes must be in place and no temporary name given. With bits
        // set the old bytes must still be there and the new ones must lie beside them under the
        // reported name, ready for a second call.
        if (c.bits == 0) {
            EXPECT_EQ(installed, std::string(srcBytes.begin(), srcBytes.end()));
            EXPECT_TRUE(r.tempName.empty());
            EXPECT_EQ(destFiles(), std::set<std::string>{"A.DLL"});
        } else {
            EXPECT_EQ(installed, std::string(dstBytes.begin(), dstBytes.end()));
            // Stops the test here if the name is wrong, because it is used below to build a path
            // inside dst.
            ASSERT_TRUE(isInstallTempName(r.tempName)) << r.tempName;
            EXPECT_EQ(destFiles(), (std::set<std::string>{"A.DLL", r.tempName}));
            EXPECT_EQ(slurp(root_ / "dst" / r.tempName),
                      std::string(srcBytes.begin(), srcBytes.end()));
        }
    }
}

TEST_F(InstallTest, SecondCallWithForceUsesTheTemporaryCopy) {
    auto src = pwtest::versionPe(ver(2, 0));
    write(root_ / "src" / "A.DLL", src);
    write(root_ / "dst" / "A.DLL", pwtest::versionPe(ver(1, 0, 0x0407)));
    auto first = installFile(request());
    // The source is newer, 2.0 over 1.0, so the language is the only reason for the refusal and
    // VIF_SRCOLD must not appear.
    ASSERT_EQ(first.bits, VIF_TEMPFILE | VIF_MISMATCH | VIF_DIFFLANG);

    auto rq = request(VIFF_FORCEINSTALL);
    // The caller has to hand back the name from the first result together with the force flag; the
    // request built here knows nothing of the earlier call.
    rq.previousTemp = first.tempName;
    auto second = installFile(rq);
    EXPECT_EQ(second.bits, 0u);
    EXPECT_EQ(destFiles(), std::set<std::string>{"A.DLL"});  // the copy was moved into place
    EXPECT_EQ(slurp(root_ / "dst" / "A.DLL"), std::string(src.begin(), src.end()));

    // A name that is not one of ours is never taken as the copy.
    write(root_ / "dst" / "OTHER.DAT", std::string(src.size(), 'x'));
    // The decoy has exactly the source's length, so its size alone would not give it away as
    // something other than the copy.
    rq.previousTemp = "OTHER.DAT";
    EXPECT_EQ(installFile(rq).bits, 0u);
    EXPECT_EQ(slurp(root_ / "dst" / "OTHER.DAT"), std::string(src.size(), 'x'));
    EXPECT_EQ(slurp(root_ / "dst" / "A.DLL"), std::string(src.begin(), src.end()));
}

TEST_F(InstallTest, FailuresGiveTheirBitAndLeaveTheDestination) {
    const std::string oldText = "old contents";
    // A row's prepare spoils one thing about an otherwise installable request, a 2.0 source over a
    // text file without a version. The bits column leaves out VIF_TEMPFILE; tempLeft says whether
    // it is expected too, which separates failures that keep the new copy for a retry from those
    // that leave nothing.
    struct Case {
        const char* name;
        std::function<void(InstallRequest&)> prepare;
        uint32_t bits;
        bool tempLeft;
    } cases[] = {
        {"missing source", [&](auto& rq) { fs::remove(rq.source); }, VIF_CANNOTREADSRC, false},
        {"source is a folder",
         [&](auto& rq) {
             // The file has to go first, since create_directory does not turn an existing file
             // into a folder.
             fs::remove(rq.source);
             fs::create_directory(rq.source);
         },
         VIF_CANNOTREADSRC, false},
        {"missing destination folder", [&](auto& rq) { rq.destDir = root_ / "nowhere"; },
         VIF_CANNOTCREATE, false},
        {"read-only destination file",
         [&](auto& rq) {
             // Replaces the whole mode, so the file ends up as 0444 with no write bit for anyone.
             // The folder stays writable, which is why a temporary copy can still be left there.
             fs::permissions(rq.destDir / rq.destName, fs::perms::owner_read |
                                                           fs::perms::group_read |
                                                           fs::perms::others_read);
         },
         VIF_WRITEPROT, true},
        {"read-only drive", [&](auto& rq) { rq.driveReadOnly = true; }, VIF_WRITEPROT, false},
        {"drive short of space", [&](auto& rq) { rq.freeBytes = 10; }, VIF_OUTOFSPACE, false},
        {"destination in use", [&](auto& rq) { rq.inUse = [](const fs::path&) { return true; }; },
         VIF_FILEINUSE, true},
        {"destination is a folder",
         [&](auto& rq) {
             // The inner folder keeps the destination from being empty, so a plain rmdir cannot
             // clear it out of the way either.
             fs::remove(rq.destDir / rq.destName);
             fs::create_directories(rq.destDir / rq.destName / "inner");
         },
         VIF_CANNOTDELETE, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both folders are rebuilt for each row because the rows damage either side: some remove
        // the source or turn it into a folder, others change the destination or leave a temporary
        // file.
        fs::remove_all(root_ / "src");
        fs::remove_all(root_ / "dst");
        fs::create_directories(root_ / "src");
        fs::create_directories(root_ / "dst");
        write(root_ / "src" / "A.DLL", pwtest::versionPe(ver(2, 0)));
        write(root_ / "dst" / "A.DLL", oldText);
        auto rq = request();
        c.prepare(rq);
        auto r = installFile(rq);
        EXPECT_EQ(r.bits, c.bits | (c.tempLeft ? VIF_TEMPFILE : 0));
        EXPECT_EQ(!r.tempName.empty(), c.tempLeft);
        // In the last row the destination is a folder and has no bytes to compare. In the row with
        // the missing folder only the request points elsewhere, so the file in dst is still there
        // and must be unchanged.
        if (fs::is_regular_file(root_ / "dst" / "A.DLL")) {
            EXPECT_EQ(slurp(root_ / "dst" / "A.DLL"), oldText);
        }
        std::set<std::string> expected{"A.DLL"};
        if (c.tempLeft)
            expected.insert(r.tempName);
        EXPECT_EQ(destFiles(), expected);
    }
}

TEST_F(InstallTest, FlockHeldDestinationIsInUse) {
    write(root_ / "src" / "A.DLL", pwtest::versionPe(ver(2, 0)));
    write(root_ / "dst" / "A.DLL", "old");
    int fd = ::open((root_ / "dst" / "A.DLL").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // A shared lock is enough to make an exclusive flock on the same file fail. These locks belong
    // to the open file description, not to the process, so one held here conflicts with a second
    // open of the file even within this process.
    ASSERT_EQ(::flock(fd, LOCK_SH), 0);
    auto r = installFile(request());
    EXPECT_EQ(r.bits, VIF_FILEINUSE | VIF_TEMPFILE);
    EXPECT_EQ(slurp(root_ / "dst" / "A.DLL"), "old");
    ::close(fd);

    // Once the lock is gone the retry installs from the copy it left.
    auto rq = request();
    // No force flag is needed: the refusal was about the lock, and the text "old" carries no
    // version that could stand against the source.
    rq.previousTemp = r.tempName;
    EXPECT_EQ(installFile(rq).bits, 0u);
    EXPECT_EQ(destFiles(), std::set<std::string>{"A.DLL"});
}

TEST_F(InstallTest, RunningProgramIsInUseWhereTheKernelSaysSo) {
    fs::copy_file("/bin/sleep", root_ / "dst" / "A.DLL");
    fs::permissions(root_ / "dst" / "A.DLL", fs::perms::owner_all);
    write(root_ / "src" / "A.DLL", "new program");
    const std::string prog = (root_ / "dst" / "A.DLL").string();
    char* argv[] = {const_cast<char*>(prog.c_str()), const_cast<char*>("30"), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, prog.c_str(), nullptr, nullptr, argv, environ), 0);
    ::usleep(100000);
    // Asks the kernel directly whether a running program is protected from writing. Opening
    // without O_TRUNC leaves the program's bytes alone where the open succeeds.
    int probe = ::open(prog.c_str(), O_WRONLY);
    const bool busy = probe < 0 && errno == ETXTBSY;
    if (probe >= 0)
        ::close(probe);
    // Declared outside the branch so that the result can be checked after the child has been
    // killed and reaped. A failing check or the skip below then never leaves the sleeping process
    // behind.
    InstallResult r;
    if (busy)
        r = installFile(request());
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    if (!busy)
        GTEST_SKIP() << "this kernel lets a running program be written";
    EXPECT_EQ(r.bits, VIF_FILEINUSE | VIF_TEMPFILE);
}

TEST_F(InstallTest, InstalledFileKeepsTimeAndProgramBits) {
    write(root_ / "src" / "A.DLL", "#!/bin/sh\n");
    // Owner rwx plus group read is mode 0740. The execute bit is what the installed file is
    // checked for.
    fs::permissions(root_ / "src" / "A.DLL", fs::perms::owner_all | fs::perms::group_read);
    // The first entry is the access time and the second the modification time. Both lie far in the
    // past, so a file that merely got the time of the install cannot pass the check.
    struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (root_ / "src" / "A.DLL").c_str(), times, 0), 0);
    ASSERT_EQ(installFile(request()).bits, 0u);
    struct stat st {};
    ASSERT_EQ(::stat((root_ / "dst" / "A.DLL").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
    EXPECT_TRUE(st.st_mode & S_IXUSR);
    EXPECT_TRUE(st.st_mode & S_IWUSR);  // never read-only, whatever the source was
}

// The empty file the installer makes before an install is written in place:
// the same file afterwards, with the source's bytes and time; a failed copy
// leaves it empty and no temporary file behind. An empty file with a second
// name is replaced, never written through.
TEST_F(InstallTest, AnEmptyDestinationIsFilledInPlaceAndEmptiedOnFailure) {
    std::vector<uint8_t> bytes = pwtest::versionPe(ver(2, 0));
    // Pads the image to 3145745 bytes. The odd 17 at the end make the size no multiple of a block,
    // so a copy that drops its last short piece is noticed.
    bytes.resize(3 * 1024 * 1024 + 17, 0x5A);
    const std::string text(bytes.begin(), bytes.end());
    const fs::path src = root_ / "src" / "A.DLL", dst = root_ / "dst" / "A.DLL";
    write(src, bytes);
    struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, src.c_str(), times, 0), 0);
    write(dst, "");
    struct stat before {
    }, after{};
    ASSERT_EQ(::stat(dst.c_str(), &before), 0);
    ASSERT_EQ(installFile(request()).bits, 0u);
    ASSERT_EQ(::stat(dst.c_str(), &after), 0);
    // The same inode before and after shows that the empty file was filled and not replaced by a
    // renamed temporary one.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_sec, 1000000000);
    EXPECT_TRUE(slurp(dst) == text);
    EXPECT_EQ(destFiles(), std::set<std::string>{"A.DLL"});

    // copyRange set to false switches copy_file_range off, which sends the data through ordinary
    // writes. digest repeats a fault with a digest asked for, since that may not change how
    // failures are reported.
    struct Plan {
        FaultyFileOps::Op op;
        int err;
        bool copyRange;
        bool digest;
    } plans[] = {{FaultyFileOps::Op::Write, ENOSPC, true, false},
                 {FaultyFileOps::Op::Write, EIO, false, false},
                 {FaultyFileOps::Op::Fsync, EIO, true, false},
                 {FaultyFileOps::Op::Write, ENOSPC, true, true},
                 {FaultyFileOps::Op::Fsync, EIO, true, true}};
    for (const auto& plan : plans) {
        // Fails the first call of the operation, then the second, and so on. If an install makes
        // two such calls, n = 1 and n = 2 hit them, and n = 3 never fires; that round has to
        // succeed and ends the loop.
        for (uint64_t n = 1;; ++n) {
            SCOPED_TRACE("op " + std::to_string(int(plan.op)) + " n " + std::to_string(n) +
                         (plan.digest ? " digest" : ""));
            // Truncates the destination back to empty, as a round whose last sync failed may have
            // left it whole.
            write(dst, "");
            FaultyFileOps ops;
            ops.failAt(plan.op, n, plan.err);
            ops.disableCopyFileRange(!plan.copyRange);
            InstallRequest rq = request();
            rq.digest = plan.digest;
            auto r = installFile(rq, ops);
            EXPECT_EQ(destFiles(), std::set<std::string>{"A.DLL"});
            const std::string now = slurp(dst);
            expectWrittenDigest(dst, now, plan.digest && r.bits == 0);
            if (!ops.fired()) {
                EXPECT_EQ(r.bits, 0u);
                EXPECT_TRUE(now == text);
                break;
            }
            EXPECT_NE(r.bits, 0u) << "a failure reported as success";
            // Filling in place uses no temporary file, so a failure here has none to report,
            // unlike one that happens while a file is being replaced.
            EXPECT_EQ(r.bits & VIF_TEMPFILE, 0u);
            // Empty again, or whole when only the folder's sync failed.
            EXPECT_TRUE(now.empty() || now == text) << now.size() << " bytes";
            // Ends the loop if the fault keeps firing, for instance because a failed operation is
            // retried without end.
            ASSERT_LT(n, 100u);
        }
    }

    write(dst, "");
    fs::create_hard_link(dst, root_ / "dst" / "B.DLL");
    ASSERT_EQ(installFile(request()).bits, 0u);
    EXPECT_TRUE(slurp(dst) == text);
    EXPECT_EQ(slurp(root_ / "dst" / "B.DLL").size(), 0u);
}

TEST_F(InstallTest, SymbolicLinkDestinationIsReplacedNotFollowed) {
    write(root_ / "src" / "A.DLL", pwtest::versionPe(ver(1, 0)));
    // The file behind the link is version 9.0 and the source only 1.0, so following the link for
    // the comparison would give VIF_SRCOLD instead of 0.
    const auto outside = pwtest::versionPe(ver(9, 0));
    write(root_ / "outside.dll", outside);
    fs::create_symlink(root_ / "outside.dll", root_ / "dst" / "A.DLL");
    auto r = installFile(request());
    EXPECT_EQ(r.bits, 0u);  // the file behind the link was neither compared nor written
    EXPECT_FALSE(fs::is_symlink(root_ / "dst" / "A.DLL"));
    EXPECT_EQ(slurp(root_ / "outside.dll"), std::string(outside.begin(), outside.end()));
    ::mkfifo((root_ / "src" / "FIFO").c_str(), 0644);
    auto rq = request();
    rq.source = root_ / "src" / "FIFO";
    EXPECT_EQ(installFile(rq).bits, VIF_CANNOTREADSRC);  // and a FIFO never blocks the call
}

TEST_F(InstallTest, VersionInUseElsewhereIsComparedAndRemoved) {
    fs::create_directories(root_ / "old");
    write(root_ / "src" / "A.DLL", pwtest::versionPe(ver(2, 0)));
    write(root_ / "old" / "A.DLL", pwtest::versionPe(ver(3, 0)));
    auto rq = request();
    // currentDir names the folder with the copy now in use. dst holds no A.DLL yet, so the refusal
    // below can only come from comparing the source, 2.0, with the 3.0 in old.
    rq.currentDir = root_ / "old";
    auto r = installFile(rq);
    EXPECT_EQ(r.bits, VIF_TEMPFILE | VIF_MISMATCH | VIF_SRCOLD);  // compared with the copy in use

    // Swapping the copy in use for version 1.0 makes the same 2.0 source acceptable without force.
    // The temporary file from the refused call is used up by this install.
    write(root_ / "old" / "A.DLL", pwtest::versionPe(ver(1, 0)));
    rq.previousTemp = r.tempName;
    EXPECT_EQ(installFile(rq).bits, 0u);
    EXPECT_FALSE(fs::exists(root_ / "old" / "A.DLL"));
    EXPECT_TRUE(fs::exists(root_ / "dst" / "A.DLL"));

    // The install just made removed this file, so it is written again to see whether the flag
    // spares it. previousTemp is cleared because that temporary file no longer exists.
    write(root_ / "old" / "A.DLL", pwtest::versionPe(ver(1, 0)));
    rq.previousTemp.clear();
    rq.flags = VIFF_DONTDELETEOLD;
    EXPECT_EQ(installFile(rq).bits, 0u);
    EXPECT_TRUE(fs::exists(root_ / "old" / "A.DLL"));
}

// Fails the 1st, 2nd, ... write, rename and fsync in turn; every failure must
// report a bit that names it, keep the destination whole (old or new), and
// leave no temporary file unless it is reported.
TEST_F(InstallTest, InjectedFaultsNeverLeaveAPartialDestination) {
    std::vector<uint8_t> oldBytes = pwtest::versionPe(ver(1, 0));
    std::vector<uint8_t> newBytes = pwtest::versionPe(ver(2, 0));
    newBytes.resize(3 * 1024 * 1024 + 17, 0x5A);  // several writes on the fallback path
    const std::string oldText(oldBytes.begin(), oldBytes.end());
    const std::string newText(newBytes.begin(), newBytes.end());
    struct Plan {
        FaultyFileOps::Op op;
        int err;
        bool copyRange;
        bool digest;
    } plans[] = {
        {FaultyFileOps::Op::Write, ENOSPC, true, false},
        {FaultyFileOps::Op::Write, EIO, false, false},
        {FaultyFileOps::Op::Write, ENOSPC, false, false},
        {FaultyFileOps::Op::Fsync, EIO, true, false},
        {FaultyFileOps::Op::Rename, EIO, true, false},
        {FaultyFileOps::Op::Rename, EACCES, true, false},
        {FaultyFileOps::Op::Write, EIO, true, true},
        {FaultyFileOps::Op::Rename, EIO, true, true},
    };
    for (const auto& plan : plans) {
        // Counts the rounds in which a fault really struck. Without it a plan whose operation is
        // never called would end at n = 1 and pass having tested nothing.
        int faults = 0;
        for (uint64_t n = 1;; ++n) {
            SCOPED_TRACE("op " + std::to_string(int(plan.op)) + " errno " +
                         std::to_string(plan.err) + " n " + std::to_string(n));
            // A failed round may leave a reported temporary file in dst, which would spoil the
            // next round's list of names.
            fs::remove_all(root_ / "dst");
            fs::create_directories(root_ / "dst");
            write(root_ / "src" / "A.DLL", newBytes);
            write(root_ / "dst" / "A.DLL", oldBytes);
            FaultyFileOps ops;
            ops.failAt(plan.op, n, plan.err);
            ops.disableCopyFileRange(!plan.copyRange);
            InstallRequest rq = request();
            rq.digest = plan.digest;
            auto r = installFile(rq, ops);
            const std::string now = slurp(root_ / "dst" / "A.DLL");
            expectWrittenDigest(root_ / "dst" / "A.DLL", now, plan.digest && r.bits == 0);
            EXPECT_TRUE(now == oldText || now == newText);
            std::set<std::string> expected{"A.DLL"};
            if (r.bits & VIF_TEMPFILE)
                expected.insert(r.tempName);
            EXPECT_EQ(destFiles(), expected);
            if (!ops.fired()) {
                EXPECT_EQ(r.bits, 0u);
                EXPECT_EQ(now, newText);
                break;
            }
            ++faults;
            // VIF_TEMPFILE is masked out because it only says that a copy remains; a failure needs
            // another bit that names what went wrong.
            EXPECT_NE(r.bits & ~VIF_TEMPFILE, 0u) << "a failure reported as success";
            // A reported temporary file means that the new content has not been moved into place,
            // so only the old bytes are right. Without that bit either content is allowed, since a
            // sync of the folder can fail after the rename has put the new file there.
            if (r.bits & VIF_TEMPFILE) {
                EXPECT_EQ(now, oldText);
            }
            ASSERT_LT(n, 100u);
        }
        EXPECT_GT(faults, 0);
    }
}

// The order in which an install links, syncs and renames, each sync named
// by what it syncs (the data of the inode watched, a folder, or another file).
struct OrderOfOps : FaultyFileOps {
    // Has to be set to the source's inode before the install runs. A link shares that inode, so
    // syncing the linked temporary file is recorded as "sync data", while syncing a copy would
    // appear as "sync other".
    ino_t data = 0;
    std::vector<std::string> seen;
    int fsync(int fd) override {
        struct stat st {};
        ::fstat(fd, &st);
        // The folder test comes first, and the step is recorded before the call is passed on, so a
        // sync that fails is listed as well.
        seen.push_back(S_ISDIR(st.st_mode) ? "sync folder"
                       : st.st_ino == data ? "sync data"
                                           : "sync other");
        return FaultyFileOps::fsync(fd);
    }
    int rename(const char* from, const char* to) override {
        seen.push_back("rename");
        return FaultyFileOps::rename(from, to);
    }
    int link(const char* from, const char* to) override {
        seen.push_back("link");
        return FaultyFileOps::link(from, to);
    }
};

// A source the caller gives up becomes the installed file by a link: the
// same inode, not one byte written, and the installed file is what a copy
// makes (bytes, time, bits, group), whether it replaces a file, fills the
// empty one standing there, or has the folder to itself. Its remembered
// digest is handed on to the installed file, and nothing is left beside it.
TEST_F(InstallTest, AGivenUpSourceIsLinkedInAndIsWhatACopyWouldBe) {
    std::vector<uint8_t> bytes = pwtest::versionPe(ver(2, 0));
    bytes.resize(2 * 1024 * 1024 + 5, 0x33);
    const std::string text(bytes.begin(), bytes.end());
    const fs::path src = root_ / "src" / "A.DLL", dst = root_ / "dst" / "A.DLL";
    const fs::path copyDir = root_ / "copy";
    enum Standing { None, Empty, Older };
    for (Standing standing : {None, Empty, Older}) {
        for (mode_t srcMode : {mode_t(0600), mode_t(0700)}) {
            SCOPED_TRACE("standing " + std::to_string(int(standing)) + " mode " +
                         std::to_string(srcMode));
            fs::remove_all(root_ / "dst");
            fs::remove_all(copyDir);
            fs::create_directories(root_ / "dst");
            fs::create_directories(copyDir);
            // dst and the copy folder start out alike, so a difference between the two installed
            // files can only come from linking instead of copying.
            for (const fs::path& d : {root_ / "dst", copyDir}) {
                if (standing == Empty)
                    write(d / "A.DLL", "");
                else if (standing == Older)
                    write(d / "A.DLL", pwtest::versionPe(ver(1, 0)));
            }
            write(src, bytes);
            ASSERT_EQ(::chmod(src.c_str(), srcMode), 0);
            // Access and modification times differ, and so do their nanoseconds, so mixing up the
            // two or dropping the fraction shows in the checks below.
            struct timespec times[2] = {{1100000000, 5}, {1200000000, 7}};
            ASSERT_EQ(::utimensat(AT_FDCWD, src.c_str(), times, 0), 0);
            struct stat srcSt {};
            ASSERT_EQ(::stat(src.c_str(), &srcSt), 0);

            // The copy, for comparison.
            InstallRequest byCopy = request();
            // This request sets neither linkSource nor digest, so it takes the ordinary copying
            // way and gives the mode, owner, group and time that the linked file must match.
            byCopy.destDir = copyDir;
            ASSERT_EQ(installFile(byCopy).bits, 0u);

            // Stands in for the caller that wrote the source and knows its digest. It is stored
            // under the source's stat, taken after mode and time were set, and must be found again
            // under the installed file's stat.
            platform::rememberWrittenDigest(srcSt, digestOf(text));
            OrderOfOps ops;
            ops.data = srcSt.st_ino;
            InstallRequest rq = request();
            rq.digest = true;
            rq.linkSource = true;
            const InstallResult r = installFile(rq, ops);
            ASSERT_EQ(r.bits, 0u);
            EXPECT_EQ(ops.calls(FaultyFileOps::Op::Write), 0u) << "copied after all";
            // The data durable before its name changes, the name after.
            EXPECT_EQ(ops.seen,
                      (std::vector<std::string>{"link", "sync data", "rename", "sync folder"}));
            struct stat got {
            }, copied{};
            ASSERT_EQ(::stat(dst.c_str(), &got), 0);
            ASSERT_EQ(::stat((copyDir / "A.DLL").c_str(), &copied), 0);
            EXPECT_EQ(got.st_ino, srcSt.st_ino);
            EXPECT_TRUE(slurp(dst) == text);
            EXPECT_EQ(got.st_mode, copied.st_mode);
            EXPECT_EQ(got.st_uid, copied.st_uid);
            EXPECT_EQ(got.st_gid, copied.st_gid);
            EXPECT_EQ(got.st_mtim.tv_sec, copied.st_mtim.tv_sec);
            EXPECT_EQ(got.st_mtim.tv_nsec, copied.st_mtim.tv_nsec);
            EXPECT_EQ(got.st_mtim.tv_sec, 1200000000);
            EXPECT_EQ(destFiles(), std::set<std::string>{"A.DLL"});
            const std::optional<std::string> known = platform::writtenDigest(got);
            ASSERT_TRUE(known.has_value()) << "the digest was not handed on";
            EXPECT_EQ(*known, digestOf(text));
            ::unlink(src.c_str());  // as the caller deletes its scratch file
        }
    }
}

// Where the source cannot be linked the install copies it, as it does any
// source: a failed link (another file system, no right to link), a source
// with another name that would share the installed file's data, or a
// version found older. A known digest saves the copy its hashing, and is
// the installed file's all the same.
TEST_F(InstallTest, AGivenUpSourceThatCannotBeLinkedIsCopied) {
    const auto bytes = pwtest::versionPe(ver(2, 0));
    const std::string text(bytes.begin(), bytes.end());
    const fs::path src = root_ / "src" / "A.DLL", dst = root_ / "dst" / "A.DLL";
    enum Why { CrossDevice, NotPermitted, SecondName };
    for (Why why : {CrossDevice, NotPermitted, SecondName}) {
        for (bool empty : {false, true}) {
            SCOPED_TRACE("why " + std::to_string(int(why)) + (empty ? " into an empty file" : ""));
            fs::remove_all(root_ / "dst");
            fs::create_directories(root_ / "dst");
            // Takes away the second name left by an earlier round, so that only the SecondName
            // rounds begin with a source that has two links. Removing a file that is not there
            // does no harm.
            fs::remove(root_ / "src" / "OTHER.DLL");
            if (empty)
                write(dst, "");
            write(src, bytes);
            if (why == SecondName)
                fs::create_hard_link(src, root_ / "src" / "OTHER.DLL");
            struct stat srcSt {};
            ASSERT_EQ(::stat(src.c_str(), &srcSt), 0);
            platform::rememberWrittenDigest(srcSt, digestOf(text));
            FaultyFileOps ops;
            // EXDEV is the error for a link across file systems and EPERM the one for a link that
            // is not permitted. SecondName gets no injected fault: there the install itself has to
            // decline the link, which is why fired() is expected to be false.
            if (why != SecondName)
                ops.failAt(FaultyFileOps::Op::Link, 1, why == CrossDevice ? EXDEV : EPERM);
            InstallRequest rq = request();
            rq.digest = true;
            rq.linkSource = true;
            ASSERT_EQ(installFile(rq, ops).bits, 0u);
            EXPECT_EQ(ops.fired(), why != SecondName);
            struct stat got {};
            ASSERT_EQ(::stat(dst.c_str(), &got), 0);
            // A different inode shows that the destination is a true copy. With a shared one, a
            // later write through OTHER.DLL would change the installed file too.
            EXPECT_NE(got.st_ino, srcSt.st_ino);
            EXPECT_EQ(slurp(dst), text);
            EXPECT_EQ(slurp(src), text);
            EXPECT_EQ(got.st_mtim.tv_sec, srcSt.st_mtim.tv_sec);
            EXPECT_EQ(destFiles(), std::set<std::string>{"A.DLL"});
            expectWrittenDigest(dst, text, true);
        }
    }

    // A newer installed version: the linked temporary file is reported and
    // kept, the destination untouched; installing it after all (forced)
    // hands the digest on still.
    fs::remove_all(root_ / "dst");
    fs::create_directories(root_ / "dst");
    fs::remove(root_ / "src" / "OTHER.DLL");
    // Version 3.0 in another language stands against the 2.0 source, so the first call must
    // refuse.
    const auto newer = pwtest::versionPe(ver(3, 0, 0x0407));
    write(dst, newer);
    write(src, bytes);
    struct stat srcSt {};
    ASSERT_EQ(::stat(src.c_str(), &srcSt), 0);
    platform::rememberWrittenDigest(srcSt, digestOf(text));
    InstallRequest rq = request();
    rq.digest = true;
    rq.linkSource = true;
    const InstallResult first = installFile(rq);
    ASSERT_EQ(first.bits & VIF_TEMPFILE, VIF_TEMPFILE);
    EXPECT_EQ(slurp(dst), std::string(newer.begin(), newer.end()));
    EXPECT_EQ(slurp(root_ / "dst" / first.tempName), text);
    // The same request goes in again with force and the name from the first result, while
    // linkSource and digest stay set. The digest must then be found for the installed file
    // although it arrived by way of the temporary one.
    rq.flags = VIFF_FORCEINSTALL;
    rq.previousTemp = first.tempName;
    ASSERT_EQ(installFile(rq).bits, 0u);
    EXPECT_EQ(destFiles(), std::set<std::string>{"A.DLL"});
    EXPECT_EQ(slurp(dst), text);
    struct stat got {};
    ASSERT_EQ(::stat(dst.c_str(), &got), 0);
    ASSERT_TRUE(platform::writtenDigest(got).has_value());
    EXPECT_EQ(*platform::writtenDigest(got), digestOf(text));
}

// The faults of the linked way: a failed link is a copy, a failed sync of
// the linked data or a failed rename is reported as on the copy's way; the
// destination is always old or new, no temporary file is left unreported,
// and the source keeps its bytes.
TEST_F(InstallTest, InjectedFaultsOnTheLinkedWayNeverLeaveAPartialDestination) {
    const auto oldBytes = pwtest::versionPe(ver(1, 0));
    const auto newBytes = pwtest::versionPe(ver(2, 0));
    const std::string oldText(oldBytes.begin(), oldBytes.end());
    const std::string newText(newBytes.begin(), newBytes.end());
    const fs::path src = root_ / "src" / "A.DLL", dst = root_ / "dst" / "A.DLL";
    struct Plan {
        FaultyFileOps::Op op;
        int err;
        bool reported;  // a failure the install reports (not one it goes round)
    } plans[] = {{FaultyFileOps::Op::Link, EXDEV, false},
                 {FaultyFileOps::Op::Link, EMLINK, false},
                 {FaultyFileOps::Op::Fsync, EIO, true},
                 {FaultyFileOps::Op::Fsync, ENOSPC, true},
                 {FaultyFileOps::Op::Rename, EIO, true}};
    for (const Plan& plan : plans) {
        for (bool empty : {false, true}) {
            // The order test above shows two syncs on the linked way, the data and then the
            // folder. A sync plan following that order fails the data at n = 1, the folder at n =
            // 2, and finds nothing left to fail at n = 3, where the install must succeed.
            for (uint64_t n = 1;; ++n) {
                SCOPED_TRACE("op " + std::to_string(int(plan.op)) + " errno " +
                             std::to_string(plan.err) + " n " + std::to_string(n) +
                             (empty ? " empty" : ""));
                // Besides clearing leftovers, this drops names a previous round linked to the
                // source. The source must have a single name again, or the install would copy it
                // and the faults would miss the linked way.
                fs::remove_all(root_ / "dst");
                fs::create_directories(root_ / "dst");
                write(dst, empty ? std::vector<uint8_t>{} : oldBytes);
                write(src, newBytes);
                FaultyFileOps ops;
                ops.failAt(plan.op, n, plan.err);
                InstallRequest rq = request(VIFF_FORCEINSTALL);
                rq.digest = true;
                rq.linkSource = true;
                const InstallResult r = installFile(rq, ops);
                const std::string now = slurp(dst);
                EXPECT_TRUE(now == (empty ? "" : oldText) || now == newText);
                // The linked file and the source can be one inode, so a write or truncation meant
                // for the temporary file would damage the source as well.
                EXPECT_EQ(slurp(src), newText);
                std::set<std::string> expected{"A.DLL"};
                if (r.bits & VIF_TEMPFILE)
                    expected.insert(r.tempName);
                EXPECT_EQ(destFiles(), expected);
                if (!ops.fired()) {
                    EXPECT_EQ(r.bits, 0u);
                    EXPECT_EQ(now, newText);
                    break;
                }
                // A failed link is not a failed install: with EXDEV the source is copied instead,
                // so the fault has fired and yet the bits are 0 and the new bytes are in place.
                // Failed syncs and renames have no such way round and must be reported.
                if (plan.reported) {
                    EXPECT_NE(r.bits & ~VIF_TEMPFILE, 0u) << "a failure reported as success";
                } else {
                    EXPECT_EQ(r.bits, 0u);
                    EXPECT_EQ(now, newText);
                }
                ASSERT_LT(n, 20u);
            }
        }
    }
}
