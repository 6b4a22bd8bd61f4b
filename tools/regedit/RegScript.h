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
// line. Lines starting with ';' are comments. A script is parsed whole before
// anything is applied, and applied in one transaction, so a faulty script
// changes nothing.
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

// Parses a whole script. False with error set at the first fault.
bool parseScript(std::string_view text, std::vector<ScriptOp>& ops, ScriptError& error);

// Applies parsed operations in one transaction: each [key] is created, each
// [-key] deleted with everything below it, values set or deleted (deleting
// what is not there is not an error). On failure nothing is changed; the
// result is the registry's code and error names the line.
LONG mergeScript(Registry& reg, const std::vector<ScriptOp>& ops, ScriptError& error);

// Writes key (a full path) and everything below it as a script, keys and
// values sorted without regard to case; an empty key exports the whole
// registry (HKEY_CLASSES_ROOT is part of HKEY_LOCAL_MACHINE there). A key
// deeper than 512 levels (a store written before keys were limited may hold
// one) ends the export with an error naming it; [-key] deletes such a tree.
LONG exportScript(Registry& reg, std::string_view key, std::string& out, ScriptError& error);

// Text for a registry result code in messages ("access denied (5)").
std::string describe(LONG code);

}  // namespace regedit
