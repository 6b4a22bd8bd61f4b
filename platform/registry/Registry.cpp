/*
 * Keeps a Windows-style registry in an SQLite database, with one table for keys and one for
 * values. A call turns its handle into a row id, a path and access rights, then runs cached
 * statements on that row, matching names by a lower-case copy. Changes go through write(), which
 * opens a transaction or, inside transaction(), a savepoint. A handle holds its path twice: one
 * for display, and one folded, with HKEY_CLASSES_ROOT spelled out, for the read-only checks. Trace
 * lines made inside a transaction wait in memory until its outermost level ends.
 */
#include "platform/registry/Registry.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace platform::registry {

namespace {

// Stored in the file as user_version; a file with another nonzero number is refused with
// ERROR_BADDB, as there is no upgrade step.
constexpr int kSchemaVersion = 1;

struct RootInfo {
    HKEY handle;
    std::string_view name;
};
// A predefined handle that is not in this table is invalid to lookupRoot() and RegCloseKey(), and
// initialize() makes no row for it.
constexpr std::array<RootInfo, 7> kRoots = {{
    {HKEY_CLASSES_ROOT, "HKEY_CLASSES_ROOT"},
    {HKEY_CURRENT_USER, "HKEY_CURRENT_USER"},
    {HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE"},
    {HKEY_USERS, "HKEY_USERS"},
    {HKEY_PERFORMANCE_DATA, "HKEY_PERFORMANCE_DATA"},
    {HKEY_CURRENT_CONFIG, "HKEY_CURRENT_CONFIG"},
    {HKEY_DYN_DATA, "HKEY_DYN_DATA"},
}};

// HKEY_CLASSES_ROOT is this key, spelled out and folded.
constexpr std::string_view kClassesPath = "hkey_local_machine\\software\\classes";

// Row id of a root's key (HKEY_CLASSES_ROOT has none of its own).
int64_t rootRow(HKEY root) {
    // HKEY_LOCAL_MACHINE is 0x80000002, so its row is 2 + 1 = 3. Existing files hold rows with
    // these ids, so changing the formula would cut them off from their roots.
    return int64_t(root & 0xff) + 1;
}

// openImpl() refuses a read-only key when one of these rights is asked for.
constexpr REGSAM kWriteRights =
    KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | DELETE | WRITE_DAC | WRITE_OWNER;

// Swaps the generic bits for the registry rights they stand for, since later checks test bits such
// as KEY_SET_VALUE. Other bits pass through, among them MAXIMUM_ALLOWED, which openImpl() tests
// afterwards.
REGSAM mapGeneric(REGSAM sam) {
    REGSAM out = sam & ~(GENERIC_ALL | GENERIC_EXECUTE | GENERIC_WRITE | GENERIC_READ);
    if (sam & GENERIC_ALL)
        out |= KEY_ALL_ACCESS;
    if (sam & (GENERIC_READ | GENERIC_EXECUTE))
        out |= KEY_READ;
    if (sam & GENERIC_WRITE)
        out |= KEY_WRITE;
    return out;
}

// True for paths strictly below prefix. The backslash test keeps "hkey_users\abc" from counting as
// below "hkey_users\ab". Both arguments must be folded already, because the comparison is exact.
bool startsWithPath(std::string_view path, std::string_view prefix) {
    return path.size() > prefix.size() && path.substr(0, prefix.size()) == prefix &&
           path[prefix.size()] == '\\';
}

bool atOrBelow(std::string_view path, std::string_view top) {
    return path == top || startsWithPath(path, top);
}

// Two lower-case digits per byte, high half first: 0x1f becomes "1f".
std::string hexBytes(std::span<const uint8_t> data) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(data.size() * 2);
    for (uint8_t b : data) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// The trace's text for a value's data.
std::string traceData(DWORD type, std::span<const uint8_t> data) {
    if (type == REG_SZ || type == REG_EXPAND_SZ) {
        // Text ends at the first zero byte, or at the end of the data if there is none, since a
        // caller may store a string without a terminator.
        auto end = std::find(data.begin(), data.end(), uint8_t(0));
        return std::string(data.begin(), end);
    }
    // Bytes are read lowest first, as setDword() writes them: 01 02 00 00 gives 1 + 2 * 256 = 513.
    // A REG_DWORD of another length falls through to the hex form.
    if (type == REG_DWORD && data.size() == 4) {
        DWORD v =
            DWORD(data[0]) | DWORD(data[1]) << 8 | DWORD(data[2]) << 16 | DWORD(data[3]) << 24;
        return std::to_string(v);
    }
    return hexBytes(data);
}

// The cast matters where char is signed: without it, bytes from 0x80 up would be negative and
// count as control characters.
bool hasControl(std::string_view name) {
    return std::any_of(name.begin(), name.end(), [](char c) { return uint8_t(c) < 0x20; });
}

// A null name becomes an empty view, which stands for the key itself in a path and for the default
// value in a value name.
std::string_view cstr(const char* s) {
    return s ? std::string_view(s) : std::string_view();
}

}  // namespace

// Gives an empty view for an unknown handle, which callers use as the test for a valid root.
std::string_view rootName(HKEY root) {
    for (const auto& r : kRoots)
        if (r.handle == root)
            return r.name;
    return {};
}

// Ignores case. Zero means no match and cannot be mistaken for a root, as the roots have the top
// bit set.
HKEY rootFromName(std::string_view name) {
    std::string folded = foldName(name);
    for (const auto& r : kRoots)
        if (foldName(r.name) == folded)
            return r.handle;
    return 0;
}

// Folds A to Z and leaves other bytes alone, independent of locale. The results are stored in the
// fold columns and compared byte for byte, so a different rule would make existing rows impossible
// to find.
std::string foldName(std::string_view name) {
    std::string out(name);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return out;
}

// A cached prepared statement, reset when the scope ends.
struct Registry::Statement {
    // Borrowed from the cache in statements_, which finalizes it in ~Registry(). Two live
    // Statements on the same cached entry would disturb each other's position and bindings, so
    // each must go out of scope before that SQL is used again.
    sqlite3_stmt* s;
    explicit Statement(sqlite3_stmt* st) : s(st) {}
    ~Statement() {
        // Resetting ends the statement's hold on the database; a query left in the middle of its
        // rows would keep its read open. Clearing the bindings drops the copied names and data.
        if (s) {
            sqlite3_reset(s);
            sqlite3_clear_bindings(s);
        }
    }
    explicit operator bool() const { return s != nullptr; }
    void bind(int i, int64_t v) { sqlite3_bind_int64(s, i, v); }
    void bind(int i, std::string_view t) {
        // A null pointer would bind SQL NULL, which equals nothing in a lookup and breaks the NOT
        // NULL columns, so an empty view is bound as "". SQLITE_TRANSIENT makes SQLite copy the
        // text, which is needed because callers pass temporaries such as foldName(name).
        sqlite3_bind_text(s, i, t.data() ? t.data() : "", int(t.size()), SQLITE_TRANSIENT);
    }
    void bindBlob(int i, std::span<const uint8_t> d) {
        // Empty data may come with a null pointer, which would bind NULL and violate NOT NULL on
        // vals.data; a zero-length blob is stored instead.
        if (d.empty())
            sqlite3_bind_zeroblob(s, i, 0);
        else
            sqlite3_bind_blob(s, i, d.data(), int(d.size()), SQLITE_TRANSIENT);
    }
    int step() { return sqlite3_step(s); }
    int64_t integer(int c) { return sqlite3_column_int64(s, c); }
    std::string text(int c) {
        auto p = reinterpret_cast<const char*>(sqlite3_column_text(s, c));
        // The length comes from SQLite and not from a terminator, so zero bytes inside the text
        // are kept.
        return p ? std::string(p, size_t(sqlite3_column_bytes(s, c))) : std::string();
    }
    std::vector<uint8_t> blob(int c) {
        auto p = static_cast<const uint8_t*>(sqlite3_column_blob(s, c));
        int n = sqlite3_column_bytes(s, c);
        // SQLite returns a null pointer for a zero-length blob, which here becomes an empty
        // vector.
        return p ? std::vector<uint8_t>(p, p + n) : std::vector<uint8_t>();
    }
};

Registry::Registry(sqlite3* db, RegistryOptions options) : db_(db), options_(std::move(options)) {
    // Entries are brought to the same form as Handle::fullPath, so "HKCR\.txt" is kept as
    // "hkey_local_machine\software\classes\.txt". An entry whose root is not recognised is dropped
    // without an error.
    for (const auto& k : options_.readOnlyKeys) {
        std::string c = canonical(k);
        if (!c.empty())
            readOnly_.push_back(foldName(c));
    }
}

Registry::~Registry() {
    // Statements are finalized first; sqlite3_close_v2() would otherwise keep the connection alive
    // until the last of them is gone.
    for (auto& [sql, st] : statements_)
        sqlite3_finalize(st);
    sqlite3_close_v2(db_);
}

std::unique_ptr<Registry> Registry::open(const std::filesystem::path& file,
                                         const RegistryOptions& options, LONG* error) {
    // The error pointer is optional; a caller that passes null learns of failure from the null
    // result alone.
    auto fail = [&](LONG code) {
        if (error)
            *error = code;
        return nullptr;
    };
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                             options.vfs.empty() ? nullptr : options.vfs.c_str());
    if (rc != SQLITE_OK) {
        // SQLite usually hands back a connection even when opening fails, and it has to be closed.
        // Closing a null one does nothing.
        sqlite3_close_v2(db);
        return fail(ERROR_CANTOPEN);
    }
    // From here the Registry owns the connection, so a failure in initialize() closes it through
    // the destructor.
    std::unique_ptr<Registry> reg(new Registry(db, options));
    LONG e = reg->initialize();
    if (e != ERROR_SUCCESS)
        return fail(e);
    if (error)
        *error = ERROR_SUCCESS;
    return reg;
}

