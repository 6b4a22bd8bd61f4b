// The registry editor as a program of a machine: Windows paths through the
// machine, exit codes and messages, install into the Windows directory; and
// the machine's registry as openMachineRegistry gives it.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "platform/common/LineFile.h"
#include "platform/machine/Machine.h"
#include "tests/platform/registry/RegistryFixture.h"
#include "tests/support/ChildProcess.h"
#include "tools/regedit/RegScript.h"
#include "tools/regedit/Regedit.h"

// Drives the registry editor's command line against machines built in temporary folders and checks
// exit status, messages and what the registry then holds. A test opens a machine through the
// fixture, writes scripts to it by Windows path, hands arguments to regedit::runRegedit, and reads
// the result back through openMachineRegistry or a text export. Exit status is 0 for success, 1
// when a script or export fails, 2 for wrong usage and 3 when a merge skipped lines. Exports taken
// before and after a run show whether it changed anything. Where the trace matters, PLATFORM_TRACE
// is set just before the call concerned and removed right after it, because the environment is
// shared by the whole process. The last test starts the installed program itself in a process of
// its own.
extern char** environ;

namespace {

using namespace regtest;
using platform::machine::Machine;
namespace fs = std::filesystem;

// Binary mode keeps the CR LF pairs, so exported scripts can be compared byte for byte. A file
// that cannot be opened gives an empty string.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The machine lives in a subfolder of the temporary folder, which leaves room beside it for the
// trace and stderr files that are not part of the machine.
class RegeditTool : public ::testing::Test {
  protected:
    // Opens the machine, after writing machine.ini when ini is given.
    std::unique_ptr<Machine> machine(const std::string& ini = {}) {
        // Without ini text nothing is created here: Machine::open gets a path that does not exist
        // yet and sets up a machine with its defaults, whose Windows directory is C:\WINNT.
        if (!ini.empty()) {
            fs::create_directories(root());
            // The unnamed stream is closed at the end of this statement, so the text is in the
            // file before Machine::open reads it.
            std::ofstream(root() / "machine.ini") << ini;
        }
        std::string err;
        auto m = Machine::open(root(), &err);
        // EXPECT rather than ASSERT, since the ASSERT macros return without a value and this
        // function must return one.
        EXPECT_TRUE(m) << err;
        return m;
    }
    fs::path root() const { return dir.path() / "machine"; }

    struct Run {
        int code;
        std::string out, err;
    };
    // Runs the editor inside the test process with both output streams captured. The arguments
    // begin with the first switch or file; no program name goes in front.
    Run run(Machine& m, std::vector<std::string> args) {
        std::ostringstream out, err;
        int code = regedit::runRegedit(args, m, out, err);
        return {code, out.str(), err.str()};
    }
    // An empty key exports the whole registry, which the tests use as a snapshot. The registry is
    // opened anew on each call, so no handle has to be passed in.
    std::string exportOf(Machine& m, const std::string& key) {
        auto reg = platform::registry::openMachineRegistry(m);
        std::string text;
        regedit::ScriptError error;
        EXPECT_EQ(regedit::exportScript(*reg, key, text, error), 0) << error.message;
        return text;
    }

