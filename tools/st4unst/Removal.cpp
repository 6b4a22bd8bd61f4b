#include "tools/st4unst/Removal.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "platform/common/AnsiText.h"
#include "platform/common/DataFile.h"
#include "platform/common/FileWrite.h"
#include "platform/dde/ProgramManager.h"
#include "platform/machine/Machine.h"
#include "platform/machine/WinPath.h"
#include "platform/process/CommandLine.h"
#include "platform/registry/Registry.h"
#include "platform/setupkit/LogReader.h"
#include "platform/setupkit/Records.h"
#include "platform/setupkit/SetupKit.h"
#include "platform/setupkit/ShellLink.h"
#include "platform/version/Install.h"

namespace st4unst {

namespace fs = std::filesystem;
namespace m = platform::machine;
namespace reg = platform::registry;
namespace ansi = platform::ansi;
namespace kit = platform::setupkit;
namespace dde = platform::dde;

// Message-box flags and results (the Windows values).
// MB_ABORTRETRYIGNORE | MB_ICONEXCLAMATION | MB_DEFBUTTON3: Ignore is the default, so
// a removal that runs unattended never loops on Retry.
constexpr uint32_t kAbortRetryIgnore = 0x2 | 0x30 | 0x200;
constexpr int kAbort = 3, kRetry = 4;

// Compared with an action's notes as a whole string, so it must match the log's wording exactly.
// fileStep() uses it to leave a file alone when there is no record of what stood there before.
constexpr std::string_view kUptoDateNote = "File currently on disk was already up to date";
constexpr std::string_view kUninstallKey =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

bool parseArguments(const std::vector<std::string>& args, Options& out, std::string* error) {
    auto fail = [&](std::string why) {
        if (error)
            *error = std::move(why);
        return false;
    };
    out = Options{};
    bool haveLog = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a.size() != 2 || (a[0] != '-' && a[0] != '/'))
            return fail("unknown argument \"" + a + "\"");
        const char sw = static_cast<char>(std::tolower(static_cast<unsigned char>(a[1])));
        if (sw == 'f') {
            out.force = true;
            continue;
        }
        if (sw == 'q') {
            out.quiet = true;
            continue;
        }
        if (sw != 'n' && sw != 'e' && sw != 'w')
            return fail("unknown switch \"" + a + "\"");
        if (i + 1 >= args.size() || args[i + 1].empty())
            return fail("the switch " + a + " needs a value");
        const std::string& v = args[++i];
        if (sw == 'n') {
            out.log = v;
            haveLog = true;
            continue;
        }
        const std::string digits = v.substr(
            v.find_first_not_of(' ') == std::string::npos ? v.size() : v.find_first_not_of(' '));
        if (digits.empty() || digits.size() > 10 ||
            digits.find_first_not_of("0123456789") != std::string::npos)
            return fail("the switch " + a + " needs a number, not \"" + v + "\"");
        const unsigned long long n = std::stoull(digits);
        if (sw == 'e') {
            if (n < 1 || n > 3)
                return fail("the end code " + v + " is not 1, 2 or 3");
            out.endCode = static_cast<int>(n);
        } else {
            if (n == 0 || n > 0x7fffffffULL)
                return fail("the process id " + v + " is not valid");
            out.waitPid = static_cast<pid_t>(n);
        }
    }
    if (!haveLog)
        return fail("no log named (-n \"log\")");
    return true;
}

