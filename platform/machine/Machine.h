#pragma once
// The machine model: a small Windows machine held in one host folder (the
// machine root): machine.ini, one host folder per drive or network share, and
// registry.db. Windows paths are resolved here and never reach outside the
// host folder of their drive or share. Results are Windows error codes.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::machine {

// Windows error codes this layer returns.
constexpr uint32_t ERROR_SUCCESS = 0, ERROR_FILE_NOT_FOUND = 2, ERROR_PATH_NOT_FOUND = 3,
                   ERROR_ACCESS_DENIED = 5, ERROR_INVALID_DRIVE = 15, ERROR_INVALID_PARAMETER = 87,
                   ERROR_NOT_SAME_DEVICE = 17, ERROR_WRITE_PROTECT = 19, ERROR_NOT_READY = 21,
                   ERROR_SHARING_VIOLATION = 32, ERROR_BAD_NETPATH = 53, ERROR_FILE_EXISTS = 80,
                   ERROR_DISK_FULL = 112, ERROR_INVALID_NAME = 123, ERROR_DIR_NOT_EMPTY = 145,
                   ERROR_ALREADY_EXISTS = 183, ERROR_FILENAME_EXCED_RANGE = 206,
                   ERROR_DIRECTORY = 267;

// DOS attributes.
constexpr uint32_t FILE_ATTRIBUTE_READONLY = 0x1, FILE_ATTRIBUTE_DIRECTORY = 0x10,
                   FILE_ATTRIBUTE_ARCHIVE = 0x20;

// GetDriveTypeA values.
enum class DriveType : uint32_t {
    Unknown = 0,
    NoRootDir = 1,
    Removable = 2,
    Fixed = 3,
    Remote = 4,
    CdRom = 5,
    RamDisk = 6,
};

struct Drive {
    std::string root;            // "C:\" or "\\SERVER\SHARE\"
    std::filesystem::path host;  // the host folder it maps to
    DriveType type = DriveType::Fixed;
    bool ready = true;
    bool readOnly = false;
    std::optional<uint64_t> freeBytes;    // override of statvfs
    std::optional<uint32_t> clusterSize;  // override of statvfs
    std::string label;                    // the volume label, when machine.ini gives one
};

struct DirEntry {
    std::string name;       // long name, real case
    std::string shortName;  // 8.3 alias (the name itself when it is already 8.3)
    uint32_t attributes = 0;
    uint64_t size = 0;
    int64_t lastWrite = 0;  // seconds since the Unix epoch
};

// A Windows path resolved to its host path.
struct HostPath {
    std::filesystem::path path;  // valid when error == 0
    uint32_t error = ERROR_SUCCESS;
    bool ok() const { return error == ERROR_SUCCESS; }
    // What the resolution saw at path, so that a caller can spare a look of
    // its own (File: anything but a folder or a symbolic link). Unknown when
    // it did not look; a caller that needs to be sure still looks.
    enum class Seen : uint8_t { Unknown, Missing, Directory, File, Link };
    Seen seen = Seen::Unknown;
};

// The const members may be called from several threads at once;
// setCurrentDirectory must not run alongside other calls.
class Machine {
  public:
    virtual ~Machine() = default;

    // Opens the machine at root; a missing or empty root becomes a fresh
    // machine (machine.ini with its defaults, the drive folders, the Windows,
    // System and TEMP directories). Null with *error set when it cannot.
    static std::unique_ptr<Machine> open(const std::filesystem::path& root,
                                         std::string* error = nullptr);
    // MACHINE_ROOT, else $XDG_DATA_HOME/plinkwell-machine (~/.local/share when unset).
    static std::filesystem::path defaultRoot();

    virtual const std::filesystem::path& root() const = 0;
    virtual std::filesystem::path registryFile() const = 0;  // root/registry.db

    // machine.ini
    virtual std::string platform() const = 0;  // "win95", "nt4" or "nt351"
    virtual bool newShell() const = 0;
    // The machine's language identifier ([Machine] Language; 0x0409 US English).
    virtual uint16_t language() const = 0;
    virtual bool programManagerRunning() const = 0;
    virtual std::string windowsDirectory() const = 0;  // "C:\WINNT\" (trailing backslash)
    virtual std::string systemDirectory() const = 0;   // "C:\WINNT\SYSTEM32\"
    // The Windows environment (TMP, TEMP, ...); never the host's.
    virtual std::optional<std::string> environmentVariable(std::string_view name) const = 0;
    virtual std::vector<std::string> rpcProtocolSequences() const = 0;
    // Registry keys marked read-only, as full paths ("HKEY_LOCAL_MACHINE\Software\X").
    virtual std::vector<std::string> readOnlyRegistryKeys() const = 0;
    virtual std::vector<Drive> drives() const = 0;
    // The drive or share a path lies on, or nullopt.
    virtual std::optional<Drive> driveOf(std::string_view winPath) const = 0;

    // Current drive and per-drive current directory (initially "C:\").
    virtual std::string currentDirectory() const = 0;  // of the current drive, "C:\X\"
    virtual uint32_t setCurrentDirectory(std::string_view winPath) = 0;

    // OpenFile(OF_PARSE): qualifies path against the current directory, folds
    // "." and "..", never climbs above the drive root; "/" counts as "\";
    // trailing dots and blanks are dropped from each name. 123 for a
    // malformed path, 206 for one of 260 characters or more.
    virtual uint32_t qualify(std::string_view winPath, std::string& qualified) const = 0;
    // GetDriveTypeA of a root such as "C:\".
    virtual DriveType driveType(std::string_view root) const = 0;