    TempDir dir;
};

TEST_F(RegeditTool, MachineRegistryFollowsTheMachine) {
    {
        // The block ends the first machine and its registry before the second pair is opened.
        auto m = machine();
        auto reg = platform::registry::openMachineRegistry(*m);
        ASSERT_TRUE(reg);
        EXPECT_TRUE(fs::exists(root() / "registry.db"));
        // The command stored for audio CDs is built from the system directory, which ends in a
        // backslash, as the file name is appended directly. The win95 machine below must give
        // C:\WINDOWS\SYSTEM for the same value.
        EXPECT_EQ(readString(*reg, HKEY_CLASSES_ROOT, "AudioCD\\Shell\\Play\\command", ""),
                  m->systemDirectory() + "CDAUDIO.EXE /play %1");
    }
    TempDir other;
    fs::create_directories(other.path() / "m");
    // The list is split at the semicolon and the blank after it is dropped. One entry is a key
    // that exists already, the other a key that does not, so both writing and creating are tried.
    std::ofstream(other.path() / "m" / "machine.ini")
        << "[Machine]\nPlatform=win95\n[Registry]\n"
           "ReadOnlyKeys=HKEY_CLASSES_ROOT\\AudioCD; HKEY_CURRENT_USER\\Software\\Fixed\n";
    std::string err;
    auto m = Machine::open(other.path() / "m", &err);
    ASSERT_TRUE(m) << err;
    std::string tracePath = (other.path() / "trace").string();
    // The trace path is picked up while the registry opens: the write that is traced comes after
    // unsetenv and still reaches the file.
    setenv("PLATFORM_TRACE", tracePath.c_str(), 1);
    auto reg = platform::registry::openMachineRegistry(*m);
    unsetenv("PLATFORM_TRACE");
    ASSERT_TRUE(reg);
    EXPECT_EQ(readString(*reg, HKEY_CLASSES_ROOT, "AudioCD\\Shell\\Play\\command", ""),
              "C:\\WINDOWS\\SYSTEM\\CDAUDIO.EXE /play %1");
    HKEY k = 0;
    // Opening a key below a read-only one succeeds; it is the write that is refused. The list
    // names AudioCD alone, so the refusal covers its subkeys too.
    ASSERT_EQ(reg->RegOpenKeyA(HKEY_CLASSES_ROOT, "AudioCD\\Shell\\Play\\command", &k), 0);
    EXPECT_EQ(reg->setString(k, "", "\"C:\\APPS\\Plinkwell.exe\""), ERROR_ACCESS_DENIED);
    // Software itself is not listed, so write access to it is granted and only the creation of its
    // child Fixed fails.
    EXPECT_EQ(reg->RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_WRITE, &k), 0);
    EXPECT_EQ(reg->RegCreateKeyA(k, "Fixed", &k), ERROR_ACCESS_DENIED);
    // Windows 95 deletes a key together with its subkeys.
    ASSERT_EQ(reg->RegCreateKeyA(HKEY_CURRENT_USER, "Software\\Tree\\Leaf", &k), 0);
    EXPECT_EQ(reg->RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Tree"), 0);
    // The first trace line is the refused write: failed calls are traced too, with their result
    // last (5, access denied). The key appears as stored, with shell\play in lower case, not as
    // the caller spelled it.
    std::ifstream in(tracePath);
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(platform::splitFields(first),
              (std::vector<std::string>{"reg", "setvalue",
                                        "HKEY_CLASSES_ROOT\\AudioCD\\shell\\play\\command", "", "1",
                                        "\"C:\\APPS\\Plinkwell.exe\"", "5"}));
}

TEST_F(RegeditTool, MergesScriptsNamedByWindowsPaths) {
    auto m = machine();
    ASSERT_EQ(m->createDirectory("C:\\Program Files"), 0);
    ASSERT_EQ(m->createDirectory("C:\\Program Files\\My App"), 0);
    // Backslashes are doubled twice here, once for C++ and once for the script format: four in
    // this source are two in the file and one in the registry value.
    ASSERT_EQ(m->writeFile("C:\\Program Files\\My App\\setup.reg",
                           "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\MyApp]\r\n"
                           "\"Path\"=\"C:\\\\Program Files\\\\My App\"\r\n"),
              0);
    std::string shortPath;
    // The long path has blanks in both the folder names. Its short form has none and must lead to
    // the same file.
    ASSERT_EQ(m->shortPathName("C:\\Program Files\\My App\\setup.reg", shortPath), 0);
    EXPECT_EQ(shortPath.find(' '), std::string::npos);
    Run r = run(*m, {"/S", shortPath});
    EXPECT_EQ(r.code, 0) << r.err;
    // With /S a successful merge prints nothing on either stream.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    auto reg = platform::registry::openMachineRegistry(*m);
    EXPECT_EQ(readString(*reg, HKEY_LOCAL_MACHINE, "Software\\MyApp", "Path"),
              "C:\\Program Files\\My App");

    // This script ends its lines with LF alone, where the one above used CR LF; both are accepted.
    // The @ stands for the key's default value, read back below with an empty name.
    ASSERT_EQ(m->writeFile("C:\\B.REG", "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\B]\n@=\"b\"\n"),
              0);
    // The path is typed in lower case and finds B.REG; the message repeats it as typed.
    r = run(*m, {"c:\\b.reg"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("c:\\b.reg"), std::string::npos) << r.out;
    // reg was opened before this merge and still sees its result, so an open registry does not
    // hold on to old contents.
    EXPECT_EQ(readString(*reg, HKEY_CURRENT_USER, "Software\\B", ""), "b");
}

TEST_F(RegeditTool, FaultsNameTheFileAndLineAndChangeNothing) {
    auto m = machine("[Registry]\nReadOnlyKeys=HKEY_LOCAL_MACHINE\\Software\\Locked\n");
    // Taken before any run, this export is compared at the end, after all the failing commands.
    const std::string before = exportOf(*m, "");
    ASSERT_EQ(
        m->writeFile("C:\\GOOD.REG", "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\G]\n\"a\"=\"1\"\n"),
        0);
    ASSERT_EQ(
        m->writeFile("C:\\BAD.REG", "REGEDIT5\n[HKEY_CURRENT_USER\\Software\\X]\n\"a\"=\"1\"\n"),
        0);
    ASSERT_EQ(m->writeFile("C:\\RO.REG",
                           "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Y]\n\"a\"=\"1\"\n"
                           "[HKEY_LOCAL_MACHINE\\Software\\Locked]\n\"b\"=\"2\"\n"),
              0);
    // A folder with a script's name: it resolves, but opening it as a file must report access
    // denied.
    ASSERT_EQ(m->createDirectory("C:\\DIR.REG"), 0);
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string err;
    };
    // The switch is accepted as /S, /s and -S. The number in brackets is the Windows error code: 2
    // file not found, 3 path not found, 5 access denied, 15 invalid drive. A path that climbs
    // above the drive's root is not found; it does not reach the host's own folders.
    const std::vector<Case> cases = {
        {{"/S", "C:\\BAD.REG"},
         1,
         "C:\\BAD.REG:1: not a REGEDIT4 script (the first line must be REGEDIT4) (nothing was "
         "changed)\n"},
        // Several scripts are read before anything is merged.
        {{"/s", "C:\\GOOD.REG", "C:\\BAD.REG"},
         1,
         "C:\\BAD.REG:1: not a REGEDIT4 script (the first line must be REGEDIT4) (nothing was "
         "changed)\n"},
        {{"-S", "C:\\GOOD.REG", "C:\\RO.REG"},
         1,
         "C:\\RO.REG:4: cannot create key HKEY_LOCAL_MACHINE\\Software\\Locked: access denied (5) "
         "(nothing was changed)\n"},
        {{"/S", "C:\\NONE.REG"}, 1, "C:\\NONE.REG: cannot open: file not found (2)\n"},
        {{"/S", "C:\\..\\..\\..\\etc\\passwd"},
         1,
         "C:\\..\\..\\..\\etc\\passwd: cannot open: path not found (3)\n"},
        {{"/S", "Q:\\X.REG"}, 1, "Q:\\X.REG: cannot open: no such drive (15)\n"},
        {{"/S", "C:\\DIR.REG"}, 1, "C:\\DIR.REG: cannot open: access denied (5)\n"},
        {{"/E", "C:\\OUT.REG", "HKEY_CURRENT_USER\\Nowhere"},
         1,
         "C:\\OUT.REG: cannot open key HKEY_CURRENT_USER\\Nowhere: not found (2)\n"},
        {{"/E", "C:\\NODIR\\OUT.REG"}, 1, "C:\\NODIR\\OUT.REG: cannot write: path not found (3)\n"},
    };
    for (const auto& c : cases) {
        Run r = run(*m, c.args);
        EXPECT_EQ(r.code, c.code) << c.args.back();
        EXPECT_EQ(r.err, c.err) << c.args.back();
    }
    // No arguments, a switch without a file, an unknown switch, and too many operands for /E. The
    // unknown switch comes with a valid script, so merging it by mistake would show in the
    // comparison below.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {}, {"/S"}, {"/X", "C:\\GOOD.REG"}, {"/E", "a", "b", "c"}}) {
        Run r = run(*m, args);
        EXPECT_EQ(r.code, 2);
        EXPECT_NE(r.err.find("usage"), std::string::npos);
    }
    EXPECT_EQ(exportOf(*m, ""), before);
    // The export of a key that does not exist must not leave an empty or partial file behind.
    EXPECT_FALSE(m->resolve("C:\\OUT.REG").ok());
}

