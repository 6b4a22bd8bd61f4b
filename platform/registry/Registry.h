#pragma once
// The machine's registry: a tree of keys with named, typed values, kept in one
// SQLite file (WAL, synchronous=FULL) that several processes share. The
// routines have the shape, argument order and result codes of the Windows
// registry API; a small C++ core sits beside them for the registry editor.
//
// Roots: HKEY_CLASSES_ROOT is a view of HKEY_LOCAL_MACHINE\Software\Classes
// (writes through either name land in the same key); the other six roots are
// trees of their own. Key and value names keep their case and match without
// regard to ASCII case. Every write is its own transaction, acknowledged only
// after its commit is on disk, unless it runs inside transaction().
//
// Access: a handle carries the access it was opened with. RegOpenKeyA and
// RegCreateKeyA open with the most access allowed; RegOpenKeyExA with the
// mask asked for. Keys marked read-only (a full path marks the key and
// everything below it) refuse write access, creation below them, value
// changes and deletion with ERROR_ACCESS_DENIED; they can still be read.
//
// One Registry per process run; not for use from several threads at once.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/common/Trace.h"

struct sqlite3;
struct sqlite3_stmt;

namespace platform::machine {
class Machine;
}

namespace platform::registry {

using HKEY = uint32_t;
using DWORD = uint32_t;
using LONG = int32_t;
using REGSAM = uint32_t;

constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000, HKEY_CURRENT_USER = 0x80000001,
               HKEY_LOCAL_MACHINE = 0x80000002, HKEY_USERS = 0x80000003,
               HKEY_PERFORMANCE_DATA = 0x80000004, HKEY_CURRENT_CONFIG = 0x80000005,
               HKEY_DYN_DATA = 0x80000006;

// Result codes.
constexpr LONG ERROR_SUCCESS = 0, ERROR_FILE_NOT_FOUND = 2, ERROR_ACCESS_DENIED = 5,
               ERROR_INVALID_HANDLE = 6, ERROR_OUTOFMEMORY = 14, ERROR_INVALID_PARAMETER = 87,
               ERROR_MORE_DATA = 234, ERROR_NO_MORE_ITEMS = 259, ERROR_BADDB = 1009,
               ERROR_BADKEY = 1010, ERROR_CANTOPEN = 1011, ERROR_CANTREAD = 1012,
               ERROR_CANTWRITE = 1013, ERROR_REGISTRY_RECOVERED = 1014,
               ERROR_REGISTRY_CORRUPT = 1015, ERROR_KEY_DELETED = 1018;

// Value types.
constexpr DWORD REG_NONE = 0, REG_SZ = 1, REG_EXPAND_SZ = 2, REG_BINARY = 3, REG_DWORD = 4,
                REG_DWORD_BIG_ENDIAN = 5, REG_LINK = 6, REG_MULTI_SZ = 7;

// Access rights.
constexpr REGSAM KEY_QUERY_VALUE = 0x1, KEY_SET_VALUE = 0x2, KEY_CREATE_SUB_KEY = 0x4,
                 KEY_ENUMERATE_SUB_KEYS = 0x8, KEY_NOTIFY = 0x10, KEY_CREATE_LINK = 0x20,
                 DELETE = 0x10000, READ_CONTROL = 0x20000, WRITE_DAC = 0x40000,
                 WRITE_OWNER = 0x80000, KEY_READ = 0x20019, KEY_WRITE = 0x20006,
                 KEY_EXECUTE = 0x20019, KEY_ALL_ACCESS = 0xF003F, MAXIMUM_ALLOWED = 0x02000000,
                 GENERIC_ALL = 0x10000000, GENERIC_EXECUTE = 0x20000000, GENERIC_WRITE = 0x40000000,
                 GENERIC_READ = 0x80000000;

// RegOpenKeyExA options.
constexpr DWORD REG_OPTION_OPEN_LINK = 0x8;

// Longest key name component and value name, in characters.
constexpr size_t MAX_KEY_NAME = 255, MAX_VALUE_NAME = 16383;
// Deepest key, in levels below its root (a key below HKEY_CLASSES_ROOT also
// counts the two levels Software\Classes of HKEY_LOCAL_MACHINE).
constexpr size_t MAX_KEY_DEPTH = 512;

// Canonical root name ("HKEY_LOCAL_MACHINE") of a predefined handle, or "".
std::string_view rootName(HKEY root);
// The predefined handle of a root name (full name, any case), or 0.
HKEY rootFromName(std::string_view name);
// ASCII case folding as names are compared.
std::string foldName(std::string_view name);

// One value of a key.
struct Value {
    std::string name;  // "" for the default value
    DWORD type = REG_NONE;
    std::vector<uint8_t> data;
};

// What a fresh registry holds when its file is created.
enum class Seed {
    None,   // the seven roots and HKLM\Software\Classes only
    Nt4,    // a fresh Windows NT 4 machine
    Win95,  // a fresh Windows 95 machine
};

struct RegistryOptions {
    // Full key paths ("HKEY_LOCAL_MACHINE\Software\X"); each marks the key and
    // everything below it read-only. HKEY_CLASSES_ROOT\X means the key under
    // HKEY_LOCAL_MACHINE\Software\Classes; HKLM, HKCU, HKCR, HKU and HKCC
    // stand for their roots.
    std::vector<std::string> readOnlyKeys;
    // "win95" deletes a key with its subkeys; the NT platforms refuse to
    // delete a key that has subkeys (ERROR_ACCESS_DENIED).
    std::string platform = "nt4";
    Seed seed = Seed::Nt4;
    // The machine's System directory ("C:\WINNT\SYSTEM32\"), named by the
    // seeded AudioCD play command. Empty: the platform's usual one.
    std::string systemDirectory;
    // Receives one "reg" line per write.
    Trace trace;
    // How long a write waits for another process's transaction.
    int busyTimeoutMs = 10000;
    // SQLite VFS to open the file through (a test seam); empty: the default.
    std::string vfs;
    // WAL pages after which a commit checkpoints, and the size the WAL is cut
    // back to afterwards.
    int walAutoCheckpoint = 1000;
    int64_t journalSizeLimit = 4 << 20;
};

class Registry {
  public:
    // Opens (or creates and seeds) the registry in file. Null with *error set
    // when it cannot: ERROR_CANTOPEN when the file cannot be opened or made,
    // ERROR_REGISTRY_CORRUPT when it is not a sound registry, ERROR_BADDB when
    // it was written by a newer version. A file that cannot be read is never
    // replaced.
    static std::unique_ptr<Registry> open(const std::filesystem::path& file,
                                          const RegistryOptions& options = {},
                                          LONG* error = nullptr);
    ~Registry();
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    // --- The Windows routines ---------------------------------------------

