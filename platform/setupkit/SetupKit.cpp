/*
 * Carries out the calls an installer makes (its log, Start Menu links, self-registration, running
 * programs, drive questions) and keeps beside the log a second file of what the machine held
 * before and after each logged action. EnableLogging opens both files and DisableLogging closes
 * them. In between, NewAction runs recordBefore ahead of the log line, and CommitAction or
 * AbortAction runs recordAfter once the log has accepted the end. The two halves of an action
 * share openKey_, openData_, beforeExisted_ and actionSnapshot_. With no records file open the
 * calls still do their work and record nothing.
 */
#include "platform/setupkit/SetupKit.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>
#include <vector>

#include "platform/dde/ProgramManager.h"
#include "platform/registry/Registry.h"
#include "platform/setupkit/ShellLink.h"

namespace platform::setupkit {

namespace m = platform::machine;

namespace {

// A null pointer from the caller becomes an empty string, so the methods below test for empty text
// and rarely for null.
std::string text(const char* s) {
    return s ? std::string(s) : std::string();
}

}  // namespace

SetupKit::SetupKit(m::Machine& machine, const Trace* trace, Launcher launcher, FileOps& fileOps)
    : machine_(machine), trace_(trace), launcher_(std::move(launcher)), log_(fileOps) {}

// Hands the result back unchanged, so a method can end with it in its return statement. The trace
// line holds the operation, the arguments in order and last the result in decimal; with tracing
// off no strings are built.
int32_t SetupKit::traced(const char* op, std::initializer_list<const char*> fields,
                         int32_t result) {
    if (trace_ && trace_->enabled()) {
        std::vector<std::string> f{op};
        for (const char* s : fields)
            f.push_back(text(s));
        f.push_back(std::to_string(result));
        trace_->write("log", std::move(f));
    }
    return result;
}

// ---- the log

int32_t SetupKit::EnableLogging(const char* path) {
    // Whichever branch is taken, the return code comes from the log object: a refused path goes
    // through enableRefused with the Windows error, and an accepted one through enable.
    std::string p = text(path);
    m::HostPath host = machine_.resolveForWrite(p);
    int32_t rc;
    uint32_t attrs = 0;
    if (!host.ok()) {
        rc = log_.enableRefused(p, static_cast<int32_t>(host.error));
    } else if (machine_.attributes(p, attrs) == m::ERROR_SUCCESS &&
               (attrs & (m::FILE_ATTRIBUTE_READONLY | m::FILE_ATTRIBUTE_DIRECTORY))) {
        rc = log_.enableRefused(p, static_cast<int32_t>(m::ERROR_ACCESS_DENIED));
    } else if (machine_.inUse(host.path)) {
        rc = log_.enableRefused(p, static_cast<int32_t>(m::ERROR_SHARING_VIOLATION));
    } else {
        // The old log's path, shown name and state are read before enable below switches log_ to
        // the new file; afterwards they could not be had from it.
        const bool wasEnabled = log_.enabled() && !log_.failed();
        const std::filesystem::path previous = log_.path();
        const std::string previousName = shownLog_;
        std::error_code ec;
        // Measured before enable can touch the file. A missing file sets ec, which rules out a
        // copy. Contents are not compared, just the length: with 4096 bytes in the current log, a
        // file of 4096 bytes at the new path counts as its copy and one of 4095 does not.
        const auto newSize = std::filesystem::file_size(host.path, ec);
        // A byte copy of the previous log (the installer moves its log beside
        // the application) takes the previous log's records along.
        const bool copy = wasEnabled && previous != host.path && !ec &&
                          static_cast<int64_t>(newSize) == log_.size();
        rc = log_.enable(host.path, p);
        if (rc == 0) {
            shownLog_ = p;
            openRecords(p, copy ? previous : std::filesystem::path(), previousName);
        }
    }
    // Run after a refusal too: the installer may have deleted a log it left earlier, whatever
    // became of this request.
    dropOrphanRecords();
    return traced("EnableLogging", {path}, rc);
}

int32_t SetupKit::DisableLogging() {
    int32_t rc = log_.disable();
    records_.close();
    actionSnapshot_.reset();
    dropOrphanRecords();
    return traced("DisableLogging", {}, rc);
}

int32_t SetupKit::NewAction(const char* key, const char* data) {
    // The state before the change, recorded before the action's line: a log
    // that names the action then always has its records too. They carry the
    // offset where the action's line starts (a record whose line was never
    // written belongs to no action).
    const bool record = log_.enabled() && !log_.failed() && !log_.withinAction();
    // While an action is open, the state kept for it must stay until its end, so a further
    // NewAction takes no new before-state here.
    if (record) {
        // For as long as this is set, record() stamps its lines with it in place of the current
        // log size. If the log is 500 bytes long, all before-records of this action carry 500, the
        // offset at which its line will start. The -1 afterwards switches record() back to
        // log_.size().
        beforeAt_ = log_.size();
        recordBefore(text(key), text(data));
        beforeAt_ = -1;
    }
    int32_t rc = log_.newAction(text(key), text(data));
    if (rc == 0 && log_.enabled()) {
        // CommitAction and AbortAction get no arguments, so the key and data are kept for
        // recordAfter. openRecords also looks at the key when an action is carried over to another
        // log.
        openKey_ = text(key);
        openData_ = text(data);
    } else {
        // recordBefore may have taken a snapshot for an action that then did not open; it must not
        // be compared at the end of a later one.
        actionSnapshot_.reset();
    }
    return traced("NewAction", {key, data}, rc);
}

int32_t SetupKit::CommitAction() {
    // Asked before the commit, which ends the action. A commit that returns 0 with nothing open
    // must not write after-records.
    const bool open = log_.withinAction();
    int32_t rc = log_.commitAction();
    if (rc == 0 && open)
        recordAfter(true);
    return traced("CommitAction", {}, rc);
}

int32_t SetupKit::AbortAction() {
    // An aborted action still gets its registry differences recorded, since a registration may
    // have changed keys before it was given up. The "installed" and "valueafter" records are left
    // out, as recordAfter is told false.
    const bool open = log_.withinAction();
    int32_t rc = log_.abortAction();
    if (rc == 0 && open)
        recordAfter(false);
    return traced("AbortAction", {}, rc);
}

int32_t SetupKit::AddActionNote(const char* note) {
    return traced("AddActionNote", {note}, log_.addActionNote(text(note)));
}

int32_t SetupKit::LogNote(const char* note) {
    return traced("LogNote", {note}, log_.logNote(text(note)));
}

int32_t SetupKit::LogError(const char* title, const char* context, const char* message) {
    return traced("LogError", {title, context, message},
                  log_.logError(text(title), text(context), text(message)));
}

int32_t SetupKit::LogWarning(const char* title, const char* context, const char* message) {
    return traced("LogWarning", {title, context, message},
                  log_.logWarning(text(title), text(context), text(message)));
}

int32_t SetupKit::fWithinAction() {
    return traced("fWithinAction", {}, log_.withinAction() ? 1 : 0);
}

// ---- platform

int32_t SetupKit::GetWinPlatform() {
    // NT platforms give 1, Windows 95 gives 2, and a name not listed gives 0.
    std::string p = machine_.platform();
    if (p == "nt4" || p == "nt351")
        return 1;
    if (p == "win95")
        return 2;
    return 0;
}

// Tests the lowest bit of the platform number: 1 & 1 is 1 for NT, while 2 & 1 is 0 for Windows 95.
// The result is 1 just when the machine has the new shell as well.
int16_t SetupKit::fNTWithShell() {
    return (GetWinPlatform() & 1) && machine_.newShell() ? 1 : 0;
}

// ---- Start Menu

uint32_t SetupKit::ensureDirectory(const std::string& winPath) {
    // Creates missing parents first by calling itself on the part up to the last backslash. For
    // "C:\A\B" with just the root present it climbs to "C:\A", then to "C:", which is shorter than
    // the root "C:\" and ends the climb; on the way back it creates "C:\A" and then "C:\A\B".
    std::string p = winPath;
    std::optional<m::Drive> drive = machine_.driveOf(p);
    if (!drive)
        return m::ERROR_PATH_NOT_FOUND;
    uint32_t attrs = 0;
    while (!p.empty() && p.back() == '\\')
        p.pop_back();
    // The root ("C:\", "\\SERVER\SHARE\") ends the climb.
    if (p.size() < drive->root.size())
        return machine_.attributes(drive->root, attrs);
    if (machine_.attributes(p, attrs) == m::ERROR_SUCCESS) {
        // A file standing where a folder is needed is an error, not a folder that is already
        // there.
        return (attrs & m::FILE_ATTRIBUTE_DIRECTORY) ? m::ERROR_SUCCESS : m::ERROR_ALREADY_EXISTS;
    }
    size_t cut = p.rfind('\\');
    if (cut == std::string::npos)
        return m::ERROR_PATH_NOT_FOUND;
    if (uint32_t rc = ensureDirectory(p.substr(0, cut + 1)))
        return rc;
    uint32_t rc = machine_.createDirectory(p);
    // Something else may have created the folder between the check above and this call; that is as
    // good as having created it here, provided it is a folder and not a file.
    if (rc == m::ERROR_ALREADY_EXISTS && machine_.attributes(p, attrs) == m::ERROR_SUCCESS &&
        (attrs & m::FILE_ATTRIBUTE_DIRECTORY)) {
        return m::ERROR_SUCCESS;
    }
    return rc;
}

// On success the path ends in a backslash. Callers rely on that: shellLinkPath appends the file
// name directly, and recordBefore cuts off exactly one character. On failure winPath may hold a
// partial result and must not be used.
bool SetupKit::shellFolderPath(const char* folder, std::string& winPath) {
    auto parts = splitShellFolder(text(folder));
    if (!parts)
        return false;
    winPath = machine_.startMenuProgramsFolder();
    if (winPath.empty())
        return false;
    if (winPath.back() != '\\')
        winPath += '\\';
    for (const std::string& part : *parts)
        winPath += part + "\\";
    return true;
}

int32_t SetupKit::fCreateShellFolder(const char* folder) {
    std::string dir;
    if (!shellFolderPath(folder, dir))
        return 0;
    return ensureDirectory(dir) == m::ERROR_SUCCESS ? 1 : 0;
}

int32_t SetupKit::fCreateShellLink(const char* folder, const char* title, const char* program,
                                   const char* arguments) {
    std::string dir;
    const std::optional<std::string> link = shellLinkPath(folder, title);
    // The title, program and folder are all checked before a directory is created, so a request
    // refused here leaves no empty folders behind.
    if (!link || text(program).empty() || !shellFolderPath(folder, dir))
        return 0;
    if (ensureDirectory(dir) != m::ERROR_SUCCESS)
        return 0;
    std::string data = encodeShellLink({text(title), text(program), text(arguments)});
    if (machine_.writeFile(*link, data) != m::ERROR_SUCCESS)
        return 0;
    // The callback may be unset, and it is told of a link after the file has been written
    // successfully.
    if (linkWritten_)
        linkWritten_();
    return 1;
}

// recordBefore builds the path of a "ShellLink" action by the same steps (folder, checked title,
// ".LNK"). The two must stay alike, or the record would describe a different file from the one
// fCreateShellLink writes.
std::optional<std::string> SetupKit::shellLinkPath(const char* folder, const char* title) {
    std::string dir;
    std::optional<std::string> name = shellComponent(text(title));
    if (!name || !shellFolderPath(folder, dir))
        return std::nullopt;
    return dir + *name + ".LNK";
}

// ---- self-registration

namespace {
int32_t callRegistrationEntry(const std::string& hostPath, const char* entry);
}

int32_t selfRegisterHostFile(const std::string& hostPath) {
    return callRegistrationEntry(hostPath, "DllRegisterServer");
}

int32_t selfUnregisterHostFile(const std::string& hostPath) {
    return callRegistrationEntry(hostPath, "DllUnregisterServer");
}

namespace {
// Loads a native library into this process, calls one of its entries and unloads it.
// SELFREG_NOT_LOADED covers everything up to the load, SELFREG_NO_ENTRY_POINT a library without
// the entry, and SELFREG_FAILED an entry that ran and reported an error.
int32_t callRegistrationEntry(const std::string& hostPath, const char* entry) {
    std::string path = hostPath;
    // A name without a slash would be looked up on the library search path.
    if (path.empty() || path.front() != '/') {
        std::error_code ec;
        path = std::filesystem::absolute(hostPath, ec).string();
        if (ec)
            return SELFREG_NOT_LOADED;
    }
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return SELFREG_NOT_LOADED;
    struct stat st {};
    unsigned char magic[4] = {};
    // Requires a regular file that starts with the four ELF magic bytes, so folders, devices and
    // files shorter than that are turned away before the loader sees them.
    bool elf = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
               ::pread(fd, magic, sizeof magic, 0) == static_cast<ssize_t>(sizeof magic) &&
               magic[0] == 0x7f && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F';
    ::close(fd);
    if (!elf)
        return SELFREG_NOT_LOADED;  // a Windows library ("MZ") cannot be loaded here
    // RTLD_NOW resolves symbols at load time, so an unresolved one shows up here as a failed load
    // and not in the middle of the registration. RTLD_LOCAL keeps the library's symbols from being
    // used by libraries loaded later.
    void* lib = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib)
        return SELFREG_NOT_LOADED;
    void* sym = ::dlsym(lib, entry);
    if (!sym) {
        ::dlclose(lib);
        return SELFREG_NO_ENTRY_POINT;
    }
    using Entry = int32_t (*)();
    // The entry must take no arguments and return an HRESULT-like number. Negative values are
    // failures; zero and positive ones count as done, so a result of 1 (S_FALSE) is a success. The
    // call has to be over before dlclose unmaps its code.
    int32_t hr = reinterpret_cast<Entry>(sym)();
    ::dlclose(lib);
    return hr < 0 ? SELFREG_FAILED : SELFREG_DONE;
}
}  // namespace

