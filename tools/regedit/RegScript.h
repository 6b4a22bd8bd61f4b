#pragma once
// Registry scripts in the REGEDIT4 text form:
//
//   REGEDIT4
//
//   [HKEY_LOCAL_MACHINE\Software\Example]
//   @="the default value"
//   "Text"="with \\ and \" escaped"
//   "Count"=dword:0000002a
//   "Bytes"=hex:01,02,ff
//   "Other"=hex(7):61,00,00,00
//   "Gone"=-
//
//   [-HKEY_LOCAL_MACHINE\Software\Obsolete]
//
// A value line whose last character is a backslash continues on the next
// line. Lines starting with ';' or '#' are comments, and a ';' after a value's
// data starts one too. Lines end with LF, CR LF or CR. A script is parsed
// whole before anything is applied: what parses is applied in one
// transaction, and each line that does not parse is skipped and named (a key
// line that cannot be used skips the values below it, up to the next key).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/Registry.h"

namespace regedit {

using platform::registry::DWORD;
using platform::registry::LONG;
using platform::registry::Registry;

struct ScriptOp {
    enum Kind { CreateKey, DeleteKey, SetValue, DeleteValue };
    Kind kind = CreateKey;
    int line = 0;      // where it was written (1-based)
    std::string key;   // full path: "HKEY_LOCAL_MACHINE\Software\Example"
    std::string name;  // value name; "" for the default value
    DWORD type = 0;
    std::vector<uint8_t> data;
};

struct ScriptError {
    int line = 0;  // 0 when no line is to blame
    std::string message;
};

// Parses a whole script: ops gets what it says, skipped each line that was
// left out and why. False, with error naming line 1, only for a text that is
// not a REGEDIT4 script at all.
bool parseScript(std::string_view text, std::vector<ScriptOp>& ops,
                 std::vector<ScriptError>& skipped, ScriptError& error);

// Applies parsed operations in one transaction: each [key] is created, each
// [-key] deleted with everything below it, values set or deleted (deleting
// what is not there is not an error). On failure nothing is changed; the
// result is the registry's code and error names the line.
LONG mergeScript(Registry& reg, const std::vector<ScriptOp>& ops, ScriptError& error);

// Writes key (a full path) and everything below it as a script with CR LF
// line ends, keys and values sorted without regard to case; a root is written
// as a key line only when it holds values (a script cannot write to a root,
// so its line would only be skipped); an empty key exports the whole
// registry (HKEY_CLASSES_ROOT is part of HKEY_LOCAL_MACHINE there). A key
// deeper than 512 levels (a store written before keys were limited may hold
// one) ends the export with an error naming it; [-key] deletes such a tree.
LONG exportScript(Registry& reg, std::string_view key, std::string& out, ScriptError& error);

// Text for a registry result code in messages ("access denied (5)").
std::string describe(LONG code);

}  // namespace regedit