// Signal 0 sends nothing and just tests whether the process exists. Other errors, such as a lack
// of permission, mean that it does exist, so ESRCH alone counts as ended here.
bool processEnded(pid_t pid) {
    if (::kill(pid, 0) != 0 && errno == ESRCH)
        return true;
    // A zombie has ended; only its parent's reaping is missing.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    // The process may have gone between the first test and the reading of its stat file, so an
    // unreadable file leads to a second test instead of an answer.
    if (!std::getline(stat, line))
        return ::kill(pid, 0) != 0 && errno == ESRCH;
    // The program name stands in parentheses and may itself hold blanks or a ')', hence the search
    // from the end. In "1234 (a) b) Z 1" the last ')' is at index 10 and the state letter at index
    // 12.
    const size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

namespace {

// A registry value's state: absent, or a type and data.
struct ValueState {
    bool existed = false;
    reg::DWORD type = 0;
    std::vector<uint8_t> data;
    // Two absent values are equal whatever type and data they carry, because those members have no
    // meaning without existed.
    bool operator==(const ValueState& o) const {
        return existed == o.existed && (!existed || (type == o.type && data == o.data));
    }
};

// Reads three fields from index at: "1" for existing, the type as a decimal number, and the data
// as hex text. Too few fields, a type that is no number or unreadable data all give an absent
// state, so callers need no error path of their own.
ValueState stateFrom(const std::vector<std::string>& f, size_t at) {
    ValueState s;
    if (at + 3 > f.size())
        return s;
    s.existed = f[at] == "1";
    try {
        s.type = static_cast<reg::DWORD>(std::stoul(f[at + 1]));
    } catch (const std::exception&) {
        s.existed = false;
    }
    if (!kit::parseHexBytes(f[at + 2], s.data))
        s.existed = false;
    return s;
}

// Cuts at the first NUL, so data stored with or without a terminator gives the same text.
std::string stringOf(const std::vector<uint8_t>& data) {
    std::string s(data.begin(), data.end());
    const size_t nul = s.find('\0');
    return nul == std::string::npos ? s : s.substr(0, nul);
}

// A shared-file count as the installer reads it.
uint32_t countOf(const ValueState& v) {
    if (!v.existed)
        return 0;
    // Four bytes are read with the lowest first, for either type: 03 00 00 00 is 3.
    if ((v.type == reg::REG_DWORD || v.type == reg::REG_BINARY) && v.data.size() == 4)
        return uint32_t(v.data[0]) | uint32_t(v.data[1]) << 8 | uint32_t(v.data[2]) << 16 |
               uint32_t(v.data[3]) << 24;
    // Blanks are skipped wherever they stand and the first other non-digit ends the number, so "
    // 12x" counts as 12 and text without digits as 0.
    if (v.type == reg::REG_SZ) {
        const std::string s = stringOf(v.data);
        uint64_t n = 0;
        for (char c : s) {
            if (c == ' ' || c == '\t')
                continue;
            if (c < '0' || c > '9')
                break;
            // The count sticks at 0xffffffff instead of wrapping. n is never above that before the
            // multiplication, so n * 10 + 9 fits 64 bits.
            n = std::min<uint64_t>(n * 10 + uint64_t(c - '0'), 0xffffffffULL);
        }
        return static_cast<uint32_t>(n);
    }
    return 0;
}

// Works on registry keys and file paths alike: "C:\App\Sub" gives "C:\App". Without a backslash
// the result is empty, which ends the loops that climb upwards and marks a root key.
std::string parentOf(const std::string& path) {
    const size_t cut = path.rfind('\\');
    return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

// Thrown by attempt() when the user chooses Abort. It passes through the nested calls to run(), so
// the step in progress is not marked as undone and the next run takes it up again.
struct Aborted {};

// One thing to undo: a logged action with its records and registry differences, or, when action is
// null, just the differences of a program run outside an action. The action pointer leads into the
// log read by run(), which must outlive the steps.
struct Step {
    // Byte offset in the log where the action's line starts, or the offset that a program's record
    // carries.
    int64_t pos = 0;
    int order = 0;  // tie-breaker: the record's line
    // Name of the step in the journal, built from offsets and record lines, for example "a120" or
    // "p120.7". It must come out the same in each run over the same log, or finished steps would
    // be undone twice.
    std::string id;
    const kit::LoggedAction* action = nullptr;
    std::vector<kit::KitRecord> records;
    // Registry differences: (scope, changes).
    std::vector<std::pair<std::string, std::vector<kit::KitRecord>>> diffs;
};

}  // namespace

struct Remover::Impl {
    Remover& r;
    m::Machine& machine;
    reg::Registry& registry;
    Ui& ui;
    std::string log;  // Windows path
    fs::path logHost;
    kit::RecordsFile journal;
    std::map<std::string, std::vector<std::string>> undoing;  // step id -> the count it read
    std::set<std::string> undone;
    std::vector<std::string> createdDirs;  // removed when empty, again at the end
    std::vector<std::string> installedFiles;
    // Logs this one was copied from, removed with it (Windows and host path).
    std::vector<std::pair<std::string, fs::path>> earlier;
    std::string logBytes;
    size_t headLength = 0;
    kit::RecordsKey key;        // the machine's key for the records
    kit::LogReadBack back;      // the log as read
    kit::RecordsReadBack recs;  // the records as read
    bool strict = true;         // undo only what the records attest
    bool recordsDistrusted = false;
    std::vector<int64_t> lineEnd;
    std::vector<Step> steps;
    const kit::KitRecord* autoplay = nullptr;
    bool alreadyFinished = false;
    // What the log names without records, and what records name without a
    // line in the log: reported at the end when it is there.
    struct Unproven {
        std::string what;
        std::function<bool()> present;
    };
    std::vector<Unproven> unprovenItems, orphans;
    Outcome out;

    Impl(Remover& remover, const std::string& logPath)
        : r(remover),
          machine(remover.machine_),
          registry(remover.registry_),
          ui(remover.ui_),
          log(logPath) {}

    // ---- boxes

    // Repeats op until it works; Retry/Ignore/Abort on a failure that the
    // user can mend (a file in use, a read-only drive, a protected key).
    bool attempt(const std::string& what, const std::function<uint32_t()>& op,
                 const std::function<std::string(uint32_t)>& describe) {
        for (;;) {
            // On Retry the whole operation runs again from its beginning, so each op must accept
            // what its earlier try already did; the ones here treat an item that is already gone
            // as success.
            const uint32_t rc = op();
            if (rc == 0)
                return true;
            // Without a box function the answer is 5, the Windows value for Ignore, so the item is
            // skipped and the removal goes on.
            const int answer = ui.box ? ui.box(describe(rc), kAbortRetryIgnore) : 5;
            if (answer == kRetry)
                continue;
            if (answer == kAbort)
                throw Aborted{};
            // An entry here has two effects in run(): the current step is not marked as undone,
            // and the log stays for a later run.
            out.skipped.push_back(what);
            return false;
        }
    }

    std::string fileProblem(const std::string& path, uint32_t rc) {
        std::string why;
        std::optional<m::Drive> d = machine.driveOf(path);
        // A sharing violation is named first, even on a read-only drive. After that the drive's
        // own flag decides, so a read-only drive is reported as such whatever other error code
        // came back.
        if (rc == m::ERROR_SHARING_VIOLATION)
            why = "is in use by another program. Close that program and choose Retry";
        else if ((d && d->readOnly) || rc == m::ERROR_WRITE_PROTECT)
            why = "is on a read-only drive. Make the drive writable and choose Retry";
        else if (rc == m::ERROR_NOT_READY)
            why = "is on a drive that is not ready. Insert its disk and choose Retry";
        else
            why = "cannot be removed (error " + std::to_string(rc) + "). Choose Retry to try again";
        return "'" + path + "' " + why + ", Ignore to leave it where it is, or Abort to stop.";
    }

    std::string keyProblem(const std::string& key, uint32_t rc) {
        return "The registry key '" + key + "' cannot be changed (" +
               (rc == reg::ERROR_ACCESS_DENIED ? std::string("access denied")
                                               : "error " + std::to_string(rc)) +
               "). Choose Retry to try again, Ignore to leave it, or Abort to stop.";
    }

    // ---- files

    // Deletes a file of the machine; a missing one is fine. A read-only file
    // the installation made loses its read-only mark first.
    bool removeFile(const std::string& path) {
        return attempt(
            path,
            [&]() -> uint32_t {
                uint32_t attrs = 0;
                uint32_t rc = machine.attributes(path, attrs);
                if (rc == m::ERROR_FILE_NOT_FOUND || rc == m::ERROR_PATH_NOT_FOUND)
                    return 0;
                if (rc)
                    return rc;
                if (attrs & m::FILE_ATTRIBUTE_DIRECTORY)
                    return 0;  // not a file we made
                std::optional<m::Drive> d = machine.driveOf(path);
                // On a read-only drive the mark is left alone, since changing it could not help.
                // The result of chmod() is not looked at, because the deletion that follows
                // reports the failure to the user.
                if ((attrs & m::FILE_ATTRIBUTE_READONLY) && !(d && d->readOnly)) {
                    m::HostPath h = machine.resolve(path);
                    struct stat st {};
                    if (h.ok() && ::stat(h.path.c_str(), &st) == 0)
                        ::chmod(h.path.c_str(), st.st_mode | S_IWUSR);
                }
                rc = machine.deleteFile(path);
                // The file may vanish between the look at its attributes and the deletion; that
                // also counts as done.
                return rc == m::ERROR_FILE_NOT_FOUND ? 0 : rc;
            },
            [&](uint32_t rc) { return fileProblem(path, rc); });
    }

    bool restoreCopy(const std::string& path, const std::string& copyName) {
        // The saved copies belong to the current log, so this must not run before run() has
        // settled which log it works from.
        const std::string copy = kit::recordsFolderWinPath(log) + copyName;
        return attempt(
            path,
            [&]() -> uint32_t {
                uint32_t attrs = 0;
                // The owner's write permission is set first, so that a read-only mark on the
                // present file does not stand in the way of replacing it.
                if (machine.attributes(path, attrs) == 0 && (attrs & m::FILE_ATTRIBUTE_READONLY)) {
                    m::HostPath h = machine.resolve(path);
                    struct stat st {};
                    if (h.ok() && ::stat(h.path.c_str(), &st) == 0)
                        ::chmod(h.path.c_str(), st.st_mode | S_IWUSR);
                }
                return machine.copyFile(copy, path, false);
            },
            [&](uint32_t rc) { return fileProblem(path, rc); });
    }

    // Removes a folder when it is empty; a folder that holds anything stays.
    void removeFolderIfEmpty(const std::string& path) {
        attempt(
            path,
            [&]() -> uint32_t {
                uint32_t rc = machine.removeDirectory(path);
                // A folder with content counts as success here: no box appears and nothing is
                // added to skipped, so the step can be marked as undone. Whatever still exists at
                // the end is reported by run().
                if (rc == m::ERROR_DIR_NOT_EMPTY || rc == m::ERROR_FILE_NOT_FOUND ||
                    rc == m::ERROR_PATH_NOT_FOUND || rc == m::ERROR_DIRECTORY)
                    return 0;
                return rc;
            },
            [&](uint32_t rc) { return fileProblem(path, rc); });
    }

    bool exists(const std::string& path) {
        uint32_t attrs = 0;
        return machine.attributes(path, attrs) == 0;
    }

    // The temporary files of an install that was cut short in a folder.
    void removeInstallTemps(const std::string& folder) {
        std::vector<m::DirEntry> entries;
        if (machine.listDirectory(folder + "\\*.*", entries) != 0)
            return;
        for (const m::DirEntry& e : entries) {
            if (!(e.attributes & m::FILE_ATTRIBUTE_DIRECTORY) &&
                platform::version::isInstallTempName(e.name))
                removeFile(folder + "\\" + e.name);
        }
        removeWriterTemps(folder);
    }

    // The hidden temporary files the machine writes through, which a writer
    // killed before its rename leaves in the folder (those no writer holds).
    // A read-only drive keeps them, as it keeps everything else.
    void removeWriterTemps(const std::string& folder) {
        const std::optional<m::Drive> d = machine.driveOf(folder);
        if (!d || d->readOnly)
            return;
        m::HostPath h = machine.resolve(folder);
        if (h.ok())
            platform::dropAbandonedTempFiles(h.path);
    }

    // ---- registry

    ValueState readValue(const std::string& key, const std::string& name) {
        // A key that cannot be opened, for whatever reason, and a value that is not there both
        // come back as an absent state.
        ValueState s;
        reg::HKEY h = 0;
        if (kit::openFullKey(registry, key, false, h) != reg::ERROR_SUCCESS)
            return s;
        reg::Value v;
        if (registry.queryValue(h, name, v) == reg::ERROR_SUCCESS) {
            s.existed = true;
            s.type = v.type;
            s.data = v.data;
        }
        registry.RegCloseKey(h);
        return s;
    }

    // Makes the value equal to want; an absent want means that the value is deleted. Both
    // directions can be repeated without harm, which Retry and a second run depend on.
    void writeValue(const std::string& key, const std::string& name, const ValueState& want) {
        attempt(
            key + (name.empty() ? "" : "\\" + name),
            [&]() -> uint32_t {
                reg::HKEY h = 0;
                reg::LONG rc;
                if (!want.existed) {
                    rc = kit::openFullKey(registry, key, false, h);
                    // Without the key there is no value either, so the wanted state is already
                    // reached.
                    if (rc == reg::ERROR_FILE_NOT_FOUND || rc == reg::ERROR_BADKEY)
                        return 0;
                    if (rc)
                        return static_cast<uint32_t>(rc);
                    rc = registry.deleteValue(h, name);
                    registry.RegCloseKey(h);
                    return rc == reg::ERROR_FILE_NOT_FOUND ? 0 : static_cast<uint32_t>(rc);
                }
                rc = kit::openFullKey(registry, key, true, h);
                if (rc)
                    return static_cast<uint32_t>(rc);
                rc = registry.setValue(h, name, want.type, want.data);
                registry.RegCloseKey(h);
                return static_cast<uint32_t>(rc);
            },
            [&](uint32_t rc) { return keyProblem(key, rc); });
    }

    // Deletes a key that holds no values and no subkeys.
    bool removeKeyIfEmpty(const std::string& key) {
        // Returns true when the key is gone afterwards or could not be opened, and false when it
        // stays. removeKeyLevels() goes on to the parent after true and stops at false.
        reg::HKEY h = 0;
        if (kit::openFullKey(registry, key, false, h) != reg::ERROR_SUCCESS)
            return true;
        std::vector<std::string> subs;
        std::vector<reg::Value> values;
        // A listing that fails counts as not empty, so a key whose content is unknown is kept.
        const bool empty = registry.subKeys(h, subs) == 0 && subs.empty() &&
                           registry.values(h, values) == 0 && values.empty();
        registry.RegCloseKey(h);
        if (!empty)
            return false;
        // Deletion works from the parent: "HKEY_LOCAL_MACHINE\SOFTWARE\A" is split into
        // "HKEY_LOCAL_MACHINE\SOFTWARE" and "A". A key without a backslash has no parent and is
        // left alone.
        const std::string parent = parentOf(key);
        const std::string last = key.substr(parent.size() + 1);
        if (parent.empty())
            return false;  // a root
        return attempt(
            key,
            [&]() -> uint32_t {
                reg::HKEY p = 0;
                reg::LONG rc = kit::openFullKey(registry, parent, false, p);
                if (rc == reg::ERROR_FILE_NOT_FOUND)
                    return 0;
                if (rc)
                    return static_cast<uint32_t>(rc);
                rc = registry.RegDeleteKeyA(p, last.c_str());
                registry.RegCloseKey(p);
                return rc == reg::ERROR_FILE_NOT_FOUND ? 0 : static_cast<uint32_t>(rc);
            },
            [&](uint32_t rc) { return keyProblem(key, rc); });
    }

    // Removes the levels of key below prefix that are empty, deepest first.
    void removeKeyLevels(const std::string& key, const std::string& prefix) {
        std::string k = key;
        // Just the lengths are compared, so prefix must be a leading part of key. With key
        // "HKEY_LOCAL_MACHINE\SOFTWARE\A\B" and prefix "HKEY_LOCAL_MACHINE\SOFTWARE" it tries
        // ...\A\B, then ...\A, and leaves the prefix itself. The first level that stays ends the
        // climb, since its parents cannot be empty.
        while (k.size() > prefix.size() && !k.empty()) {
            if (!removeKeyIfEmpty(k))
                return;
            k = parentOf(k);
        }
    }

    // Puts back what a registry difference changed. Unconditional for a
    // self-registration (its entries are the component's); otherwise a value
    // that was there before and has been changed since keeps the change.
    void undoDiff(const std::vector<kit::KitRecord>& changes, bool unconditional) {
        // The order matters: removed keys come back first so that their values have a place, then
        // the values are set, and the added keys go last because they become empty only through
        // the value pass.
        std::vector<std::string> added, removed;
        for (const kit::KitRecord& c : changes) {
            if (c.fields.size() < 2)
                continue;
            if (c.fields[0] == "keyadded")
                added.push_back(c.fields[1]);
            else if (c.fields[0] == "keyremoved")
                removed.push_back(c.fields[1]);
        }
        // A parent's path is shorter than its children's, so sorting by length brings parents back
        // before what lies below them.
        std::sort(removed.begin(), removed.end(),
                  [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
        for (const std::string& k : removed) {
            attempt(
                k,
                [&]() -> uint32_t {
                    reg::HKEY h = 0;
                    reg::LONG rc = kit::openFullKey(registry, k, true, h);
                    if (rc == 0)
                        registry.RegCloseKey(h);
                    return static_cast<uint32_t>(rc);
                },
                [&](uint32_t rc) { return keyProblem(k, rc); });
        }
        for (const kit::KitRecord& c : changes) {
            if (c.fields.size() < 9 || c.fields[0] != "value")
                continue;
            // A value record holds the key and name in fields 1 and 2, the state before in fields
            // 3 to 5 and the state after in fields 6 to 8.
            const ValueState before = stateFrom(c.fields, 3), after = stateFrom(c.fields, 6);
            const ValueState now = readValue(c.fields[1], c.fields[2]);
            // Nothing to do when the value is already as it was, which is also the case when a
            // stopped step is repeated.
            if (now == before)
                continue;
            // With 1 before, 2 after and 3 now, the 3 stays and is reported. A value that did not
            // exist before is deleted even if it was changed since, because there is no earlier
            // state that a change could have replaced.
            if (!unconditional && !(now == after) && before.existed) {
                out.kept.push_back(c.fields[1] + "\\" + c.fields[2] + " (changed since)");
                continue;
            }
            writeValue(c.fields[1], c.fields[2], before);
        }
        // Longest paths first, so a child is gone before its parent is tested for being empty.
        std::sort(added.begin(), added.end(),
                  [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
        for (const std::string& k : added)
            removeKeyIfEmpty(k);
    }

    // ---- Program Manager

    template <class F>
    void withProgramManager(F&& change) {
        // Runs change on the stored groups under an exclusive lock and saves when it returns true.
        // change must therefore return whether the store is to be written; after false its edits
        // are dropped. It is not called at all when the file is missing or does not load.
        const fs::path file = machine.root() / "progman.groups";
        const fs::path lockFile = machine.root() / "progman.groups.lock";
        int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0)
            ::flock(fd, LOCK_EX);
        // The store is made and loaded while the lock is held, so that no other holder of the lock
        // can change the file between loading and saving.
        dde::ProgramManagerStore store(file);
        std::error_code ec;
        const bool had = fs::exists(file, ec);
        if (had && store.load() && change(store))
            store.save();
        if (fd >= 0)
            ::close(fd);
    }

    // ---- what the records attest

    // A name as the removal compares names: qualified (".." and "." gone),
    // short components made long as far as the path exists, then folded by
    // the machine's one case rule. "C:\PROGRA~1\..\X" is the file "C:\X".
    std::string nameKey(const std::string& path) {
        std::string q;
        if (machine.qualify(path, q) != 0)
            return ansi::foldCase(path);
        std::string l;
        if (machine.longPathName(q, l) == 0 && !l.empty())
            return ansi::foldCase(l);
        const std::string parent = parentOf(q);
        if (parent.empty() || parent.size() <= 2)
            return ansi::foldCase(q);
        return nameKey(parent) + ansi::foldCase(q.substr(parent.size()));
    }
    bool sameFile(const std::string& a, const std::string& b) { return nameKey(a) == nameKey(b); }
    static bool sameKey(const std::string& a, const std::string& b) {
        return ansi::foldCase(a) == ansi::foldCase(b);
    }

    // Something a log line names that the records do not show this
    // installation made: left alone, and named at the end when it is there.
    void unproven(std::string what, std::function<bool()> present) {
        unprovenItems.push_back({std::move(what), std::move(present)});
    }

    // A file's change time in nanoseconds (0 when it cannot be read).
    int64_t changeTime(const std::string& path) {
        m::HostPath h = machine.resolve(path);
        struct stat st {};
        if (!h.ok() || ::lstat(h.path.c_str(), &st) != 0)
            return 0;
        return int64_t(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec;
    }

    // ---- one step

    const kit::KitRecord* find(const Step& s, std::string_view type) {
        // The result points into the step's own records and is null when nothing of that type was
        // recorded. run() keeps at most one record of each type it attaches, so the first match is
        // the one.
        for (const kit::KitRecord& rec : s.records) {
            if (rec.type == type)
                return &rec;
        }
        return nullptr;
    }

    void markUndone(const Step& s) {
        undone.insert(s.id);
        journal.append("undone", s.pos, {s.id}, redoFindsNothing(s));
    }

    // Whether doing the step again would find nothing left to do: a created
    // file or a folder already gone. Its mark then rides on the journal's
    // next sync: a killed run has written it all the same, and a power cut
    // that takes it only has the next run look again. A replaced file put
    // back, a count or a registry entry is marked durably at once.
    bool redoFindsNothing(const Step& s) {
        if (!s.action || !s.diffs.empty())
            return false;
        const std::string& k = s.action->key;
        if (k == "CreateDir")
            return true;
        if (k != "PrivateFile" && k != "SystemFile")
            return false;
        const kit::KitRecord* file = find(s, "file");
        return !file || (file->fields.size() >= 2 && file->fields[1] == "0");
    }

    // A shared file's count: put back, or one use less. False when the file
    // stays because others still use it.
    bool lowerSharedCount(const Step& s, const std::string& path, bool& deleteFile) {
        const kit::KitRecord* count = find(s, "count");
        const kit::KitRecord* installed = find(s, "installed");
        std::string valueName = path;
        if (count && !count->fields.empty())
            valueName = count->fields[0];
        else if (installed && installed->fields.size() > 2)
            valueName = installed->fields[2];
        const std::string key(kit::kSharedDllsKey);
        // What the count was when this step first ran (a run killed midway
        // must not lower it twice).
        ValueState now;
        auto it = undoing.find(s.id);
        if (it != undoing.end()) {
            now = stateFrom(it->second, 0);
        } else {
            now = readValue(key, valueName);
            journal.append(
                "undoing", s.pos,
                {s.id, now.existed ? "1" : "0", std::to_string(now.type), kit::hexBytes(now.data)});
        }
        std::optional<ValueState> before, after;
        if (count && count->fields.size() >= 4)
            before = stateFrom(count->fields, 1);
        if (installed && installed->fields.size() >= 6)
            after = stateFrom(installed->fields, 3);
        if (before && (!after || now == *after)) {
            // Nobody else counted the file since: the count before comes back.
            writeValue(key, valueName, *before);
            return true;
        }
        // Another installation counts it too, or there are no records: one
        // use less, and the file goes when nothing uses it.
        const uint32_t c = countOf(now);
        if (c <= 1) {
            writeValue(key, valueName, ValueState{});
            deleteFile = true;
            return true;
        }
        ValueState lower{true, reg::REG_DWORD, {}};
        const uint32_t v = c - 1;
        lower.data = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        writeValue(key, valueName, lower);
        out.kept.push_back(path + " (still used by other programs)");
        return false;
    }

    // Whether a file this installation created may go: it still holds what
    // was installed (its digest), or, when the action never ended, it was
    // made after the records found it missing (the placeholder, a copy cut
    // short or complete).
    bool createdFileMayGo(const std::string& path, const kit::KitRecord& file,
                          const kit::KitRecord* installed) {
        if (!exists(path))
            return true;
        if (!strict)
            return true;  // the first records format has no digest for it
        m::HostPath h = machine.resolve(path);
        if (installed && installed->fields.size() >= 2 && !installed->fields[1].empty())
            return h.ok() && kit::digestMatches(h.path, installed->fields[1]);
        int64_t missingAt = 0;
        if (file.fields.size() >= 5) {
            try {
                missingAt = std::stoll(file.fields[4]);
            } catch (const std::exception&) {
                missingAt = 0;
            }
        }
        return missingAt > 0 && changeTime(path) >= missingAt;
    }

    void fileStep(const Step& s, const kit::LoggedAction& a, const std::vector<std::string>& f) {
        const std::string path = f.empty() ? "" : f[0];
        if (path.empty())
            return;
        // A log from before such names were refused may name a "file" with
        // a wildcard or another character no Windows name holds: no file has
        // that name, so there is nothing to undo, and the rest goes on.
        const std::string name = path.substr(path.find_last_of("\\/:") + 1);
        if (m::winpath::hasForbiddenNameChar(name)) {
            out.kept.push_back(path + " (not a file name; nothing to remove)");
            return;
        }
        const kit::KitRecord* file = find(s, "file");
        if (file && (file->fields.empty() || !sameFile(file->fields[0], path)))
            file = nullptr;  // the records name another file than the log
        if (strict && !file) {
            unproven(path + " (no record that this installation put it there)",
                     [this, path] { return exists(path); });
            return;
        }
        const kit::KitRecord* installed = find(s, "installed");
        const bool upToDate =
            std::find(a.notes.begin(), a.notes.end(), kUptoDateNote) != a.notes.end();
        if (a.status == kit::ActionStatus::Open)
            removeInstallTemps(parentOf(path));
        installedFiles.push_back(path);

        bool deleteAnyway = false;
        if (a.key == "SharedFile" && !lowerSharedCount(s, path, deleteAnyway))
            return;
        if (deleteAnyway || !file) {
            if (deleteAnyway || !upToDate)
                removeFile(path);
            return;
        }
        const bool replaced = file->fields.size() >= 3 && file->fields[1] == "1";
        m::HostPath h = machine.resolve(path);
        if (replaced) {
            // It replaced a file: that file comes back, unless something else
            // replaced ours since.
            if (installed && installed->fields.size() >= 2 && !installed->fields[1].empty() &&
                h.ok() && !kit::digestMatches(h.path, installed->fields[1])) {
                out.kept.push_back(path + " (changed since the installation)");
                return;
            }
            if (!file->fields[2].empty())
                restoreCopy(path, file->fields[2]);
            return;
        }
        if (!createdFileMayGo(path, *file, installed)) {
            out.kept.push_back(path + " (changed since the installation)");
            return;
        }
        removeFile(path);
    }

    void dirStep(const Step& s, const std::string& dir) {
        const kit::KitRecord* d = find(s, "dir");
        if (d && (d->fields.empty() || !sameFile(d->fields[0], dir)))
            d = nullptr;
        if (d && d->fields.size() >= 2 && d->fields[1] == "1")
            return;
        if (strict && !d) {
            unproven(dir + " (no record that this installation made the folder)",
                     [this, dir] { return exists(dir); });
            return;
        }
        createdDirs.push_back(dir);
        removeFolderIfEmpty(dir);
    }

    bool keyExists(const std::string& key) {
        reg::HKEY h = 0;
        if (kit::openFullKey(registry, key, false, h) != reg::ERROR_SUCCESS)
            return false;
        registry.RegCloseKey(h);
        return true;
    }

    void regKeyStep(const Step& s, const std::string& parent, const std::string& sub) {
        const std::string full = sub.empty() ? parent : parent + "\\" + sub;
        const kit::KitRecord* k = find(s, "key");
        if (k && (k->fields.size() < 2 || !sameKey(k->fields[0], full)))
            k = nullptr;
        if (strict && !k) {
            unproven("the registry key " + full + " (no record that this installation made it)",
                     [this, full] { return keyExists(full); });
            return;
        }
        removeKeyLevels(full, k ? k->fields[1] : parent);
    }

    void regValueStep(const Step& s, const std::string& key, const std::string& name) {
        const kit::KitRecord* b = find(s, "value");
        if (b &&
            (b->fields.size() < 5 || !sameKey(b->fields[0], key) || !sameKey(b->fields[1], name)))
            b = nullptr;
        const std::string shown = key + "\\" + (name.empty() ? "(Default)" : name);
        if (strict && !b) {
            unproven("the registry value " + shown + " (no record that this installation set it)",
                     [this, key, name] { return readValue(key, name).existed; });
            return;
        }
        const ValueState now = readValue(key, name);
        if (!b) {
            writeValue(key, name, ValueState{});
            return;
        }
        const ValueState before = stateFrom(b->fields, 2);
        const kit::KitRecord* after = find(s, "valueafter");
        if (after && after->fields.size() >= 5) {
            const ValueState was = stateFrom(after->fields, 2);
            if (!(now == was) && !(now == before) && before.existed) {
                // Changed by the user since: the user's value stays.
                out.kept.push_back(key + "\\" + name + " (changed since)");
                return;
            }
        }
        if (!(now == before))
            writeValue(key, name, before);
    }

    void shellLinkStep(const Step& s, const kit::LoggedAction& a, const std::string& folder,
                       const std::string& title) {
        const kit::KitRecord* link = find(s, "link");
        if (link && link->fields.size() >= 3) {
            const std::string path = link->fields[0];
            // A run killed while it wrote the link leaves its temporary file.
            if (a.status == kit::ActionStatus::Open)
                removeWriterTemps(parentOf(path));
            // A link that was there before comes back from its copy; without
            // one it stays, as a replaced file does.
            if (link->fields[1] != "1")
                removeFile(path);
            else if (!link->fields[2].empty())
                restoreCopy(path, link->fields[2]);
        } else if (auto dir = shellFolder(folder)) {
            if (auto name = kit::shellComponent(title)) {
                const std::string path = *dir + "\\" + *name + ".LNK";
                if (strict)
                    unproven(path + " (no record that this installation made the link)",
                             [this, path] { return exists(path); });
                else
                    removeFile(path);
            }
        }
        shellLevels(s, folder);
    }

    void progManGroupStep(const Step& s, const std::string& name) {
        const kit::KitRecord* g = find(s, "pmgroup");
        if (g && g->fields.size() >= 2 && g->fields[1] == "1")
            return;
        if (strict && !g) {
            unproven(
                "Program Manager group " + name + " (no record that this installation made it)",
                [] { return false; });
            return;
        }
        withProgramManager([&](dde::ProgramManagerStore& store) {
            if (g && g->fields.size() >= 3)
                store.activeGroup = g->fields[2];
            auto& groups = store.groups();
            for (auto it = groups.begin(); it != groups.end(); ++it) {
                if (sameKey(it->name, name)) {
                    if (!it->items.empty()) {
                        out.kept.push_back("Program Manager group " + it->name);
                        return false;
                    }
                    groups.erase(it);
                    if (sameKey(store.activeGroup, name))
                        store.activeGroup.clear();
                    return true;
                }
            }
            return g && g->fields.size() >= 3;
        });
    }

    void progManItemStep(const Step& s, const std::string& group, const std::string& title) {
        const kit::KitRecord* rec = find(s, "pmitem");
        if (strict && !rec) {
            unproven("Program Manager item " + group + "\\" + title +
                         " (no record that this installation made it)",
                     [] { return false; });
            return;
        }
        withProgramManager([&](dde::ProgramManagerStore& store) {
            // The conversation made the group it added to the active one.
            if (rec && rec->fields.size() >= 4 && rec->fields[3].rfind("active:", 0) == 0)
                store.activeGroup = rec->fields[3].substr(7);
            dde::ProgmanGroup* g = store.findGroup(group);
            if (!g)
                return rec != nullptr;
            if (!rec) {
                // Without records (first format): the last item of that title was ours.
                for (size_t i = g->items.size(); i-- > 0;) {
                    if (sameKey(g->items[i].title, title)) {
                        g->items.erase(g->items.begin() + static_cast<long>(i));
                        return true;
                    }
                }
                return false;
            }
            g->items.erase(std::remove_if(g->items.begin(), g->items.end(),
                                          [&](const dde::ProgmanItem& it) {
                                              return sameKey(it.title, title);
                                          }),
                           g->items.end());
            // The items of that title before come back where they were.
            const auto& rf = rec->fields;
            for (size_t i = 4; i + 10 <= rf.size(); i += 10) {
                dde::ProgmanItem it{rf[i],     rf[i + 1], rf[i + 2], rf[i + 3], rf[i + 4],
                                    rf[i + 5], rf[i + 6], rf[i + 7], rf[i + 8]};
                size_t at = 0;
                try {
                    at = std::stoul(rf[i + 9]);
                } catch (const std::exception&) {
                    at = g->items.size();
                }
                at = std::min(at, g->items.size());
                g->items.insert(g->items.begin() + static_cast<long>(at), it);
            }
            return true;
        });
    }

    // A library's own unregistration runs its code: only for a file that an
    // attested file action of this installation put there.
    void selfRegisterStep(const std::string& path) {
        if (strict && std::none_of(installedFiles.begin(), installedFiles.end(),
                                   [&](const std::string& f) { return sameFile(f, path); }))
            return;
        m::HostPath h = machine.resolve(path);
        if (h.ok())
            kit::selfUnregisterHostFile(h.path.string());
    }

    void actionStep(const Step& s) {
        const kit::LoggedAction& a = *s.action;
        const std::vector<std::string> f = kit::splitLogData(a.data);
        auto field = [&](size_t i) { return i < f.size() ? f[i] : std::string(); };
        // An aborted action made nothing but what a registration changed
        // before it failed.
        if (a.status != kit::ActionStatus::Aborted) {
            const std::string& key = a.key;
            if (key == "PrivateFile" || key == "SharedFile" || key == "SystemFile")
                fileStep(s, a, f);
            else if (key == "CreateDir")
                dirStep(s, field(0));
            else if (key == "RegKey")
                regKeyStep(s, field(0), field(1));
            else if (key == "RegValue")
                regValueStep(s, field(0), field(1));
            else if (key == "ShellLink")
                shellLinkStep(s, a, field(0), field(1));
            else if (key == "ShellFolder")
                shellLevels(s, field(0));
            else if (key == "ProgManGroup")
                progManGroupStep(s, field(0));
            else if (key == "ProgManItem")
                progManItemStep(s, field(0), field(1));
            else if (key == "DllSelfRegister")
                selfRegisterStep(field(0));
        }
        for (const auto& d : s.diffs)
            undoDiff(d.second, true);
    }

    std::optional<std::string> shellFolder(const std::string& name) {
        auto parts = kit::splitShellFolder(name);
        if (!parts)
            return std::nullopt;
        // Trailing backslashes are dropped before joining, so "C:\M\Programs\" with the parts A
        // and B gives "C:\M\Programs\A\B".
        std::string dir = machine.startMenuProgramsFolder();
        while (!dir.empty() && dir.back() == '\\')
            dir.pop_back();
        for (const std::string& p : *parts)
            dir += "\\" + p;
        return dir;
    }

    // Removes the Start Menu folder levels the installation made, when empty.
    void shellLevels(const Step& s, const std::string& name) {
        const kit::KitRecord* rec = find(s, "shellpath");
        std::string folder, prefix;
        if (rec && rec->fields.size() >= 2) {
            folder = rec->fields[0];
            prefix = rec->fields[1];
        } else if (!strict && shellFolder(name)) {
            folder = *shellFolder(name);
            prefix = machine.startMenuProgramsFolder();
            while (!prefix.empty() && prefix.back() == '\\')
                prefix.pop_back();
        } else {
            return;
        }
        for (std::string d = folder; d.size() > prefix.size(); d = parentOf(d)) {
            if (machine.removeDirectory(d) != 0)
                break;
        }
    }

    // ---- the whole removal

    bool sameLog(const std::string& named) {
        std::string a, b;
        if (machine.qualify(named, a) != 0 || machine.qualify(log, b) != 0)
            return false;
        std::string la, lb;
        if (machine.longPathName(a, la) == 0)
            a = la;
        if (machine.longPathName(b, lb) == 0)
            b = lb;
        return ansi::foldCase(a) == ansi::foldCase(b);
    }

    // The Uninstall entries whose command line names this log.
    std::vector<std::string> uninstallEntries(std::string* displayName = nullptr) {
        // This out is the list of keys to return and hides the Outcome member of the same name.
        std::vector<std::string> out;
        reg::HKEY h = 0;
        if (kit::openFullKey(registry, kUninstallKey, false, h) != 0)
            return out;
        std::vector<std::string> subs;
        registry.subKeys(h, subs);
        for (const std::string& sub : subs) {
            reg::HKEY k = 0;
            if (registry.openKey(h, sub, reg::KEY_READ, k) != 0)
                continue;
            reg::Value v;
            if (registry.queryValue(k, "UninstallString", v) == 0 && v.type == reg::REG_SZ) {
                std::vector<std::string> argv =
                    platform::process::splitCommandLine(stringOf(v.data));
                // Starts at 1 to pass over the program's own name and stops before the last
                // argument, since a switch there has no log name after it.
                for (size_t i = 1; i + 1 < argv.size(); ++i) {
                    if ((argv[i] == "-n" || argv[i] == "/n" || argv[i] == "-N") &&
                        sameLog(argv[i + 1])) {
                        out.push_back(std::string(kUninstallKey) + "\\" + sub);
                        reg::Value name;
                        // The first matching entry that yields a name wins; later ones do not
                        // replace it.
                        if (displayName && displayName->empty() &&
                            registry.queryValue(k, "DisplayName", name) == 0)
                            *displayName = stringOf(name.data);
                        // One match is enough; going on could list the same key twice.
                        break;
                    }
                }
            }
            registry.RegCloseKey(k);
        }
        registry.RegCloseKey(h);
        return out;
    }

    void restoreAutoPlay(const kit::KitRecord* rec) {
        if (!rec || rec->fields.size() < 3)
            return;
        const std::string key(kit::kAutoPlayKey);
        const ValueState before = stateFrom(rec->fields, 0);
        const ValueState now = readValue(key, "");
        if (now == before || !now.existed)
            return;
        // Only a command that starts a program that is gone (or one this
        // installation put there) is put back.
        const std::string program = platform::process::programName(stringOf(now.data));
        bool ours = false;
        for (const std::string& f : installedFiles) {
            std::string a, b;
            ours = ours || (machine.qualify(f, a) == 0 && machine.qualify(program, b) == 0 &&
                            ansi::foldCase(a) == ansi::foldCase(b));
        }
        uint32_t attrs = 0;
        if (!ours && !program.empty() && machine.attributes(program, attrs) == 0)
            return;
        writeValue(key, "", before);
    }

    void removeFolderTree(const fs::path& p) {
        std::error_code ec;
        fs::remove_all(p, ec);
    }

    // ---- the steps of the whole removal

    // The log is gone: a run that deleted it at its end may have been
    // stopped before the records went. True when that run is finished now.
    bool finishStoppedRun() {
        m::HostPath parent = machine.resolveForWrite(log);
        if (!parent.ok())
            return false;
        const fs::path rec = kit::recordsPath(parent.path);
        for (const kit::KitRecord& k : kit::readRecords(rec, key).records) {
            if (k.type != "finished")
                continue;
            for (const std::string& d : k.fields)
                removeFolderIfEmpty(d);
            removeFolderTree(kit::copiesFolder(parent.path));
            std::error_code ec;
            fs::remove(rec, ec);
            return true;
        }
        return false;
    }

    // A log the installer had copied beside the application goes on in the
    // copy: the copy holds all of it and is removed from there.
    void followCopy(m::HostPath& host) {
        for (const kit::KitRecord& k : kit::readRecords(kit::recordsPath(host.path), key).records) {
            if (k.type != "copiedto" || k.fields.empty() || sameLog(k.fields[0]))
                continue;
            m::HostPath copy = machine.resolve(k.fields[0]);
            if (copy.ok() && kit::readLog(copy.path).verdict != kit::LogVerdict::Unreadable) {
                earlier.push_back({log, host.path});
                log = k.fields[0];
                host = copy;
            }
        }
    }

    // Reads the log, where its lines end, and the records; false with the
    // problem when the log cannot be read at all.
    bool readLogAndRecords() {
        back = kit::readLog(logHost, &logBytes);
        if (back.verdict == kit::LogVerdict::Unreadable) {
            out.problem = "The installation log '" + log + "' cannot be read. " + back.problem;
            return false;
        }
        recs = kit::readRecords(kit::recordsPath(logHost), key);
        // Records in the first format are read as they always were when they
        // are older than the machine's key; every other case, no records at
        // all included, undoes only what records of this machine attest.
        strict = !recs.present || recs.version >= 2;
        if (!strict && !kit::firstFormatTrusted(kit::recordsPath(logHost), machine.root())) {
            recordsDistrusted = true;
            recs.records.clear();
            strict = true;
        }
        lineEnd.assign(1, 0);
        for (size_t i = 0; i < logBytes.size(); ++i) {
            if (logBytes[i] == '\n')
                lineEnd.push_back(static_cast<int64_t>(i + 1));
        }
        // The head and first session line of the log (its first four lines).
        headLength = lineEnd.size() > 4 ? static_cast<size_t>(lineEnd[4]) : 0;
        for (const kit::KitRecord& k : recs.records) {
            if (k.type == "undone" && !k.fields.empty())
                undone.insert(k.fields[0]);
            else if (k.type == "undoing" && k.fields.size() >= 4)
                undoing[k.fields[0]] = {k.fields[1], k.fields[2], k.fields[3]};
            else if (k.type == "finished")
                alreadyFinished = true;
            else if (k.type == "autoplay" && !autoplay)
                autoplay = &k;
        }
        return true;
    }

    // Why the log and the records together cannot prove the whole
    // installation: the log fails its checks, ends before what the records
    // name, or is empty while records exist; the records are missing or
    // damaged. Empty when nothing is wrong.
    std::string damageOf() {
        const std::string where = "The installation log '" + log + "'";
        if (back.verdict == kit::LogVerdict::Altered)
            return where + " is damaged: " + back.problem + ".";
        // The log's acknowledged end: its last complete line.
        const int64_t end = lineEnd.back();
        for (const kit::KitRecord& k : recs.records) {
            if (k.at > end && k.type != "undone" && k.type != "undoing" && k.type != "finished")
                return where + " is damaged: it ends at line " + std::to_string(lineEnd.size()) +
                       ", before the changes its setup records name (it was cut short).";
        }
        if (recordsDistrusted)
            return "The setup records beside the installation log '" + log +
                   "' are in the old format but were written after this machine's records key: "
                   "they are not believed.";
        if (recs.present && recs.damaged)
            return "The setup records beside the installation log '" + log +
                   "' are damaged at line " + std::to_string(recs.damagedLine) + ".";
        if (!recs.present && !back.actions.empty())
            return "The setup records beside the installation log '" + log + "' are missing.";
        const bool namesChanges =
            std::any_of(recs.records.begin(), recs.records.end(), [](const kit::KitRecord& k) {
                return k.type != "version" && k.type != "undone" && k.type != "undoing" &&
                       k.type != "finished";
            });
        if (back.header.empty() && namesChanges)
            return where + " is empty, but its setup records name changes.";
        return {};
    }

    // One step per action of the log, and one per program run outside an
    // action; each gets the records that belong to it.
    void buildSteps() {
        auto startOf = [&](int line) {
            return line > 0 && static_cast<size_t>(line) < lineEnd.size() ? lineEnd[line - 1] : 0;
        };
        for (const kit::LoggedAction& a : back.actions) {
            Step s;
            s.pos = startOf(a.line);
            s.order = std::numeric_limits<int>::max();  // after a program run at the same place
            s.id = "a" + std::to_string(s.pos);
            s.action = &a;
            steps.push_back(std::move(s));
        }
        std::sort(steps.begin(), steps.end(),
                  [](const Step& a, const Step& b) { return a.pos < b.pos; });
        for (size_t i = 0; i < recs.records.size(); ++i)
            assignRecord(i);
        std::stable_sort(steps.begin(), steps.end(), [](const Step& a, const Step& b) {
            return a.pos != b.pos ? a.pos > b.pos : a.order > b.order;
        });
    }

    // Records belong to the last action begun at or before them; the
    // registry differences of programs run outside an action are steps of
    // their own. Records of the state before an action name where its line
    // starts; records of what it made come after its line.
    void assignRecord(size_t& i) {
        const kit::KitRecord& k = recs.records[i];
        if (k.type == "regdiff") {
            std::vector<kit::KitRecord> changes;
            while (i + 1 < recs.records.size() && recs.records[i + 1].type == "regchange")
                changes.push_back(recs.records[++i]);
            const std::string scope = k.fields.empty() ? "" : k.fields[0];
            if (scope == "program") {
                Step s;
                s.pos = k.at;
                s.order = k.line;
                s.id = "p" + std::to_string(k.at) + "." + std::to_string(k.line);
                s.diffs.push_back({scope, std::move(changes)});
                steps.push_back(std::move(s));
                return;
            }
            for (size_t j = steps.size(); j-- > 0;) {
                if (steps[j].action && steps[j].pos < k.at) {
                    steps[j].diffs.push_back({scope, std::move(changes)});
                    return;
                }
            }
            return;
        }
        static const std::set<std::string> before = {
            "file", "count", "dir", "key", "value", "shellpath", "link", "pmgroup", "pmitem"};
        static const std::set<std::string> after = {"installed", "valueafter"};
        const bool isBefore = before.count(k.type) > 0;
        if (!isBefore && !after.count(k.type))
            return;
        for (size_t j = steps.size(); j-- > 0;) {
            if (!steps[j].action)
                continue;
            if (isBefore ? steps[j].pos == k.at : steps[j].pos < k.at) {
                // What an action made names what it made: a log that lost the
                // lines of later actions must not lend their records to it.
                if (!isBefore && !namesSame(*steps[j].action, k))
                    return;
                // A later record of a kind replaces an earlier one (an action
                // whose line could not be written and was tried again at the
                // same place).
                auto& list = steps[j].records;
                list.erase(
                    std::remove_if(list.begin(), list.end(),
                                   [&](const kit::KitRecord& r) { return r.type == k.type; }),
                    list.end());
                list.push_back(k);
                return;
            }
            if (isBefore && steps[j].pos < k.at)
                break;
        }
        // A record of a change whose log line is not there (lost or taken
        // out of the log): what it names may have been made, and it stays.
        // Records at the log's very end belong to an action whose line was
        // never written, which the installer therefore never began.
        if (isBefore && k.at < lineEnd.back() && k.fields.size() >= 2 &&
            (k.type == "file" || k.type == "link" || (k.type == "dir" && k.fields[1] == "0"))) {
            const std::string path = k.fields[0];
            const bool replaced = k.fields[1] == "1";
            orphans.push_back({path + (replaced ? " (its line in the installation log is damaged "
                                                  "or missing: not put back)"
                                                : " (its line in the installation log is damaged "
                                                  "or missing)"),
                               [this, path] { return exists(path); }});
        }
    }

    // Whether a record of what was made names what the action's line names.
    bool namesSame(const kit::LoggedAction& a, const kit::KitRecord& k) {
        const std::vector<std::string> f = kit::splitLogData(a.data);
        if (k.type == "installed")
            return !f.empty() && !k.fields.empty() && sameFile(f[0], k.fields[0]);
        return f.size() >= 2 && k.fields.size() >= 2 && sameKey(f[0], k.fields[0]) &&
               sameKey(f[1], k.fields[1]);
    }

    // Undoes every step not done yet, last first.
    void undoSteps() {
        const int total = static_cast<int>(steps.size()) + 2;
        int done = 0;
        for (const Step& s : steps) {
            if (ui.progress)
                ui.progress(done, total, stepName(s));
            ++done;
            if (alreadyFinished || undone.count(s.id)) {
                rememberDone(s);
                continue;
            }
            const size_t skippedBefore = out.skipped.size();
            if (s.action)
                actionStep(s);
            else
                for (const auto& d : s.diffs)
                    undoDiff(d.second, false);
            // A step with something left at the user's word is done again by
            // the next run.
            if (out.skipped.size() == skippedBefore)
                markUndone(s);
        }
        if (ui.progress)
            ui.progress(done, total, "Uninstall entry");
    }

    std::string stepName(const Step& s) {
        if (!s.action)
            return "registry entries";
        const auto f = kit::splitLogData(s.action->data);
        return f.empty() ? s.action->key : f[0];
    }

    // What a step done by an earlier run leaves for the end of this one.
    void rememberDone(const Step& s) {
        if (!s.action)
            return;
        const auto f = kit::splitLogData(s.action->data);
        const std::string& k = s.action->key;
        if (f.empty())
            return;
        if ((k == "PrivateFile" || k == "SharedFile" || k == "SystemFile") &&
            (!strict || find(s, "file")))
            installedFiles.push_back(f[0]);
        if (k == "CreateDir" && s.action->status != kit::ActionStatus::Aborted &&
            (!strict || find(s, "dir")))
            createdDirs.push_back(f[0]);
    }

    // What a log line names and the records do not attest, or the records
    // name and the damaged log does not, that is still there.
    void collectStayed() {
        std::set<std::string> seen;
        auto add = [&](const Unproven& u) {
            if (u.present() && seen.insert(u.what).second)
                out.stayed.push_back(u.what);
        };
        for (const Unproven& u : unprovenItems)
            add(u);
        for (const Unproven& u : orphans)
            add(u);
    }

    void removeUninstallEntries() {
        for (const std::string& entry : uninstallEntries()) {
            const std::string parent = parentOf(entry);
            attempt(
                entry,
                [&]() -> uint32_t {
                    reg::HKEY p = 0;
                    reg::LONG rc = kit::openFullKey(registry, parent, false, p);
                    if (rc)
                        return static_cast<uint32_t>(rc);
                    rc = registry.deleteTree(p, entry.substr(parent.size() + 1));
                    registry.RegCloseKey(p);
                    return rc == reg::ERROR_FILE_NOT_FOUND ? 0 : static_cast<uint32_t>(rc);
                },
                [&](uint32_t rc) { return keyProblem(entry, rc); });
        }
    }

    // Records of the log this one was copied from, left behind when the
    // installer stopped before it dropped them (that log is gone).
    void removeLeftRecords() {
        for (const kit::KitRecord& k : recs.records) {
            if (k.type != "from" || k.fields.empty() || sameLog(k.fields[0]))
                continue;
            m::HostPath old = machine.resolveForWrite(k.fields[0]);
            std::error_code ec;
            if (old.ok() && !fs::exists(old.path, ec)) {
                removeFolderTree(kit::copiesFolder(old.path));
                fs::remove(kit::recordsPath(old.path), ec);
            }
        }
    }

    // A copy of this log that the installer made beside the application just
    // before it stopped, before the copy took over: it starts with this log's
    // head and first session line, whose time and check chain no other log
    // shares.
    void removeUnusedCopies() {
        std::error_code ec;
        for (const std::string& d : createdDirs) {
            std::vector<m::DirEntry> entries;
            if (machine.listDirectory(d + "\\ST4UNST.*", entries) != 0)
                continue;
            for (const m::DirEntry& e : entries) {
                const std::string path = d + "\\" + e.name;
                m::HostPath h = machine.resolve(path);
                if (!h.ok() || h.path == logHost || headLength == 0)
                    continue;
                const platform::DataFile copy = platform::readDataFile(h.path, kit::kMaxLogBytes);
                const std::string& bytes = copy.text;
                if (copy.ok() && bytes.size() >= headLength &&
                    bytes.compare(0, headLength, logBytes, 0, headLength) == 0) {
                    removeFile(path);
                    removeFolderTree(kit::copiesFolder(h.path));
                    fs::remove(kit::recordsPath(h.path), ec);
                }
            }
        }
    }

    // Everything is undone: the logs, their records and the folders that
    // held only them go. False when a log could not be removed.
    bool removeLogsAndRecords() {
        if (ui.progress)
            ui.progress(static_cast<int>(steps.size()) + 1, static_cast<int>(steps.size()) + 2,
                        log);
        std::sort(createdDirs.begin(), createdDirs.end(),
                  [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
        if (!alreadyFinished)
            journal.append("finished", 0, createdDirs);
        removeLeftRecords();
        // The logs this one continued go first: they are superseded.
        for (const auto& [win, hostPath] : earlier) {
            std::error_code ec;
            if (!removeFile(win))
                return false;
            removeFolderTree(kit::copiesFolder(hostPath));
            fs::remove(kit::recordsPath(hostPath), ec);
        }
        if (!removeFile(log))
            return false;
        journal.close();
        removeFolderTree(kit::copiesFolder(logHost));
        std::error_code ec;
        fs::remove(kit::recordsPath(logHost), ec);
        removeUnusedCopies();
        // Folders that held only the log.
        for (const std::string& d : createdDirs)
            removeFolderIfEmpty(d);
        for (const std::string& d : createdDirs) {
            if (exists(d))
                out.kept.push_back(d + " (holds files that were not installed)");
        }
        return true;
    }

    Outcome run() {
        key = kit::machineRecordsKey(machine.root(), false);
        m::HostPath host = machine.resolve(log);
        if (!host.ok()) {
            if (finishStoppedRun())
                out.finished = true;
            else
                out.problem = "The installation log '" + log + "' was not found.";
            return out;
        }
        followCopy(host);
        logHost = host.path;
        if (!readLogAndRecords())
            return out;
        out.damage = damageOf();
        // The journal goes into records this machine wrote; without them
        // nothing is undone that it would have to remember.
        if (recs.present && !recordsDistrusted && (key.valid || recs.version < 2))
            journal.open(kit::recordsPath(logHost), key);
        buildSteps();
        try {
            undoSteps();
            collectStayed();
            restoreAutoPlay(autoplay);
            // Whatever could not be undone keeps the Uninstall entry, the log
            // and its records, so that nothing is left that no later run can
            // find; never is such a removal called finished.
            if (!out.skipped.empty() || !out.stayed.empty() || !out.damage.empty())
                return out;
            removeUninstallEntries();
            if (!out.skipped.empty())
                return out;
            out.finished = removeLogsAndRecords();
        } catch (const Aborted&) {
            out.problem = "The removal was stopped. Run it again to finish it.";
        }
        return out;
    }
};

Remover::Remover(m::Machine& machine, reg::Registry& registry, Ui ui)
    : machine_(machine), registry_(registry), ui_(std::move(ui)) {}

// Looks up the DisplayName of the first matching Uninstall entry and changes nothing; the journal
// is not opened here. Without a name it falls back to the log's folder, so "C:\App\X.LOG" gives
// "C:\App", and then to the path as given.
std::string Remover::applicationName(const std::string& logWinPath) {
    Impl impl(*this, logWinPath);
    std::string name;
    impl.uninstallEntries(&name);
    if (!name.empty())
        return name;
    const std::string folder = parentOf(logWinPath);
    return folder.empty() ? logWinPath : folder;
}

Outcome Remover::run(const std::string& logWinPath) {
    // A fresh Impl for each call, so nothing but the journal carries over from an earlier run.
    Impl impl(*this, logWinPath);
    return impl.run();
}

}  // namespace st4unst
