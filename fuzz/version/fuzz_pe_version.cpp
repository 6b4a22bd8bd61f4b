// Feeds raw bytes to the PE resource parser and, separately, to the
// VS_VERSIONINFO walk, then queries what they accept.
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/version/PeVersion.h"

using namespace platform::version;

namespace {

void query(std::span<const uint8_t> res) {
    if (!validateVersionInfo(res))
        return;
    std::span<const uint8_t> v;
    for (const char* sub : {"\\", "\\VarFileInfo\\Translation", "\\StringFileInfo", "\\\\x\\y"}) {
        if (queryValue(res, sub, &v)) {
            // The value must lie inside the resource.
            if (v.data() < res.data() || v.data() + v.size() > res.data() + res.size())
                __builtin_trap();
        }
    }
    summarize(res);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> bytes(data, size);
    SpanSource src(bytes);
    std::string why;
    uint32_t code = 0;
    if (auto res = findVersionResource(src, kUsEnglish, &why, &code))
        query(*res);
    query(bytes);
    return 0;
}