// Lines that do not parse are skipped and named on standard error and in the
// trace, the rest of every script is merged, and the exit status says so.
TEST_F(RegeditTool, SkippedLinesAreNamedAndTheRestMerged) {
    auto m = machine();
    ASSERT_EQ(
        m->writeFile("C:\\ODD.REG",
                     "REGEDIT4\r\n[HKEY_CURRENT_USER\\Software\\Odd]\r\n\"a\"=wrong\r\n"
                     "\"b\"=\"2\" ; the vendor's note\r\n[HKEY_NOWHERE\\Y]\r\n\"c\"=\"3\"\r\n"),
        0);
    ASSERT_EQ(
        m->writeFile("C:\\GOOD.REG", "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\G]\n\"a\"=\"1\"\n"),
        0);
    const std::string tracePath = (dir.path() / "trace").string();
    setenv("PLATFORM_TRACE", tracePath.c_str(), 1);
    // The good script comes first, so the faults in the second must not undo it: status 3 means
    // merged with lines left out, while 1 means failed.
    Run r = run(*m, {"/S", "C:\\GOOD.REG", "C:\\ODD.REG"});
    unsetenv("PLATFORM_TRACE");
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "C:\\ODD.REG:3: unknown value data 'wrong' (line skipped)\n"
              "C:\\ODD.REG:5: unknown root key 'HKEY_NOWHERE' (line skipped)\n"
              "C:\\ODD.REG:6: a value under a key line that was skipped (line skipped)\n");
    std::vector<std::vector<std::string>> skipLines;
    std::ifstream in(tracePath);
    // The merge traces its writes to the same file, so only records whose second field is skipline
    // are kept. The size test guards f[1] on short lines.
    for (std::string line; std::getline(in, line);) {
        auto f = platform::splitFields(line);
        if (f.size() > 1 && f[1] == "skipline")
            skipLines.push_back(f);
    }
    EXPECT_EQ(
        skipLines,
        (std::vector<std::vector<std::string>>{
            {"reg", "skipline", "C:\\ODD.REG", "3", "unknown value data 'wrong'"},
            {"reg", "skipline", "C:\\ODD.REG", "5", "unknown root key 'HKEY_NOWHERE'"},
            {"reg", "skipline", "C:\\ODD.REG", "6", "a value under a key line that was skipped"},
        }));
    auto reg = platform::registry::openMachineRegistry(*m);
    EXPECT_EQ(readString(*reg, HKEY_CURRENT_USER, "Software\\G", "a"), "1");
    // Only b is left: a had bad data, c had no key to go to, and the comment after b is not part
    // of its value.
    EXPECT_EQ(exportOf(*m, "HKEY_CURRENT_USER\\Software\\Odd"),
              "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Odd]\r\n\"b\"=\"2\"\r\n\r\n");

    // Without /S the user is told what was entered and that lines were left out.
    r = run(*m, {"C:\\ODD.REG"});
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.out,
              "The information in C:\\ODD.REG has been entered into the registry.\n"
              "3 lines were skipped (see the messages above).\n");
}

