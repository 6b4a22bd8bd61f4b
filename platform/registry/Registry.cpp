/*
 * Opens and prepares the SQLite file behind the registry and runs the transactions that its writes
 * go through. open() creates the connection and hands it to a Registry, whose initialize() sets
 * WAL and durability, then creates, seeds or version-checks the tables inside one write
 * transaction. Afterwards begin() and finish() must be paired: the outermost pair is a real
 * transaction and inner pairs are savepoints, with depth_ telling them apart. Trace lines produced
 * meanwhile wait in pendingTrace_ until the outermost finish() knows whether the writes held.
 */
#include "platform/registry/Registry.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/registry/RegistryStore.h"

namespace platform::registry {

using namespace store;

namespace {

// Kept in the file's user_version. It must not be 0, because 0 is how initialize() recognises a
// file that has no schema yet.
constexpr int kSchemaVersion = 1;
// Both the pause between attempts and the step by which the wait is counted.
constexpr int kWalRetryMs = 5;

struct RootInfo {
    HKEY handle;
    std::string_view name;
};
// The spellings here are also written to the key rows of a new file. Existing files are not
// updated from this table, so changing an entry affects only files created later.
constexpr std::array<RootInfo, 7> kRoots = {{
    {HKEY_CLASSES_ROOT, "HKEY_CLASSES_ROOT"},
    {HKEY_CURRENT_USER, "HKEY_CURRENT_USER"},
    {HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE"},
    {HKEY_USERS, "HKEY_USERS"},
    {HKEY_PERFORMANCE_DATA, "HKEY_PERFORMANCE_DATA"},
    {HKEY_CURRENT_CONFIG, "HKEY_CURRENT_CONFIG"},
    {HKEY_DYN_DATA, "HKEY_DYN_DATA"},
}};

}  // namespace

// The view points at a string literal, so it stays valid for the life of the program. A handle
// that is not predefined gives an empty view.
std::string_view rootName(HKEY root) {
    for (const auto& r : kRoots)
        if (r.handle == root)
            return r.name;
    return {};
}

// Folds both sides, so "hkey_users" finds HKEY_USERS. Only full names match: "HKLM" gives 0, which
// no predefined handle uses.
HKEY rootFromName(std::string_view name) {
    std::string folded = foldName(name);
    for (const auto& r : kRoots)
        if (foldName(r.name) == folded)
            return r.handle;
    return 0;
}

// Touches only A to Z, whatever the locale; other bytes, including those of non-ASCII characters,
// pass unchanged. The result is stored in the fold columns and backs their unique keys, so a
// change to the folding would stop existing rows from being found.
std::string foldName(std::string_view name) {
    std::string out(name);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return out;
}
// Takes over db, which the destructor closes. The object is not usable until initialize() has
// succeeded. Read-only paths are reduced to canonical, folded form once here, so later checks can
// compare plain strings; a path with no canonical form is left out.
Registry::Registry(sqlite3* db, RegistryOptions options) : db_(db), options_(std::move(options)) {
    for (const auto& k : options_.readOnlyKeys) {
        std::string c = canonical(k);
        if (!c.empty())
            readOnly_.push_back(foldName(c));
    }
}

Registry::~Registry() {
    // Cached statements go first: sqlite3_close_v2 keeps the connection alive for as long as a
    // statement on it is unfinalized.
    for (auto& [sql, st] : statements_)
        sqlite3_finalize(st);
    sqlite3_close_v2(db_);
}

std::unique_ptr<Registry> Registry::open(const std::filesystem::path& file,
                                         const RegistryOptions& options, LONG* error) {
    auto fail = [&](LONG code) {
        if (error)
            *error = code;
        return nullptr;
    };
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                             options.vfs.empty() ? nullptr : options.vfs.c_str());
    if (rc != SQLITE_OK) {
        // SQLite usually hands back a connection even when opening fails, and it must still be
        // closed; closing null does nothing.
        sqlite3_close_v2(db);
        return fail(ERROR_CANTOPEN);
    }
    // From here the Registry owns db, so a failing initialize() closes it through the destructor.
    std::unique_ptr<Registry> reg(new Registry(db, options));
    LONG e = reg->initialize();
    if (e != ERROR_SUCCESS)
        return fail(e);
    if (error)
        *error = ERROR_SUCCESS;
    return reg;
}

LONG Registry::sqlError(int rc, bool writing) const {
    // Extended codes are switched on, so the low byte is taken to get the primary code. For
    // example SQLITE_IOERR_FSYNC is 1034, and 1034 & 0xff is 10, SQLITE_IOERR, which falls to the
    // default and is reported by the direction of the access.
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
    // Runs a single statement to its end and returns SQLITE_OK or the error code. Only the first
    // statement of sql would be run. If several rows come back, firstColumn keeps the last one.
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
    // Putting a new file into WAL mode takes its exclusive lock, and SQLite
    // gives up at once, without waiting, when another process opening the
    // file at the same moment holds its shared lock: the switch is tried
    // again until the busy timeout has passed.
    std::string mode;
    int rc = SQLITE_OK;
    // Counts only the sleeps, not the time spent in the attempts. With the default 10000 ms and a
    // 5 ms step, that is at most 2000 sleeps and 2001 attempts.
    for (int waited = 0;; waited += kWalRetryMs) {
        rc = exec("PRAGMA journal_mode=WAL", &mode);
        if ((rc & 0xff) != SQLITE_BUSY || waited >= options_.busyTimeoutMs)
            break;
        sqlite3_sleep(kWalRetryMs);
    }
    if (rc != SQLITE_OK)
        return sqlError(rc, false) == ERROR_CANTREAD ? ERROR_CANTOPEN : sqlError(rc, false);
    // SQLite can decline the switch without an error and return the mode still in force, so the
    // returned text has to be checked too.
    if (mode != "wal")
        return ERROR_CANTOPEN;
    // These settings belong to the connection, not the file, so they are made on every open. In
    // WAL mode a lower synchronous level may lose the latest commits on a power cut.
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
    // A new file has version 0 and no tables. Reading both under the write lock means a process
    // that waited for another's seeding sees its finished schema and skips creation.
    if ((rc = exec("PRAGMA user_version", &version)) != SQLITE_OK ||
        (rc = exec("SELECT count(*) FROM sqlite_master", &tables)) != SQLITE_OK) {
        result = sqlError(rc, false);
    } else if (version == "0" && tables != "0") {
        result = ERROR_REGISTRY_CORRUPT;  // some other database
    } else if (version == "0") {
        std::string sql =
            "CREATE TABLE keys(id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER NOT NULL,"
            " name TEXT NOT NULL, fold TEXT NOT NULL);"
            "CREATE UNIQUE INDEX keys_by_parent ON keys(parent, fold);"
            "CREATE TABLE vals(key INTEGER NOT NULL, fold TEXT NOT NULL, name TEXT NOT NULL,"
            " type INTEGER NOT NULL, data BLOB NOT NULL, PRIMARY KEY(key, fold)) WITHOUT ROWID;";
        // HKEY_CLASSES_ROOT gets no row, since it is a view of Software\Classes. The other six are
        // stored with parent 0.
        for (const auto& r : kRoots)
            if (r.handle != HKEY_CLASSES_ROOT)
                sql += "INSERT INTO keys(id, parent, name, fold) VALUES(" +
                       std::to_string(rootRow(r.handle)) + ", 0, '" + std::string(r.name) + "', '" +
                       foldName(r.name) + "');";
        // The version is part of the transaction, so a rollback takes it back together with the
        // tables and the next open starts afresh.
        sql += "PRAGMA user_version=" + std::to_string(kSchemaVersion) + ";";
        char* msg = nullptr;
        // sqlite3_exec is used because the text holds many statements, while the exec lambda runs
        // just one.
        rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &msg);
        sqlite3_free(msg);
        result = rc == SQLITE_OK ? seed() : sqlError(rc, true);
    } else if (version != std::to_string(kSchemaVersion)) {
        result = ERROR_BADDB;
    }
    // Runs for existing files as well, because classesId_ has to be set on each open.
    if (result == ERROR_SUCCESS)
        result = ensureClasses();
    if (result == ERROR_SUCCESS) {
        if ((rc = exec("COMMIT")) != SQLITE_OK)
            result = sqlError(rc, true);
    }
    // After some errors SQLite has already rolled back by itself; autocommit being on again shows
    // that nothing is left to undo.
    if (result != ERROR_SUCCESS && !sqlite3_get_autocommit(db_))
        exec("ROLLBACK");
    return result;
}

