#include "tools/regedit/RegScript.h"

#include <algorithm>
#include <cstdio>

namespace regedit {

using namespace platform::registry;

namespace {

// A key path cut to a readable length for messages.
std::string shortPath(std::string_view path) {
    // Only messages are shortened; the operations and the exported text keep the full path.
    constexpr size_t kShown = 200;
    return path.size() <= kShown ? std::string(path) : std::string(path.substr(0, kShown)) + "...";
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    // The carriage return is dropped at the end only, which lets scripts with CRLF line ends parse
    // like those with LF.
    while (!s.empty() && (isBlank(s.back()) || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Gives 0 to 15, or -1 for a character that is no hex digit; both letter cases are accepted.
int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Type prefixes are taken in lower case only ("DWORD:" is not a type).
bool startsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

// The data of a value up to a comment ("01,02 ; note"), without the blanks
// before the comment; blanks at its start are kept (a hex list may not have
// them).
std::string_view beforeComment(std::string_view s) {
    s = s.substr(0, s.find(';'));
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Parses up to 8 hex digits as a whole field.
bool parseHex32(std::string_view s, DWORD& out) {
    // Eight digits fill 32 bits exactly, so the shift below cannot lose a digit. An empty field is
    // refused too, which is what makes "1,,2" or a trailing comma an error in hexBytes.
    if (s.empty() || s.size() > 8)
        return false;
    out = 0;
    for (char c : s) {
        int d = hexDigit(c);
        if (d < 0)
            return false;
        // Each digit moves the earlier ones up by four bits: "1f" gives 1, then 1 << 4 | 15 = 31.
        out = out << 4 | DWORD(d);
    }
    return true;
}

class Parser {
  public:
    Parser(std::vector<ScriptOp>& ops, ScriptError& error) : ops_(ops), error_(error) {}

    // The result is always false, so a caller can record the error and leave with a single return
    // statement.
    bool fail(int line, std::string message) {
        error_ = {line, std::move(message)};
        return false;
    }

    // A key line that cannot be used: the values below it are skipped up to
    // the next key line, instead of landing in the key before it.
    bool badKey(int line, std::string message) {
        currentKey_.clear();
        keySkipped_ = true;
        return fail(line, std::move(message));
    }

    // Checks a full key path; rootOnly is set when it names a root alone.
    bool checkKey(int line, std::string_view path, bool& rootOnly) {
        size_t slash = path.find('\\');
        std::string_view root = path.substr(0, slash);
        if (!rootFromName(root))
            return fail(line, "unknown root key '" + shortPath(root) + "'");
        rootOnly = slash == std::string_view::npos;
        if (rootOnly)
            return fail(line, "a root key itself cannot be written");
        std::string_view rest = path.substr(slash + 1);
        size_t pos = 0, depth = 0;
        while (true) {
            size_t end = rest.find('\\', pos);
            std::string_view part = rest.substr(
                pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
            if (part.empty())
                return fail(line, "empty key name in '" + shortPath(path) + "'");
            if (part.size() > MAX_KEY_NAME)
                return fail(line, "key name longer than 255 characters");
            if (++depth > MAX_KEY_DEPTH)
                return fail(line, "key deeper than " + std::to_string(MAX_KEY_DEPTH) + " levels");
            for (char c : part)
                if (uint8_t(c) < 0x20)
                    return fail(line, "control character in a key name");
            if (end == std::string_view::npos)
                return true;
            pos = end + 1;
        }
    }

    bool keyLine(int line, std::string_view s) {
        if (s.size() < 2 || s.back() != ']')
            return badKey(line, "a key line must end with ']'");
        std::string_view inner = s.substr(1, s.size() - 2);
        bool remove = !inner.empty() && inner.front() == '-';
        if (remove)
            inner.remove_prefix(1);
        bool rootOnly = false;
        if (!checkKey(line, inner, rootOnly)) {
            if (remove && rootOnly)
                error_.message = "a root key cannot be deleted";
            return badKey(line, error_.message);
        }
        keySkipped_ = false;
        ScriptOp op;
        op.kind = remove ? ScriptOp::DeleteKey : ScriptOp::CreateKey;
        op.line = line;
        op.key = std::string(inner);
        ops_.push_back(op);
        currentKey_ = remove ? std::string() : op.key;
        return true;
    }

    // A quoted text; pos is at the opening quote and ends after the closing
    // one. A backslash escapes the character after it (\\ and \" as well as
    // \q, which is q), except \n, which is a line feed.
    bool quoted(int line, std::string_view s, size_t& pos, std::string& out) {
        out.clear();
        for (++pos; pos < s.size(); ++pos) {
            char c = s[pos];
            if (c == '"') {
                ++pos;
                return true;
            }
            if (c == '\\') {
                if (pos + 1 >= s.size())
                    break;
                char n = s[++pos];
                out += n == 'n' ? '\n' : n;
            } else {
                out += c;
            }
        }
        return fail(line, "string without its closing '\"'");
    }

    // A list of hex bytes separated by commas, without blanks; a comma may
    // end it. s is the text after the type, up to a comment.
    bool hexBytes(int line, std::string_view s, std::vector<uint8_t>& out) {
        out.clear();
        if (s.empty())
            return true;
        size_t pos = 0;
        while (pos < s.size()) {
            size_t comma = s.find(',', pos);
            std::string_view tok = s.substr(
                pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos);
            DWORD b = 0;
            if (tok.find_first_of(" \t") != std::string_view::npos)
                return fail(line, "a blank inside a hex list");
            if (tok.size() > 2 || !parseHex32(tok, b))
                return fail(line, "expected a hex byte, found '" + std::string(tok) + "'");
            out.push_back(uint8_t(b));
            if (comma == std::string_view::npos)
                break;
            pos = comma + 1;
        }
        return true;
    }

    bool valueLine(int line, std::string_view s) {
        if (currentKey_.empty())
            return fail(line, keySkipped_ ? "a value under a key line that was skipped"
                                          : "a value outside of a [key] section");
        ScriptOp op;
        op.line = line;
        op.key = currentKey_;
        size_t pos = 0;
        if (s[0] == '@') {
            pos = 1;
        } else if (!quoted(line, s, pos, op.name)) {
            return false;
        }
        while (pos < s.size() && isBlank(s[pos]))
            ++pos;
        if (pos >= s.size() || s[pos] != '=')
            return fail(line, "expected '=' after the value name");
        std::string_view data = trim(s.substr(pos + 1));
        if (beforeComment(data) == "-") {
            op.kind = ScriptOp::DeleteValue;
        } else if (!data.empty() && data[0] == '"') {
            size_t p = 0;
            std::string text;
            if (!quoted(line, data, p, text))
                return false;
            std::string_view rest = trim(data.substr(p));
            if (!rest.empty() && rest[0] != ';')
                return fail(line, "unexpected text after the string");
            op.kind = ScriptOp::SetValue;
            op.type = REG_SZ;
            op.data.assign(text.begin(), text.end());
            op.data.push_back(0);
        } else if (startsWith(data, "dword:")) {
            DWORD v = 0;
            if (!parseHex32(trim(beforeComment(data.substr(6))), v))
                return fail(line, "dword: needs 1 to 8 hex digits");
            op.kind = ScriptOp::SetValue;
            op.type = REG_DWORD;
            op.data = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        } else if (startsWith(data, "hex:")) {
            op.kind = ScriptOp::SetValue;
            op.type = REG_BINARY;
            if (!hexBytes(line, beforeComment(data.substr(4)), op.data))
                return false;
        } else if (startsWith(data, "hex(")) {
            // hex():41 is a value of type 0.
            size_t close = data.find(')');
            std::string_view type =
                close == std::string_view::npos ? data : data.substr(4, close - 4);
            if (close == std::string_view::npos || close + 1 >= data.size() ||
                data[close + 1] != ':' || (!type.empty() && !parseHex32(type, op.type)))
                return fail(line, "hex(n): needs a type of 0 to 8 hex digits");
            op.kind = ScriptOp::SetValue;
            if (!hexBytes(line, beforeComment(data.substr(close + 2)), op.data))
                return false;
        } else {
            return fail(line, "unknown value data '" + std::string(data.substr(0, 20)) + "'");
        }
        ops_.push_back(std::move(op));
        return true;
    }

  private:
    std::vector<ScriptOp>& ops_;
    ScriptError& error_;
    std::string currentKey_;
    bool keySkipped_ = false;  // the last key line could not be used
};

// Exports end their lines as REGEDIT4 files of Windows do.
constexpr const char* kEol = "\r\n";

std::string hex2(uint8_t b) {
    char buf[3];
    std::snprintf(buf, sizeof buf, "%02x", b);
    return buf;
}

// The inverse of Parser::quoted: a backslash or quote gets a backslash in front, so a\b is written
// as "a\\b" and reads back unchanged.
std::string quote(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    return out + '"';
}

// One value line (with continuation lines for long byte lists).
std::string valueText(const Value& v) {
    std::string line = v.name.empty() ? "@=" : quote(v.name) + "=";
    const auto& d = v.data;
    if (v.type == REG_SZ && !d.empty() && d.back() == 0) {
        bool plain = true;
        for (size_t i = 0; i + 1 < d.size(); ++i)
            if (d[i] == 0 || d[i] == '\r' || d[i] == '\n')
                plain = false;
        if (plain)
            return line + quote(std::string(d.begin(), d.end() - 1)) + kEol;
    }
    if (v.type == REG_DWORD && d.size() == 4) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "dword:%08x",
                      unsigned(d[0] | d[1] << 8 | d[2] << 16 | unsigned(d[3]) << 24));
        return line + buf + kEol;
    }
    if (v.type == REG_BINARY) {
        line += "hex:";
    } else {
        char buf[24];
        std::snprintf(buf, sizeof buf, "hex(%x):", unsigned(v.type));
        line += buf;
    }
    std::string out;
    for (size_t i = 0; i < d.size(); ++i) {
        std::string tok = hex2(d[i]) + (i + 1 < d.size() ? "," : "");
        if (line.size() + tok.size() > 78) {
            out += line + "\\" + kEol;
            line = "  ";
        }
        line += tok;
    }
    return out + line + kEol;
}

// Writes key and everything below it, depth first. The walk keeps its own
// stack (one open handle per level) and stops at keys deeper than a registry
// allows, so a damaged or hostile tree cannot exhaust the program's stack.
LONG exportKey(Registry& reg, HKEY key, std::string& out, ScriptError& error) {
    struct Level {
        HKEY key;
        std::vector<std::string> subs;
        size_t next = 0;
    };
    std::vector<Level> stack;
    auto closeAll = [&] {
        for (size_t i = 1; i < stack.size(); ++i)
            reg.RegCloseKey(stack[i].key);
        stack.clear();
    };
    // Emits one key's line and values and pushes it with its subkeys.
    auto enter = [&](HKEY h) -> LONG {
        std::string path = reg.keyPath(h);
        std::vector<Value> vals;
        Level level{h, {}};
        LONG e = reg.values(h, vals);
        if (e == ERROR_SUCCESS)
            e = reg.subKeys(h, level.subs);
        if (e != ERROR_SUCCESS) {
            error = {0, "cannot read " + shortPath(path) + ": " + describe(e)};
            return e;
        }
        // A root's own line carries only its values: a script cannot write
        // to a root, so it is left out when there are none.
        if (!vals.empty() || path.find('\\') != std::string::npos) {
            out += "[" + path + "]" + kEol;
            for (const auto& v : vals)
                out += valueText(v);
            out += kEol;
        }
        stack.push_back(std::move(level));
        return ERROR_SUCCESS;
    };
    const std::string top = reg.keyPath(key);
    const size_t baseDepth = size_t(std::count(top.begin(), top.end(), '\\'));
    LONG e = enter(key);
    while (e == ERROR_SUCCESS && !stack.empty()) {
        Level& level = stack.back();
        if (level.next == level.subs.size()) {
            if (stack.size() > 1)
                reg.RegCloseKey(level.key);
            stack.pop_back();
            continue;
        }
        const std::string& name = level.subs[level.next++];
        std::string path = reg.keyPath(level.key) + "\\" + name;
        if (baseDepth + stack.size() > MAX_KEY_DEPTH) {
            error = {0, "cannot export " + shortPath(path) + ": deeper than " +
                            std::to_string(MAX_KEY_DEPTH) + " levels (delete it with [-key])"};
            e = ERROR_BADKEY;
            break;
        }
        HKEY sub = 0;
        e = reg.openKey(level.key, name, KEY_READ, sub);
        if (e != ERROR_SUCCESS) {
            error = {0, "cannot open " + shortPath(path) + ": " + describe(e)};
            break;
        }
        e = enter(sub);
        if (e != ERROR_SUCCESS)
            reg.RegCloseKey(sub);
    }
    closeAll();
    return e;
}

// Opens a full key path ("HKEY_X\a\b" or a root alone).
LONG openPath(Registry& reg, std::string_view path, bool create, HKEY& out) {
    size_t slash = path.find('\\');
    HKEY root = rootFromName(path.substr(0, slash));
    if (!root)
        return ERROR_BADKEY;
    std::string_view rest =
        slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    return create ? reg.createKey(root, rest, out) : reg.openKey(root, rest, KEY_READ, out);
}

}  // namespace

std::string describe(LONG code) {
    const char* what = nullptr;
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
            what = "not found";
            break;
        case ERROR_ACCESS_DENIED:
            what = "access denied";
            break;
        case ERROR_INVALID_HANDLE:
            what = "invalid handle";
            break;
        case ERROR_OUTOFMEMORY:
            what = "out of memory";
            break;
        case ERROR_INVALID_PARAMETER:
            what = "invalid name or data";
            break;
        case ERROR_BADDB:
            what = "registry written by a newer version";
            break;
        case ERROR_BADKEY:
            what = "bad key name";
            break;
        case ERROR_CANTOPEN:
            what = "cannot open the registry";
            break;
        case ERROR_CANTREAD:
            what = "cannot read the registry";
            break;
        case ERROR_CANTWRITE:
            what = "cannot write the registry";
            break;
        case ERROR_REGISTRY_CORRUPT:
            what = "the registry is damaged";
            break;
        case ERROR_KEY_DELETED:
            what = "key was deleted";
            break;
        default:
            what = "error";
    }
    // The number is always added, so that codes without a text of their own can still be told
    // apart.
    return std::string(what) + " (" + std::to_string(code) + ")";
}

bool parseScript(std::string_view text, std::vector<ScriptOp>& ops,
                 std::vector<ScriptError>& skipped, ScriptError& error) {
    ops.clear();
    skipped.clear();
    ScriptError lineError;
    Parser parser(ops, lineError);
    if (text.substr(0, 3) == "\xef\xbb\xbf")
        text.remove_prefix(3);
    int lineNo = 0;
    size_t pos = 0;
    // A line ends at LF, CR LF or a CR alone.
    auto nextLine = [&](std::string_view& line) {
        if (pos > text.size())
            return false;
        size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos)
            end = text.size();
        line = text.substr(pos, end - pos);
        pos = end + 1;
        if (end < text.size() && text[end] == '\r' && pos < text.size() && text[pos] == '\n')
            ++pos;
        ++lineNo;
        return true;
    };
    std::string_view line;
    if (!nextLine(line) || trim(line) != "REGEDIT4") {
        error = {1, "not a REGEDIT4 script (the first line must be REGEDIT4)"};
        return false;
    }
    while (nextLine(line)) {
        std::string_view s = trim(line);
        int first = lineNo;
        bool taken = true;
        if (s.empty() || s[0] == ';' || s[0] == '#')
            continue;
        if (s[0] == '[') {
            taken = parser.keyLine(first, s);
        } else if (s[0] == '"' || s[0] == '@') {
            // A backslash at the end continues the value on the next line; on
            // the last line of the script it is dropped.
            std::string joined(s);
            std::string_view more;
            while (!joined.empty() && joined.back() == '\\') {
                joined.pop_back();
                if (!nextLine(more))
                    break;
                joined += trim(more);
            }
            taken = parser.valueLine(first, joined);
        } else {
            taken = parser.fail(first, "unexpected text '" + std::string(s.substr(0, 20)) + "'");
        }
        if (!taken)
            skipped.push_back(lineError);
    }
    return true;
}

// Expects operations in the order and form parseScript gives: a value operation only after a
// CreateKey with no DeleteKey between, and no DeleteKey for a root alone. The first failing
// operation ends the run, and its code is returned from the transaction's function.
LONG mergeScript(Registry& reg, const std::vector<ScriptOp>& ops, ScriptError& error) {
    HKEY current = 0;
    auto closeCurrent = [&] {
        if (current)
            reg.RegCloseKey(current);
        current = 0;
    };
    LONG e = reg.transaction([&]() -> LONG {
        for (const ScriptOp& op : ops) {
            LONG r = ERROR_SUCCESS;
            switch (op.kind) {
                case ScriptOp::CreateKey:
                    closeCurrent();
                    r = openPath(reg, op.key, true, current);
                    break;
                case ScriptOp::DeleteKey: {
                    // Closed before the deletion, so that this function holds no handle into the
                    // tree being removed.
                    closeCurrent();
                    size_t slash = op.key.find('\\');
                    r = reg.deleteTree(rootFromName(op.key.substr(0, slash)),
                                       op.key.substr(slash + 1));
                    // A key that is already gone is the wanted outcome, as is a missing value
                    // below, so a script with deletions can be merged twice.
                    if (r == ERROR_FILE_NOT_FOUND)
                        r = ERROR_SUCCESS;
                    break;
                }
                case ScriptOp::SetValue:
                    r = reg.setValue(current, op.name, op.type, op.data);
                    break;
                case ScriptOp::DeleteValue:
                    r = reg.deleteValue(current, op.name);
                    if (r == ERROR_FILE_NOT_FOUND)
                        r = ERROR_SUCCESS;
                    break;
            }
            if (r != ERROR_SUCCESS) {
                std::string what = op.kind == ScriptOp::CreateKey   ? "cannot create key "
                                   : op.kind == ScriptOp::DeleteKey ? "cannot delete key "
                                   : op.kind == ScriptOp::SetValue  ? "cannot set value "
                                                                    : "cannot delete value ";
                if (op.kind == ScriptOp::SetValue || op.kind == ScriptOp::DeleteValue)
                    what += (op.name.empty() ? std::string("@") : quote(op.name)) + " of ";
                error = {op.line, what + op.key + ": " + describe(r)};
                return r;
            }
        }
        return ERROR_SUCCESS;
    });
    // Done after the transaction, so the last key is closed both on success and when an operation
    // returned early.
    closeCurrent();
    // An operation that fails has already set its own message with its line; an empty message
    // means the transaction itself failed. The caller must therefore pass in an error without a
    // message.
    if (e != ERROR_SUCCESS && error.message.empty())
        error = {0, "cannot write the registry: " + describe(e)};
    return e;
}

LONG exportScript(Registry& reg, std::string_view key, std::string& out, ScriptError& error) {
    out = std::string("REGEDIT4") + kEol + kEol;
    // One read transaction, so the export is a consistent picture.
    return reg.transaction([&]() -> LONG {
        if (!key.empty()) {
            HKEY h = 0;
            LONG e = openPath(reg, key, false, h);
            if (e != ERROR_SUCCESS) {
                error = {0, "cannot open key " + std::string(key) + ": " + describe(e)};
                return e;
            }
            e = exportKey(reg, h, out, error);
            reg.RegCloseKey(h);
            return e;
        }
        for (HKEY root : {HKEY_CURRENT_CONFIG, HKEY_CURRENT_USER, HKEY_DYN_DATA, HKEY_LOCAL_MACHINE,
                          HKEY_PERFORMANCE_DATA, HKEY_USERS}) {
            LONG e = exportKey(reg, root, out, error);
            if (e != ERROR_SUCCESS)
                return e;
        }
        return ERROR_SUCCESS;
    });
}

}  // namespace regedit
