// Path, drive and platform utilities over the machine: the small text
// operations on Windows paths, the tests of files and directories, directory
// validation, the drive check with its Retry/Cancel box, and directory
// creation level by level with one log action per level made.
#include "installer/engine/Paths.h"

#include <dirent.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "installer/core/Boxes.h"
#include "installer/core/InstallerServices.h"
#include "installer/core/Quit.h"
#include "installer/core/TextCase.h"
#include "installer/core/Texts.h"
#include "installer/log/Log.h"
#include "platform/machine/MachineFile.h"
#include "platform/ui/MessageBox.h"

namespace installer {

namespace m = platform::machine;
namespace mb = platform::ui;

namespace {

bool isSeparator(char c) {
    return c == '\\' || c == '/';
}

// The busy pointer for the length of a scope, released on every way out.
class BusyScope {
  public:
    explicit BusyScope(SetupRun& run) : run_(run) { SetBusyPointer(run_, 11); }
    ~BusyScope() {
        try {
            SetBusyPointer(run_, 0);
        } catch (...) {  // a pointer that cannot be reset must not hide the result
        }
    }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

  private:
    SetupRun& run_;
};

// The scratch file whose creation tells that a directory can be written.
constexpr const char* kScratchName = "QX4STTMP.CCT";

}  // namespace

void EnsureTrailingSlash(std::string& path) {
    size_t end = path.size();
    while (end > 0 && path[end - 1] == ' ')
        --end;
    if (end > 0 && path[end - 1] == '\\')
        return;  // already ends in a backslash: left exactly as it was
    path.resize(end);
    path += '\\';
}

std::string TrimAtNul(const std::string& text) {
    size_t nul = text.find('\0');
    return nul == std::string::npos ? text : text.substr(0, nul);
}

bool IsUncPath(const std::string& text) {
    if (text.empty())
        return true;
    if (text.size() == 1)
        return isSeparator(text[0]);
    return isSeparator(text[0]) && isSeparator(text[1]);
}

std::optional<std::string> GetUncShareRoot(const std::string& path) {
    if (!IsUncPath(path))
        return std::nullopt;
    size_t first = path.size() > 2 ? path.find('\\', 2) : std::string::npos;
    if (first == std::string::npos)
        return std::nullopt;
    size_t second = path.find('\\', first + 1);
    return second == std::string::npos ? path : path.substr(0, second);
}

std::string GetFileExtension(const std::string& path) {
    for (size_t i = path.size(); i > 0; --i) {
        char c = path[i - 1];
        if (c == '.')
            return path.substr(i);
        if (isSeparator(c))
            break;
    }
    return "";
}

std::string GetFileNamePart(const std::string& path) {
    std::string rest = path;
    for (;;) {
        size_t cut = rest.find('\\');
        if (cut == std::string::npos)
            cut = rest.find(':');
        if (cut == std::string::npos)
            return rest;
        rest.erase(0, cut + 1);
    }
}

std::string GetDirPart(SetupRun& run, const std::string& path) {
    std::string p = path;
    for (char& c : p)
        if (c == '/')
            c = '\\';
    size_t last = p.rfind('\\');
    std::string dir =
        last == std::string::npos ? run.services.machine().currentDirectory() : p.substr(0, last);
    if (!dir.empty() && dir.back() == '\\')
        dir.pop_back();
    return dir;
}

uint32_t GetDriveTypeByIndex(SetupRun& run, int index) {
    const char root[] = {char('A' + index), ':', '\\', '\0'};
    return m::GetDriveTypeA(run.services.machine(), root);
}

std::string GetShortPath(SetupRun& run, const std::string& path) {
    char buffer[300] = {};
    uint32_t n = m::GetShortPathNameA(run.services.machine(), path.c_str(), buffer, sizeof buffer);
    if (n == 0)
        throw SetupError(m::ERROR_FILE_NOT_FOUND);
    if (n >= sizeof buffer)  // the name did not fit: nothing was copied
        throw SetupError(m::ERROR_FILENAME_EXCED_RANGE);
    return TrimAtNul(std::string(buffer, n));
}

std::string GetLongPath(SetupRun& run, const std::string& path) {
    char buffer[300] = {};
    int32_t n = run.services.setupKit().GetLongPathName(path.c_str(), buffer, sizeof buffer);
    if (n <= 0)
        throw SetupError(m::ERROR_FILE_NOT_FOUND);
    return TrimAtNul(std::string(buffer, size_t(n)));
}

// A Windows listing of an existing folder finds "." and ".." at least, and a
// drive root counts as present too: the folder is there when a listing of it
// would succeed. That is answered without reading its entries: the pattern
// must qualify (a path too long for "\*.*" fails), the folder must resolve
// on a ready drive and be a directory the host lets us open.
bool DirectoryPresent(SetupRun& run, const std::string& path) {
    std::string dir = path;
    EnsureTrailingSlash(dir);
    m::Machine& machine = run.services.machine();
    std::string qualified;
    if (machine.qualify(dir + "*.*", qualified) != m::ERROR_SUCCESS)
        return false;
    const m::HostPath host = machine.resolve(dir);
    if (!host.ok())
        return false;
    // A folder the resolution saw needs only the host's leave to read it.
    if (host.seen == m::HostPath::Seen::Directory)
        return ::access(host.path.c_str(), R_OK) == 0;
    DIR* d = ::opendir(host.path.c_str());  // fails for anything but a folder
    if (!d)
        return false;
    ::closedir(d);
    return true;
}

bool IsWritableDir(SetupRun& run, const std::string& path) {
    std::string dir = path;
    EnsureTrailingSlash(dir);
    const std::string scratch = dir + kScratchName;
    // A scratch file left by an interrupted run may be another name of a
    // file it installed (a joined file is installed by a link): its name is
    // let go first, so that opening it here never empties that file.
    uint32_t attrs = 0;
    if (run.services.machine().attributes(scratch, attrs) == m::ERROR_SUCCESS &&
        !(attrs & m::FILE_ATTRIBUTE_DIRECTORY))
        run.services.machine().deleteFile(scratch);
    m::MachineFile file;
    if (m::openForWrite(run.services.machine(), scratch, false, file) != m::ERROR_SUCCESS)
        return false;
    file.close();
    run.services.machine().deleteFile(scratch);
    return true;
}

bool FilePresent(SetupRun& run, const std::string& path) {
    std::string p = path;
    if (!p.empty() && p.back() == '\\')
        p.pop_back();
    if (p.empty())
        return false;
    m::MachineFile file;
    if (m::openForRead(run.services.machine(), p, file) != m::ERROR_SUCCESS)
        return false;
    file.close();
    return true;
}

bool OnWindowsNT(SetupRun& run) {
    return (run.services.setupKit().GetWinPlatform() & 1) != 0;
}

bool OnWindows95(SetupRun& run) {
    return (run.services.setupKit().GetWinPlatform() & 2) != 0;
}

bool HasNewShell(SetupRun& run) {
    return OnWindows95(run) || run.services.setupKit().fNTWithShell() != 0;
}

std::string ValidateDirPath(SetupRun& run, const std::string& path, bool mustExist,
                            bool showMessage) {
    m::Machine& machine = run.services.machine();
    std::string prefix;
    std::string result;
    try {
        [&] {
            if (FilePresent(run, path))
                return;  // the name is taken by a file
            if (path.size() < 3 || path.find('\\', 2) == std::string::npos)
                return;  // no backslash at position 3 or later
            std::string p = path;
            if (!p.empty() && p.back() == '\\')
                p.pop_back();
            m::OFSTRUCT of;
            if (m::OpenFileParse(machine, p.c_str(), of) != m::HFILE_ERROR) {
                std::string qualified = TrimAtNul(
                    std::string(of.szPathName, strnlen(of.szPathName, sizeof of.szPathName)));
                if (!DriveReadable(run, qualified, run.state.SetupTitle))
                    return;
                EnsureTrailingSlash(qualified);
                if (mustExist) {
                    std::vector<m::DirEntry> entries;
                    if (machine.listDirectory(qualified + "*.*", entries) != m::ERROR_SUCCESS) {
                        prefix = LoadSetupText(430) + run.state.ParagraphBreak;
                        return;
                    }
                }
                result = qualified;
                return;
            }
            // The platform cannot parse it: the path is acceptable when it can
            // be made the current directory, without and then with the
            // trailing backslash (and stays current).
            std::string withSlash = p;
            EnsureTrailingSlash(withSlash);
            if (machine.setCurrentDirectory(p) == m::ERROR_SUCCESS ||
                machine.setCurrentDirectory(withSlash) == m::ERROR_SUCCESS)
                result = withSlash;
        }();
    } catch (const SetupError&) {
        result.clear();  // an error on the way makes the path unacceptable
    }
    if (result.empty() && showMessage) {
        const SetupState& s = run.state;
        std::string text = prefix + LoadSetupText(428) + s.ParagraphBreak + path +
                           s.ParagraphBreak + LoadSetupText(429);
        SetupMessageBox(run, text, mb::MB_ICONEXCLAMATION | mb::MB_OK, LoadSetupText(431));
    }
    return result;
}

bool DriveReadable(SetupRun& run, const std::string& path, const std::string& title) {
    BusyScope busy(run);
    const bool unc = IsUncPath(path);
    for (;;) {
        uint32_t rc;
        std::vector<m::DirEntry> entries;
        if (unc) {
            std::optional<std::string> share = GetUncShareRoot(path);
            rc = share ? run.services.machine().listDirectory(*share, entries)
                       : m::ERROR_BAD_NETPATH;
        } else {
            rc = run.services.machine().listDirectory(path.substr(0, 2), entries);
        }
        if (rc == m::ERROR_SUCCESS)
            return true;
        const SetupState& s = run.state;
        std::string text = ErrorDescription(rc) + s.ParagraphBreak;
        if (unc)
            text += LoadSetupText(449, {{"|1", path}}) + s.ParagraphBreak + LoadSetupText(450);
        else
            text += LoadSetupText(401) + path + s.ParagraphBreak + LoadSetupText(402);
        int16_t answer =
            SetupMessageBox(run, text, mb::MB_ICONEXCLAMATION | mb::MB_RETRYCANCEL, title);
        if (answer != mb::IDRETRY)
            return false;  // Cancel, or a box that could not be shown
    }
}

bool CreateDirLogged(SetupRun& run, const std::string& path) {
    std::string p = path;
    if (p.empty() || p.back() != '\\')
        p += '\\';
    // The levels are the texts before each backslash after the first; on a
    // network path the share itself is the root, never a level.
    size_t from = 1;
    if (IsUncPath(p)) {
        std::optional<std::string> share = GetUncShareRoot(p);
        if (!share)
            return false;
        from = share->size() + 1;
    } else {
        size_t first = p.find('\\');
        from = first == std::string::npos ? p.size() : first + 1;
    }
    for (size_t cut = p.find('\\', from); cut != std::string::npos; cut = p.find('\\', cut + 1)) {
        const std::string level = p.substr(0, cut);
        if (level.empty() || DirectoryPresent(run, level))
            continue;
        NewLogAction(run, "CreateDir", LogData({level}));
        if (run.services.machine().createDirectory(level) != m::ERROR_SUCCESS) {
            WriteLogError(run, LoadSetupText(407) + " " + level);
            AbortLogAction(run);
            return false;
        }
        CommitLogAction(run);
    }
    return true;
}

bool CreateDirectoryChain(SetupRun& run, const std::string& path, bool allowIgnore) {
    for (;;) {
        if (CreateDirLogged(run, path))
            return true;
        const uint32_t flags = mb::MB_ICONEXCLAMATION | mb::MB_DEFBUTTON2 |
                               (allowIgnore ? mb::MB_ABORTRETRYIGNORE : mb::MB_RETRYCANCEL);
        int16_t answer = SetupMessageBox(run, LoadSetupText(407) + run.state.LineBreak + path,
                                         flags, run.state.MessageTitle);
        if (answer == mb::IDRETRY)
            continue;
        if (answer == mb::IDIGNORE && allowIgnore)
            return false;
        // Abort or Cancel (or a box that could not be shown): the user may
        // decline to quit, and then the directory is tried again.
        QuitSetup(run, QuitGaveUp);
    }
}

}  // namespace installer
