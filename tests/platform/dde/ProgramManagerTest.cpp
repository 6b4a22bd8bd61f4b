/*
 * Drives the platform's Program Manager over DDE: a conversation is opened, takes execute strings,
 * and changes groups and items kept in a file. The tests read that file through a store loaded
 * separately, so they see what was saved and not what a conversation remembers. A link object sits
 * on top and turns its topic, mode and execute properties into calls on a conversation. Execute
 * works only once a conversation is open, and running_ decides whether the server answers.
 */
#include "platform/dde/ProgramManager.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/common/LineFile.h"
#include "platform/machine/Machine.h"

namespace {

namespace fs = std::filesystem;
using namespace platform::dde;

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class ProgramManagerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test's name together keep tests apart, also when several run at
        // the same time.
        dir_ = fs::temp_directory_path() /
               ("pw-progman-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        file_ = dir_ / "progman.groups";
        trace_ = dir_ / "trace";
    }
    void TearDown() override { fs::remove_all(dir_); }

    DdeConversation conversation() {
        // The lambda reads running_ through this at each call, so a test can stop or start the
        // server after the conversation is made.
        return DdeConversation([this] { return running_; }, file_,
                               platform::Trace(trace_.string()));
    }
    // Loads the file anew each time; a store from an earlier call does not show later commands.
    ProgramManagerStore stored() {
        ProgramManagerStore s(file_);
        EXPECT_TRUE(s.load());
        return s;
    }
    // Titles in stored order. An unknown group gives an empty list, the same as a group without
    // items.
    std::vector<std::string> titles(const std::string& group) {
        auto s = stored();
        std::vector<std::string> out;
        if (auto* g = s.findGroup(group)) {
            for (auto& i : g->items)
                out.push_back(i.title);
        }
        return out;
    }

    fs::path dir_, file_, trace_;
    bool running_ = true;
};

TEST_F(ProgramManagerTest, NoConversationWhenNotRunningOrAnotherServer) {
    running_ = false;
    auto c = conversation();
    EXPECT_EQ(c.open("PROGMAN", "PROGMAN"), DMLERR_NO_CONV_ESTABLISHED);
    EXPECT_FALSE(c.lastError().empty());
    // The refused open left no conversation, so execute gives the same error instead of running
    // the command.
    EXPECT_EQ(c.execute("[CreateGroup(x)]"), DMLERR_NO_CONV_ESTABLISHED);
    running_ = true;
    EXPECT_EQ(c.open("WINWORD", "PROGMAN"), DMLERR_NO_CONV_ESTABLISHED);
    EXPECT_EQ(c.open("PROGMAN", "System"), DMLERR_NO_CONV_ESTABLISHED);
    // Neither a refused open nor an execute without a conversation may create the groups file.
    EXPECT_FALSE(fs::exists(file_));
    // Server and topic names are matched without regard to case.
    EXPECT_EQ(c.open("progman", "Progman"), DMLERR_NO_ERROR);
}

// The two conversations the installer holds: one for its group, one per item.
TEST_F(ProgramManagerTest, GroupAndItemConversationsAreKeptInTheFile) {
    {
        auto c = conversation();
        ASSERT_EQ(c.open("PROGMAN", "PROGMAN"), 0u);
        EXPECT_EQ(c.execute(R"([CreateGroup(My "Best" App)])"), 0u);
        EXPECT_EQ(c.execute(R"([ShowGroup(My "Best" App, 1)])"), 0u);
        EXPECT_EQ(c.close(), 0u);
    }
    {
        // A new conversation still adds to the group made by the earlier one, which works because
        // the active group is kept in the file too.
        auto c = conversation();
        ASSERT_EQ(c.open("PROGMAN", "PROGMAN"), 0u);
        EXPECT_EQ(c.execute("[ReplaceItem(Plinkwell)]"), DMLERR_NOTPROCESSED);  // not there yet
        EXPECT_EQ(c.execute(R"([AddItem(C:\PROGRA~1\PLINK\PLINK.EXE ,Plinkwell,,,)])"), 0u);
        EXPECT_EQ(
            c.execute(R"([AddItem(C:\PROGRA~1\PLINK\ST4UNST.EXE -n "C:\x.log" ,Remove it,,,)])"),
            0u);
    }
    auto s = stored();
    ASSERT_EQ(s.groups().size(), 1u);
    const auto& g = s.groups()[0];
    EXPECT_EQ(g.name, R"(My "Best" App)");
    EXPECT_EQ(g.showCommand, 1);
    ASSERT_EQ(g.items.size(), 2u);
    EXPECT_EQ(g.items[0].title, "Plinkwell");
    // The blank before the comma in the command is dropped from the stored path.
    EXPECT_EQ(g.items[0].commandLine, R"(C:\PROGRA~1\PLINK\PLINK.EXE)");
    EXPECT_EQ(g.items[0].iconPath, "");
    EXPECT_EQ(g.items[1].commandLine, R"(C:\PROGRA~1\PLINK\ST4UNST.EXE -n "C:\x.log")");
    EXPECT_EQ(s.activeGroup, g.name);
}

