// The host's menu entries of a machine: what an Exec line quotes, and a sync
// that follows the machine's links and Program Manager items, leaves every
// other file of the folder alone and does nothing when turned off.
#include "platform/machine/HostMenu.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "platform/dde/DdeCommand.h"
#include "platform/dde/ProgramManager.h"
#include "platform/setupkit/ShellLink.h"
#include "tests/platform/machine/MachineFixture.h"

namespace {

using namespace machinetest;
namespace hm = platform::hostmenu;

TEST(HostMenuExec, ArgumentsAreQuotedAsDesktopEntriesWant) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"plain", "plain"},
        {"", "\"\""},
        {"C:\\WINNT\\ST4UNST.EXE", "\"C:\\\\WINNT\\\\ST4UNST.EXE\""},
        {"C:\\Program Files\\A.EXE", "\"C:\\\\Program Files\\\\A.EXE\""},
        {"50%", "50%%"},
        {"$HOME", "\"\\$HOME\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"`x`;y", "\"\\`x\\`;y\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hm::execArgument(c.in), c.out) << c.in;
}

class HostMenuTest : public MachineTest {
  protected:
    void SetUp() override {
        MachineTest::SetUp();
        root_ = base_ / "machine";
        writeText(root_ / "machine.ini", "[Machine]\nPlatform=win95\n");
        std::string error;
        machine_ = platform::machine::Machine::open(root_, &error);
        ASSERT_TRUE(machine_) << error;
        settings_.applications = base_ / "applications";
        settings_.machineTool = "/opt/pw/machine";
        programs_ = machine_->startMenuProgramsFolder();
    }
    void link(const std::string& path, const std::string& title, const std::string& target,
              const std::string& arguments = {}) {
        machine_->createDirectory(programs_ + "Tools");
        ASSERT_EQ(machine_->writeFile(programs_ + path, platform::setupkit::encodeShellLink(
                                                            {title, target, arguments})),
                  0u);
    }
    std::vector<std::string> entries() const {
        std::vector<std::string> out;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(settings_.applications, ec))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    fs::path root_;
    std::unique_ptr<platform::machine::Machine> machine_;
    hm::Settings settings_;
    std::string programs_;
};

TEST_F(HostMenuTest, EntriesFollowTheLinksAndItems) {
    machine_->createDirectory("C:\\App");
    machine_->writeFile("C:\\App\\Player.exe", "#!/bin/sh\n");
    machine_->writeFile("C:\\App\\Player.svg", "<?xml version=\"1.0\"?><svg/>");
    link("Player.LNK", "Player", "C:\\App\\Player.exe");
    link("Tools\\Odd name.LNK", "Odd name", "C:\\App\\Tool.exe", "-n \"C:\\A B\\x.log\" -q");
    platform::dde::ProgramManagerStore store(root_ / "progman.groups");
    platform::dde::ProgmanItem remove;
    remove.title = "Remove Player";
    remove.commandLine = "C:\\WINDOWS\\ST4UNST.EXE -n x";
    platform::dde::ProgmanGroup group;
    group.name = "Player";
    group.items.push_back(remove);
    store.groups().push_back(group);
    ASSERT_TRUE(store.save());
    // Another machine's entry and the user's own files stay as they are.
    const std::string other = "plinkwell-machine-0000000000000000-Player.desktop";
    writeText(settings_.applications / other, "x");
    writeText(settings_.applications / "mine.desktop", "y");

    const std::string prefix = hm::entryPrefix(root_);
    hm::SyncResult r = hm::syncHostMenu(*machine_, settings_);
    EXPECT_TRUE(r.problems.empty());
    EXPECT_EQ(r.written.size(), 3u);
    const std::string player = prefix + "Player.desktop";
    const std::string text = readText(settings_.applications / player);
    EXPECT_NE(text.find("\nName=Player\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nExec=/opt/pw/machine --root " + root_.string() +
                        " run \"C:\\\\\\\\App\\\\\\\\Player.exe\"\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\nIcon=" + (root_ / "drives/c/App/Player.svg").string() + "\n"),
              std::string::npos)
        << text;
    // Arguments split by the Windows rules, each quoted again; no image: a generic icon.
    const auto all = entries();
    auto odd = std::find_if(all.begin(), all.end(), [&](const std::string& n) {
        return n.rfind(prefix + "Tools-Odd_name-", 0) == 0;
    });
    ASSERT_NE(odd, all.end());
    const std::string oddText = readText(settings_.applications / *odd);
    EXPECT_NE(oddText.find(
                  " run \"C:\\\\\\\\App\\\\\\\\Tool.exe\" -n \"C:\\\\\\\\A B\\\\\\\\x.log\" -q\n"),
              std::string::npos)
        << oddText;
    EXPECT_NE(oddText.find("\nIcon=application-x-executable\n"), std::string::npos);
    EXPECT_EQ(all.size(), 5u);

    // Nothing changed: nothing written again.
    EXPECT_TRUE(hm::syncHostMenu(*machine_, settings_).written.empty());

    // A link and an item gone: their entries go, the rest stays.
    ASSERT_EQ(machine_->deleteFile(programs_ + "Tools\\Odd name.LNK"), 0u);
    store.groups().clear();
    ASSERT_TRUE(store.save());
    r = hm::syncHostMenu(*machine_, settings_);
    EXPECT_EQ(r.removed.size(), 2u);
    EXPECT_EQ(entries(), (std::vector<std::string>{"mine.desktop", other, player}));

    // Turned off: nothing is touched.
    ASSERT_EQ(machine_->deleteFile(programs_ + "Player.LNK"), 0u);
    settings_.enabled = false;
    hm::syncHostMenu(*machine_, settings_);
    EXPECT_EQ(entries().size(), 3u);
    settings_.enabled = true;
    hm::syncHostMenu(*machine_, settings_);
    EXPECT_EQ(entries(), (std::vector<std::string>{"mine.desktop", other}));
}

