#include "platform/mci/Mci.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/mci/CdAudioService.h"
#include "platform/mci/LinuxCdromDrive.h"
#include "platform/mci/VirtualCdDrive.h"

namespace platform::mci {

std::chrono::nanoseconds SteadyClock::now() const {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
}

std::unique_ptr<MciService> openCdAudio(const std::string& deviceSpec, double speed,
                                        const Trace* trace, std::shared_ptr<const Clock> clock) {
    static constexpr std::string_view kVirtual = "virtual";
    std::unique_ptr<CdDrive> drive;
    std::string_view spec = deviceSpec;
    if (spec == kVirtual || spec.starts_with("virtual:")) {
        if (!(std::isfinite(speed) && speed > 0)) {
            std::fprintf(stderr, "virtual CD drive: speed %g is not a positive number; using 1\n",
                         speed);
            speed = 1;
        }
        if (!clock)
            clock = std::make_shared<SteadyClock>();
        drive = spec == kVirtual
                    ? std::unique_ptr<CdDrive>(VirtualCdDrive::withDemoDisc(speed, clock))
                    : VirtualCdDrive::withDiscFile(std::string(spec.substr(kVirtual.size() + 1)),
                                                   speed, clock);
    } else {
        drive = std::make_unique<LinuxCdromDrive>(deviceSpec, systemCdromDevice());
    }
    return makeCdAudioService(std::move(drive), trace);
}

std::unique_ptr<MciService> openCdAudioFromEnvironment(const Trace* trace) {
    const char* device = std::getenv("MCI_CDAUDIO_DEVICE");
    std::string spec = device && *device ? device : "/dev/cdrom";
    double speed = 1;
    const char* speedText = std::getenv("MCI_CDAUDIO_SPEED");
    if (speedText && *speedText) {
        if (auto parsed = parseSpeed(speedText)) {
            speed = *parsed;
        } else {
            std::fprintf(stderr,
                         "MCI_CDAUDIO_SPEED=\"%s\" is not a positive number; the virtual CD "
                         "drive runs at speed 1\n",
                         speedText);
        }
    }
    return openCdAudio(spec, speed, trace, nullptr);
}

}  // namespace platform::mci