TEST_F(ProgramManagerTest, ReplaceItemKeepsThePlaceAndCreateGroupReactivates) {
    auto c = conversation();
    ASSERT_EQ(c.open("PROGMAN", "PROGMAN"), 0u);
    // An item added without a title takes the program's file name without its extension, so A.EXE
    // becomes "A".
    ASSERT_EQ(c.execute("[CreateGroup(One)][AddItem(A.EXE)][AddItem(B.EXE,B)][AddItem(C.EXE)]"
                        "[CreateGroup(Two)][AddItem(D.EXE,D,ICONS.DLL,3,10,20,C:\\W,0,1)]"),
              0u);
    // CreateGroup on an existing name, in whatever case, only makes that group active. ReplaceItem
    // takes out B and remembers its place, so the next AddItem goes there: A, B, C keeps its order
    // with a new command line in the middle.
    EXPECT_EQ(c.execute("[CreateGroup(ONE)][ReplaceItem(b)][AddItem(NEWB.EXE,B)]"), 0u);
    EXPECT_EQ(titles("One"), (std::vector<std::string>{"A", "B", "C"}));
    auto s = stored();
    EXPECT_EQ(s.groups().size(), 2u);
    EXPECT_EQ(s.findGroup("one")->items[1].commandLine, "NEWB.EXE");
    const auto& d = s.findGroup("Two")->items[0];
    // The fields after the title, in the order AddItem takes them: icon file, icon index, x, y,
    // working directory, hot key, minimize.
    EXPECT_EQ(std::vector<std::string>(
                  {d.iconPath, d.iconIndex, d.x, d.y, d.workingDirectory, d.hotKey, d.minimize}),
              std::vector<std::string>({"ICONS.DLL", "3", "10", "20", "C:\\W", "0", "1"}));
    // A ShowGroup that does not activate leaves AddItem where it was.
    EXPECT_EQ(c.execute("[ShowGroup(Two,7)][AddItem(E.EXE)][DeleteItem(A)]"), 0u);
    // A is gone and E was added at the end of One, since ShowGroup with 7 did not make Two active.
    EXPECT_EQ(titles("One"), (std::vector<std::string>{"B", "C", "E"}));
    EXPECT_EQ(c.execute("[DeleteGroup(one)]"), 0u);
    EXPECT_EQ(stored().groups().size(), 1u);
    EXPECT_EQ(c.execute("[AddItem(F.EXE)]"), DMLERR_NOTPROCESSED);  // no active group left
}

TEST_F(ProgramManagerTest, FaultyCommandsAreRefusedAndStopTheRest) {
    auto c = conversation();
    ASSERT_EQ(c.open("PROGMAN", "PROGMAN"), 0u);
    // The entries run in order on one conversation, so state carries over. The first AddItem fails
    // for want of a group; the fifth string creates G before its second command fails, and G is
    // the active group from then on.
    const std::string refused[] = {
        "[AddItem(X.EXE)]",  // no group yet
        "[CreateGroup()]",
        "[CreateGroup(,x)]",
        "[ShowGroup(Nowhere,1)]",
        "[CreateGroup(G)][ShowGroup(G,9)]",
        "[ShowGroup(G)]",
        "[AddItem(,title)]",
        "[AddItem(X.EXE,t,i,one)]",
        "[AddItem(X.EXE,t,i,1,10)]",  // x without y
        "[AddItem(1,2,3,4,5,6,7,8,9,10,11)]",
        "[DeleteItem(missing)]",
        "[DeleteGroup(missing)]",
        "[Reboot(now)]",
        "[AddItem(X.EXE",
    };
    for (const auto& cmd : refused) {
        EXPECT_EQ(c.execute(cmd), DMLERR_NOTPROCESSED) << cmd;
        EXPECT_FALSE(c.lastError().empty()) << cmd;
    }
    // None of the refused AddItem commands may have left an item behind.
    EXPECT_TRUE(titles("G").empty());
    // Commands before the failing one keep their effect; those after it do not run.
    EXPECT_EQ(c.execute("[AddItem(A.EXE)][AddItem(B.EXE,b,,x)][AddItem(C.EXE)]"),
              DMLERR_NOTPROCESSED);
    // The message names the command that failed. Its icon index x is not a number, so A was added
    // before it and C was not reached.
    EXPECT_NE(c.lastError().find("AddItem"), std::string::npos);
    EXPECT_EQ(titles("G"), std::vector<std::string>{"A"});
    EXPECT_EQ(c.execute("[AddItem(C.EXE)]"), 0u);
    // A command that succeeds clears the error text of the one before.
    EXPECT_TRUE(c.lastError().empty());
}

