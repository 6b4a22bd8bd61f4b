#pragma once
// The installer's setup-kit library: the installation log, the platform word,
// Start Menu folders and links, self-registration of libraries, starting a
// program and waiting for it, long path names, and the current drive's
// allocation unit and free space. Windows paths go through the machine model.
// Strings are NUL-terminated (a null pointer reads as empty text); numbers are
// 32-bit signed unless noted.
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>

#include "platform/common/Trace.h"
#include "platform/machine/Machine.h"
#include "platform/setupkit/FileOps.h"
#include "platform/setupkit/LogWriter.h"
#include "platform/setupkit/Records.h"

namespace platform::registry {
class Registry;
}

namespace platform::setupkit {

// Starts a Windows command line with a show state (0 hidden, 7 minimised and
// not activated, ...); with wait, returns after the program has ended.
// Returns 0 when the program ran, otherwise a Windows error code.
using Launcher = std::function<int32_t(const std::string& cmdLine, int32_t show, bool wait)>;

// DLLSelfRegister results.
inline constexpr int32_t SELFREG_DONE = 0, SELFREG_OLE_NOT_INITIALISED = 2, SELFREG_NOT_LOADED = 3,
                         SELFREG_NO_ENTRY_POINT = 4, SELFREG_FAILED = 5;

// lmemcpy's refusal (negative count, null pointer, count beyond the record).
inline constexpr int32_t SETUPKIT_INVALID_PARAMETER = 87;

class SetupKit {
  public:
    // trace may be null. Without a launcher SyncShell reports that nothing ran.
    SetupKit(machine::Machine& machine, const Trace* trace, Launcher launcher = {},
             FileOps& fileOps = systemFileOps());

    // The log: 0 = done, else a failure code (see LogWriter). While no log is
    // enabled the calls return 0 and write nothing. path is a Windows path.
    int32_t EnableLogging(const char* path);
    int32_t DisableLogging();
    int32_t NewAction(const char* key, const char* data);  // non-zero while one is open
    int32_t CommitAction();
    int32_t AbortAction();
    int32_t AddActionNote(const char* text);
    int32_t LogNote(const char* text);
    int32_t LogError(const char* title, const char* context, const char* message);
    int32_t LogWarning(const char* title, const char* context, const char* message);
    // 1 while an action is open, else 0.
    int32_t fWithinAction();

    // Bit 0: Windows NT; bit 1: Windows 95.
    int32_t GetWinPlatform();
    // 1 on Windows NT with the new shell, else 0.
    int16_t fNTWithShell();

    // 1 when the folder exists below the Start Menu's Programs folder
    // afterwards (made with its missing levels); an empty name is the
    // Programs folder itself. 0 for an invalid name or when it cannot be made.
    int32_t fCreateShellFolder(const char* folder);
    // 1 when "<title>.LNK" was written in the folder (made when missing);
    // an existing link of that title is replaced. 0 otherwise.
    int32_t fCreateShellLink(const char* folder, const char* title, const char* program,
                             const char* arguments);
    // Called after every link fCreateShellLink wrote (the host's menu follows).
    void onLinkWritten(std::function<void()> f) { linkWritten_ = std::move(f); }
    // The Windows path fCreateShellLink writes for title in folder, or
    // nothing when the folder or the title is no valid name.
    std::optional<std::string> shellLinkPath(const char* folder, const char* title);

    // Loads an ELF shared library and calls its DllRegisterServer:
    // 0 done; 3 not loaded (missing, not ELF, load error); 4 no entry point;
    // 5 it returned a negative result. 2 is never returned: there is no OLE
    // to initialise here.
    int32_t DLLSelfRegister(const char* path);

    // Starts the command line and waits for it: -1 when it ran, 0 when it
    // could not be started.
    int32_t SyncShell(const char* cmdLine, int32_t show);

    // The long form of an existing path into buf (bufSize bytes with its NUL):
    // its length, or 0 (buf empty) when the path is missing or does not fit.
    int32_t GetLongPathName(const char* path, char* buf, int32_t bufSize);

    // Of the current drive: bytes per allocation unit, free bytes (at most
    // 2,147,483,647); -1 when the drive cannot tell.
    int32_t AllocUnit();
    int32_t DISKSPACEFREE();

    // Copies count bytes (overlapping ranges allowed): 0, or 87 with nothing
    // copied for a negative count or a null pointer.
    int32_t lmemcpy(void* dest, const void* src, int32_t count);
    // The same into a record, refusing (87) a count larger than the record.
    template <class T>
    requires(std::is_trivially_copyable_v<T> && !std::is_pointer_v<T>) int32_t
        lmemcpy(T& record, const void* src, int32_t count) {
        if (count < 0 || static_cast<size_t>(count) > sizeof(T))
            return SETUPKIT_INVALID_PARAMETER;
        return lmemcpy(static_cast<void*>(&record), src, count);
    }

    // The writer itself, for its state and its last failure.
    const LogWriter& log() const { return log_; }

    // The registry the kit's records read (the state of keys and values
    // before an action changes them, and what programs run by SyncShell or a
    // self-registration changed). Without one those records are not made.
    void attachRegistry(registry::Registry* reg) { registry_ = reg; }

    // Records in the records beside the log at logPath (a Windows path) the
    // value the audio-CD AutoPlay command has now, before the run rewrites
    // it, unless those records hold it already. 0, or a Windows error code.
    int32_t RecordAutoPlayValue(const char* logPath);

  private:
    int32_t traced(const char* op, std::initializer_list<const char*> fields, int32_t result);
    // Makes a directory and its missing parents; 0 or a Windows error code.
    uint32_t ensureDirectory(const std::string& winPath);
    // The Start Menu folder for a folder name, with a trailing backslash.
    bool shellFolderPath(const char* folder, std::string& winPath);

    // The records beside the log: the state before each action.
    void openRecords(const std::string& shownName, const std::filesystem::path& previousLog,
                     const std::string& previousName);
    void recordBefore(const std::string& key, const std::string& data);
    void recordAfter(bool committed);
    void recordRegistryChanges(const char* scope, const RegistrySnapshot& before);
    void dropOrphanRecords();
    bool record(std::string_view type, const std::vector<std::string>& fields, bool rides = false);

    machine::Machine& machine_;
    const Trace* trace_;
    Launcher launcher_;
    std::function<void()> linkWritten_;
    LogWriter log_;
    registry::Registry* registry_ = nullptr;
    RecordsFile records_;
    std::string openKey_, openData_;
    std::optional<RegistrySnapshot> actionSnapshot_;
    std::string shownLog_;       // the enabled log's Windows path
    int64_t beforeAt_ = -1;      // where the action's line starts, while recording before it
    bool beforeExisted_ = true;  // the open file action's file was there before it
    // Logs switched away from: their records go when the log itself is gone.
    std::vector<std::filesystem::path> leftLogs_;
};

// The fields of a data text ("a", "b"), quotes taken off.
std::vector<std::string> splitLogData(std::string_view data);
// The key the machine keeps shared-file counts in.
inline constexpr std::string_view kSharedDllsKey =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";
// The audio-CD AutoPlay command's key (its default value).
inline constexpr std::string_view kAutoPlayKey = "HKEY_CLASSES_ROOT\\AudioCD\\Shell\\Play\\command";

// DllRegisterServer of a host file (the core of DLLSelfRegister).
int32_t selfRegisterHostFile(const std::string& hostPath);
// DllUnregisterServer of a host file, with the same results (4: the library
// has none).
int32_t selfUnregisterHostFile(const std::string& hostPath);

}  // namespace platform::setupkit
