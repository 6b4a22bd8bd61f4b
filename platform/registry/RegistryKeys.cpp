/*
 * Resolves registry paths to rows of an SQLite keys table and hands out numbered handles for them.
 * A handle is an in-memory record of row id, display path, folded full path and rights, so it can
 * outlive its row; calls therefore recheck the row before they trust an empty result. Opening and
 * creating share one walk from a handle down the subkey, in a read transaction first and in a
 * write transaction only when a level has to be made. Deletes resolve their target inside the
 * write transaction that removes it. Creates and deletes that reach their shared routines are
 * traced whether they succeed or fail.
 */
#include <sqlite3.h>

#include <algorithm>
#include <cstring>

#include "platform/registry/Registry.h"
#include "platform/registry/RegistryStore.h"

// The registry's handles, the walk down a key path and the key calls.
namespace platform::registry {

using namespace store;

// --- Handles ---------------------------------------------------------------

LONG Registry::lookupRoot(HKEY root, Handle& out) const {
    // An empty name from rootName means the value is not a known root, so a number with the top
    // bit set is not enough to be valid.
    std::string_view name = rootName(root);
    if (name.empty())
        return ERROR_INVALID_HANDLE;
    out.path = std::string(name);
    // HKEY_CLASSES_ROOT borrows the row and folded path of the classes key under
    // HKEY_LOCAL_MACHINE, so a read-only rule on that key applies through both names. Only the
    // display path keeps the root's own name.
    if (root == HKEY_CLASSES_ROOT) {
        out.id = classesId_;
        out.fullPath = std::string(kClassesPath);
    } else {
        // A root's row id is the low byte of its handle plus 1, so a handle ending in 0x02 has row
        // 3.
        out.id = rootRow(root);
        out.fullPath = foldName(name);
    }
    out.readOnly = readOnlyAtOrAbove(out.fullPath);
    out.access = out.readOnly ? KEY_READ : KEY_ALL_ACCESS;
    return ERROR_SUCCESS;
}

// The top bit separates roots, which are computed on demand, from opened keys, which live in
// handles_. The caller gets a copy, so it stays usable if the table changes, but it says nothing
// about whether the row still exists; checkLive answers that.
LONG Registry::lookup(HKEY hKey, Handle& out) const {
    if (hKey & 0x80000000)
        return lookupRoot(hKey, out);
    auto it = handles_.find(hKey);
    if (it == handles_.end())
        return ERROR_INVALID_HANDLE;
    out = it->second;
    return ERROR_SUCCESS;
}

HKEY Registry::addHandle(Handle h) {
    // Handle values are multiples of 4 below the roots' range and never 0;
    // they are not reused until the range wraps.
    while (handles_.count(nextHandle_) || nextHandle_ == 0) {
        // Stepping by 4 from 0x7ffffffc gives 0x80000000, which lookup would take for a root, so
        // the counter goes back to 0x100. The loop then skips numbers still held by open handles.
        nextHandle_ += 4;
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

// Gives the display path for trace lines, and an empty string for a bad handle instead of an
// error.
std::string Registry::keyPath(HKEY hKey) const {
    Handle h;
    return lookup(hKey, h) == ERROR_SUCCESS ? h.path : std::string();
}

// Brings the spellings of a path to one form: "HKCR\.txt\" becomes
// "hkey_local_machine\software\classes\.txt". An unknown root gives an empty string. The part
// after the root keeps its case, so fold the result before comparing it, as isReadOnly does.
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
    // The rest keeps its leading backslash, so it can be appended directly to either form of the
    // root.
    std::string rest =
        slash == std::string_view::npos ? std::string() : std::string(fullPath.substr(slash));
    if (root == HKEY_CLASSES_ROOT)
        return std::string(kClassesPath) + rest;
    return std::string(rootName(root)) + rest;
}

bool Registry::isReadOnly(std::string_view fullPath) const {
    std::string c = canonical(fullPath);
    return !c.empty() && readOnlyAtOrAbove(foldName(c));
}

// The comparison is byte by byte, so the argument and the entries of readOnly_ must both be folded
// full paths. An entry "a\b" covers "a\b" and "a\b\c" but not "a\bc", because a backslash must
// follow the prefix.
bool Registry::readOnlyAtOrAbove(std::string_view folded) const {
    return std::any_of(readOnly_.begin(), readOnly_.end(),
                       [&](const std::string& r) { return atOrBelow(folded, r); });
}

// The same test with its arguments swapped: it tells whether a read-only key lies inside this one.
// Deletion needs it, since removing a parent would take the protected key along.
bool Registry::readOnlyAtOrBelow(std::string_view folded) const {
    return std::any_of(readOnly_.begin(), readOnly_.end(),
                       [&](const std::string& r) { return atOrBelow(r, folded); });
}

// --- Lookups ---------------------------------------------------------------

LONG Registry::keyExists(int64_t id, bool& exists) {
    Statement st(prepare("SELECT 1 FROM keys WHERE id = ?1"));
    if (!st)
        return sqlError(sqlite3_errcode(db_), false);
    st.bind(1, id);
    int rc = st.step();
    // Only a row or a clean end answers the question; a result such as a busy database is returned
    // as an error, not as a missing key.
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        return sqlError(rc, false);
    exists = rc == SQLITE_ROW;
    return ERROR_SUCCESS;
}

// Separates a handle whose key was deleted after it was opened from one that was never valid,
// which lookup reports.
LONG Registry::checkLive(const Handle& h) {
    bool exists = false;
    LONG e = keyExists(h.id, exists);
    if (e != ERROR_SUCCESS)
        return e;
    return exists ? ERROR_SUCCESS : ERROR_KEY_DELETED;
}

// The order of the checks decides which error wins: bad handle, then bad arguments, then missing
// rights, then deleted key. The rights test passes if one bit of need is present, so pass a single
// right. With live false the row is not checked, and the caller has to use absentIfLive when it
// finds nothing.
LONG Registry::opened(HKEY hKey, REGSAM need, Handle& h, bool argsValid, bool live) {
    LONG e = lookup(hKey, h);
    if (e != ERROR_SUCCESS)
        return e;
    if (!argsValid)
        return ERROR_INVALID_PARAMETER;
    if (!(h.access & need))
        return ERROR_ACCESS_DENIED;
    return live ? checkLive(h) : ERROR_SUCCESS;
}

// A query that finds nothing cannot tell a missing item from a deleted key. Asking afterwards
// costs a second query only on a miss.
LONG Registry::absentIfLive(const Handle& h, LONG absent) {
    LONG live = checkLive(h);
    return live == ERROR_SUCCESS ? absent : live;
}

// Matches on the folded name and returns the stored spelling, so a lookup of "SOFTWARE" can yield
// "Software". Both outputs are left alone unless a row is found.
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
    // One trailing backslash is forgiven; a second one leaves an empty part, which the loop below
    // rejects.
    if (!subKey.empty() && subKey.back() == '\\')
        subKey.remove_suffix(1);
    std::vector<std::string_view> parts;
    if (!subKey.empty()) {
        size_t pos = 0;
        // The whole path is split and checked before the database is touched, so a bad last part
        // cannot leave the earlier levels created. "A\B" gives two parts, while "A\\B" fails on
        // the empty one in the middle.
        while (true) {
            size_t end = subKey.find('\\', pos);
            std::string_view part = subKey.substr(
                pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
            if (part.empty() || part.size() > MAX_KEY_NAME)
                return ERROR_INVALID_PARAMETER;
            parts.push_back(part);
            if (end == std::string_view::npos)
                break;
            pos = end + 1;
        }
    }
    LONG e = checkLive(from);
    if (e != ERROR_SUCCESS)
        return e;
    out = from;
    // Depth is the number of backslashes in the full path: a plain root starts at 0, but
    // HKEY_CLASSES_ROOT starts at 2 because its full path is the classes key's.
    size_t depth = size_t(std::count(from.fullPath.begin(), from.fullPath.end(), '\\'));
    for (std::string_view part : parts) {
        ++depth;
        int64_t child = 0;
        std::string real;
        e = findChild(out.id, part, child, real);
        std::string folded = out.fullPath + "\\" + foldName(part);
        // Control characters and depth are checked only for a key about to be made, so an existing
        // key is found without these limits.
        if (e == ERROR_FILE_NOT_FOUND && create) {
            if (hasControl(part) || depth > MAX_KEY_DEPTH)
                return ERROR_INVALID_PARAMETER;
            // The right to create comes from the starting handle, while the read-only test uses
            // the new key's own path, which may enter a protected branch further down.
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
            // This must follow the insert directly, as another insert on the connection would
            // change the id. The next part is then looked up under this new row.
            child = sqlite3_last_insert_rowid(db_);
            real = std::string(part);
            created = true;
        } else if (e != ERROR_SUCCESS) {
            return e;
        }
        out.id = child;
        // The display path takes the stored spelling and the full path the folded one; mixing them
        // up would break the read-only tests.
        out.path += "\\" + real;
        out.fullPath = std::move(folded);
    }
    // The read-only flag is worked out for the final key, but access is still the starting
    // handle's. Callers that keep the result set its rights themselves.
    out.readOnly = readOnlyAtOrAbove(out.fullPath);
    return ERROR_SUCCESS;
}

// Follows an existing path inside one read transaction: one snapshot, and
// one lock of the shared log instead of one per level.
LONG Registry::readWalk(const Handle& from, std::string_view subKey, Handle& out) {
    // SQLite refuses a BEGIN inside an open transaction, so one is started only when none is
    // running; otherwise the walk joins the caller's.
    bool own = depth_ == 0 && sqlite3_get_autocommit(db_);
    if (own) {
        sqlite3_stmt* b = prepare("BEGIN");
        if (!b)
            return sqlError(sqlite3_errcode(db_), false);
        int rc = sqlite3_step(b);
        // Resetting ends this use of the statement, so that it can be run again later.
        sqlite3_reset(b);
        if (rc != SQLITE_DONE)
            return sqlError(rc, false);
    }
    bool created = false;
    LONG e = walk(from, subKey, false, out, created);
    // Some SQLite errors roll the transaction back on their own; autocommit is then on again and
    // there is nothing to commit.
    if (own && !sqlite3_get_autocommit(db_)) {
        sqlite3_stmt* c = prepare("COMMIT");
        if (c) {
            sqlite3_step(c);
            sqlite3_reset(c);
        }
        // If the commit did not go through, the rollback keeps the read transaction from staying
        // open. The walk's result still stands, since nothing was written.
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
    // Generic rights are turned into key rights first, so that GENERIC_WRITE is caught by the
    // kWriteRights test below.
    REGSAM sam = mapGeneric(samDesired);
    if (maximum || (sam & MAXIMUM_ALLOWED)) {
        h.access = h.readOnly ? KEY_READ : KEY_ALL_ACCESS;
    } else {
        // An explicit request for a write right on a read-only key fails, whereas a request for
        // the maximum is quietly reduced to KEY_READ.
        if (h.readOnly && (sam & kWriteRights))
            return ERROR_ACCESS_DENIED;
        // The rights are stored as asked. With samDesired 0 the open succeeds, but opened then
        // refuses every right on the handle.
        h.access = sam;
    }
    result = addHandle(std::move(h));
    return ERROR_SUCCESS;
}

LONG Registry::RegOpenKeyA(HKEY hKey, const char* subKey, HKEY* result) {
    if (!result)
        return ERROR_INVALID_PARAMETER;
    // A null subKey becomes an empty path, and the walk then ends on hKey's own key, so the caller
    // gets a second handle to it. The 0 has no effect because the maximum is asked for.
    return openImpl(hKey, cstr(subKey), 0, true, *result);
}

LONG Registry::RegOpenKeyExA(HKEY hKey, const char* subKey, DWORD options, REGSAM samDesired,
                             HKEY* result) {
    // REG_OPTION_OPEN_LINK is accepted but not passed on; other option bits are refused.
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
    std::string path = e == ERROR_SUCCESS ? from.path : std::string();
    if (e == ERROR_SUCCESS) {
        Handle h;
        bool created = false;
        // Most calls open a key that exists: look first without taking the
        // write lock, and create inside a write transaction only if needed.
        e = readWalk(from, subKey, h);
        // The second walk starts again from the top, because another connection may have added or
        // removed levels since the first one. Levels it finds are used as they are.
        if (e == ERROR_FILE_NOT_FOUND)
            e = write([&] { return walk(from, subKey, true, h, created); });
        if (e == ERROR_SUCCESS) {
            h.access = h.readOnly ? KEY_READ : KEY_ALL_ACCESS;
            path = h.path;
            // The handle is added only after write has returned success, so a failed create leaves
            // neither a handle nor a changed result.
            result = addHandle(std::move(h));
        } else if (!subKey.empty()) {
            // Appended piece by piece: GCC 12 at -O3 takes "\\" + std::string for an overlap.
            path += '\\';
            path += subKey;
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
    // The walk drops one trailing backslash, so a lone backslash would name
    // hKey's own key (a root even): like an empty path, it names no key to
    // delete.
    if (e == ERROR_SUCCESS && (subKey.empty() || subKey == "\\"))
        e = ERROR_INVALID_PARAMETER;
    if (e == ERROR_SUCCESS) {
        e = write([&] {
            Handle target;
            bool created = false;
            // Resolving the target inside the transaction keeps the checks and the deletes on the
            // same state of the tree.
            LONG r = walk(from, subKey, false, target, created);
            if (r != ERROR_SUCCESS)
                return r;
            // From here the trace shows the stored spelling; if the walk fails it shows the path
            // as the caller gave it.
            path = target.path;
            // The key behind HKEY_CLASSES_ROOT, its parents and keys marked
            // read-only (or holding one) cannot be deleted.
            if (atOrBelow(kClassesPath, target.fullPath) || target.readOnly ||
                readOnlyAtOrBelow(target.fullPath))
                return ERROR_ACCESS_DENIED;
            if (!recursive) {
                // One child is enough to refuse a plain delete, hence the LIMIT 1.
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
            // Each statement gathers the target and its descendants by following parent. Values go
            // first: once the key rows are gone, the descendants could no longer be found. Open
            // handles to removed keys stay in handles_ until closed.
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
    // On "win95" the whole subtree goes; on other platforms a key with subkeys gives
    // ERROR_ACCESS_DENIED.
    return deleteKeyImpl(hKey, subKey, options_.platform == "win95");
}

LONG Registry::deleteTree(HKEY hKey, std::string_view subKey) {
    return deleteKeyImpl(hKey, subKey, true);
}

// Roots are not in the table, so closing one succeeds and changes nothing. Closing an opened key
// twice gives ERROR_INVALID_HANDLE the second time.
LONG Registry::RegCloseKey(HKEY hKey) {
    if (hKey & 0x80000000)
        return rootName(hKey).empty() ? ERROR_INVALID_HANDLE : ERROR_SUCCESS;
    return handles_.erase(hKey) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LONG Registry::subKeys(HKEY hKey, std::vector<std::string>& names) {
    names.clear();
    Handle h;
    // The key is checked up front because an empty list is a normal result here and would hide a
    // deleted key.
    if (LONG e = opened(hKey, KEY_ENUMERATE_SUB_KEYS, h, true, true); e != ERROR_SUCCESS)
        return e;
    Statement st(prepare("SELECT name FROM keys WHERE parent = ?1 ORDER BY fold"));
    if (!st)
        return sqlError(sqlite3_errcode(db_), false);
    st.bind(1, h.id);
    int rc;
    // If a step fails midway, names keeps the rows read so far, so use it only on ERROR_SUCCESS.
    while ((rc = st.step()) == SQLITE_ROW)
        names.push_back(st.text(0));
    return rc == SQLITE_DONE ? ERROR_SUCCESS : sqlError(rc, false);
}

LONG Registry::RegEnumKeyA(HKEY hKey, DWORD index, char* name, DWORD cchName) {
    Handle h;
    if (LONG e = opened(hKey, KEY_ENUMERATE_SUB_KEYS, h, name != nullptr); e != ERROR_SUCCESS)
        return e;
    // Each call runs the query afresh and holds no position. If a caller deletes the key at index
    // 0, the former index 1 moves to 0, so counting upwards while deleting skips keys.
    Statement st(
        prepare("SELECT name FROM keys WHERE parent = ?1 ORDER BY fold LIMIT 1 OFFSET ?2"));
    if (!st)
        return sqlError(sqlite3_errcode(db_), false);
    st.bind(1, h.id);
    st.bind(2, int64_t(index));
    int rc = st.step();
    if (rc == SQLITE_DONE)
        return absentIfLive(h, ERROR_NO_MORE_ITEMS);
    if (rc != SQLITE_ROW)
        return sqlError(rc, false);
    std::string n = st.text(0);
    // The size includes the closing zero: "Software" needs cchName 9. With 8 the call returns
    // ERROR_MORE_DATA and leaves the buffer untouched.
    if (n.size() + 1 > cchName)
        return ERROR_MORE_DATA;
    std::memcpy(name, n.c_str(), n.size() + 1);
    return ERROR_SUCCESS;
}

}  // namespace platform::registry
