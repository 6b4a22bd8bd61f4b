#include "platform/setupkit/SetupKit.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/setupkit/ShellLink.h"

namespace platform::setupkit {

namespace m = platform::machine;

namespace {

std::string text(const char* s) {
    return s ? std::string(s) : std::string();
}

}  // namespace

SetupKit::SetupKit(m::Machine& machine, const Trace* trace, Launcher launcher, FileOps& fileOps)
    : machine_(machine), trace_(trace), launcher_(std::move(launcher)), log_(fileOps) {}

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
        rc = log_.enable(host.path, p);
    }
    return traced("EnableLogging", {path}, rc);
}

int32_t SetupKit::DisableLogging() {
    return traced("DisableLogging", {}, log_.disable());
}

int32_t SetupKit::NewAction(const char* key, const char* data) {
    return traced("NewAction", {key, data}, log_.newAction(text(key), text(data)));
}

int32_t SetupKit::CommitAction() {
    return traced("CommitAction", {}, log_.commitAction());
}

int32_t SetupKit::AbortAction() {
    return traced("AbortAction", {}, log_.abortAction());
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
    std::string p = machine_.platform();
    if (p == "nt4" || p == "nt351")
        return 1;
    if (p == "win95")
        return 2;
    return 0;
}

int16_t SetupKit::fNTWithShell() {
    return (GetWinPlatform() & 1) && machine_.newShell() ? 1 : 0;
}

// ---- Start Menu

uint32_t SetupKit::ensureDirectory(const std::string& winPath) {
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
        return (attrs & m::FILE_ATTRIBUTE_DIRECTORY) ? m::ERROR_SUCCESS : m::ERROR_ALREADY_EXISTS;
    }
    size_t cut = p.rfind('\\');
    if (cut == std::string::npos)
        return m::ERROR_PATH_NOT_FOUND;
    if (uint32_t rc = ensureDirectory(p.substr(0, cut + 1)))
        return rc;
    uint32_t rc = machine_.createDirectory(p);
    if (rc == m::ERROR_ALREADY_EXISTS && machine_.attributes(p, attrs) == m::ERROR_SUCCESS &&
        (attrs & m::FILE_ATTRIBUTE_DIRECTORY)) {
        return m::ERROR_SUCCESS;
    }
    return rc;
}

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
    if (!shellFolderPath(folder, dir))
        return 0;
    std::optional<std::string> name = shellComponent(text(title));
    if (!name || text(program).empty())
        return 0;
    if (ensureDirectory(dir) != m::ERROR_SUCCESS)
        return 0;
    std::string data = encodeShellLink({text(title), text(program), text(arguments)});
    return machine_.writeFile(dir + *name + ".LNK", data) == m::ERROR_SUCCESS ? 1 : 0;
}

// ---- self-registration

int32_t selfRegisterHostFile(const std::string& hostPath) {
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
    bool elf = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
               ::pread(fd, magic, sizeof magic, 0) == static_cast<ssize_t>(sizeof magic) &&
               magic[0] == 0x7f && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F';
    ::close(fd);
    if (!elf)
        return SELFREG_NOT_LOADED;  // a Windows library ("MZ") cannot be loaded here
    void* lib = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib)
        return SELFREG_NOT_LOADED;
    void* sym = ::dlsym(lib, "DllRegisterServer");
    if (!sym) {
        ::dlclose(lib);
        return SELFREG_NO_ENTRY_POINT;
    }
    using Entry = int32_t (*)();
    int32_t hr = reinterpret_cast<Entry>(sym)();
    ::dlclose(lib);
    return hr < 0 ? SELFREG_FAILED : SELFREG_DONE;
}

int32_t SetupKit::DLLSelfRegister(const char* path) {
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
    return launcher_(line, show, true) == 0 ? -1 : 0;
}

// ---- names and drives

int32_t SetupKit::GetLongPathName(const char* path, char* buf, int32_t bufSize) {
    if (!buf || bufSize <= 0)
        return 0;
    buf[0] = '\0';
    std::string longPath;
    if (!path || machine_.longPathName(path, longPath) != m::ERROR_SUCCESS)
        return 0;
    if (longPath.size() + 1 > static_cast<size_t>(bufSize))
        return 0;
    std::memcpy(buf, longPath.c_str(), longPath.size() + 1);
    return static_cast<int32_t>(longPath.size());
}

int32_t SetupKit::AllocUnit() {
    std::optional<m::Drive> drive = machine_.driveOf(machine_.currentDirectory());
    int32_t bytes = 0;
    if (!drive || machine_.allocationUnit(drive->root, bytes) != m::ERROR_SUCCESS)
        return -1;
    return bytes;
}

int32_t SetupKit::DISKSPACEFREE() {
    std::optional<m::Drive> drive = machine_.driveOf(machine_.currentDirectory());
    int32_t bytes = 0;
    if (!drive || machine_.freeSpace(drive->root, bytes) != m::ERROR_SUCCESS)
        return -1;
    return bytes;
}

int32_t SetupKit::lmemcpy(void* dest, const void* src, int32_t count) {
    if (count < 0)
        return SETUPKIT_INVALID_PARAMETER;
    if (count == 0)
        return 0;
    if (!dest || !src)
        return SETUPKIT_INVALID_PARAMETER;
    std::memmove(dest, src, static_cast<size_t>(count));
    return 0;
}

}  // namespace platform::setupkit