int32_t SetupKit::DLLSelfRegister(const char* path) {
    // Within its action the registry is compared at the action's end; a
    // registration outside any action is compared here.
    std::optional<RegistrySnapshot> before;
    if (registry_ && records_.isOpen() && !log_.withinAction())
        before = snapshotRegistry(*registry_);
    // The destructor does the comparison, so it runs on both returns below, after the registration
    // has finished. Changes made by a registration that then failed are recorded as well.
    struct After {
        SetupKit& kit;
        std::optional<RegistrySnapshot>& before;
        ~After() {
            if (before)
                kit.recordRegistryChanges("program", *before);
        }
    } after{*this, before};
    m::HostPath host = machine_.resolve(text(path));
    if (!host.ok())
        return SELFREG_NOT_LOADED;
    return selfRegisterHostFile(host.path.string());
}

// ---- programs

int32_t SetupKit::SyncShell(const char* cmdLine, int32_t show) {
    std::string line = text(cmdLine);
    if (!launcher_ || line.empty())
        return 0;
    // A program run outside an action (a registry script merged by the
    // registry editor) is recorded by what it changed in the registry.
    std::optional<RegistrySnapshot> before;
    if (registry_ && records_.isOpen() && !log_.withinAction())
        before = snapshotRegistry(*registry_);
    // A launcher result of 0 becomes -1 and other results become 0. The comparison that follows
    // sees what has changed by the time the launcher returns.
    int32_t rc = launcher_(line, show, true) == 0 ? -1 : 0;
    if (before)
        recordRegistryChanges("program", *before);
    return rc;
}