LONG Registry::sqlError(int rc, bool writing) const {
    // Extended codes carry the primary code in their low byte: 266, a read error, gives 266 & 255
    // = 10, SQLITE_IOERR. That has no case of its own, so the writing flag picks the result, as it
    // does for a busy database.
    switch (rc & 0xff) {
        case SQLITE_OK:
        case SQLITE_DONE:
        case SQLITE_ROW:
            return ERROR_SUCCESS;
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
            return ERROR_REGISTRY_CORRUPT;
        case SQLITE_NOMEM:
            return ERROR_OUTOFMEMORY;
        case SQLITE_CANTOPEN:
            return ERROR_CANTOPEN;
        default:
            return writing ? ERROR_CANTWRITE : ERROR_CANTREAD;
    }
}

LONG Registry::initialize() {
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, options_.busyTimeoutMs);
    // Runs a single statement to its end and maps SQLITE_DONE to SQLITE_OK, so callers compare
    // with one value. If there are several rows, firstColumn keeps the last. Text after the first
    // statement would be ignored, which is why the schema goes through sqlite3_exec() instead.
    auto exec = [&](const std::string& sql, std::string* firstColumn = nullptr) {
        sqlite3_stmt* st = nullptr;
        int rc = sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr);
        if (rc == SQLITE_OK) {
            while ((rc = sqlite3_step(st)) == SQLITE_ROW)
                if (firstColumn) {
                    auto p = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
                    *firstColumn = p ? p : "";
                }
            if (rc == SQLITE_DONE)
                rc = SQLITE_OK;
        }
        sqlite3_finalize(st);
        return rc;
    };
    std::string mode;
    int rc = exec("PRAGMA journal_mode=WAL", &mode);
    if (rc != SQLITE_OK)
        return sqlError(rc, false) == ERROR_CANTREAD ? ERROR_CANTOPEN : sqlError(rc, false);
    // SQLite does not report an error when it cannot switch to WAL; it returns the mode still in
    // force, so the answer has to be compared.
    if (mode != "wal")
        return ERROR_CANTOPEN;
    // In WAL mode, FULL syncs the log at each commit, so a committed write is meant to survive a
    // power loss.
    if ((rc = exec("PRAGMA synchronous=FULL")) != SQLITE_OK ||
        (rc = exec("PRAGMA wal_autocheckpoint=" + std::to_string(options_.walAutoCheckpoint))) !=
            SQLITE_OK ||
        (rc = exec("PRAGMA journal_size_limit=" + std::to_string(options_.journalSizeLimit))) !=
            SQLITE_OK)
        return ERROR_CANTOPEN;

    // Creating the schema and seeding run in one write transaction, so two
    // processes opening a new file at once seed it exactly once.
    if ((rc = exec("BEGIN IMMEDIATE")) != SQLITE_OK)
        return sqlError(rc, true);
    LONG result = ERROR_SUCCESS;
    std::string version, tables;
    // Both are read after the write lock is taken, so the choice below cannot be overtaken by
    // another process creating the tables.
    if ((rc = exec("PRAGMA user_version", &version)) != SQLITE_OK ||
        (rc = exec("SELECT count(*) FROM sqlite_master", &tables)) != SQLITE_OK) {
        result = sqlError(rc, false);
    } else if (version == "0" && tables != "0") {
        result = ERROR_REGISTRY_CORRUPT;  // some other database
    } else if (version == "0") {
        // AUTOINCREMENT keeps the id of a deleted key from being given to a new one; checkLive()
        // relies on this to notice that a handle's key is gone. The unique index on (parent, fold)
        // rules out two siblings that differ only in the case of A to Z.
        std::string sql =
            "CREATE TABLE keys(id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER NOT NULL,"
            " name TEXT NOT NULL, fold TEXT NOT NULL);"
            "CREATE UNIQUE INDEX keys_by_parent ON keys(parent, fold);"
            "CREATE TABLE vals(key INTEGER NOT NULL, fold TEXT NOT NULL, name TEXT NOT NULL,"
            " type INTEGER NOT NULL, data BLOB NOT NULL, PRIMARY KEY(key, fold)) WITHOUT ROWID;";
        // Roots get fixed ids and parent 0, which is no key's id. HKEY_CLASSES_ROOT is left out
        // because its handle leads to the Classes key under HKEY_LOCAL_MACHINE.
        for (const auto& r : kRoots)
            if (r.handle != HKEY_CLASSES_ROOT)
                sql += "INSERT INTO keys(id, parent, name, fold) VALUES(" +
                       std::to_string(rootRow(r.handle)) + ", 0, '" + std::string(r.name) + "', '" +
                       foldName(r.name) + "');";
        // The version is part of the same transaction, so a rollback takes it back together with
        // the tables and the file still counts as new.
        sql += "PRAGMA user_version=" + std::to_string(kSchemaVersion) + ";";
        char* msg = nullptr;
        rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &msg);
        sqlite3_free(msg);
        result = rc == SQLITE_OK ? seed() : sqlError(rc, true);
    } else if (version != std::to_string(kSchemaVersion)) {
        result = ERROR_BADDB;
    }
    // Runs for existing files too, because classesId_ is held in memory and must be set before
    // HKEY_CLASSES_ROOT can be looked up.
    if (result == ERROR_SUCCESS)
        result = ensureClasses();
    if (result == ERROR_SUCCESS) {
        if ((rc = exec("COMMIT")) != SQLITE_OK)
            result = sqlError(rc, true);
    }
    // Some errors make SQLite end the transaction itself. Autocommit is on again in that case, and
    // there is nothing left to roll back.
    if (result != ERROR_SUCCESS && !sqlite3_get_autocommit(db_))
        exec("ROLLBACK");
    return result;
}

