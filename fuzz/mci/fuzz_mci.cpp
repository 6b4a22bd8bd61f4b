// Feeds arbitrary bytes to the two parsers of outside input: the input as a
// disc file, and each of its lines as a command string to an open device,
// with the clock moved between commands.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/mci/Mci.h"
#include "platform/mci/OpenCdAudio.h"
#include "platform/mci/VirtualCdDrive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    platform::mci::parseDiscText(input);

    auto clock = std::make_shared<platform::mci::ManualClock>();
    auto mci = platform::mci::openCdAudio("virtual", 1.0, nullptr, clock);
    char reply[256];
    mci->mciSendStringA("open cdaudio", reply, sizeof reply, 0);
    while (!input.empty()) {
        size_t nl = input.find('\n');
        std::string line(input.substr(0, nl));
        input.remove_prefix(nl == std::string_view::npos ? input.size() : nl + 1);
        // A line's first byte also moves the clock, up to a little over four minutes.
        if (!line.empty())
            clock->advance(std::chrono::seconds(uint8_t(line[0])));
        uint32_t code = mci->mciSendStringA(line.c_str(), reply, sizeof reply, 0);
        if (code == 0 && std::memchr(reply, '\0', sizeof reply) == nullptr)
            __builtin_trap();
        if (code != 0 && reply[0] != '\0')
            __builtin_trap();
        mci->mciGetErrorStringA(code, reply, sizeof reply);
    }
    return 0;
}