// Statements are cached by the address of their SQL text, so sql must be a
// string literal.
sqlite3_stmt* Registry::prepare(const char* sql) {
    // The map compares pointers, not text. A buffer reused for different SQL would get the old
    // statement back.
    auto it = statements_.find(sql);
    if (it != statements_.end())
        return it->second;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK) {
        // A failure is not cached, so the next call tries again.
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
            // The new row becomes the parent for the next level, just as a found one does.
            child = sqlite3_last_insert_rowid(db_);
        } else if (e != ERROR_SUCCESS) {
            return e;
        }
        id = child;
    }
    classesId_ = id;
    return ERROR_SUCCESS;
}

// Runs inside the transaction of initialize(), so a reported failure leaves no half-seeded file.
// Seed::None adds nothing here.
LONG Registry::seed() {
    if (options_.seed == Seed::None)
        return ERROR_SUCCESS;
    bool win95 = options_.seed == Seed::Win95;
    std::string sysDir = options_.systemDirectory;
    if (sysDir.empty())
        sysDir = win95 ? "C:\\WINDOWS\\SYSTEM\\" : "C:\\WINNT\\SYSTEM32\\";
    if (sysDir.back() != '\\')
        sysDir += '\\';
    // The Windows directory is the System directory's parent ("C:\WINNT").
    size_t cut = sysDir.rfind('\\', sysDir.size() - 2);
    // The search starts before the closing backslash. "C:\WINNT\SYSTEM32\" has 18 characters, so
    // it starts at index 16, finds the backslash at 8 and leaves "C:\WINNT".
    std::string winDir = cut == std::string::npos ? std::string() : sysDir.substr(0, cut);
    // A System directory directly below the drive, such as "C:\SYSTEM\", leaves only "C:", so the
    // usual directory is used instead.
    if (winDir.size() < 3)
        winDir = win95 ? "C:\\WINDOWS" : "C:\\WINNT";

    // Creates a path of keys below a root row; returns the last row or -1.
    auto key = [&](HKEY root, std::string_view path) -> int64_t {
        int64_t id = rootRow(root);
        size_t pos = 0;
        // For "Software\Classes" the parts end at 8 and 16; pos then becomes 17, past the size of
        // 16, and the loop stops. Levels that already exist are reused, so paths may overlap.
        while (pos <= path.size()) {
            size_t end = path.find('\\', pos);
            if (end == std::string_view::npos)
                end = path.size();
            std::string_view name = path.substr(pos, end - pos);
            int64_t child = 0;
            std::string real;
            LONG e = findChild(id, name, child, real);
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
    auto str = [&](int64_t id, std::string_view name, std::string_view text) {
        // Lets the result of key() be passed straight in: its -1 becomes a failure here.
        if (id < 0)
            return false;
        Statement ins(
            prepare("INSERT OR REPLACE INTO vals(key, fold, name, type, data) "
                    "VALUES(?1, ?2, ?3, ?4, ?5)"));
        if (!ins)
            return false;
        std::vector<uint8_t> data(text.begin(), text.end());
        // The stored size counts the terminating NUL, so "Audio CD" takes 9 bytes.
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
    if (win95) {
        ok &= str(cur, "Version", "Windows 95");
        ok &= str(cur, "VersionNumber", "4.00.950");
        ok &= str(cur, "SystemRoot", winDir);
    } else {
        int64_t nt = key(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows NT\\CurrentVersion");
        // Follows the platform option, not the seed: "nt351" gives 3.51 and anything else 4.0.
        ok &= str(nt, "CurrentVersion", options_.platform == "nt351" ? "3.51" : "4.0");
        ok &= str(nt, "SystemRoot", winDir);
    }
    for (const char* sub : {"\\App Paths", "\\SharedDLLs", "\\Uninstall"})
        ok &= key(HKEY_LOCAL_MACHINE, cv + sub) >= 0;

    const std::string cd = "Software\\Classes\\AudioCD";
    // An empty name is the key's default value.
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

// --- Transactions ----------------------------------------------------------

LONG Registry::begin() {
    // SQLite has already ended the outer transaction. A SAVEPOINT now would start a new one, and
    // its writes could be committed apart from the ones that were lost.
    if (aborted_)
        return ERROR_CANTWRITE;
    // IMMEDIATE takes the write lock at the start, so waiting for another process happens here and
    // not midway through the body. The savepoints share one name, which works because SQLite picks
    // the innermost match.
    const char* sql = depth_ == 0 ? "BEGIN IMMEDIATE" : "SAVEPOINT w";
    int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        return sqlError(rc, true);
    // State changes only after SQLite has accepted the level, so finish() must follow a successful
    // begin() and must not follow a failed one.
    traceMarks_.push_back(pendingTrace_.size());
    ++depth_;
    return ERROR_SUCCESS;
}

LONG Registry::finish(LONG result) {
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
            if (depth_ == 0 && !sqlite3_get_autocommit(db_))
                sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            if (depth_ > 0)
                aborted_ = true;
        }
    } else if (!sqlite3_get_autocommit(db_)) {
        // ROLLBACK TO undoes the writes but leaves the savepoint on the stack; RELEASE then
        // removes it, so the next "w" found is the outer level's.
        const char* sql = depth_ == 0 ? "ROLLBACK" : "ROLLBACK TO w; RELEASE w";
        sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
    } else if (depth_ > 0) {
        // The error ended the whole transaction, not just this level. The flag makes further
        // begin() calls fail and turns the outer level's success into ERROR_CANTWRITE.
        aborted_ = true;
    }
    if (result != ERROR_SUCCESS) {
        // Lines of writes that were undone are dropped; failures stay.
        auto first = pendingTrace_.begin() + long(mark);
        pendingTrace_.erase(std::remove_if(first, pendingTrace_.end(),
                                           [](const PendingLine& l) { return !l.failed; }),
                            pendingTrace_.end());
    }
    // The outcome is final here, so a success line is written only after its commit. Clearing
    // aborted_ lets the next transaction start.
    if (depth_ == 0) {
        aborted_ = false;
        for (auto& l : pendingTrace_)
            options_.trace.write("reg", std::move(l.fields));
        pendingTrace_.clear();
    }
    return result;
}

// If begin() fails, body is not run. body must return rather than throw, since finish() is what
// lowers depth_ again.
LONG Registry::transaction(const std::function<LONG()>& body) {
    LONG e = begin();
    if (e != ERROR_SUCCESS)
        return e;
    return finish(body());
}

// Adds the result as the last field. Within a transaction the line is held, flagged as failed or
// not, so that finish() can drop it if the write is undone.
void Registry::trace(std::vector<std::string> fields, LONG result) {
    if (!options_.trace.enabled())
        return;
    fields.push_back(std::to_string(result));
    if (depth_ == 0)
        options_.trace.write("reg", std::move(fields));
    else
        pendingTrace_.push_back({result != ERROR_SUCCESS, std::move(fields)});
}

// SQLite returns the single row "ok" for a sound file, otherwise a row per finding, joined here by
// newlines. A check that cannot run to its end also counts as corrupt, with SQLite's error message
// as the detail.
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
