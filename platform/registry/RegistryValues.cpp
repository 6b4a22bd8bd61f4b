/*
 * Stores, reads, lists and deletes the values of a key, each a row of the vals table found by key
 * id and folded name. Sets and deletes meet in one routine each, which checks the handle's rights,
 * rechecks the key inside a write transaction and traces the outcome. Reads check the handle, run
 * one SELECT and either fill a Value or copy it into the caller's buffers. Data is kept as raw
 * bytes beside its type number, and the type is not checked against the data.
 */
#include <sqlite3.h>

#include <algorithm>
#include <cstring>

#include "platform/registry/Registry.h"
#include "platform/registry/RegistryStore.h"

// The registry's value calls.
namespace platform::registry {

using namespace store;

// --- Values ----------------------------------------------------------------

LONG Registry::setImpl(HKEY hKey, std::string_view name, DWORD type,
                       std::span<const uint8_t> data) {
    Handle h;
    LONG e = lookup(hKey, h);
    if (e == ERROR_SUCCESS) {
        // The name is checked before the rights, so an overlong name gives ERROR_INVALID_PARAMETER
        // even on a read-only key.
        if (name.size() > MAX_VALUE_NAME || hasControl(name))
            e = ERROR_INVALID_PARAMETER;
        else if (!(h.access & KEY_SET_VALUE) || h.readOnly)
            e = ERROR_ACCESS_DENIED;
    }
    if (e == ERROR_SUCCESS) {
        e = write([&] {
            // Checked inside the transaction so that the key cannot vanish before the insert,
            // which would leave a value without a key.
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
            // The folded name decides what counts as the same value: setting "PATH" over "Path"
            // replaces type and data in the one row.
            st.bind(2, foldName(name));
            st.bind(3, name);
            st.bind(4, int64_t(type));
            // Empty data is stored as a blob of length zero, not as NULL.
            st.bindBlob(5, data);
            int rc = st.step();
            return rc == SQLITE_DONE ? ERROR_SUCCESS : sqlError(rc, true);
        });
    }
    trace({"setvalue", h.path, std::string(name), std::to_string(type), traceData(type, data)}, e);
    return e;
}

LONG Registry::RegSetValueExA(HKEY hKey, const char* valueName, DWORD reserved, DWORD type,
                              const uint8_t* data, DWORD cbData) {
    // Null data is fine with a size of 0 and stores an empty value. This refusal happens before
    // setImpl, so it writes its own trace line, without data because there is none to read.
    if (reserved != 0 || (!data && cbData != 0)) {
        trace({"setvalue", keyPath(hKey), std::string(cstr(valueName)), std::to_string(type), ""},
              ERROR_INVALID_PARAMETER);
        return ERROR_INVALID_PARAMETER;
    }
    return setImpl(hKey, cstr(valueName), type, std::span<const uint8_t>(data, data ? cbData : 0));
}

LONG Registry::setValue(HKEY hKey, std::string_view name, DWORD type,
                        std::span<const uint8_t> data) {
    return setImpl(hKey, name, type, data);
}

LONG Registry::setString(HKEY hKey, std::string_view name, std::string_view text) {
    std::vector<uint8_t> data(text.begin(), text.end());
    // The closing zero is part of the stored data, so "abc" takes 4 bytes and a size query reports
    // 4.
    data.push_back(0);
    return setImpl(hKey, name, REG_SZ, data);
}

LONG Registry::setDword(HKEY hKey, std::string_view name, DWORD value) {
    // The low byte comes first whatever the machine's own order: 0x12345678 is stored as 78 56 34
    // 12, the order traceData reads back.
    const uint8_t data[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16),
                             uint8_t(value >> 24)};
    return setImpl(hKey, name, REG_DWORD, data);
}

LONG Registry::queryValue(HKEY hKey, std::string_view name, Value& out) {
    Handle h;
    if (LONG e = opened(hKey, KEY_QUERY_VALUE, h); e != ERROR_SUCCESS)
        return e;
    Statement st(prepare("SELECT name, type, data FROM vals WHERE key = ?1 AND fold = ?2"));
    if (!st)
        return sqlError(sqlite3_errcode(db_), false);
    st.bind(1, h.id);
    st.bind(2, foldName(name));
    int rc = st.step();
    // No row means either a missing value or a deleted key, and absentIfLive picks the error.
    if (rc == SQLITE_DONE)
        return absentIfLive(h, ERROR_FILE_NOT_FOUND);
    if (rc != SQLITE_ROW)
        return sqlError(rc, false);
    // The name returned is the stored spelling, not the one asked for; out is changed only when a
    // row was found.
    out.name = st.text(0);
    out.type = DWORD(st.integer(1));
    out.data = st.blob(2);
    return ERROR_SUCCESS;
}

