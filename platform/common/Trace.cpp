#include "platform/common/Trace.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

#include "platform/common/AnsiText.h"
#include "platform/common/LineFile.h"

namespace platform {

namespace {

// The kinds whose fields are Windows-1252 text of the machine.
bool carriesWindowsText(const std::string& kind) {
    for (const char* k : {"reg", "file", "exec", "log", "dde"})
        if (kind == k)
            return true;
    return false;
}

}  // namespace

Trace Trace::fromEnvironment() {
    const char* p = std::getenv("PLATFORM_TRACE");
    return Trace(p ? std::string(p) : std::string());
}

void Trace::write(const std::string& kind, std::vector<std::string> fields) const {
    if (path_.empty())
        return;
    if (carriesWindowsText(kind))
        for (std::string& f : fields)
            f = ansi::toUtf8(f);
    fields.insert(fields.begin(), kind);
    if (appendFields(path_, fields))
        return;
    // The traced call goes on regardless; the user hears of it once per
    // trace file and process, not once per line.
    const int error = errno;
    static std::mutex mutex;
    static std::set<std::string> reported;
    std::lock_guard<std::mutex> lock(mutex);
    if (reported.insert(path_).second)
        std::fprintf(stderr, "platform trace: cannot write %s: %s; going on without it\n",
                     path_.c_str(), error ? std::strerror(error) : "short write");
}

std::string hexWord(unsigned long value) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08lx", value & 0xffffffffUL);
    return buf;
}

}  // namespace platform
