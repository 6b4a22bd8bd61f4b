// The Windows and System folders, the destination macros of the setup list
// and the registry values behind them.
#include "installer/engine/Macros.h"

#include "installer/engine/Paths.h"
#include "installer/core/TextCase.h"
#include "installer/log/RegOps.h"
#include "installer/core/Texts.h"
#include "installer/core/InstallerServices.h"
#include "platform/registry/Registry.h"

namespace installer {

namespace m = platform::machine;
using platform::registry::HKEY_LOCAL_MACHINE;

namespace {

const char* const kDaoKey = "SOFTWARE\\Microsoft\\Shared Tools\\DAO";

// A folder reported by the platform into a 255-character buffer.
std::string folderFrom(uint32_t (*query)(const m::Machine&, char*, uint32_t), SetupRun& run) {
    char buffer[255] = {};
    uint32_t n = query(run.services.machine(), buffer, sizeof buffer);
    if (n == 0 || n >= sizeof buffer)  // failed, or did not fit (nothing copied)
        return "";
    std::string dir = TrimAtNul(std::string(buffer, n));
    EnsureTrailingSlash(dir);
    return dir;
}

// A string value of a key under HKEY_LOCAL_MACHINE, opened read-only for the
// read and closed at once; empty when the key or the value cannot be read.
std::string machineValue(SetupRun& run, const std::string& key, const std::string& name) {
    uint32_t handle = 0;
    if (!OpenRegKey(run, HKEY_LOCAL_MACHINE, key, handle))
        return "";
    std::string value;
    if (!QueryStringValue(run, handle, name, value))
        value.clear();
    CloseRegKey(run, handle);
    return value;
}

// A value under the CurrentVersion key; only the new shell has them.
std::string currentVersionValue(SetupRun& run, const std::string& name) {
    return HasNewShell(run) ? machineValue(run, CurrentVersionKey(), name) : "";
}

}  // namespace

std::string CurrentVersionKey() {
    return "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
}

std::string WindowsFolder(SetupRun& run) {
    return folderFrom(&m::GetWindowsDirectoryA, run);
}

std::string SystemFolder(SetupRun& run) {
    return folderFrom(&m::GetSystemDirectoryA, run);
}

std::string GetCommonFilesDir(SetupRun& run) {
    std::string dir = currentVersionValue(run, "CommonFilesDir");
    if (!dir.empty())
        EnsureTrailingSlash(dir);
    return dir;
}

std::string GetFirstFixedDrive(SetupRun& run) {
    for (int i = 0; i < 25; ++i)  // A: to Y:
        if (GetDriveTypeByIndex(run, i) == uint32_t(m::DriveType::Fixed))
            return std::string(1, char('A' + i)) + ":\\";
    return "C:\\";
}

std::string GetDaoPath(SetupRun& run) {
    std::string engine = machineValue(run, kDaoKey, "Path");
    if (!engine.empty()) {
        std::string dir = GetDirPart(run, engine);
        EnsureTrailingSlash(dir);
        return dir;
    }
    // Made up where the engine would be. Without a common-files value the
    // Windows directory stands in, as it does for "$(CommonFiles)", so the
    // directory (and the value written) is never a relative path.
    std::string dir;
    if (HasNewShell(run)) {
        dir = GetCommonFilesDir(run);
        if (dir.empty())
            dir = run.state.WinDir;
        dir += LoadSetupText(463);
    } else {
        dir = run.state.WinDir + "MSAPPS\\";
    }
    dir += "DAO\\";
    uint32_t handle = 0;
    if (CreateRegKey(run, HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Shared Tools", "DAO", handle)) {
        SetRegStringValue(run, handle, "Path", dir + "DAO3032.DLL");
        CloseRegKey(run, handle);
    }
    return dir;
}

std::string ExpandDestMacro(SetupRun& run, const std::string& text) {
    const SetupState& s = run.state;
    size_t p = 0;  // 1-based position of the macro's ")", 0 for no macro
    std::string base;
    bool appPathUnset = false;
    if (text.size() >= 2 && text.compare(0, 2, "$(") == 0) {
        size_t close = text.find(')');
        if (close != std::string::npos) {
            p = close + 1;
            const std::string macro = text.substr(0, p);
            if (equalsNoCase(macro, "$(AppPath)")) {
                base = s.DestDir;
                appPathUnset = s.DestDir.empty();
            } else if (equalsNoCase(macro, "$(WinPath)")) {
                base = s.WinDir;
            } else if (equalsNoCase(macro, "$(WinSysPath)") ||
                       equalsNoCase(macro, "$(WinSysPathSysFile)")) {
                base = s.WinSysDir;
            } else if (equalsNoCase(macro, "$(ProgramFiles)")) {
                base = currentVersionValue(run, "ProgramFilesDir");
                if (base.empty())
                    base = GetFirstFixedDrive(run);
            } else if (equalsNoCase(macro, "$(CommonFiles)")) {
                base = GetCommonFilesDir(run);
                if (base.empty())
                    base = s.WinDir;
            } else if (equalsNoCase(macro, "$(CommonFilesSys)")) {
                base = GetCommonFilesDir(run);
                base = base.empty() ? s.WinSysDir : base + "System\\";
            } else if (equalsNoCase(macro, "$(MSDAOPath)")) {
                base = GetDaoPath(run);
            } else {
                p = 0;  // not one of ours: a plain directory
            }
        }
    }
    if (p > 0) {
        if (appPathUnset)
            return "?";
        EnsureTrailingSlash(base);
        if (p < text.size() && text[p] == '\\')
            ++p;
        return base + text.substr(p);
    }
    const bool absolute =
        (text.size() >= 2 && text[1] == ':') || (!text.empty() && text[0] == '\\');
    return (absolute ? std::string() : s.DestDir) + text;
}

}  // namespace installer
