#include "platform/dde/ProgramManager.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>

#include "platform/common/AnsiText.h"
#include "platform/common/FileWrite.h"
#include "platform/common/LineFile.h"
#include "platform/machine/Machine.h"
#include "platform/process/CommandLine.h"

namespace platform::dde {

namespace {

bool sameName(std::string_view a, std::string_view b) {
    return ansi::equalsNoCase(a, b);
}

bool parseInt(std::string_view text, int32_t& value) {
    if (text.empty())
        return false;
    const char* first = text.data();
    if (*first == '+')
        ++first;
    auto [end, ec] = std::from_chars(first, text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

std::string sysError(const std::string& what, const std::filesystem::path& path, int err) {
    return what + " " + path.string() + ": " + std::strerror(err);
}

std::string line(const std::vector<std::string>& fields) {
    std::string out;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i)
            out += '\t';
        out += escapeField(fields[i]);
    }
    return out + '\n';
}

// The title Program Manager gives an item added without one: the program's
// file name without its extension.
std::string defaultTitle(std::string_view commandLine) {
    std::string name = process::programName(commandLine);
    size_t slash = name.find_last_of("\\/:");
    if (slash != std::string::npos)
        name.erase(0, slash + 1);
    size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0)
        name.erase(dot);
    return name;
}

// An exclusive flock held for the life of the object.
class FileLock {
  public:
    explicit FileLock(const std::filesystem::path& path) {
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ < 0) {
            error_ = errno;
            return;
        }
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno == EINTR)
                continue;
            error_ = errno;
            ::close(fd_);
            fd_ = -1;
            return;
        }
    }
    ~FileLock() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool ok() const { return fd_ >= 0; }
    int error() const { return error_; }

  private:
    int fd_ = -1;
    int error_ = 0;
};

}  // namespace

// ---- store ----

ProgmanGroup* ProgramManagerStore::findGroup(std::string_view name) {
    for (auto& g : groups_) {
        if (sameName(g.name, name))
            return &g;
    }
    return nullptr;
}

const ProgmanGroup* ProgramManagerStore::findGroup(std::string_view name) const {
    return const_cast<ProgramManagerStore*>(this)->findGroup(name);
}

bool ProgramManagerStore::load(std::string* error) {
    groups_.clear();
    unknownLines_.clear();
    activeGroup.clear();
    std::ifstream in(file_, std::ios::binary);
    if (!in) {
        std::error_code ec;
        if (!std::filesystem::exists(file_, ec) && !ec)
            return true;  // nothing kept yet
        if (error)
            *error = sysError("cannot read", file_, errno);
        return false;
    }
    for (std::string l; std::getline(in, l);) {
        if (l.empty())
            continue;
        auto f = splitFields(l);
        int32_t show = 0;
        if (f[0] == "active" && f.size() == 2) {
            activeGroup = f[1];
        } else if (f[0] == "group" && f.size() == 4 && parseInt(f[3], show)) {
            groups_.push_back({f[1], f[2], show, {}});
        } else if (f[0] == "item" && f.size() == 11 && findGroup(f[1])) {
            findGroup(f[1])->items.push_back(
                {f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9], f[10]});
        } else {
            unknownLines_.push_back(l);
        }
    }
    if (in.bad()) {
        if (error)
            *error = sysError("cannot read", file_, errno);
        return false;
    }
    return true;
}

