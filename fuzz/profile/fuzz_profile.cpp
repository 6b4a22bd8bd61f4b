// Parses arbitrary text as an initialization file and reads every section and
// key back through the buffer rules, with buffers of several sizes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/profile/Profile.h"

using namespace platform::profile;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto d = ProfileData::parse(std::string(reinterpret_cast<const char*>(data), size));
    char buf[300];
    const uint32_t sizes[] = {0, 1, 2, 3, 17, sizeof buf};
    for (uint32_t n : sizes)
        getProfileString(d.get(), nullptr, nullptr, nullptr, buf, n);
    for (auto section : d->sectionNames()) {
        std::string s(section);
        for (uint32_t n : sizes)
            getProfileString(d.get(), s.c_str(), nullptr, "x", buf, n);
        for (auto key : d->keyNames(section)) {
            std::string k(key);
            for (uint32_t n : sizes) {
                uint32_t r = getProfileString(d.get(), s.c_str(), k.c_str(), "dflt  ", buf, n);
                if (n > 0 && r >= n)
                    __builtin_trap();
            }
        }
    }
    return 0;
}