// Statements are cached by the address of their SQL text, so sql must be a
// string literal.
sqlite3_stmt* Registry::prepare(const char* sql) {
    // The lookup goes by pointer, so a buffer reused for different text would return the wrong
    // statement.
    auto it = statements_.find(sql);
    if (it != statements_.end())
        return it->second;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK) {
        // A failed statement is not cached, so the next call tries to prepare it again. Callers
        // take the error from sqlite3_errcode(), so no other database call should come between.
        sqlite3_finalize(st);
        return nullptr;
    }
    statements_.emplace(sql, st);
    return st;
}

// Finds HKEY_LOCAL_MACHINE\Software\Classes, creating what is missing (a
// registry made by hand may lack it); it backs HKEY_CLASSES_ROOT.
LONG Registry::ensureClasses() {
    int64_t id = rootRow(HKEY_LOCAL_MACHINE);
    // Each pass goes one level down: the id found or inserted for Software is the parent used for
    // Classes. An existing key keeps the spelling it has.
    for (std::string_view name : {"Software", "Classes"}) {
        int64_t child = 0;
        std::string real;
        LONG e = findChild(id, name, child, real);
        if (e == ERROR_FILE_NOT_FOUND) {
            Statement ins(prepare("INSERT INTO keys(parent, name, fold) VALUES(?1, ?2, ?3)"));
            if (!ins)
                return sqlError(sqlite3_errcode(db_), true);
            ins.bind(1, id);
            ins.bind(2, name);
            ins.bind(3, foldName(name));
            int rc = ins.step();
            if (rc != SQLITE_DONE)
                return sqlError(rc, true);
            child = sqlite3_last_insert_rowid(db_);
        } else if (e != ERROR_SUCCESS) {
            return e;
        }
        id = child;
    }
    classesId_ = id;
    return ERROR_SUCCESS;
}

