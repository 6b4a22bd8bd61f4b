// libFuzzer target for the REGEDIT4 script parser. Parsed scripts must keep
// their promises: every operation and every skipped line names a line inside
// the text, every operation a valid root; a refused text names line 1.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tools/regedit/RegScript.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<regedit::ScriptOp> ops;
    std::vector<regedit::ScriptError> skipped;
    regedit::ScriptError error;
    // Lines end at LF, CR LF or CR; counting every CR and LF is an upper bound.
    int lines = 1;
    for (char c : text)
        lines += c == '\n' || c == '\r';
    if (regedit::parseScript(text, ops, skipped, error)) {
        for (const auto& op : ops) {
            if (op.line < 2 || op.line > lines)
                std::abort();
            if (!platform::registry::rootFromName(op.key.substr(0, op.key.find('\\'))))
                std::abort();
        }
        for (const auto& s : skipped)
            if (s.line < 2 || s.line > lines || s.message.empty())
                std::abort();
    } else if (error.line != 1 || error.message.empty()) {
        std::abort();
    }
    return 0;
}