// ---- names and drives

int32_t SetupKit::GetLongPathName(const char* path, char* buf, int32_t bufSize) {
    // Returns the length without the terminator, or 0 on failure. Once the buffer is known to be
    // usable it is emptied first, so a failed call leaves an empty string and not old contents.
    if (!buf || bufSize <= 0)
        return 0;
    buf[0] = '\0';
    std::string longPath;
    if (!path || machine_.longPathName(path, longPath) != m::ERROR_SUCCESS)
        return 0;
    // The terminator needs its own byte: a buffer of 10 takes a name of 9 characters, and one of
    // 10 characters gives 0. A name is not cut to fit.
    if (longPath.size() + 1 > static_cast<size_t>(bufSize))
        return 0;
    std::memcpy(buf, longPath.c_str(), longPath.size() + 1);
    return static_cast<int32_t>(longPath.size());
}

int32_t SetupKit::AllocUnit() {
    // The answer is for the drive of the current directory at the time of the call, so a caller
    // that wants another drive has to change directory first. The same holds for DISKSPACEFREE.
    std::optional<m::Drive> drive = machine_.driveOf(machine_.currentDirectory());
    int32_t bytes = 0;
    if (!drive || machine_.allocationUnit(drive->root, bytes) != m::ERROR_SUCCESS)
        return -1;
    return bytes;
}

