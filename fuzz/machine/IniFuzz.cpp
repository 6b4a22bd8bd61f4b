// Parses arbitrary machine.ini text: a parsed document must survive a
// round trip through its own serialized form unchanged.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/machine/Ini.h"

using platform::machine::IniDocument;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    IniDocument doc;
    std::string error;
    if (!doc.parse(text, &error)) {
        // A refused text must come with a message that starts with "line ", so an empty or
        // differently worded one counts as a failure.
        if (error.rfind("line ", 0) != 0)
            abort();
        return 0;
    }
    IniDocument again;
    // Whatever serialize writes for an accepted document must be accepted too.
    if (!again.parse(doc.serialize()))
        abort();
    // Sizes are compared before the loops, which use one index for both documents and would
    // otherwise read past the shorter one.
    if (again.sections().size() != doc.sections().size())
        abort();
    for (size_t i = 0; i < doc.sections().size(); ++i) {
        const auto& a = doc.sections()[i];
        const auto& b = again.sections()[i];
        if (a.name != b.name || a.entries.size() != b.entries.size())
            abort();
        for (size_t j = 0; j < a.entries.size(); ++j)
            if (a.entries[j].key != b.entries[j].key || a.entries[j].value != b.entries[j].value)
                abort();
    }
    return 0;
}
