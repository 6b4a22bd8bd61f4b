#include "platform/common/Trace.h"

#include <cstdio>
#include <cstdlib>

#include "platform/common/LineFile.h"

namespace platform {

Trace Trace::fromEnvironment() {
    const char* p = std::getenv("PLATFORM_TRACE");
    return Trace(p ? std::string(p) : std::string());
}

void Trace::write(const std::string& kind, std::vector<std::string> fields) const {
    if (path_.empty())
        return;
    fields.insert(fields.begin(), kind);
    appendFields(path_, fields);
}

std::string hexWord(unsigned long value) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08lx", value & 0xffffffffUL);
    return buf;
}

}  // namespace platform
