// libFuzzer target for the REGEDIT4 script parser. Parsed scripts must keep
// their promises: every operation names a valid root and a line inside the
// text; a failure names a line too.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tools/regedit/RegScript.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<regedit::ScriptOp> ops;
    regedit::ScriptError error;
    int lines = 1;
    for (char c : text)
        lines += c == '\n';
    if (regedit::parseScript(text, ops, error)) {
        for (const auto& op : ops) {
            if (op.line < 2 || op.line > lines)
                std::abort();
            if (!platform::registry::rootFromName(op.key.substr(0, op.key.find('\\'))))
                std::abort();
        }
    } else if (error.line < 1 || error.line > lines || error.message.empty()) {
        std::abort();
    }
    return 0;
}