    // Opens subKey below hKey, creating every missing level; an empty or null
    // subKey opens hKey's key again as a new handle. It has all access, or read
    // access on a read-only key. Creating anything needs KEY_CREATE_SUB_KEY
    // on hKey; 87 for a null result, an empty path component, a component
    // longer than 255 characters or a new key deeper than 512 levels.
    LONG RegCreateKeyA(HKEY hKey, const char* subKey, HKEY* result);
    // Opens an existing key (2 when missing) with the most access allowed.
    LONG RegOpenKeyA(HKEY hKey, const char* subKey, HKEY* result);
    // Opens an existing key with samDesired; write access to a read-only key
    // gives 5. options is 0 or REG_OPTION_OPEN_LINK, else 87.
    LONG RegOpenKeyExA(HKEY hKey, const char* subKey, DWORD options, REGSAM samDesired,
                       HKEY* result);
    // Sets a value (null or "" name: the default value); data is stored as
    // given, cbData bytes (a REG_SZ keeps its NUL when cbData counts it).
    // Needs KEY_SET_VALUE; reserved must be 0.
    LONG RegSetValueExA(HKEY hKey, const char* valueName, DWORD reserved, DWORD type,
                        const uint8_t* data, DWORD cbData);
    // Reads a value: with null data, only its type and size; a buffer shorter
    // than the value gives 234 with the size needed in *cbData. type may be
    // null; cbData may be null only when data is. Needs KEY_QUERY_VALUE;
    // reserved must be null.
    LONG RegQueryValueExA(HKEY hKey, const char* valueName, DWORD* reserved, DWORD* type,
                          uint8_t* data, DWORD* cbData);
    // The name of the index-th subkey in case-insensitive order, NUL
    // terminated in a buffer of cchName characters; 234 when it does not fit,
    // 259 past the last. Needs KEY_ENUMERATE_SUB_KEYS.
    LONG RegEnumKeyA(HKEY hKey, DWORD index, char* name, DWORD cchName);
    // The index-th value in case-insensitive order of its name. *cchValueName
    // is the name buffer's size in characters and receives the name's length
    // without NUL; data and cbData as for RegQueryValueExA.
    LONG RegEnumValueA(HKEY hKey, DWORD index, char* valueName, DWORD* cchValueName,
                       DWORD* reserved, DWORD* type, uint8_t* data, DWORD* cbData);
    // Deletes subKey below hKey (a non-empty path; 2 when missing). A key
    // with subkeys is deleted with them on win95 and refused with 5 on NT.
    // Handles still open on a deleted key give ERROR_KEY_DELETED.
    LONG RegDeleteKeyA(HKEY hKey, const char* subKey);
    // Deletes a value (2 when missing). Needs KEY_SET_VALUE.
    LONG RegDeleteValueA(HKEY hKey, const char* valueName);
    // Closes a handle; closing a predefined root is a no-op. 6 for a handle
    // that is not open.
    LONG RegCloseKey(HKEY hKey);

    // --- C++ core -------------------------------------------------------