    // Resolves an existing path (each component matched without regard to case;
    // the exact-case name wins, else the first in byte order; 8.3 aliases
    // resolve too). Errors: 2 or 3 missing, 15 no such drive, 21 not ready,
    // 5 when a symbolic link leads outside the drive's host folder, 123 for a
    // device name (CON, NUL, COM1, "CON.txt", ...) in any of its components.
    // Every call that takes a path gives these and the errors of qualify.
    virtual HostPath resolve(std::string_view winPath) const = 0;
    // Resolves a path that is to be created or written: the parent must exist;
    // the last component may not (an existing name in another case or an 8.3
    // alias gives the existing file). Also 5 on a read-only drive, and for a
    // last component that is a link leading outside or nowhere. A last
    // component that is a link inside the drive is returned as the link.
    virtual HostPath resolveForWrite(std::string_view winPath) const = 0;

    virtual uint32_t shortPathName(std::string_view winPath, std::string& shortPath) const = 0;
    virtual uint32_t longPathName(std::string_view winPath, std::string& longPath) const = 0;
    // Lists a pattern such as "C:\X\*.*" or "C:\X\*.DLL" ("*" and "?", matched
    // against long and short names without regard to case; "NAME.*" also
    // matches "NAME"). "A:" alone, a root or a path ending in "\" lists the
    // whole folder; a name without wildcards gives that one entry (2 when it
    // is missing). No "." or ".." entries: an existing folder without a match
    // gives 0 and an empty list; a missing folder gives 3.
    virtual uint32_t listDirectory(std::string_view pattern, std::vector<DirEntry>& out) const = 0;
    virtual uint32_t attributes(std::string_view winPath, uint32_t& attributes) const = 0;
    // Held with flock() by another open file description.
    virtual bool inUse(const std::filesystem::path& hostPath) const = 0;

    // The changes below refuse a read-only drive (5), a read-only file (5)
    // and a file in use (32) for what they replace or remove. Files are
    // written through a temporary file in the same folder and renamed, so a
    // failed write leaves the old file as it was.
    // createDirectory: 183 when the name exists. removeDirectory: 145 not
    // empty, 267 not a directory, 32 when it holds a current directory.
    // deleteFile: 5 for a directory. moveFile: 183 when the target exists
    // (5 when that target is read-only); across drives files are copied.
    // copyFile: 80 when failIfExists and the target exists; keeps the mode
    // (read-only stays read-only) and the change time.

    virtual uint32_t createDirectory(std::string_view winPath) = 0;
    virtual uint32_t removeDirectory(std::string_view winPath) = 0;
    virtual uint32_t deleteFile(std::string_view winPath) = 0;
    virtual uint32_t moveFile(std::string_view from, std::string_view to) = 0;
    virtual uint32_t copyFile(std::string_view from, std::string_view to, bool failIfExists) = 0;
    // Creates or truncates a file and writes data (used by tests and by small writers).
    virtual uint32_t writeFile(std::string_view winPath, std::string_view data) = 0;

    // Free bytes and allocation unit of the drive of root (statvfs unless
    // overridden); free space above 2,147,483,647 reads as that value.
    virtual uint32_t freeSpace(std::string_view root, int32_t& freeBytes) const = 0;
    virtual uint32_t allocationUnit(std::string_view root, int32_t& bytes) const = 0;

    // The Start Menu's Programs folder (for shell folders and links).
    virtual std::string startMenuProgramsFolder() const = 0;
};

// Front ends in the shape of the kernel32 routines the installer calls, with
// their buffer conventions: a result that fits is copied with its NUL and its
// length (without the NUL) returned; when it does not fit, nothing is copied
// and the size needed (with the NUL) is returned; 0 is a failure, with the
// error code in *lastError when given.

// "C:\WINNT" (no trailing backslash, as the platform gives it).
uint32_t GetWindowsDirectoryA(const Machine& m, char* buffer, uint32_t size);
uint32_t GetSystemDirectoryA(const Machine& m, char* buffer, uint32_t size);
// The DriveType value of a root ("C:"); null means the current drive.
uint32_t GetDriveTypeA(const Machine& m, const char* rootPathName);
// Error 2 or 3 for a missing path, 15 or 21 for a bad drive.
uint32_t GetShortPathNameA(const Machine& m, const char* longPath, char* shortPath,
                           uint32_t cchBuffer, uint32_t* lastError = nullptr);

constexpr uint32_t OFS_MAXPATHNAME = 128;
constexpr uint32_t OF_PARSE = 0x0100;
constexpr int32_t HFILE_ERROR = -1;
struct OFSTRUCT {
    uint8_t cBytes = sizeof(OFSTRUCT);
    uint8_t fFixedDisk = 0;  // nonzero when the path lies on a fixed drive
    uint16_t nErrCode = 0;
    uint16_t reserved1 = 0;
    uint16_t reserved2 = 0;
    char szPathName[OFS_MAXPATHNAME] = {};
};
// OpenFile with OF_PARSE: fills of with the qualified path and returns 0; no
// file is opened or checked. HFILE_ERROR with of.nErrCode set when the path
// is malformed (123) or its qualified form does not fit szPathName (206).
int32_t OpenFileParse(const Machine& m, const char* fileName, OFSTRUCT& of);

}  // namespace platform::machine