int32_t SetupKit::DISKSPACEFREE() {
    std::optional<m::Drive> drive = machine_.driveOf(machine_.currentDirectory());
    int32_t bytes = 0;
    // Failure is -1, which keeps it apart from a full drive with 0 bytes free.
    if (!drive || machine_.freeSpace(drive->root, bytes) != m::ERROR_SUCCESS)
        return -1;
    return bytes;
}

int32_t SetupKit::lmemcpy(void* dest, const void* src, int32_t count) {
    // Must come before the cast to size_t, which would turn -1 into an enormous length. A count of
    // 0 is accepted next, before the pointers are looked at, so null pointers are fine then.
    if (count < 0)
        return SETUPKIT_INVALID_PARAMETER;
    if (count == 0)
        return 0;
    if (!dest || !src)
        return SETUPKIT_INVALID_PARAMETER;
    // memmove, unlike memcpy, allows the two regions to overlap.
    std::memmove(dest, src, static_cast<size_t>(count));
    return 0;
}

// ---- the kit's records

namespace reg = platform::registry;

// Splits the quoted list of an action's data. The outer quotes are taken off, then the text is cut
// at each quote, comma, space, quote. From "C:\X", "Y" remains C:\X", "Y; the cut is at 4, and
// dropping 4 + 4 characters leaves Y. Data without outer quotes gives an empty list, while a bare
// pair of quotes gives one empty field.
std::vector<std::string> splitLogData(std::string_view data) {
    std::vector<std::string> out;
    if (data.size() < 2 || data.front() != '"' || data.back() != '"')
        return out;
    data = data.substr(1, data.size() - 2);
    for (;;) {
        size_t cut = data.find("\", \"");
        out.emplace_back(data.substr(0, cut));
        if (cut == std::string_view::npos)
            break;
        data.remove_prefix(cut + 4);
    }
    return out;
}