TEST_F(RegeditTool, SpecialFilesAreRefusedWithoutWaiting) {
    auto m = machine();
    // The host folder behind C:, needed because a FIFO has to be made with a host call.
    const fs::path drive = m->resolve("C:\\").path;
    ASSERT_EQ(mkfifo((drive / "FIFO.REG").c_str(), 0600), 0);
    const std::string before = exportOf(*m, "");
    // In a child under an alarm: an open that waits for a writer ends it.
    const int rc = testsupport::inChild(20, [&] {
        Run r = run(*m, {"/S", "C:\\FIFO.REG"});
        std::fprintf(stdout, "%s", r.err.c_str());
        // The verdict comes back as the child's result, 0 for the exact message with status 1,
        // otherwise 1.
        return r.code == 1 && r.err == "C:\\FIFO.REG: cannot read: it is not a regular file\n" ? 0
                                                                                               : 1;
    });
    // 128 plus the signal number marks a child ended by the alarm, which separates a blocked open
    // from a wrong message.
    EXPECT_EQ(rc, 0) << (rc == 128 + SIGALRM ? "blocked on the FIFO" : "wrong message");
    EXPECT_EQ(exportOf(*m, ""), before);
}

TEST_F(RegeditTool, ExportWipeMergeThroughTheCommandLine) {
    auto m = machine();
    // One string, one dword and one hex value with an explicit type, written in the order s, d, h.
    // Round gets no line of its own and comes into being on the way to Sub.
    ASSERT_EQ(m->writeFile("C:\\IN.REG",
                           "REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software\\Round\\Sub]\n"
                           "\"s\"=\"x\"\n\"d\"=dword:00000003\n\"h\"=hex(2):25,00\n"),
              0);
    ASSERT_EQ(run(*m, {"/S", "C:\\IN.REG"}).code, 0);
    // Without a key /E exports the whole registry.
    Run r = run(*m, {"/E", "C:\\ALL.REG"});
    ASSERT_EQ(r.code, 0) << r.err;
    r = run(*m, {"/E", "C:\\ROUND.REG", "HKEY_LOCAL_MACHINE\\Software\\Round"});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string round = slurp(m->resolve("C:\\ROUND.REG").path);
    // The export lists the parent before its subkey, even with no values, and sorts values by
    // name: d, h, s. This fixed order makes whole exports comparable.
    EXPECT_EQ(round,
              "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Round]\r\n\r\n"
              "[HKEY_LOCAL_MACHINE\\Software\\Round\\Sub]\r\n\"d\"=dword:00000003\r\n"
              "\"h\"=hex(2):25,00\r\n\"s\"=\"x\"\r\n\r\n");
    const std::string all = slurp(m->resolve("C:\\ALL.REG").path);
    // The first 12 characters are the header, REGEDIT4 with two CR LF pairs (8 + 4). What follows
    // must stand unbroken in the full export.
    EXPECT_NE(all.find(round.substr(12)), std::string::npos);

    // A minus sign before the key name deletes the key, and Sub goes with it.
    ASSERT_EQ(m->writeFile("C:\\WIPE.REG", "REGEDIT4\n[-HKEY_LOCAL_MACHINE\\Software\\Round]\n"),
              0);
    ASSERT_EQ(run(*m, {"/S", "C:\\WIPE.REG"}).code, 0);
    EXPECT_EQ(exportOf(*m, "").find("Round"), std::string::npos);
    ASSERT_EQ(run(*m, {"/S", "C:\\ROUND.REG"}).code, 0);
    ASSERT_EQ(run(*m, {"/E", "C:\\ALL2.REG"}).code, 0);
    // After wiping the branch and merging its own export, the full export must match the first one
    // byte for byte.
    EXPECT_EQ(slurp(m->resolve("C:\\ALL2.REG").path), all);
}