    LONG createKey(HKEY hKey, std::string_view subKey, HKEY& result);
    LONG openKey(HKEY hKey, std::string_view subKey, REGSAM samDesired, HKEY& result);
    LONG setValue(HKEY hKey, std::string_view name, DWORD type, std::span<const uint8_t> data);
    // REG_SZ of text plus its terminating NUL.
    LONG setString(HKEY hKey, std::string_view name, std::string_view text);
    LONG setDword(HKEY hKey, std::string_view name, DWORD value);
    LONG queryValue(HKEY hKey, std::string_view name, Value& out);
    // Names of the subkeys, in case-insensitive order.
    LONG subKeys(HKEY hKey, std::vector<std::string>& names);
    // Every value, in case-insensitive order of its name (the default first).
    LONG values(HKEY hKey, std::vector<Value>& out);
    // Deletes subKey with everything below it on every platform; an empty
    // subKey is refused (87).
    LONG deleteTree(HKEY hKey, std::string_view subKey);
    LONG deleteValue(HKEY hKey, std::string_view name);

    // Runs body as one transaction: committed when it returns 0, rolled back
    // otherwise (its result is returned). A failed commit gives
    // ERROR_CANTWRITE. Nested calls join the outer transaction.
    LONG transaction(const std::function<LONG()>& body);

    // The full path of a handle's key as it was addressed
    // ("HKEY_CLASSES_ROOT\AudioCD"), or "" for a handle that is not open.
    std::string keyPath(HKEY hKey) const;
    // Whether a full key path is marked read-only.
    bool isReadOnly(std::string_view fullPath) const;

    // PRAGMA integrity_check; 0 when sound, else ERROR_REGISTRY_CORRUPT
    // with SQLite's findings in *detail.
    LONG checkIntegrity(std::string* detail = nullptr);

    size_t openHandleCount() const { return handles_.size(); }

  private:
    struct Handle {
        int64_t id = 0;        // row of the key
        REGSAM access = 0;     // granted rights (generic rights mapped)
        std::string path;      // as addressed, with the stored case of each name
        std::string fullPath;  // canonical (HKEY_CLASSES_ROOT spelled out), folded
        bool readOnly = false;
    };
    struct Statement;
    struct PendingLine {
        bool failed;
        std::vector<std::string> fields;
    };

    Registry(sqlite3* db, RegistryOptions options);
    LONG initialize();
    LONG seed();
    LONG ensureClasses();

    sqlite3_stmt* prepare(const char* sql);
    LONG sqlError(int rc, bool writing) const;
    LONG lookup(HKEY hKey, Handle& out) const;
    LONG lookupRoot(HKEY root, Handle& out) const;
    HKEY addHandle(Handle h);
    LONG keyExists(int64_t id, bool& exists);
    LONG checkLive(const Handle& h);
    // The prologue of a call on an open key: the handle behind hKey
    // (ERROR_INVALID_HANDLE), then the call's own arguments (argsValid, else
    // ERROR_INVALID_PARAMETER), then the right it needs (ERROR_ACCESS_DENIED),
    // then with live that the key still exists (ERROR_KEY_DELETED).
    LONG opened(HKEY hKey, REGSAM need, Handle& h, bool argsValid = true, bool live = false);
    // After a lookup found nothing: absent while the key lives, else why not.
    LONG absentIfLive(const Handle& h, LONG absent);
    LONG findChild(int64_t parent, std::string_view name, int64_t& id, std::string& realName);
    LONG walk(const Handle& from, std::string_view subKey, bool create, Handle& out, bool& created);
    LONG readWalk(const Handle& from, std::string_view subKey, Handle& out);
    std::string canonical(std::string_view fullPath) const;
    bool readOnlyAtOrAbove(std::string_view folded) const;
    bool readOnlyAtOrBelow(std::string_view folded) const;

    LONG openImpl(HKEY hKey, std::string_view subKey, REGSAM samDesired, bool maximum,
                  HKEY& result);
    LONG createImpl(HKEY hKey, std::string_view subKey, HKEY& result);
    LONG deleteKeyImpl(HKEY hKey, std::string_view subKey, bool recursive);
    LONG setImpl(HKEY hKey, std::string_view name, DWORD type, std::span<const uint8_t> data);
    LONG deleteValueImpl(HKEY hKey, std::string_view name);

    LONG begin();
    LONG finish(LONG result);
    template <typename F>
    LONG write(F&& body);
    void trace(std::vector<std::string> fields, LONG result);

    sqlite3* db_ = nullptr;
    RegistryOptions options_;
    std::vector<std::string> readOnly_;                          // canonical, folded
    std::unordered_map<const char*, sqlite3_stmt*> statements_;  // keyed by the SQL literal
    std::unordered_map<HKEY, Handle> handles_;
    HKEY nextHandle_ = 0x100;
    int64_t classesId_ = 0;
    int depth_ = 0;         // open transaction levels
    bool aborted_ = false;  // SQLite rolled the outer transaction back itself
    std::vector<size_t> traceMarks_;
    std::vector<PendingLine> pendingTrace_;  // lines held until the outer commit
};

// Opens the machine's registry (Machine::registryFile()), seeded for its
// platform when the file is new, with its read-only keys and the trace named
// by PLATFORM_TRACE. Null with *error set when it cannot be opened.
std::unique_ptr<Registry> openMachineRegistry(const machine::Machine& machine,
                                              LONG* error = nullptr);

}  // namespace platform::registry