namespace {

bool sameKey(std::string_view a, std::string_view b) {
    return reg::foldName(a) == reg::foldName(b);
}

// The value's state as record fields: existed, type, data in hex.
std::vector<std::string> valueFields(reg::Registry* r, const std::string& key,
                                     const std::string& name) {
    // A missing registry, key or value all give the same three fields, so the first field is what
    // tells an absent value from one that exists with no data. The key is opened without create,
    // because looking must not make it.
    reg::HKEY h = 0;
    reg::Value v;
    if (r && openFullKey(*r, key, false, h) == reg::ERROR_SUCCESS) {
        const reg::LONG rc = r->queryValue(h, name, v);
        r->RegCloseKey(h);
        if (rc == reg::ERROR_SUCCESS)
            return {"1", std::to_string(v.type), hexBytes(v.data)};
    }
    return {"0", "0", ""};
}

// Yields the same three fields as valueFields, so a "regchange" record has a fixed shape: kind,
// key and name, then three fields before and three after, nine in all.
std::vector<std::string> optionalValueFields(const std::optional<reg::Value>& v) {
    if (!v)
        return {"0", "0", ""};
    return {"1", std::to_string(v->type), hexBytes(v->data)};
}

// The longest leading part of a backslash path for which exists() holds
// ("" when none).
template <class F>
std::string existingPrefix(const std::string& path, F&& exists) {
    // For "HKEY_LOCAL_MACHINE\Software\A\B" with no key A, the root and then Software are found, A
    // is not, and "HKEY_LOCAL_MACHINE\Software" is returned. The parts beyond the result did not
    // exist before the action. A bare drive such as "C:" is passed without asking.
    std::string best;
    size_t pos = 0;
    for (;;) {
        size_t cut = path.find('\\', pos);
        std::string prefix = path.substr(0, cut);
        if (!prefix.empty() && prefix.back() != ':' && !exists(prefix))
            break;
        best = prefix;
        if (cut == std::string::npos)
            break;
        pos = cut + 1;
    }
    return best;
}

}  // namespace

// False both when no records file is open and when the write failed. The offset is the one
// NewAction set for before-records, otherwise the log's present size.
bool SetupKit::record(std::string_view type, const std::vector<std::string>& fields, bool rides) {
    return records_.isOpen() &&
           records_.append(type, beforeAt_ >= 0 ? beforeAt_ : log_.size(), fields, rides);
}