LONG Registry::seed() {
    // Seed::None leaves a new file with the root rows, to which ensureClasses() then adds
    // Software\Classes.
    if (options_.seed == Seed::None)
        return ERROR_SUCCESS;
    bool win95 = options_.seed == Seed::Win95;
    std::string sysDir = options_.systemDirectory;
    if (sysDir.empty())
        sysDir = win95 ? "C:\\WINDOWS\\SYSTEM\\" : "C:\\WINNT\\SYSTEM32\\";
    // The code below counts on a closing backslash, both for finding the parent directory and for
    // appending CDAUDIO.EXE.
    if (sysDir.back() != '\\')
        sysDir += '\\';
    // The Windows directory is the System directory's parent ("C:\WINNT").
    size_t cut = sysDir.rfind('\\', sysDir.size() - 2);
    // The search starts before the closing backslash. In "C:\WINNT\SYSTEM32\" it finds the one at
    // index 8, and the first 8 characters are "C:\WINNT".
    std::string winDir = cut == std::string::npos ? std::string() : sysDir.substr(0, cut);
    // A System directory directly below the drive, "C:\SYSTEM\", leaves just "C:", which is too
    // short to be a directory, so the platform's usual one is used.
    if (winDir.size() < 3)
        winDir = win95 ? "C:\\WINDOWS" : "C:\\WINNT";

    // Creates a path of keys below a root row; returns the last row or -1.
    auto key = [&](HKEY root, std::string_view path) -> int64_t {
        int64_t id = rootRow(root);
        size_t pos = 0;
        // The last component ends at path.size(), which moves pos one past it and stops the loop.
        // Empty components are not rejected here as they are in walk(), so paths must have no
        // doubled or closing backslash.
        while (pos <= path.size()) {
            size_t end = path.find('\\', pos);
            if (end == std::string_view::npos)
                end = path.size();
            std::string_view name = path.substr(pos, end - pos);
            int64_t child = 0;
            std::string real;
            LONG e = findChild(id, name, child, real);
            // Keys made by an earlier path are reused, so paths that share a beginning can be
            // given in any order.
            if (e == ERROR_FILE_NOT_FOUND) {
                Statement ins(prepare("INSERT INTO keys(parent, name, fold) VALUES(?1, ?2, ?3)"));
                if (!ins)
                    return -1;
                ins.bind(1, id);
                ins.bind(2, name);
                ins.bind(3, foldName(name));
                if (ins.step() != SQLITE_DONE)
                    return -1;
                child = sqlite3_last_insert_rowid(db_);
            } else if (e != ERROR_SUCCESS) {
                return -1;
            }
            id = child;
            pos = end + 1;
        }
        return id;
    };
    // Stores a REG_SZ value. A negative id is the failure result of key() and is passed on as
    // false, which lets the calls below nest key() inside str() with one check.
    auto str = [&](int64_t id, std::string_view name, std::string_view text) {
        if (id < 0)
            return false;
        Statement ins(
            prepare("INSERT OR REPLACE INTO vals(key, fold, name, type, data) "
                    "VALUES(?1, ?2, ?3, ?4, ?5)"));
        if (!ins)
            return false;
        std::vector<uint8_t> data(text.begin(), text.end());
        // The terminator is part of the stored data, as in setString().
        data.push_back(0);
        ins.bind(1, id);
        ins.bind(2, foldName(name));
        ins.bind(3, name);
        ins.bind(4, int64_t(REG_SZ));
        ins.bindBlob(5, data);
        return ins.step() == SQLITE_DONE;
    };

    bool ok = true;
    const std::string cv = "Software\\Microsoft\\Windows\\CurrentVersion";
    int64_t cur = key(HKEY_LOCAL_MACHINE, cv);
    ok &= str(cur, "ProgramFilesDir", "C:\\Program Files");
    ok &= str(cur, "CommonFilesDir", "C:\\Program Files\\Common Files");
    // Windows 95 keeps its version values in the Windows key; the NT seed puts them under a
    // separate "Windows NT" key.
    if (win95) {
        ok &= str(cur, "Version", "Windows 95");
        ok &= str(cur, "VersionNumber", "4.00.950");
        ok &= str(cur, "SystemRoot", winDir);
    } else {
        int64_t nt = key(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows NT\\CurrentVersion");
        // The platform string decides this, not the seed: "nt351" gives 3.51, and the others that
        // reach this branch give 4.0.
        ok &= str(nt, "CurrentVersion", options_.platform == "nt351" ? "3.51" : "4.0");
        ok &= str(nt, "SystemRoot", winDir);
    }
    // These keys are created empty, so that programs that open them without creating them succeed.
    for (const char* sub : {"\\App Paths", "\\SharedDLLs", "\\Uninstall"})
        ok &= key(HKEY_LOCAL_MACHINE, cv + sub) >= 0;

    // These keys also appear as HKEY_CLASSES_ROOT\AudioCD. An empty value name is the key's
    // default value; the one on shell names the verb to run, and its command subkey holds the
    // command line.
    const std::string cd = "Software\\Classes\\AudioCD";
    ok &= str(key(HKEY_LOCAL_MACHINE, cd), "", "Audio CD");
    ok &= str(key(HKEY_LOCAL_MACHINE, cd + "\\shell"), "", "play");
    ok &= str(key(HKEY_LOCAL_MACHINE, cd + "\\shell\\play"), "", "&Play");
    ok &= str(key(HKEY_LOCAL_MACHINE, cd + "\\shell\\play\\command"), "",
              sysDir + "CDAUDIO.EXE /play %1");
    ok &= key(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet") >= 0;
    ok &= key(HKEY_CURRENT_USER, "Software") >= 0;
    ok &= key(HKEY_USERS, ".DEFAULT\\Software") >= 0;
    return ok ? ERROR_SUCCESS : sqlError(sqlite3_errcode(db_), true);
}

// --- Handles ---------------------------------------------------------------

LONG Registry::lookupRoot(HKEY root, Handle& out) const {
    std::string_view name = rootName(root);
    if (name.empty())
        return ERROR_INVALID_HANDLE;
    // path keeps the name the caller used, while fullPath holds the real location. A key reached
    // through HKEY_CLASSES_ROOT and through HKEY_LOCAL_MACHINE therefore meets the same read-only
    // rules.
    out.path = std::string(name);
    if (root == HKEY_CLASSES_ROOT) {
        out.id = classesId_;
        out.fullPath = std::string(kClassesPath);
    } else {
        out.id = rootRow(root);
        out.fullPath = foldName(name);
    }
    out.readOnly = readOnlyAtOrAbove(out.fullPath);
    // Roots have no stored handle entry, so their rights are worked out on each lookup.
    out.access = out.readOnly ? KEY_READ : KEY_ALL_ACCESS;
    return ERROR_SUCCESS;
}

LONG Registry::lookup(HKEY hKey, Handle& out) const {
    // The top bit marks the predefined roots; addHandle() stays below it, so the two ranges never
    // overlap.
    if (hKey & 0x80000000)
        return lookupRoot(hKey, out);
    auto it = handles_.find(hKey);
    if (it == handles_.end())
        return ERROR_INVALID_HANDLE;
    // The caller gets a copy, which stays usable even if the table changes or the handle is closed
    // meanwhile.
    out = it->second;
    return ERROR_SUCCESS;
}

HKEY Registry::addHandle(Handle h) {
    // Handle values are multiples of 4 below the roots' range and never 0;
    // they are not reused until the range wraps.
    while (handles_.count(nextHandle_) || nextHandle_ == 0) {
        nextHandle_ += 4;
        // After 0x7ffffffc the next value would be 0x80000000, the start of the roots, so
        // numbering goes back to 0x100. The loop then skips values that are still open.
        if (nextHandle_ >= 0x80000000)
            nextHandle_ = 0x100;
    }
    HKEY h2 = nextHandle_;
    handles_.emplace(h2, std::move(h));
    nextHandle_ += 4;
    if (nextHandle_ >= 0x80000000)
        nextHandle_ = 0x100;
    return h2;
}

// Returns the display path, or an empty string for an invalid handle.
std::string Registry::keyPath(HKEY hKey) const {
    Handle h;
    return lookup(hKey, h) == ERROR_SUCCESS ? h.path : std::string();
}

// Turns a path with a long or short root name into one with the full root name: "hklm\Software\"
// becomes "HKEY_LOCAL_MACHINE\Software". The result is empty when the root is unknown. Apart from
// the classes path its case is left alone, so callers fold it before comparing.
std::string Registry::canonical(std::string_view fullPath) const {
    while (!fullPath.empty() && fullPath.back() == '\\')
        fullPath.remove_suffix(1);
    size_t slash = fullPath.find('\\');
    std::string_view first = fullPath.substr(0, slash);
    HKEY root = rootFromName(first);
    // The usual short names are accepted in read-only lists too.
    static const std::pair<std::string_view, HKEY> shortNames[] = {{"hkcr", HKEY_CLASSES_ROOT},
                                                                   {"hkcu", HKEY_CURRENT_USER},
                                                                   {"hklm", HKEY_LOCAL_MACHINE},
                                                                   {"hku", HKEY_USERS},
                                                                   {"hkcc", HKEY_CURRENT_CONFIG}};
    for (const auto& [name, handle] : shortNames)
        if (!root && foldName(first) == name)
            root = handle;
    if (!root)
        return {};
    // rest keeps its leading backslash, so it can be appended directly to either form of the root.
    std::string rest =
        slash == std::string_view::npos ? std::string() : std::string(fullPath.substr(slash));
    if (root == HKEY_CLASSES_ROOT)
        return std::string(kClassesPath) + rest;
    return std::string(rootName(root)) + rest;
}

// A path with an unknown root is reported as not read-only.
bool Registry::isReadOnly(std::string_view fullPath) const {
    std::string c = canonical(fullPath);
    return !c.empty() && readOnlyAtOrAbove(foldName(c));
}

// Asks whether the key itself is protected, by its own entry or by one on a parent. With
// "hkey_users\a" listed, "hkey_users\a\b" matches and "hkey_users" does not.
bool Registry::readOnlyAtOrAbove(std::string_view folded) const {
    return std::any_of(readOnly_.begin(), readOnly_.end(),
                       [&](const std::string& r) { return atOrBelow(folded, r); });
}

// The opposite direction: whether a protected key lies at or under this one. With "hkey_users\a"
// listed, "hkey_users" matches, which stops a tree delete from taking the protected key along.
bool Registry::readOnlyAtOrBelow(std::string_view folded) const {
    return std::any_of(readOnly_.begin(), readOnly_.end(),
                       [&](const std::string& r) { return atOrBelow(r, folded); });
}

// --- Transactions ----------------------------------------------------------

LONG Registry::begin() {
    // Once SQLite has dropped the outer transaction, a new write would start one of its own and be
    // kept although the outer one failed. Writes are refused until the outermost finish() clears
    // the flag.
    if (aborted_)
        return ERROR_CANTWRITE;
    // IMMEDIATE takes the write lock at the start, so a body that reads first cannot fail later
    // when it tries to turn its read into a write. Savepoints can share one name, because RELEASE
    // and ROLLBACK TO act on the newest.
    const char* sql = depth_ == 0 ? "BEGIN IMMEDIATE" : "SAVEPOINT w";
    int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        return sqlError(rc, true);
    // Remembers where this level's trace lines start. A failed begin() leaves marks and depth
    // alone, so finish() must be called just after a successful one.
    traceMarks_.push_back(pendingTrace_.size());
    ++depth_;
    return ERROR_SUCCESS;
}

LONG Registry::finish(LONG result) {
    // Lowered first, so from here on zero means that the outermost level is ending.
    --depth_;
    size_t mark = traceMarks_.back();
    traceMarks_.pop_back();
    if (aborted_) {
        // SQLite already rolled the whole transaction back after an error.
        if (result == ERROR_SUCCESS)
            result = ERROR_CANTWRITE;
    } else if (result == ERROR_SUCCESS) {
        const char* sql = depth_ == 0 ? "COMMIT" : "RELEASE w";
        int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) {
            result = sqlError(rc, true);
            // A commit that fails, for example because the database is busy, can leave the
            // transaction open. It must be closed or the next BEGIN would fail.
            if (depth_ == 0 && !sqlite3_get_autocommit(db_))
                sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            // A nested level that could not be released leaves its outcome unclear, so the whole
            // outer transaction is made to fail.
            if (depth_ > 0)
                aborted_ = true;
        }
    } else if (!sqlite3_get_autocommit(db_)) {
        // ROLLBACK TO undoes the changes but keeps the savepoint on the stack, so it has to be
        // released as well.
        const char* sql = depth_ == 0 ? "ROLLBACK" : "ROLLBACK TO w; RELEASE w";
        sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
    } else if (depth_ > 0) {
        // Autocommit is on although outer levels still think they are in a transaction: SQLite has
        // rolled everything back, and those levels must fail too.
        aborted_ = true;
    }
    if (result != ERROR_SUCCESS) {
        // Lines of writes that were undone are dropped; failures stay.
        auto first = pendingTrace_.begin() + long(mark);
        pendingTrace_.erase(std::remove_if(first, pendingTrace_.end(),
                                           [](const PendingLine& l) { return !l.failed; }),
                            pendingTrace_.end());
    }
    // Lines are written once the outcome is final. The outermost mark is 0, so a failed
    // transaction has dropped the lines of all its successful writes by now.
    if (depth_ == 0) {
        aborted_ = false;
        for (auto& l : pendingTrace_)
            options_.trace.write("reg", std::move(l.fields));
        pendingTrace_.clear();
    }
    return result;
}

// Runs body so that its writes are kept or undone together; a result other than ERROR_SUCCESS
// undoes them. A write inside it that fails is undone alone, and the rest can still be committed
// if body returns success and SQLite has kept the transaction open.
LONG Registry::transaction(const std::function<LONG()>& body) {
    LONG e = begin();
    if (e != ERROR_SUCCESS)
        return e;
    return finish(body());
}

// Fields are the operation, key path, value name, type and data, with the result added last.
// Callers log after their write() has returned, so depth_ is 0 for a single write and the line
// goes out at once; inside transaction() it is queued.
void Registry::trace(std::vector<std::string> fields, LONG result) {
    if (!options_.trace.enabled())
        return;
    fields.push_back(std::to_string(result));
    if (depth_ == 0)
        options_.trace.write("reg", std::move(fields));
    else
        pendingTrace_.push_back({result != ERROR_SUCCESS, std::move(fields)});
}

// Runs one write as its own transaction (or a savepoint of an open one).
template <typename F>
LONG Registry::write(F&& body) {
    LONG e = begin();
    if (e != ERROR_SUCCESS)
        return e;
    LONG r = body();
    // An error such as a full disk can end the whole transaction inside SQLite. The savepoints of
    // the outer levels are then gone, so they are marked to fail. At depth 1 there is no outer
    // level to warn.
    if (r != ERROR_SUCCESS && depth_ > 1 && sqlite3_get_autocommit(db_))
        aborted_ = true;
    return finish(r);
}

// --- Lookups ---------------------------------------------------------------

LONG Registry::keyExists(int64_t id, bool& exists) {
    Statement st(prepare("SELECT 1 FROM keys WHERE id = ?1"));
    if (!st)
        return sqlError(sqlite3_errcode(db_), false);
    st.bind(1, id);
    int rc = st.step();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        return sqlError(rc, false);
    exists = rc == SQLITE_ROW;
    return ERROR_SUCCESS;
}

// A handle can outlive its key, which may be deleted through another handle or by another process.
// Ids are not reused, so a missing row means that the key is gone, even if one with the same name
// was made since.
LONG Registry::checkLive(const Handle& h) {
    bool exists = false;
    LONG e = keyExists(h.id, exists);
    if (e != ERROR_SUCCESS)
        return e;
    return exists ? ERROR_SUCCESS : ERROR_KEY_DELETED;
}

// Compares folded names and returns the stored spelling in realName. When nothing is found, id and
// realName are left as they were.
LONG Registry::findChild(int64_t parent, std::string_view name, int64_t& id,
                         std::string& realName) {
    Statement st(prepare("SELECT id, name FROM keys WHERE parent = ?1 AND fold = ?2"));
    if (!st)
        return sqlError(sqlite3_errcode(db_), false);
    st.bind(1, parent);
    st.bind(2, foldName(name));
    int rc = st.step();
    if (rc == SQLITE_DONE)
        return ERROR_FILE_NOT_FOUND;
    if (rc != SQLITE_ROW)
        return sqlError(rc, false);
    id = st.integer(0);
    realName = st.text(1);
    return ERROR_SUCCESS;
}

// Follows subKey down from a handle's key. With create, missing levels are
// made (the caller holds a write transaction).
LONG Registry::walk(const Handle& from, std::string_view subKey, bool create, Handle& out,
                    bool& created) {
    created = false;
    // One closing backslash is allowed. With two, an empty part remains and the path is refused
    // below.
    if (!subKey.empty() && subKey.back() == '\\')
        subKey.remove_suffix(1);
    std::vector<std::string_view> parts;
    if (!subKey.empty()) {
        size_t pos = 0;
        while (true) {
            size_t end = subKey.find('\\', pos);
            std::string_view part = subKey.substr(
                pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
            // The whole path is checked before the database is touched, so a bad last part does
            // not leave the levels before it created. The length limit counts bytes.
            if (part.empty() || part.size() > MAX_KEY_NAME)
                return ERROR_INVALID_PARAMETER;
            parts.push_back(part);
            if (end == std::string_view::npos)
                break;
            pos = end + 1;
        }
    }
    // Needed even when subKey is empty, as no later step would notice that the starting key is
    // gone.
    LONG e = checkLive(from);
    if (e != ERROR_SUCCESS)
        return e;
    out = from;
    // Roots are at depth 0. HKEY_CLASSES_ROOT starts at 2, since its full path contains two
    // backslashes.
    size_t depth = size_t(std::count(from.fullPath.begin(), from.fullPath.end(), '\\'));
    for (std::string_view part : parts) {
        ++depth;
        int64_t child = 0;
        std::string real;
        e = findChild(out.id, part, child, real);
        std::string folded = out.fullPath + "\\" + foldName(part);
        if (e == ERROR_FILE_NOT_FOUND && create) {
            // These limits apply to new keys only, so a key already in the file can still be
            // opened if it breaks them.
            if (hasControl(part) || depth > MAX_KEY_DEPTH)
                return ERROR_INVALID_PARAMETER;
            // The right to create comes from the starting handle, while protection is tested for
            // each new key's own path.
            if (!(from.access & KEY_CREATE_SUB_KEY) || readOnlyAtOrAbove(folded))
                return ERROR_ACCESS_DENIED;
            Statement ins(prepare("INSERT INTO keys(parent, name, fold) VALUES(?1, ?2, ?3)"));
            if (!ins)
                return sqlError(sqlite3_errcode(db_), true);
            ins.bind(1, out.id);
            ins.bind(2, part);
            ins.bind(3, foldName(part));
            int rc = ins.step();
            if (rc != SQLITE_DONE)
                return sqlError(rc, true);
            child = sqlite3_last_insert_rowid(db_);
            real = std::string(part);
            created = true;
        } else if (e != ERROR_SUCCESS) {
            return e;
        }
        out.id = child;
        // The display path takes the stored spelling and not the one the caller typed.
        out.path += "\\" + real;
        out.fullPath = std::move(folded);
    }
    // Worked out for the final key, as the flag copied from the starting handle may not fit it.
    // The access copied along with it is still the starting handle's, so openImpl() and
    // createImpl() replace it. After a failure, out may be partly advanced and must not be used.
    out.readOnly = readOnlyAtOrAbove(out.fullPath);
    return ERROR_SUCCESS;
}

// Follows an existing path inside one read transaction: one snapshot, and
// one lock of the shared log instead of one per level.
LONG Registry::readWalk(const Handle& from, std::string_view subKey, Handle& out) {
    // Inside an open transaction the walk simply joins it, because SQLite does not allow a second
    // BEGIN.
    bool own = depth_ == 0 && sqlite3_get_autocommit(db_);
    if (own) {
        // These two statements are reset by hand straight after their step, so that neither is
        // left active.
        sqlite3_stmt* b = prepare("BEGIN");
        if (!b)
            return sqlError(sqlite3_errcode(db_), false);
        int rc = sqlite3_step(b);
        sqlite3_reset(b);
        if (rc != SQLITE_DONE)
            return sqlError(rc, false);
    }
    bool created = false;
    LONG e = walk(from, subKey, false, out, created);
    if (own && !sqlite3_get_autocommit(db_)) {
        sqlite3_stmt* c = prepare("COMMIT");
        if (c) {
            sqlite3_step(c);
            sqlite3_reset(c);
        }
        // If the commit did not end the transaction, it is rolled back; left open, it would make
        // the next BEGIN IMMEDIATE fail. The walk has only read, so nothing is lost.
        if (!c || !sqlite3_get_autocommit(db_))
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    return e;
}

// --- Keys ------------------------------------------------------------------

LONG Registry::openImpl(HKEY hKey, std::string_view subKey, REGSAM samDesired, bool maximum,
                        HKEY& result) {
    Handle from;
    LONG e = lookup(hKey, from);
    if (e != ERROR_SUCCESS)
        return e;
    Handle h;
    e = readWalk(from, subKey, h);
    if (e != ERROR_SUCCESS)
        return e;
    REGSAM sam = mapGeneric(samDesired);
    if (maximum || (sam & MAXIMUM_ALLOWED)) {
        // A caller asking for the maximum is given less on a read-only key instead of being
        // refused.
        h.access = h.readOnly ? KEY_READ : KEY_ALL_ACCESS;
    } else {
        if (h.readOnly && (sam & kWriteRights))
            return ERROR_ACCESS_DENIED;
        // Later calls test this stored mask. With a mask of 0 the handle opens, but reading its
        // values is denied.
        h.access = sam;
    }
    result = addHandle(std::move(h));
    return ERROR_SUCCESS;
}

LONG Registry::RegOpenKeyA(HKEY hKey, const char* subKey, HKEY* result) {
    if (!result)
        return ERROR_INVALID_PARAMETER;
    return openImpl(hKey, cstr(subKey), 0, true, *result);
}

LONG Registry::RegOpenKeyExA(HKEY hKey, const char* subKey, DWORD options, REGSAM samDesired,
                             HKEY* result) {
    // REG_OPTION_OPEN_LINK is accepted but has no effect; other option bits are refused.
    if (!result || (options & ~REG_OPTION_OPEN_LINK))
        return ERROR_INVALID_PARAMETER;
    return openImpl(hKey, cstr(subKey), samDesired, false, *result);
}

LONG Registry::openKey(HKEY hKey, std::string_view subKey, REGSAM samDesired, HKEY& result) {
    return openImpl(hKey, subKey, samDesired, false, result);
}

LONG Registry::createImpl(HKEY hKey, std::string_view subKey, HKEY& result) {
    Handle from;
    LONG e = lookup(hKey, from);
    // For the trace: it stays the starting key's path until the outcome is known, and is empty for
    // an invalid handle.
    std::string path = e == ERROR_SUCCESS ? from.path : std::string();
    if (e == ERROR_SUCCESS) {
        Handle h;
        bool created = false;
        // Most calls open a key that exists: look first without taking the
        // write lock, and create inside a write transaction only if needed.
        e = readWalk(from, subKey, h);
        // Another process may create the key between the two steps. The second walk starts again
        // from the beginning and just opens what it finds, so this is no error.
        if (e == ERROR_FILE_NOT_FOUND)
            e = write([&] { return walk(from, subKey, true, h, created); });
        if (e == ERROR_SUCCESS) {
            h.access = h.readOnly ? KEY_READ : KEY_ALL_ACCESS;
            path = h.path;
            result = addHandle(std::move(h));
        } else if (!subKey.empty()) {
            // No handle exists after a failure, so the trace shows the subkey as the caller typed
            // it.
            path += "\\" + std::string(subKey);
        }
    }
    trace({"createkey", path, "", "", ""}, e);
    return e;
}

LONG Registry::RegCreateKeyA(HKEY hKey, const char* subKey, HKEY* result) {
    if (!result)
        return ERROR_INVALID_PARAMETER;
    return createImpl(hKey, cstr(subKey), *result);
}

LONG Registry::createKey(HKEY hKey, std::string_view subKey, HKEY& result) {
    return createImpl(hKey, subKey, result);
}

LONG Registry::deleteKeyImpl(HKEY hKey, std::string_view subKey, bool recursive) {
    Handle from;
    LONG e = lookup(hKey, from);
    std::string path = e == ERROR_SUCCESS ? from.path + "\\" + std::string(subKey) : std::string();
    if (e == ERROR_SUCCESS && subKey.empty())
        e = ERROR_INVALID_PARAMETER;
    if (e == ERROR_SUCCESS) {
        // The walk, the checks and the deletes share one write transaction, so no child can appear
        // between the check for children and the delete.
        e = write([&] {
            Handle target;
            bool created = false;
            LONG r = walk(from, subKey, false, target, created);
            if (r != ERROR_SUCCESS)
                return r;
            // The path built from the caller's text is replaced by the stored spelling once the
            // key is found.
            path = target.path;
            // The key behind HKEY_CLASSES_ROOT, its parents and keys marked
            // read-only (or holding one) cannot be deleted.
            if (atOrBelow(kClassesPath, target.fullPath) || target.readOnly ||
                readOnlyAtOrBelow(target.fullPath))
                return ERROR_ACCESS_DENIED;
            // Without recursive, one child is enough to refuse; LIMIT 1 avoids reading them all.
            if (!recursive) {
                Statement kids(prepare("SELECT 1 FROM keys WHERE parent = ?1 LIMIT 1"));
                if (!kids)
                    return sqlError(sqlite3_errcode(db_), false);
                kids.bind(1, target.id);
                int rc = kids.step();
                if (rc == SQLITE_ROW)
                    return ERROR_ACCESS_DENIED;
                if (rc != SQLITE_DONE)
                    return sqlError(rc, false);
            }
            // Values must go first: both statements find the tree through the keys table, so once
            // the keys were deleted the values of deeper keys could no longer be reached. Each
            // starts with the target's id and adds children level by level.
            for (const char* sql :
                 {"WITH RECURSIVE t(id) AS (SELECT ?1 UNION ALL SELECT k.id FROM keys k JOIN t "
                  "ON k.parent = t.id) DELETE FROM vals WHERE key IN (SELECT id FROM t)",
                  "WITH RECURSIVE t(id) AS (SELECT ?1 UNION ALL SELECT k.id FROM keys k JOIN t "
                  "ON k.parent = t.id) DELETE FROM keys WHERE id IN (SELECT id FROM t)"}) {
                Statement del(prepare(sql));
                if (!del)
                    return sqlError(sqlite3_errcode(db_), true);
                del.bind(1, target.id);
                int rc = del.step();
                if (rc != SQLITE_DONE)
                    return sqlError(rc, true);
            }
            return ERROR_SUCCESS;
        });
    }
    trace({"deletekey", path, "", "", ""}, e);
    return e;
}

LONG Registry::RegDeleteKeyA(HKEY hKey, const char* subKey) {
    if (!subKey)
        return ERROR_INVALID_PARAMETER;
    // On win95 the subkeys are deleted along with the key; on other platforms a key with subkeys
    // is refused.
    return deleteKeyImpl(hKey, subKey, options_.platform == "win95");
}

LONG Registry::deleteTree(HKEY hKey, std::string_view subKey) {
    return deleteKeyImpl(hKey, subKey, true);
}

LONG Registry::RegCloseKey(HKEY hKey) {
    // Roots are not in the handle table. Closing one succeeds and changes nothing, and it can
    // still be used.
    if (hKey & 0x80000000)
        return rootName(hKey).empty() ? ERROR_INVALID_HANDLE : ERROR_SUCCESS;
    return handles_.erase(hKey) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LONG Registry::subKeys(HKEY hKey, std::vector<std::string>& names) {
    names.clear();
    Handle h;
    LONG e = lookup(hKey, h);
    if (e != ERROR_SUCCESS)
        return e;
    if (!(h.access & KEY_ENUMERATE_SUB_KEYS))
        return ERROR_ACCESS_DENIED;
    if ((e = checkLive(h)) != ERROR_SUCCESS)
        return e;
    // Sorting by fold gives an order that ignores the case of A to Z, the same one RegEnumKeyA()
    // uses.
    Statement st(prepare("SELECT name FROM keys WHERE parent = ?1 ORDER BY fold"));
    if (!st)
        return sqlError(sqlite3_errcode(db_), false);
    st.bind(1, h.id);
    int rc;
    while ((rc = st.step()) == SQLITE_ROW)
        names.push_back(st.text(0));
    return rc == SQLITE_DONE ? ERROR_SUCCESS : sqlError(rc, false);
}

// The index is a position in the current sorted list, not a cursor. If a key is deleted between
// calls, later ones move up, so a caller that deletes while counting upwards skips some.
LONG Registry::RegEnumKeyA(HKEY hKey, DWORD index, char* name, DWORD cchName) {
    Handle h;
    LONG e = lookup(hKey, h);
    if (e != ERROR_SUCCESS)
        return e;
    if (!name)
        return ERROR_INVALID_PARAMETER;
    if (!(h.access & KEY_ENUMERATE_SUB_KEYS))
        return ERROR_ACCESS_DENIED;
    Statement st(
        prepare("SELECT name FROM keys WHERE parent = ?1 ORDER BY fold LIMIT 1 OFFSET ?2"));
    if (!st)
        return sqlError(sqlite3_errcode(db_), false);
    st.bind(1, h.id);
    st.bind(2, int64_t(index));
    int rc = st.step();
    // No row means either that the index is past the end or that the key itself was deleted;
    // checkLive() tells the two apart.
    if (rc == SQLITE_DONE) {
        LONG live = checkLive(h);
        return live == ERROR_SUCCESS ? ERROR_NO_MORE_ITEMS : live;
    }
    if (rc != SQLITE_ROW)
        return sqlError(rc, false);
    std::string n = st.text(0);
    // The terminator needs room too: "play" takes a buffer of 5. If the name does not fit, nothing
    // is written.
    if (n.size() + 1 > cchName)
        return ERROR_MORE_DATA;
    std::memcpy(name, n.c_str(), n.size() + 1);
    return ERROR_SUCCESS;
}

// --- Values ----------------------------------------------------------------

LONG Registry::setImpl(HKEY hKey, std::string_view name, DWORD type,
                       std::span<const uint8_t> data) {
    Handle h;
    LONG e = lookup(hKey, h);
    if (e == ERROR_SUCCESS) {
        // Length and characters are checked before access, so a bad name gives
        // ERROR_INVALID_PARAMETER even on a read-only key.
        if (name.size() > MAX_VALUE_NAME || hasControl(name))
            e = ERROR_INVALID_PARAMETER;
        else if (!(h.access & KEY_SET_VALUE) || h.readOnly)
            e = ERROR_ACCESS_DENIED;
    }
    if (e == ERROR_SUCCESS) {
        e = write([&] {
            // Checked inside the write transaction. The vals table has no link to keys, so without
            // this a value could be stored for a key that was just deleted.
            LONG r = checkLive(h);
            if (r != ERROR_SUCCESS)
                return r;
            // An existing value keeps the case of its name.
            Statement st(
                prepare("INSERT INTO vals(key, fold, name, type, data) VALUES(?1, ?2, ?3, ?4, ?5) "
                        "ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, "
                        "data = excluded.data"));
            if (!st)
                return sqlError(sqlite3_errcode(db_), true);
            st.bind(1, h.id);
            st.bind(2, foldName(name));
            st.bind(3, name);
            st.bind(4, int64_t(type));
            st.bindBlob(5, data);
            int rc = st.step();
            return rc == SQLITE_DONE ? ERROR_SUCCESS : sqlError(rc, true);
        });
    }
    // Failed calls are traced too; if the handle was invalid, the path is empty.
    trace({"setvalue", h.path, std::string(name), std::to_string(type), traceData(type, data)}, e);
    return e;
}

LONG Registry::RegSetValueExA(HKEY hKey, const char* valueName, DWORD reserved, DWORD type,
                              const uint8_t* data, DWORD cbData) {
    if (reserved != 0 || (!data && cbData != 0)) {
        // setImpl() is not reached with these arguments, so the refusal is traced here, without
        // data because the pointer may be null.
        trace({"setvalue", keyPath(hKey), std::string(cstr(valueName)), std::to_string(type), ""},
              ERROR_INVALID_PARAMETER);
        return ERROR_INVALID_PARAMETER;
    }
    // The bytes are stored exactly as given; unlike setString(), no terminator is added.
    return setImpl(hKey, cstr(valueName), type, std::span<const uint8_t>(data, data ? cbData : 0));
}

LONG Registry::setValue(HKEY hKey, std::string_view name, DWORD type,
                        std::span<const uint8_t> data) {
    return setImpl(hKey, name, type, data);
}

LONG Registry::setString(HKEY hKey, std::string_view name, std::string_view text) {
    std::vector<uint8_t> data(text.begin(), text.end());
    data.push_back(0);
    return setImpl(hKey, name, REG_SZ, data);
}

LONG Registry::setDword(HKEY hKey, std::string_view name, DWORD value) {
    // Lowest byte first on any host: 0x01020304 is stored as 04 03 02 01.
    const uint8_t data[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16),
                             uint8_t(value >> 24)};
    return setImpl(hKey, name, REG_DWORD, data);
}

LONG Registry::queryValue(HKEY hKey, std::string_view name, Value& out) {
    Handle h;
    LONG e = lookup(hKey, h);
    if (e != ERROR_SUCCESS)
        return e;
    if (!(h.access & KEY_QUERY_VALUE))
        return ERROR_ACCESS_DENIED;
    Statement st(prepare("SELECT name, type, data FROM vals WHERE key = ?1 AND fold = ?2"));
    if (!st)
        return sqlError(sqlite3_errcode(db_), false);
    st.bind(1, h.id);
    st.bind(2, foldName(name));
    int rc = st.step();
    // The key is checked only on a miss. Deleting a key removes its values in the same
    // transaction, so a value that is found shows that its key existed.
    if (rc == SQLITE_DONE) {
        LONG live = checkLive(h);
        return live == ERROR_SUCCESS ? ERROR_FILE_NOT_FOUND : live;
    }
    if (rc != SQLITE_ROW)
        return sqlError(rc, false);
    out.name = st.text(0);
    out.type = DWORD(st.integer(1));
    out.data = st.blob(2);
    return ERROR_SUCCESS;
}

namespace {

// Hands a value to a Windows-style caller: type, then data into a buffer of
// *cbData bytes (a size query when data is null).
LONG deliver(const Value& v, DWORD* type, uint8_t* data, DWORD* cbData) {
    if (data && !cbData)
        return ERROR_INVALID_PARAMETER;
    // Set before the size check, so the caller learns the type even when the result is
    // ERROR_MORE_DATA.
    if (type)
        *type = v.type;
    if (!cbData)
        return ERROR_SUCCESS;
    DWORD size = DWORD(v.data.size());
    // Without a buffer the call just reports the size needed.
    if (!data) {
        *cbData = size;
        return ERROR_SUCCESS;
    }
    // A 4-byte value and a 2-byte buffer give ERROR_MORE_DATA with *cbData set to 4, so the caller
    // can retry; no data is copied.
    if (*cbData < size) {
        *cbData = size;
        return ERROR_MORE_DATA;
    }
    // Empty data may have a null pointer, which must not be passed to memcpy.
    if (size)
        std::memcpy(data, v.data.data(), size);
    *cbData = size;
    return ERROR_SUCCESS;
}

}  // namespace

LONG Registry::RegQueryValueExA(HKEY hKey, const char* valueName, DWORD* reserved, DWORD* type,
                                uint8_t* data, DWORD* cbData) {
    // Tested before the handle, so bad arguments are reported even when the handle is invalid too.
    if (reserved || (data && !cbData))
        return ERROR_INVALID_PARAMETER;
    Value v;
    LONG e = queryValue(hKey, cstr(valueName), v);
    if (e != ERROR_SUCCESS)
        return e;
    return deliver(v, type, data, cbData);
}

// Reads all values in one query, sorted as in RegEnumValueA(). If reading fails midway, out keeps
// the values read so far.
LONG Registry::values(HKEY hKey, std::vector<Value>& out) {
    out.clear();
    Handle h;
    LONG e = lookup(hKey, h);
    if (e != ERROR_SUCCESS)
        return e;
    if (!(h.access & KEY_QUERY_VALUE))
        return ERROR_ACCESS_DENIED;
    if ((e = checkLive(h)) != ERROR_SUCCESS)
        return e;
    Statement st(prepare("SELECT name, type, data FROM vals WHERE key = ?1 ORDER BY fold"));
    if (!st)
        return sqlError(sqlite3_errcode(db_), false);
    st.bind(1, h.id);
    int rc;
    while ((rc = st.step()) == SQLITE_ROW)
        out.push_back({st.text(0), DWORD(st.integer(1)), st.blob(2)});
    return rc == SQLITE_DONE ? ERROR_SUCCESS : sqlError(rc, false);
}

LONG Registry::RegEnumValueA(HKEY hKey, DWORD index, char* valueName, DWORD* cchValueName,
                             DWORD* reserved, DWORD* type, uint8_t* data, DWORD* cbData) {
    Handle h;
    LONG e = lookup(hKey, h);
    if (e != ERROR_SUCCESS)
        return e;
    if (!valueName || !cchValueName || reserved || (data && !cbData))
        return ERROR_INVALID_PARAMETER;
    if (!(h.access & KEY_QUERY_VALUE))
        return ERROR_ACCESS_DENIED;
    Statement st(prepare(
        "SELECT name, type, data FROM vals WHERE key = ?1 ORDER BY fold LIMIT 1 OFFSET ?2"));
    if (!st)
        return sqlError(sqlite3_errcode(db_), false);
    st.bind(1, h.id);
    st.bind(2, int64_t(index));
    int rc = st.step();
    if (rc == SQLITE_DONE) {
        LONG live = checkLive(h);
        return live == ERROR_SUCCESS ? ERROR_NO_MORE_ITEMS : live;
    }
    if (rc != SQLITE_ROW)
        return sqlError(rc, false);
    Value v{st.text(0), DWORD(st.integer(1)), st.blob(2)};
    // *cchValueName is the buffer size on entry, terminator included, and on success the length
    // without it: "play" needs 5 and returns 4. If the name does not fit, the count is left
    // unchanged.
    if (v.name.size() + 1 > *cchValueName)
        return ERROR_MORE_DATA;
    std::memcpy(valueName, v.name.c_str(), v.name.size() + 1);
    *cchValueName = DWORD(v.name.size());
    // The name has already been copied here, so ERROR_MORE_DATA from this step concerns the data,
    // and *cbData then holds the size needed.
    return deliver(v, type, data, cbData);
}

LONG Registry::deleteValueImpl(HKEY hKey, std::string_view name) {
    Handle h;
    LONG e = lookup(hKey, h);
    // Both tests are needed: the rights were fixed when the handle was opened, while readOnly
    // reflects the configured list.
    if (e == ERROR_SUCCESS && (!(h.access & KEY_SET_VALUE) || h.readOnly))
        e = ERROR_ACCESS_DENIED;
    if (e == ERROR_SUCCESS) {
        e = write([&] {
            LONG r = checkLive(h);
            if (r != ERROR_SUCCESS)
                return r;
            Statement st(prepare("DELETE FROM vals WHERE key = ?1 AND fold = ?2"));
            if (!st)
                return sqlError(sqlite3_errcode(db_), true);
            st.bind(1, h.id);
            st.bind(2, foldName(name));
            int rc = st.step();
            if (rc != SQLITE_DONE)
                return sqlError(rc, true);
            // Deleting no row is not an error to SQLite, so the count of changed rows shows
            // whether the value existed. Not finding it ends the write with a rollback, which has
            // nothing to undo.
            return sqlite3_changes(db_) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
        });
    }
    trace({"deletevalue", h.path, std::string(name), "", ""}, e);
    return e;
}

LONG Registry::RegDeleteValueA(HKEY hKey, const char* valueName) {
    return deleteValueImpl(hKey, cstr(valueName));
}

LONG Registry::deleteValue(HKEY hKey, std::string_view name) {
    return deleteValueImpl(hKey, name);
}

// SQLite answers with the single row "ok" or with rows describing problems, which are joined by
// line breaks into detail. A failure to run the check is also reported as ERROR_REGISTRY_CORRUPT,
// with SQLite's message as the detail.
LONG Registry::checkIntegrity(std::string* detail) {
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db_, "PRAGMA integrity_check", -1, &st, nullptr);
    std::string found;
    if (rc == SQLITE_OK) {
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            auto p = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
            if (!found.empty())
                found += "\n";
            found += p ? p : "";
        }
    }
    sqlite3_finalize(st);
    if (detail)
        *detail = rc == SQLITE_DONE ? found : sqlite3_errmsg(db_);
    return rc == SQLITE_DONE && found == "ok" ? ERROR_SUCCESS : ERROR_REGISTRY_CORRUPT;
}

}  // namespace platform::registry