TEST_F(ProgramManagerTest, AwkwardTextAndUnknownLinesSurviveTheFile) {
    {
        std::ofstream out(file_);
        // A record of a kind the store does not know, written before the server first loads the
        // file.
        out << "future\tline kept\n";
    }
    auto c = conversation();
    ASSERT_EQ(c.open("PROGMAN", "PROGMAN"), 0u);
    // The tab, backslash and newline are real characters in the names, and each would break a
    // tab-separated line if it were stored unescaped.
    ASSERT_EQ(c.execute("[CreateGroup(Tab\there\\back)][AddItem(\"C:\\A B\\X.EXE\",new\nline)]"),
              0u);
    auto s = stored();
    ASSERT_NE(s.findGroup("Tab\there\\back"), nullptr);
    EXPECT_EQ(s.findGroup("Tab\there\\back")->items.at(0).title, "new\nline");
    EXPECT_EQ(s.findGroup("Tab\there\\back")->items.at(0).commandLine, "C:\\A B\\X.EXE");
    // Saving rewrites the file, and lines the store could not interpret have to be carried over
    // word for word.
    EXPECT_NE(readFile(file_).find("future\tline kept\n"), std::string::npos);
}

TEST_F(ProgramManagerTest, AServerThatCannotWriteSaysSoAndKeepsTheOldFile) {
    auto c = conversation();
    ASSERT_EQ(c.open("PROGMAN", "PROGMAN"), 0u);
    ASSERT_EQ(c.execute("[CreateGroup(Kept)]"), 0u);
    // Taken after a successful save, so the comparison at the end covers a file with real content.
    std::string before = readFile(file_);
    // A directory where the temporary file goes makes the save fail.
    fs::create_directory(dir_ / "progman.groups.tmp");
    // The command itself is valid, so the failure is reported as a system error and not as a
    // command that was not processed.
    EXPECT_EQ(c.execute("[CreateGroup(Lost)]"), DMLERR_SYS_ERROR);
    EXPECT_NE(c.lastError().find("progman.groups"), std::string::npos) << c.lastError();
    // The new text goes to a temporary file first, which is why a failed save leaves the old file
    // whole.
    EXPECT_EQ(readFile(file_), before);
}

TEST_F(ProgramManagerTest, SeveralProcessesAddingAtOnceLoseNothing) {
    {
        auto c = conversation();
        ASSERT_EQ(c.open("PROGMAN", "PROGMAN"), 0u);
        ASSERT_EQ(c.execute("[CreateGroup(Shared)]"), 0u);
    }
    const int writers = 4, items = 20;
    for (int w = 0; w < writers; ++w) {
        // The child counts its failures and passes them on through its exit code, because a failed
        // EXPECT in a child would not reach the parent's result.
        if (fork() == 0) {
            auto c = conversation();
            int bad = c.open("PROGMAN", "PROGMAN") != 0;
            for (int i = 0; i < items; ++i) {
                std::string t = std::to_string(w) + "-" + std::to_string(i);
                // Both commands go in one string, so the group is made active together with the
                // add. Titles such as 2-17 are unique across the writers.
                bad += c.execute("[CreateGroup(Shared)][AddItem(X.EXE," + t + ")]") != 0;
            }
            _exit(bad ? 1 : 0);
        }
    }
    for (int w = 0; w < writers; ++w) {
        int status = 0;
        wait(&status);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // 4 writers times 20 items make 80. A writer that saved over another's change would leave
    // fewer.
    EXPECT_EQ(titles("Shared").size(), size_t(writers * items));
}

TEST_F(ProgramManagerTest, TraceRecordsEveryCall) {
    auto c = conversation();
    c.open("PROGMAN", "PROGMAN");
    c.execute("[CreateGroup(G)]");
    c.execute("[Bad(");
    c.close();
    std::ifstream in(trace_);
    std::vector<std::vector<std::string>> lines;
    // Each line is split back into its fields, so the comparison below does not depend on
    // escaping.
    for (std::string l; std::getline(in, l);)
        lines.push_back(platform::splitFields(l));
    using V = std::vector<std::string>;
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], (V{"dde", "open", "PROGMAN", "PROGMAN", "", "0"}));
    EXPECT_EQ(lines[1], (V{"dde", "execute", "PROGMAN", "PROGMAN", "[CreateGroup(G)]", "0"}));
    // A failed call is traced as well, with its result in the last field: 16393 is 0x4009,
    // DMLERR_NOTPROCESSED.
    EXPECT_EQ(lines[2], (V{"dde", "execute", "PROGMAN", "PROGMAN", "[Bad(", "16393"}));
    EXPECT_EQ(lines[3], (V{"dde", "close", "PROGMAN", "PROGMAN", "", "0"}));
}

