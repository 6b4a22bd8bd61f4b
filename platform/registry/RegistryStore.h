#pragma once
// What the registry's units share inside the store: the helpers on paths,
// rights and trace text, the prepared-statement guard and the write
// transaction. Not for callers outside platform/registry; each of its units
// includes Registry.h first (this header does not, so that the units do not
// include each other).
#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

namespace platform::registry {

namespace store {

// HKEY_CLASSES_ROOT is this key, spelled out and folded.
constexpr std::string_view kClassesPath = "hkey_local_machine\\software\\classes";

// Row id of a root's key (HKEY_CLASSES_ROOT has none of its own).
inline int64_t rootRow(HKEY root) {
    return int64_t(root & 0xff) + 1;
}

constexpr REGSAM kWriteRights =
    KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | DELETE | WRITE_DAC | WRITE_OWNER;

inline REGSAM mapGeneric(REGSAM sam) {
    REGSAM out = sam & ~(GENERIC_ALL | GENERIC_EXECUTE | GENERIC_WRITE | GENERIC_READ);
    if (sam & GENERIC_ALL)
        out |= KEY_ALL_ACCESS;
    if (sam & (GENERIC_READ | GENERIC_EXECUTE))
        out |= KEY_READ;
    if (sam & GENERIC_WRITE)
        out |= KEY_WRITE;
    return out;
}

inline bool startsWithPath(std::string_view path, std::string_view prefix) {
    return path.size() > prefix.size() && path.substr(0, prefix.size()) == prefix &&
           path[prefix.size()] == '\\';
}

inline bool atOrBelow(std::string_view path, std::string_view top) {
    return path == top || startsWithPath(path, top);
}

inline std::string hexBytes(std::span<const uint8_t> data) {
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
inline std::string traceData(DWORD type, std::span<const uint8_t> data) {
    if (type == REG_SZ || type == REG_EXPAND_SZ) {
        auto end = std::find(data.begin(), data.end(), uint8_t(0));
        return std::string(data.begin(), end);
    }
    if (type == REG_DWORD && data.size() == 4) {
        DWORD v =
            DWORD(data[0]) | DWORD(data[1]) << 8 | DWORD(data[2]) << 16 | DWORD(data[3]) << 24;
        return std::to_string(v);
    }
    return hexBytes(data);
}

inline bool hasControl(std::string_view name) {
    return std::any_of(name.begin(), name.end(), [](char c) { return uint8_t(c) < 0x20; });
}

inline std::string_view cstr(const char* s) {
    return s ? std::string_view(s) : std::string_view();
}

}  // namespace store

// A cached prepared statement, reset when the scope ends.
struct Registry::Statement {
    sqlite3_stmt* s;
    explicit Statement(sqlite3_stmt* st) : s(st) {}
    ~Statement() {
        if (s) {
            sqlite3_reset(s);
            sqlite3_clear_bindings(s);
        }
    }
    explicit operator bool() const { return s != nullptr; }
    void bind(int i, int64_t v) { sqlite3_bind_int64(s, i, v); }
    void bind(int i, std::string_view t) {
        sqlite3_bind_text(s, i, t.data() ? t.data() : "", int(t.size()), SQLITE_TRANSIENT);
    }
    void bindBlob(int i, std::span<const uint8_t> d) {
        if (d.empty())
            sqlite3_bind_zeroblob(s, i, 0);
        else
            sqlite3_bind_blob(s, i, d.data(), int(d.size()), SQLITE_TRANSIENT);
    }
    int step() { return sqlite3_step(s); }
    int64_t integer(int c) { return sqlite3_column_int64(s, c); }
    std::string text(int c) {
        auto p = reinterpret_cast<const char*>(sqlite3_column_text(s, c));
        return p ? std::string(p, size_t(sqlite3_column_bytes(s, c))) : std::string();
    }
    std::vector<uint8_t> blob(int c) {
        auto p = static_cast<const uint8_t*>(sqlite3_column_blob(s, c));
        int n = sqlite3_column_bytes(s, c);
        return p ? std::vector<uint8_t>(p, p + n) : std::vector<uint8_t>();
    }
};

// Runs one write as its own transaction (or a savepoint of an open one).
template <typename F>
LONG Registry::write(F&& body) {
    LONG e = begin();
    if (e != ERROR_SUCCESS)
        return e;
    LONG r = body();
    if (r != ERROR_SUCCESS && depth_ > 1 && sqlite3_get_autocommit(db_))
        aborted_ = true;
    return finish(r);
}

}  // namespace platform::registry
