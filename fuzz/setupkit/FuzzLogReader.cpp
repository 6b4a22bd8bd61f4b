// Reads arbitrary bytes as an installation log; the reader must never crash,
// and what it reports must be consistent with the lines it accepted.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/setupkit/LogReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace platform::setupkit;
    LogReadBack r = parseLog(std::string_view(reinterpret_cast<const char*>(data), size));
    if (r.verdict == LogVerdict::Altered && r.alteredLine <= 0)
        std::abort();
    for (const LoggedMessage& m : r.errors) {
        if (m.action >= static_cast<int>(r.actions.size()))
            std::abort();
    }
    for (const LogRecord& rec : r.records) {
        if (rec.fields.empty())
            std::abort();
    }
    return 0;
}