// Needs log_ to be enabled on the new file already, since the records path is derived from it. A
// non-empty previousLog asks for that log's records and saved copies to be brought over.
void SetupKit::openRecords(const std::string& shownName, const std::filesystem::path& previousLog,
                           const std::string& previousName) {
    namespace fs = std::filesystem;
    records_.close();
    actionSnapshot_.reset();
    const fs::path target = recordsPath(log_.path());
    std::error_code ec;
    // Has to be asked before open, which creates the file. Records that already stand beside the
    // new log are continued and not mixed with those of the previous one.
    const bool fresh = !fs::exists(target, ec);
    const RecordsKey key = machineRecordsKey(machine_.root(), true);
    if (!records_.open(target, key))
        return;
    if (fresh && !previousLog.empty()) {
        const fs::path oldPath = recordsPath(previousLog);
        if (fs::exists(oldPath, ec)) {
            // Saved copies keep their names in the new folder.
            const fs::path from = copiesFolder(previousLog), to = copiesFolder(log_.path());
            bool copied = true;
            if (fs::is_directory(from, ec)) {
                fs::create_directories(to, ec);
                for (const auto& e : fs::directory_iterator(from, ec)) {
                    fs::copy_file(e.path(), to / e.path().filename(),
                                  fs::copy_options::overwrite_existing, ec);
                    // One file that cannot be copied does not stop the others, but the result is
                    // remembered: it goes into the "from" record and keeps the old records from
                    // pointing at the new log.
                    copied = copied && !ec;
                }
                // The copies' contents are synced first and the folder that names them last, so
                // both are on disk before the old log's records send a reader here.
                int fd = ::open(to.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                if (fd >= 0) {
                    for (const auto& e : fs::directory_iterator(to, ec)) {
                        int f = ::open(e.path().c_str(), O_RDONLY | O_CLOEXEC);
                        if (f >= 0) {
                            ::fdatasync(f);
                            ::close(f);
                        }
                    }
                    ::fsync(fd);
                    ::close(fd);
                }
            }
            // Copied a batch at a time (synced once, with the last), so that
            // the records of a large installation are never all held.
            std::vector<KitRecord> batch;
            bool written = true;
            const RecordsReadBack old = readRecords(oldPath, key, [&](KitRecord&& r) {
                if (r.type == "version")  // the new file has its own
                    return;
                batch.push_back(std::move(r));
                if (batch.size() >= 256) {
                    // The append stands before "&& written" so that later batches are still
                    // written after one has failed. With 600 records to carry over, two batches of
                    // 256 go out here and the remaining 88 go with the "from" record in the synced
                    // write below.
                    written = records_.appendAll(batch, false) && written;
                    batch.clear();
                }
            });
            batch.push_back({"from", log_.size(), {previousName, copied ? "1" : "0"}, 0});
            // Once the copy's records are complete, the old log's records
            // name the copy: a run that stops from now on is removed from the
            // copy, which holds everything.
            if (old.present && records_.appendAll(batch) && written && copied) {
                RecordsFile oldRecords;
                if (oldRecords.open(recordsPath(previousLog), key))
                    oldRecords.append("copiedto", log_.size(), {shownLog_});
            }
            // Just noted here; dropOrphanRecords removes the old records and copies once the old
            // log itself is gone.
            leftLogs_.push_back(previousLog);
        }
    }
    (void)shownName;
    // An action carried over from the previous log is still open.
    if (log_.withinAction() && registry_ && !openKey_.empty() &&
        (openKey_ == "DllSelfRegister" || openKey_ == "ExeSelfRegister" ||
         openKey_ == "RemoteRegister"))
        actionSnapshot_ = snapshotRegistry(*registry_);
}

void SetupKit::dropOrphanRecords() {
    namespace fs = std::filesystem;
    std::error_code ec;
    for (auto it = leftLogs_.begin(); it != leftLogs_.end();) {
        // An error while asking is not taken as absence: the entry stays in the list and is asked
        // about again at the next EnableLogging or DisableLogging.
        if (!fs::exists(*it, ec) && !ec) {
            fs::remove(recordsPath(*it), ec);
            fs::remove_all(copiesFolder(*it), ec);
            it = leftLogs_.erase(it);
        } else {
            ++it;
        }
    }
}

// Writes down what the action named by key is about to change, so it must run before the installer
// makes the change. Kinds of action not listed here get no record.
void SetupKit::recordBefore(const std::string& key, const std::string& data) {
    actionSnapshot_.reset();
    beforeExisted_ = true;
    if (!records_.isOpen())
        return;
    const std::vector<std::string> f = splitLogData(data);
    // Missing fields read as empty, so short or unquoted data cannot index past the end of the
    // list.
    auto field = [&](size_t i) { return i < f.size() ? f[i] : std::string(); };
    auto fileExists = [&](const std::string& win, uint32_t wanted) {
        uint32_t attrs = 0;
        return machine_.attributes(win, attrs) == m::ERROR_SUCCESS &&
               (attrs & m::FILE_ATTRIBUTE_DIRECTORY) == wanted;
    };
    if (key == "PrivateFile" || key == "SharedFile" || key == "SystemFile") {
        const std::string path = field(0);
        m::HostPath host = machine_.resolve(path);
        uint32_t attrs = 0;
        // A folder of that name does not count as an existing file.
        const bool existed = host.ok() && machine_.attributes(path, attrs) == m::ERROR_SUCCESS &&
                             !(attrs & m::FILE_ATTRIBUTE_DIRECTORY);
        std::string copy;
        if (existed) {
            // When the copy fails the name stays empty. The record then says "1" with no copy: the
            // file was there, but its old contents were not saved.
            if (auto name = records_.saveCopy(host.path))
                copy = *name;
        }
        // These records are what lets the removal touch the file at all, so
        // they are durable before the change. (In the first records format a
        // file action without records read as one that made a new file, and
        // the records of a new file rode on the next sync.) The time says
        // when the file was found missing: a file that an interrupted action
        // left behind was made after it.
        std::vector<std::string> count;
        if (key == "SharedFile") {
            // The count is kept under the file's long name.
            std::string name = path;
            std::string longName;
            if (existed && machine_.longPathName(path, longName) == m::ERROR_SUCCESS)
                name = longName;
            count.push_back(name);
            for (auto& v : valueFields(registry_, std::string(kSharedDllsKey), name))
                count.push_back(std::move(v));
        }
        // count holds the name, then the three fields of valueFields, so count[1] says whether the
        // shared count existed.
        const bool nothingBefore = !existed && (count.empty() || count[1] == "0");
        const bool v1 = records_.version() < 2;
        beforeExisted_ = existed;
        // The clock file times are taken from: a file made after this
        // record never has an earlier change time.
        struct timespec now {};
        ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
        std::vector<std::string> fileFields{path, existed ? "1" : "0", copy, std::to_string(attrs)};
        // Nanoseconds since the epoch: 12 seconds and 5 nanoseconds give 12000000005. The widening
        // to 64 bits comes before the multiplication, which would overflow a 32-bit time.
        if (!v1)
            fileFields.push_back(std::to_string(int64_t(now.tv_sec) * 1000000000LL + now.tv_nsec));
        // For a shared file the "count" record follows at once, and its sync covers this line as
        // well, so the pair costs one sync.
        record("file", fileFields, (v1 && nothingBefore) || !count.empty());
        if (!count.empty())
            record("count", count, v1 && nothingBefore);
    } else if (key == "CreateDir") {
        record("dir", {field(0), fileExists(field(0), m::FILE_ATTRIBUTE_DIRECTORY) ? "1" : "0"});
    } else if (key == "RegKey" && registry_) {
        const std::string full = field(1).empty() ? field(0) : field(0) + "\\" + field(1);
        // The longest part of the key path that exists already; the keys below it are the ones
        // this action will create.
        std::string prefix = existingPrefix(full, [&](const std::string& k) {
            reg::HKEY h = 0;
            if (openFullKey(*registry_, k, false, h) != reg::ERROR_SUCCESS)
                return false;
            registry_->RegCloseKey(h);
            return true;
        });
        record("key", {full, prefix});
    } else if (key == "RegValue" && registry_) {
        std::vector<std::string> fields{field(0), field(1)};
        for (auto& v : valueFields(registry_, field(0), field(1)))
            fields.push_back(std::move(v));
        record("value", fields);
    } else if (key == "ShellFolder" || key == "ShellLink") {
        std::string dir;
        if (!shellFolderPath(field(0).c_str(), dir))
            return;
        // Without the trailing backslash a folder that exists in full is returned as itself; with
        // it, existingPrefix would ask about the same folder twice, the second time with the
        // backslash on. A link records its folder too, because fCreateShellLink creates missing
        // folders.
        std::string folder = dir.substr(0, dir.size() - 1);
        record("shellpath", {folder, existingPrefix(folder, [&](const std::string& d) {
                                 return fileExists(d, m::FILE_ATTRIBUTE_DIRECTORY);
                             })});
        if (key == "ShellLink") {
            std::optional<std::string> name = shellComponent(field(1));
            if (!name)
                return;
            const std::string link = dir + *name + ".LNK";
            m::HostPath host = machine_.resolve(link);
            const bool existed = host.ok() && fileExists(link, 0);
            std::string copy;
            if (existed) {
                if (auto saved = records_.saveCopy(host.path))
                    copy = *saved;
            }
            record("link", {link, existed ? "1" : "0", copy});
        }
    } else if (key == "ProgManGroup" || key == "ProgManItem") {
        dde::ProgramManagerStore store(machine_.root() / "progman.groups");
        if (!store.load())
            return;
        const dde::ProgmanGroup* g = store.findGroup(field(0));
        if (key == "ProgManGroup") {
            record("pmgroup", {field(0), g ? "1" : "0", store.activeGroup});
        } else {
            // Four leading fields, then ten for each item whose title matches: its nine strings
            // and its position in the group. Two matching items make 24 fields, and a title not
            // yet in use leaves just the four.
            std::vector<std::string> fields{field(0), field(1), g ? "1" : "0",
                                            "active:" + store.activeGroup};
            if (g) {
                for (size_t i = 0; i < g->items.size(); ++i) {
                    const dde::ProgmanItem& it = g->items[i];
                    if (!sameKey(it.title, field(1)))
                        continue;
                    for (const std::string* v :
                         {&it.title, &it.commandLine, &it.iconPath, &it.iconIndex, &it.x, &it.y,
                          &it.workingDirectory, &it.hotKey, &it.minimize})
                        fields.push_back(*v);
                    fields.push_back(std::to_string(i));
                }
            }
            record("pmitem", fields);
        }
    } else if ((key == "DllSelfRegister" || key == "ExeSelfRegister" || key == "RemoteRegister") &&
               registry_) {
        // What a registration will touch is not known beforehand, so the whole registry is kept
        // and recordAfter compares against it.
        actionSnapshot_ = snapshotRegistry(*registry_);
    }
}

void SetupKit::recordAfter(bool committed) {
    // The shared state is moved into locals and cleared before the first return below, so nothing
    // of this action can reach the next one.
    const std::string key = openKey_;
    const std::vector<std::string> f = splitLogData(openData_);
    openKey_.clear();
    openData_.clear();
    const bool existed = beforeExisted_;
    beforeExisted_ = true;
    // Stands before the test of committed so that an aborted action's changes are recorded too.
    if (actionSnapshot_) {
        RegistrySnapshot before = std::move(*actionSnapshot_);
        actionSnapshot_.reset();
        recordRegistryChanges("action", before);
    }
    if (!records_.isOpen() || !committed || f.empty())
        return;
    if (key == "PrivateFile" || key == "SharedFile" || key == "SystemFile") {
        // The digest tells the removal whether the file is still the one
        // installed: one changed since is kept (or, when it replaced one,
        // not put back). In the first records format a file that replaced
        // none had no digest and was removed whatever it held.
        m::HostPath host = machine_.resolve(f[0]);
        // The digest is made in the format of the open records file, which may be older than the
        // current one, so that it matches the version the file declares.
        const bool digest = host.ok() && (existed || records_.version() >= 2);
        std::vector<std::string> fields{f[0],
                                        digest ? fileDigest(host.path, records_.version()) : ""};
        if (key == "SharedFile") {
            std::string name = f[0];
            std::string longName;
            // Asked again, because recordBefore could get the long name just for a file that
            // existed then; a newly installed file has one now. If this fails, the name from the
            // log is used.
            if (machine_.longPathName(f[0], longName) == m::ERROR_SUCCESS)
                name = longName;
            fields.push_back(name);
            for (auto& v : valueFields(registry_, std::string(kSharedDllsKey), name))
                fields.push_back(std::move(v));
        }
        record("installed", fields);
    } else if (key == "RegValue" && registry_ && f.size() >= 2) {
        std::vector<std::string> fields{f[0], f[1]};
        for (auto& v : valueFields(registry_, f[0], f[1]))
            fields.push_back(std::move(v));
        record("valueafter", fields);
    }
}

// Compares the given snapshot with the registry as it is now, so it has to be called straight
// after the program or action, before something else changes keys. No differences means no record.
void SetupKit::recordRegistryChanges(const char* scope, const RegistrySnapshot& before) {
    if (!registry_ || !records_.isOpen())
        return;
    const std::vector<RegistryChange> changes = diffRegistry(before, snapshotRegistry(*registry_));
    if (changes.empty())
        return;
    // The head record gives the number of "regchange" records meant to follow: three changes give
    // a count of 3 and then three records. A set cut short by a failed write therefore holds fewer
    // than its head says.
    if (!record("regdiff", {scope, std::to_string(changes.size())}))
        return;
    for (const RegistryChange& c : changes) {
        const char* kind = c.kind == RegistryChange::KeyAdded     ? "keyadded"
                           : c.kind == RegistryChange::KeyRemoved ? "keyremoved"
                                                                  : "value";
        std::vector<std::string> fields{kind, c.key, c.name};
        for (auto& v : optionalValueFields(c.before))
            fields.push_back(std::move(v));
        for (auto& v : optionalValueFields(c.after))
            fields.push_back(std::move(v));
        if (!record("regchange", fields))
            return;
    }
}

// Records the present AutoPlay value once for a log, which need not be the one now enabled. If a
// readable "autoplay" record is there already, it is kept and the call returns 0.
int32_t SetupKit::RecordAutoPlayValue(const char* logPath) {
    m::HostPath host = machine_.resolve(text(logPath));
    int32_t rc = static_cast<int32_t>(host.error);
    if (host.ok()) {
        const std::filesystem::path recPath = recordsPath(host.path);
        const RecordsKey key = machineRecordsKey(machine_.root(), true);
        bool have = false;
        readRecords(recPath, key, [&](KitRecord&& r) { have = have || r.type == "autoplay"; });
        if (!have) {
            std::vector<std::string> fields = valueFields(registry_, std::string(kAutoPlayKey), "");
            std::error_code ec;
            const auto size = std::filesystem::file_size(host.path, ec);
            bool ok;
            // An open records_ holds the running check value of that file's last line, so the new
            // line must go through it; a second writer on the same file would leave that value out
            // of date.
            if (records_.isOpen() && records_.path() == recPath) {
                ok = records_.append("autoplay", static_cast<int64_t>(size), fields);
            } else {
                RecordsFile file;
                ok = file.open(recPath, key) &&
                     file.append("autoplay", static_cast<int64_t>(size), fields);
            }
            rc = ok ? 0 : static_cast<int32_t>(m::ERROR_ACCESS_DENIED);
        } else {
            rc = 0;
        }
    }
    return traced("RecordAutoPlayValue", {logPath}, rc);
}

}  // namespace platform::setupkit