TEST_F(RegeditTool, InstalledIntoTheWindowsDirectoryAndRunsThere) {
    auto m = machine();
    ASSERT_EQ(regedit::installRegedit(*m), 0u);
    auto installed = m->resolve("C:\\WINNT\\REGEDIT.EXE");
    ASSERT_TRUE(installed.ok());
    EXPECT_TRUE(fs::status(installed.path).permissions() != fs::perms::none);
    // The execute bit matters because the file is started directly below.
    EXPECT_EQ(access(installed.path.c_str(), X_OK), 0);
    ASSERT_EQ(regedit::installRegedit(*m), 0u);  // again, over the old copy

    ASSERT_EQ(
        m->writeFile("C:\\P.REG", "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Spawned]\n@=\"yes\"\n"),
        0);
    ASSERT_EQ(m->writeFile("C:\\Q.REG", "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Q]\n@=nope\n"), 0);
    // Starts the installed copy with the given arguments, stores its stderr in err and returns its
    // exit status, or -1 if a signal ended it.
    auto spawn = [&](std::vector<std::string> args, std::string& err) {
        std::string errFile = (dir.path() / "stderr").string();
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        // O_TRUNC empties the file at each start, so err holds the messages of one run only.
        posix_spawn_file_actions_addopen(&fa, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        // MACHINE_ROOT tells the program which machine to open. An inherited entry is left out by
        // comparing the 13 characters up to and including the equals sign, so that just one
        // remains.
        std::vector<std::string> envStore = {"MACHINE_ROOT=" + root().string()};
        for (char** e = environ; *e; ++e)
            if (std::string_view(*e).substr(0, 13) != "MACHINE_ROOT=")
                envStore.push_back(*e);
        // These hold pointers into the strings of envStore and args, so they are filled once
        // envStore is complete; growing it later could move the strings. Both arrays end in a null
        // pointer, as posix_spawn requires.
        std::vector<char*> env, argv;
        for (auto& s : envStore)
            env.push_back(s.data());
        env.push_back(nullptr);
        std::string prog = installed.path.string();
        argv.push_back(prog.data());
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        int rc = posix_spawn(&pid, prog.c_str(), &fa, nullptr, argv.data(), env.data());
        posix_spawn_file_actions_destroy(&fa);
        EXPECT_EQ(rc, 0);
        int status = 0;
        // Waiting first ensures the program has written all its messages before the file is read.
        waitpid(pid, &status, 0);
        err = slurp(errFile);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    std::string err;
    EXPECT_EQ(spawn({"/S", "C:\\P.REG"}, err), 0) << err;
    EXPECT_EQ(spawn({"/S", "C:\\Q.REG"}, err), 3);
    EXPECT_EQ(err, "C:\\Q.REG:3: unknown value data 'nope' (line skipped)\n");
    auto reg = platform::registry::openMachineRegistry(*m);
    // The value was written by another process and is read here through a registry opened
    // afterwards.
    EXPECT_EQ(readString(*reg, HKEY_CURRENT_USER, "Software\\Spawned", ""), "yes");

    // Onto a read-only drive it cannot go; a missing binary is reported.
    TempDir other;
    fs::create_directories(other.path() / "m");
    std::ofstream(other.path() / "m" / "machine.ini")
        << "[Machine]\nPlatform=win95\n[Drive C]\nReadOnly=1\n";
    std::string e;
    auto ro = Machine::open(other.path() / "m", &e);
    ASSERT_TRUE(ro) << e;
    // Failures come back as Windows error codes: 5 for the read-only drive, 2 for a source binary
    // that does not exist.
    EXPECT_EQ(regedit::installRegedit(*ro), 5u);
    EXPECT_EQ(regedit::installRegedit(*m, dir.path() / "no-such-binary"), 2u);
}

}  // namespace