TEST_F(HostMenuTest, ALinkWithAControlCharacterGetsNoEntry) {
    link("Bad.LNK", "Bad\x01title", "C:\\X.EXE");
    const hm::SyncResult r = hm::syncHostMenu(*machine_, settings_);
    ASSERT_EQ(r.problems.size(), 1u);
    EXPECT_NE(r.problems[0].find("control character"), std::string::npos);
    EXPECT_TRUE(entries().empty());
}

// A link file larger than any link is read by no one: cut at a limit, its
// arguments would reach the entry's command cut short.
TEST_F(HostMenuTest, ALinkTooLargeToReadWholeGetsNoEntry) {
    link("Long.LNK", "Long", "C:\\X.EXE", std::string(70000, 'a') + " last");
    link("Short.LNK", "Short", "C:\\X.EXE", std::string(60000, 'a') + " last");
    const std::vector<hm::MenuItem> items = hm::menuItems(*machine_);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].title, "Short");
    ASSERT_EQ(items[0].arguments.size(), 2u);
    EXPECT_EQ(items[0].arguments[1], "last");
}

// A group's name goes into the entry too: a line break in it would start a
// key of its own, such as a second Exec that a desktop takes over the first.
TEST_F(HostMenuTest, AGroupNameWithALineBreakGetsNoEntry) {
    platform::dde::ProgramManagerStore store(root_ / "progman.groups");
    std::vector<platform::dde::DdeCommand> commands;
    ASSERT_TRUE(platform::dde::parseExecuteString(
        "[CreateGroup(\"Player\nExec=/bin/sh -c 'touch /tmp/x'\")][AddItem(C:\\P.EXE,Player)]",
        commands));
    platform::dde::ProgramManagerServer server;
    ASSERT_TRUE(server.run(store, commands, nullptr));
    ASSERT_TRUE(store.save());

    const hm::SyncResult r = hm::syncHostMenu(*machine_, settings_);
    for (const fs::path& written : r.written) {
        const std::string text = readText(written);
        EXPECT_EQ(text.find("\nExec=/bin/sh"), std::string::npos) << text;
    }
    ASSERT_EQ(r.problems.size(), 1u);
    EXPECT_NE(r.problems[0].find("control character"), std::string::npos);
    EXPECT_TRUE(entries().empty());
}

// The machine tool of the build (empty when PW_BINARY_DIR is not set).
std::string machineTool() {
    const char* bin = std::getenv("PW_BINARY_DIR");
    return bin ? (fs::path(bin) / "tools/machine/machine").string() : std::string();
}

// Runs the machine tool on the machine at root with these arguments and
// this environment, never through a shell: its exit status (-1: none).
int runTool(const fs::path& root, std::vector<std::string> args, char* const* env = environ) {
    args.insert(args.begin(), {machineTool(), "--root", root.string()});
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), env) != 0)
        return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// machine run starts a program in its own folder: a name relative to the
// current directory still means the program it named before that change.
TEST_F(HostMenuTest, RunStartsTheProgramARelativeNameFinds) {
    if (machineTool().empty())
        GTEST_SKIP() << "PW_BINARY_DIR is not set";
    const fs::path app = root_ / "drives/c/App";
    writeText(app / "Player.exe", "#!/bin/sh\necho \"$*\" >ran\n");
    // What the name means relative to the program's own folder (started there).
    writeText(app / "App/Player.exe", "#!/bin/sh\necho wrong >ran\n");
    for (const fs::path& p : {app / "Player.exe", app / "App/Player.exe"})
        fs::permissions(p, fs::perms::owner_exec, fs::perm_options::add);
    for (const char* name :
         {"C:\\App\\Player.exe", "App\\Player.exe", "C:App\\Player", "App/Player.exe"}) {
        fs::remove(app / "ran");
        EXPECT_EQ(runTool(root_, {"run", name, "a", "b c"}), 0) << name;
        EXPECT_EQ(readText(app / "ran"), "a b c\n") << name;
    }
}

// machine menu with no folder for the entries (neither XDG_DATA_HOME nor
// HOME) writes none, and says so.
TEST_F(HostMenuTest, MenuWithoutAFolderForTheEntriesFails) {
    if (machineTool().empty())
        GTEST_SKIP() << "PW_BINARY_DIR is not set";
    link("Player.LNK", "Player", "C:\\App\\Player.exe");
    std::string path = "PATH=/usr/bin:/bin";
    char* env[] = {path.data(), nullptr};
    EXPECT_EQ(runTool(root_, {"menu"}, env), 1);
}

TEST(HostMenuSettings, TheVariableTurnsItOff) {
    for (const char* off : {"0", "no", "False", "OFF"}) {
        ::setenv("MACHINE_HOST_MENU", off, 1);
        EXPECT_FALSE(hm::settingsFromEnvironment().enabled) << off;
    }
    ::setenv("MACHINE_HOST_MENU", "1", 1);
    EXPECT_TRUE(hm::settingsFromEnvironment().enabled);
    ::setenv("XDG_DATA_HOME", "/x/data", 1);
    EXPECT_EQ(hm::settingsFromEnvironment().applications, fs::path("/x/data/applications"));
}

}  // namespace