// The link the installer's hidden label carries.
TEST_F(ProgramManagerTest, LinkPropertiesMapOntoTheConversation) {
    auto c = conversation();
    // The link works on c itself and not on a copy: c.isOpen() below follows what the link does.
    DdeLink link(c);
    EXPECT_EQ(link.linkExecute("[CreateGroup(G)]"), DdeLink::kNotOpen);
    EXPECT_EQ(link.setLinkTopic("PROGMAN|PROGMAN"), 0);
    EXPECT_FALSE(c.isOpen());  // a topic alone opens nothing
    // A mode that is not supported is refused without opening a conversation.
    EXPECT_EQ(link.setLinkMode(4), DdeLink::kInvalidProperty);
    EXPECT_EQ(link.setLinkMode(2), 0);
    link.setLinkTimeout(100);
    EXPECT_TRUE(c.isOpen());
    EXPECT_EQ(link.linkExecute("[CreateGroup(G)]"), 0);
    // A refused command leaves the conversation open, unlike a refused topic or server.
    EXPECT_EQ(link.linkExecute("[ShowGroup(H,1)]"), DdeLink::kRefused);
    EXPECT_EQ(link.setLinkTopic("PROGMAN|Other"), DdeLink::kNoServer);  // re-made, refused
    // Changing the topic of an open link closes it and tries again. When that fails the mode falls
    // back to 0, so the property tells the real state.
    EXPECT_EQ(link.linkMode(), 0);
    EXPECT_EQ(link.setLinkTopic("PROGMAN"), 0);
    // A topic without the bar between server and topic is accepted when set and refused only when
    // the link is opened.
    EXPECT_EQ(link.setLinkMode(2), DdeLink::kInvalidTopic);
    EXPECT_EQ(link.setLinkTopic("PROGMAN|PROGMAN"), 0);
    EXPECT_EQ(link.setLinkMode(2), 0);
    EXPECT_EQ(link.setLinkMode(0), 0);
    EXPECT_FALSE(c.isOpen());
    EXPECT_EQ(link.setLinkTopic(""), 0);
    running_ = false;
    EXPECT_EQ(link.setLinkTopic("PROGMAN|PROGMAN"), 0);
    EXPECT_EQ(link.setLinkMode(2), DdeLink::kNoServer);
    EXPECT_EQ(titles("G").size(), 0u);
    // G was created while the link was open; closing it later does not undo that.
    EXPECT_NE(stored().findGroup("G"), nullptr);
}

// Program Manager of a real machine: off on a fresh machine (new shell), on when
// machine.ini says it runs; its file lies in the machine root.
TEST_F(ProgramManagerTest, TheMachineSaysWhetherItRuns) {
    using platform::machine::Machine;
    fs::path root = dir_ / "machine";
    auto fresh = Machine::open(root);
    ASSERT_TRUE(fresh);
    {
        DdeConversation c(*fresh, platform::Trace());
        EXPECT_EQ(c.open("PROGMAN", "PROGMAN"), DMLERR_NO_CONV_ESTABLISHED);
    }
    std::string ini = readFile(root / "machine.ini");
    size_t at = ini.find("ProgramManager=0");
    ASSERT_NE(at, std::string::npos);
    // "ProgramManager=0" is 16 characters long, so only the digit changes.
    ini.replace(at, 16, "ProgramManager=1");
    // The temporary stream is closed at the end of this statement, so the new text is in the file
    // before the machine is opened again.
    std::ofstream(root / "machine.ini") << ini;
    auto m = Machine::open(root);
    ASSERT_TRUE(m);
    DdeConversation c(*m, platform::Trace());
    DdeLink link(c);
    ASSERT_EQ(link.setLinkTopic("PROGMAN|PROGMAN"), 0);
    ASSERT_EQ(link.setLinkMode(2), 0);
    EXPECT_EQ(link.linkExecute("[CreateGroup(Plinkwell)][ShowGroup(Plinkwell, 1)]"), 0);
    EXPECT_EQ(link.linkExecute(R"([AddItem(C:\PROGRA~1\PLINK\PLINK.EXE ,Plinkwell,,,)])"), 0);
    ProgramManagerStore s(root / "progman.groups");
    ASSERT_TRUE(s.load());
    // Groups are found without regard to case.
    ASSERT_NE(s.findGroup("plinkwell"), nullptr);
    EXPECT_EQ(s.findGroup("plinkwell")->items.size(), 1u);
}

}  // namespace