namespace {

// Hands a value to a Windows-style caller: type, then data into a buffer of
// *cbData bytes (a size query when data is null).
LONG deliver(const Value& v, DWORD* type, uint8_t* data, DWORD* cbData) {
    // Without cbData the room in the buffer is unknown, so nothing can be copied.
    if (data && !cbData)
        return ERROR_INVALID_PARAMETER;
    // The type is set before the size is compared, so a caller whose buffer is too small still
    // learns it.
    if (type)
        *type = v.type;
    if (!cbData)
        return ERROR_SUCCESS;
    DWORD size = DWORD(v.data.size());
    if (!data) {
        *cbData = size;
        return ERROR_SUCCESS;
    }
    // The needed size is reported and no data is copied: 6 bytes of data with *cbData 4 set it to
    // 6 and return ERROR_MORE_DATA.
    if (*cbData < size) {
        *cbData = size;
        return ERROR_MORE_DATA;
    }
    if (size)
        std::memcpy(data, v.data.data(), size);
    *cbData = size;
    return ERROR_SUCCESS;
}

}  // namespace

LONG Registry::RegQueryValueExA(HKEY hKey, const char* valueName, DWORD* reserved, DWORD* type,
                                uint8_t* data, DWORD* cbData) {
    // These checks come before the handle is looked up, so bad arguments win over a bad handle
    // here, unlike in RegEnumValueA.
    if (reserved || (data && !cbData))
        return ERROR_INVALID_PARAMETER;
    Value v;
    LONG e = queryValue(hKey, cstr(valueName), v);
    if (e != ERROR_SUCCESS)
        return e;
    return deliver(v, type, data, cbData);
}

LONG Registry::values(HKEY hKey, std::vector<Value>& out) {
    out.clear();
    Handle h;
    // The key is checked first, since a key without values also gives an empty list.
    if (LONG e = opened(hKey, KEY_QUERY_VALUE, h, true, true); e != ERROR_SUCCESS)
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
    // The argument test is handed to opened, which reports it only after the handle has proved
    // valid.
    if (LONG e = opened(hKey, KEY_QUERY_VALUE, h,
                        valueName && cchValueName && !reserved && (!data || cbData));
        e != ERROR_SUCCESS)
        return e;
    Statement st(prepare(
        "SELECT name, type, data FROM vals WHERE key = ?1 ORDER BY fold LIMIT 1 OFFSET ?2"));
    if (!st)
        return sqlError(sqlite3_errcode(db_), false);
    st.bind(1, h.id);
    st.bind(2, int64_t(index));
    int rc = st.step();
    if (rc == SQLITE_DONE)
        return absentIfLive(h, ERROR_NO_MORE_ITEMS);
    if (rc != SQLITE_ROW)
        return sqlError(rc, false);
    Value v{st.text(0), DWORD(st.integer(1)), st.blob(2)};
    // A name "Path" needs room for 5 characters. If it does not fit, the call returns before
    // changing the name, its size, the type or the data.
    if (v.name.size() + 1 > *cchValueName)
        return ERROR_MORE_DATA;
    std::memcpy(valueName, v.name.c_str(), v.name.size() + 1);
    *cchValueName = DWORD(v.name.size());
    // The name is already written by now, so ERROR_MORE_DATA from here means that only the data
    // did not fit.
    return deliver(v, type, data, cbData);
}

LONG Registry::deleteValueImpl(HKEY hKey, std::string_view name) {
    Handle h;
    LONG e = lookup(hKey, h);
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
            // The count belongs to the last finished change on the connection, so read it before
            // running another one. Zero means that no such value existed.
            return sqlite3_changes(db_) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
        });
    }
    trace({"deletevalue", h.path, std::string(name), "", ""}, e);
    return e;
}

LONG Registry::RegDeleteValueA(HKEY hKey, const char* valueName) {
    // A null name acts as an empty one and deletes the value stored under the empty name.
    return deleteValueImpl(hKey, cstr(valueName));
}

LONG Registry::deleteValue(HKEY hKey, std::string_view name) {
    return deleteValueImpl(hKey, name);
}

}  // namespace platform::registry
