#pragma once
// The machine's Program Manager as a DDE server (service and topic PROGMAN),
// and the client end of a conversation with it.
//
// Groups and items live in one file in the machine root, "progman.groups":
// UTF-8 lines of tab-separated fields, escaped as the trace escapes them:
//   active <group>                       the group AddItem adds to
//   group  <name> <group file> <show command>
//   item   <group> <title> <command line> <icon path> <icon index> <x> <y>
//          <working directory> <hot key> <minimize>
// Groups keep their order, and items follow their group in order. Lines this
// version does not understand are kept as they stand. Each execute reads and
// replaces the file atomically under an flock on "progman.groups.lock", so
// several processes may talk to the server at once.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/common/Trace.h"
#include "platform/dde/DdeCommand.h"

namespace platform::machine {
class Machine;
}

namespace platform::dde {

// DDE results of the conversation calls.
constexpr uint32_t DMLERR_NO_ERROR = 0;
constexpr uint32_t DMLERR_INVALIDPARAMETER = 0x4006;
constexpr uint32_t DMLERR_NOTPROCESSED = 0x4009;         // the server refused the command
constexpr uint32_t DMLERR_NO_CONV_ESTABLISHED = 0x400A;  // no server answered
constexpr uint32_t DMLERR_SYS_ERROR = 0x400F;            // the server could not keep its state

struct ProgmanItem {
    std::string title;
    std::string commandLine;
    std::string iconPath;
    std::string iconIndex;
    std::string x;
    std::string y;
    std::string workingDirectory;
    std::string hotKey;
    std::string minimize;
};

struct ProgmanGroup {
    std::string name;
    std::string groupFile;  // the optional second argument of CreateGroup
    int32_t showCommand = 1;
    std::vector<ProgmanItem> items;
};

// The server's state and its file.
class ProgramManagerStore {
  public:
    explicit ProgramManagerStore(std::filesystem::path file) : file_(std::move(file)) {}

    const std::filesystem::path& file() const { return file_; }

    // Reads the file; a missing file is an empty Program Manager. False with
    // *error when the file cannot be read.
    bool load(std::string* error = nullptr);
    // Replaces the file atomically (temporary file, fsync, rename). False with
    // *error when it cannot; the old file is then unchanged.
    bool save(std::string* error = nullptr) const;

    std::vector<ProgmanGroup>& groups() { return groups_; }
    const std::vector<ProgmanGroup>& groups() const { return groups_; }
    ProgmanGroup* findGroup(std::string_view name);
    const ProgmanGroup* findGroup(std::string_view name) const;
    std::string activeGroup;

  private:
    std::filesystem::path file_;
    std::vector<ProgmanGroup> groups_;
    std::vector<std::string> unknownLines_;
};

// Runs parsed commands against a store. Commands (names without regard to case):
//   CreateGroup(name[, group file])   creates the group, or activates it when it exists
//   ShowGroup(name, show command)     1-8; 1, 2, 3 and 5 make it the active group
//   AddItem(command line[, title[, icon path[, icon index[, x, y[, working
//           directory[, hot key[, minimize[, separate]]]]]]]])  into the active group
//   ReplaceItem(title)                deletes the item; the next AddItem takes its place
//   DeleteItem(title)                 deletes the item from the active group
//   DeleteGroup(name)                 deletes the group and its items
// Commands run in order; the first that fails stops the rest (those before it
// keep their effect). Returns false with *error naming the command and the fault.
class ProgramManagerServer {
  public:
    bool run(ProgramManagerStore& store, const std::vector<DdeCommand>& commands,
             std::string* error);

  private:
    bool one(ProgramManagerStore& store, const DdeCommand& cmd, std::string& error);
    // Set by ReplaceItem: where the next AddItem into that group goes.
    std::string replaceGroup_;
    size_t replaceIndex_ = 0;
    bool replacePending_ = false;
};

// The client end of a conversation. Each call writes a trace line of kind
// "dde": operation (open, execute, close), service, topic, data (the execute
// string), result (decimal).
class DdeConversation {
  public:
    // A conversation with the Program Manager of a machine: it answers while
    // machine.programManagerRunning(); its file is in the machine root.
    explicit DdeConversation(const machine::Machine& machine,
                             Trace trace = Trace::fromEnvironment());
    // A conversation with a server over a file of the host; running says
    // whether it answers at the moment of open().
    DdeConversation(std::function<bool()> running, std::filesystem::path storeFile,
                    Trace trace = Trace::fromEnvironment());
    ~DdeConversation();
    DdeConversation(const DdeConversation&) = delete;
    DdeConversation& operator=(const DdeConversation&) = delete;

    // Opens a conversation: 0, or DMLERR_NO_CONV_ESTABLISHED when no server
    // answers to service and topic (both PROGMAN, compared without regard to
    // case) or it does not run. An open conversation is closed first.
    uint32_t open(std::string_view service, std::string_view topic);
    // Executes a command string: 0, DMLERR_NO_CONV_ESTABLISHED when no
    // conversation is open, DMLERR_NOTPROCESSED when the string is malformed
    // or a command fails, DMLERR_SYS_ERROR when the server's file cannot be
    // read or written.
    uint32_t execute(std::string_view commands);
    // Ends the conversation: 0, or DMLERR_NO_CONV_ESTABLISHED when none was open.
    uint32_t close();

    // Called after every execute that changed the server's file (the host's
    // menu follows its items).
    void onChange(std::function<void()> f) { changed_ = std::move(f); }

    bool isOpen() const { return open_; }
    // A sentence on the last failure (empty after a success).
    const std::string& lastError() const { return lastError_; }

  private:
    void trace(const char* op, std::string_view data, uint32_t result) const;

    std::function<bool()> running_;
    std::filesystem::path storeFile_;
    Trace trace_;
    bool open_ = false;
    std::string service_, topic_;
    ProgramManagerServer server_;
    std::string lastError_;
    std::function<void()> changed_;
};

// The client end the way a form's label carries it: LinkTopic "PROGMAN|PROGMAN",
// LinkMode 0 (none) or 1-3 (a link: the conversation is opened), LinkTimeout in
// tenths of a second, LinkExecute. Results are the form run time's error numbers.
class DdeLink {
  public:
    static constexpr int32_t kNoServer = 282;         // no application answered the link
    static constexpr int32_t kRefused = 285;          // the application would not do it
    static constexpr int32_t kNotOpen = 293;          // a link method with no link open
    static constexpr int32_t kInvalidTopic = 297;     // the link topic is not "app|topic"
    static constexpr int32_t kInvalidProperty = 380;  // a mode outside 0-3

    explicit DdeLink(DdeConversation& conversation) : conversation_(conversation) {}

    // Sets the topic; while a link is open it is re-made with the new topic.
    int32_t setLinkTopic(std::string_view topic);
    const std::string& linkTopic() const { return topic_; }
    // 0 closes the link; 1-3 open it to the application and topic of the link topic.
    int32_t setLinkMode(int32_t mode);
    int32_t linkMode() const { return mode_; }
    void setLinkTimeout(int32_t tenths) { timeout_ = tenths; }
    int32_t linkTimeout() const { return timeout_; }
    int32_t linkExecute(std::string_view commands);

  private:
    int32_t connect();

    DdeConversation& conversation_;
    std::string topic_;
    int32_t mode_ = 0;
    int32_t timeout_ = 50;
};

}  // namespace platform::dde