bool ProgramManagerStore::save(std::string* error) const {
    std::string text;
    if (!activeGroup.empty())
        text += line({"active", activeGroup});
    for (const auto& g : groups_) {
        text += line({"group", g.name, g.groupFile, std::to_string(g.showCommand)});
        for (const auto& i : g.items) {
            text += line({"item", g.name, i.title, i.commandLine, i.iconPath, i.iconIndex, i.x, i.y,
                          i.workingDirectory, i.hotKey, i.minimize});
        }
    }
    for (const auto& l : unknownLines_)
        text += l + '\n';

    std::filesystem::path tmp = file_;
    tmp += ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (error)
            *error = sysError("cannot write", tmp, errno);
        return false;
    }
    bool ok = writeAll(fd, text) && ::fsync(fd) == 0;
    int err = errno;
    ok = (::close(fd) == 0) && ok;
    if (ok && std::rename(tmp.c_str(), file_.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        ::unlink(tmp.c_str());
        if (error)
            *error = sysError("cannot write", file_, err);
        return false;
    }
    // Make the rename itself durable.
    std::filesystem::path dir = file_.parent_path().empty() ? "." : file_.parent_path();
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

// ---- server ----

bool ProgramManagerServer::run(ProgramManagerStore& store, const std::vector<DdeCommand>& commands,
                               std::string* error) {
    for (const auto& cmd : commands) {
        std::string why;
        if (!one(store, cmd, why)) {
            if (error)
                *error = cmd.name + ": " + why;
            return false;
        }
    }
    return true;
}

bool ProgramManagerServer::one(ProgramManagerStore& store, const DdeCommand& cmd,
                               std::string& error) {
    const auto& a = cmd.args;
    auto argCount = [&](size_t min, size_t max) {
        if (a.size() >= min && a.size() <= max)
            return true;
        error = "takes " + std::to_string(min) + (max == min ? "" : " to " + std::to_string(max)) +
                " arguments, not " + std::to_string(a.size());
        return false;
    };
    auto activeGroup = [&]() -> ProgmanGroup* {
        ProgmanGroup* g = store.activeGroup.empty() ? nullptr : store.findGroup(store.activeGroup);
        if (!g)
            error = "no group is active";
        return g;
    };
    auto findItem = [&](ProgmanGroup& g, const std::string& title) {
        auto it = std::find_if(g.items.begin(), g.items.end(),
                               [&](const ProgmanItem& i) { return sameName(i.title, title); });
        if (it == g.items.end())
            error = "no item \"" + title + "\" in group \"" + g.name + "\"";
        return it;
    };

    if (sameName(cmd.name, "CreateGroup")) {
        if (!argCount(1, 2))
            return false;
        if (a[0].empty()) {
            error = "the group name is empty";
            return false;
        }
        if (!store.findGroup(a[0]))
            store.groups().push_back({a[0], a.size() > 1 ? a[1] : "", 1, {}});
        store.activeGroup = store.findGroup(a[0])->name;
        return true;
    }
    if (sameName(cmd.name, "ShowGroup")) {
        if (!argCount(2, 2))
            return false;
        ProgmanGroup* g = store.findGroup(a[0]);
        int32_t show = 0;
        if (!g) {
            error = "no group \"" + a[0] + "\"";
            return false;
        }
        if (!parseInt(a[1], show) || show < 1 || show > 8) {
            error = "the show command \"" + a[1] + "\" is not a number from 1 to 8";
            return false;
        }
        g->showCommand = show;
        if (show == 1 || show == 2 || show == 3 || show == 5)
            store.activeGroup = g->name;
        return true;
    }
    if (sameName(cmd.name, "AddItem")) {
        if (!argCount(1, 10))
            return false;
        ProgmanGroup* g = activeGroup();
        if (!g)
            return false;
        auto arg = [&](size_t i) { return i < a.size() ? a[i] : std::string(); };
        if (a[0].empty()) {
            error = "the command line is empty";
            return false;
        }
        static const struct {
            size_t index;
            const char* name;
        } numbers[] = {{3, "icon index"}, {4, "x position"}, {5, "y position"},
                       {7, "hot key"},    {8, "minimize"},   {9, "separate"}};
        for (const auto& n : numbers) {
            int32_t v = 0;
            if (!arg(n.index).empty() && !parseInt(arg(n.index), v)) {
                error = std::string("the ") + n.name + " \"" + arg(n.index) + "\" is not a number";
                return false;
            }
        }
        if (arg(4).empty() != arg(5).empty()) {
            error = "give both the x and the y position, or neither";
            return false;
        }
        ProgmanItem item{arg(1), a[0], arg(2), arg(3), arg(4), arg(5), arg(6), arg(7), arg(8)};
        if (item.title.empty())
            item.title = defaultTitle(item.commandLine);
        size_t at = g->items.size();
        if (replacePending_ && sameName(replaceGroup_, g->name))
            at = std::min(replaceIndex_, at);
        g->items.insert(g->items.begin() + std::ptrdiff_t(at), std::move(item));
        replacePending_ = false;
        return true;
    }
    if (sameName(cmd.name, "ReplaceItem") || sameName(cmd.name, "DeleteItem")) {
        if (!argCount(1, 1))
            return false;
        ProgmanGroup* g = activeGroup();
        if (!g)
            return false;
        auto it = findItem(*g, a[0]);
        if (it == g->items.end())
            return false;
        size_t index = size_t(it - g->items.begin());
        g->items.erase(it);
        if (sameName(cmd.name, "ReplaceItem")) {
            replacePending_ = true;
            replaceGroup_ = g->name;
            replaceIndex_ = index;
        }
        return true;
    }
    if (sameName(cmd.name, "DeleteGroup")) {
        if (!argCount(1, 2))
            return false;
        auto& gs = store.groups();
        auto it = std::find_if(gs.begin(), gs.end(),
                               [&](const ProgmanGroup& g) { return sameName(g.name, a[0]); });
        if (it == gs.end()) {
            error = "no group \"" + a[0] + "\"";
            return false;
        }
        if (sameName(store.activeGroup, it->name))
            store.activeGroup.clear();
        gs.erase(it);
        return true;
    }
    error = "unknown command";
    return false;
}

// ---- conversation ----

DdeConversation::DdeConversation(const machine::Machine& machine, Trace trace)
    : running_([&machine] { return machine.programManagerRunning(); }),
      storeFile_(machine.root() / "progman.groups"),
      trace_(std::move(trace)) {}

DdeConversation::DdeConversation(std::function<bool()> running, std::filesystem::path storeFile,
                                 Trace trace)
    : running_(std::move(running)), storeFile_(std::move(storeFile)), trace_(std::move(trace)) {}

DdeConversation::~DdeConversation() {
    if (open_)
        close();
}

void DdeConversation::trace(const char* op, std::string_view data, uint32_t result) const {
    trace_.write("dde", {op, service_, topic_, std::string(data), std::to_string(result)});
}

uint32_t DdeConversation::open(std::string_view service, std::string_view topic) {
    if (open_)
        close();
    service_.assign(service);
    topic_.assign(topic);
    uint32_t result = DMLERR_NO_ERROR;
    if (!sameName(service, "PROGMAN") || !sameName(topic, "PROGMAN")) {
        lastError_ = "no DDE server answers to " + service_ + "|" + topic_;
        result = DMLERR_NO_CONV_ESTABLISHED;
    } else if (!running_()) {
        lastError_ = "Program Manager is not running";
        result = DMLERR_NO_CONV_ESTABLISHED;
    } else {
        lastError_.clear();
        open_ = true;
        server_ = ProgramManagerServer();
    }
    trace("open", {}, result);
    return result;
}

uint32_t DdeConversation::execute(std::string_view commands) {
    uint32_t result = DMLERR_NO_ERROR;
    std::vector<DdeCommand> parsed;
    std::string why;
    if (!open_) {
        lastError_ = "no DDE conversation is open";
        result = DMLERR_NO_CONV_ESTABLISHED;
    } else if (!parseExecuteString(commands, parsed, &why)) {
        lastError_ = "malformed command string: " + why;
        result = DMLERR_NOTPROCESSED;
    } else {
        std::filesystem::path lockPath = storeFile_;
        lockPath += ".lock";
        FileLock lock(lockPath);
        ProgramManagerStore store(storeFile_);
        if (!lock.ok()) {
            lastError_ = sysError("cannot lock", lockPath, lock.error());
            result = DMLERR_SYS_ERROR;
        } else if (!store.load(&why)) {
            lastError_ = why;
            result = DMLERR_SYS_ERROR;
        } else {
            bool ran = server_.run(store, parsed, &why);
            std::string saveError;
            // Commands before a failing one keep their effect, as they would on the server.
            if (!store.save(&saveError)) {
                lastError_ = saveError;
                result = DMLERR_SYS_ERROR;
            } else if (!ran) {
                lastError_ = why;
                result = DMLERR_NOTPROCESSED;
            } else {
                lastError_.clear();
            }
        }
    }
    if (changed_ && result != DMLERR_NO_CONV_ESTABLISHED && result != DMLERR_INVALIDPARAMETER &&
        !parsed.empty())
        changed_();
    trace("execute", commands, result);
    return result;
}

uint32_t DdeConversation::close() {
    uint32_t result = open_ ? DMLERR_NO_ERROR : DMLERR_NO_CONV_ESTABLISHED;
    open_ = false;
    trace("close", {}, result);
    return result;
}

// ---- link ----

int32_t DdeLink::connect() {
    size_t bar = topic_.find('|');
    if (bar == std::string::npos || bar == 0)
        return kInvalidTopic;
    uint32_t r = conversation_.open(std::string_view(topic_).substr(0, bar),
                                    std::string_view(topic_).substr(bar + 1));
    return r == DMLERR_NO_ERROR ? 0 : kNoServer;
}

int32_t DdeLink::setLinkTopic(std::string_view topic) {
    topic_.assign(topic);
    if (mode_ == 0)
        return 0;
    conversation_.close();
    int32_t r = connect();
    if (r != 0)
        mode_ = 0;
    return r;
}

int32_t DdeLink::setLinkMode(int32_t mode) {
    if (mode < 0 || mode > 3)
        return kInvalidProperty;
    if (mode == 0) {
        if (conversation_.isOpen())
            conversation_.close();
        mode_ = 0;
        return 0;
    }
    if (mode_ == 0 || !conversation_.isOpen()) {
        int32_t r = connect();
        if (r != 0) {
            mode_ = 0;
            return r;
        }
    }
    mode_ = mode;
    return 0;
}

int32_t DdeLink::linkExecute(std::string_view commands) {
    if (mode_ == 0 || !conversation_.isOpen())
        return kNotOpen;
    uint32_t r = conversation_.execute(commands);
    if (r == DMLERR_NO_ERROR)
        return 0;
    return r == DMLERR_NO_CONV_ESTABLISHED ? kNotOpen : kRefused;
}

}  // namespace platform::dde
