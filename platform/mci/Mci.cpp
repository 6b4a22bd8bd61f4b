/*
 * Builds the CD audio service from a device spec and playback options. openCdAudio() picks one of
 * three drives: a virtual one, a disc image played digitally, or a real drive played either
 * digitally or through its own output. A digital drive is a chain: a sector source, wrapped in a
 * ParanoiaSectorSource unless the mode is plain, is given to a DigitalCdDrive with the audio sink
 * and gain. openCdAudioFromEnvironment() turns environment variables into those arguments.
 */
#include "platform/mci/Mci.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>

#include <cdio/cdio.h>

#include "platform/audio/AudioSink.h"
#include "platform/audio/StreamGain.h"
#include "platform/mci/CdAudioService.h"
#include "platform/mci/DigitalCdDrive.h"
#include "platform/mci/ImageSectorSource.h"
#include "platform/mci/LinuxCdromDrive.h"
#include "platform/mci/LinuxSectorSource.h"
#include "platform/mci/ParanoiaSectorSource.h"
#include "platform/mci/VirtualCdDrive.h"

namespace platform::mci {

std::chrono::nanoseconds SteadyClock::now() const {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
}

namespace {

// The view points into output, so it must not outlive that string. The default name is used in
// messages only.
std::string_view outputName(const std::string& output) {
    return output.empty() ? std::string_view("alsa:default") : std::string_view(output);
}

// The sectors of a digital drive, read as mode says; openCdio opens the
// checking library's own handle on the disc.
std::shared_ptr<SectorSource> readingSource(std::shared_ptr<SectorSource> inner, ReadMode mode,
                                            std::function<CdIo_t*()> openCdio,
                                            const std::shared_ptr<audio::AudioSink>& sink,
                                            const Trace* trace) {
    if (mode == ReadMode::kPlain)
        return inner;
    ParanoiaSectorSource::Options o;
    o.mode = mode;
    o.outputName = sink ? sink->name() : std::string();
    return std::make_shared<ParanoiaSectorSource>(std::move(inner), std::move(openCdio), o, trace);
}

}  // namespace

std::unique_ptr<MciService> openCdAudio(const std::string& deviceSpec, double speed,
                                        const Trace* trace, std::shared_ptr<const Clock> clock,
                                        const PlaybackOptions& options) {
    static constexpr std::string_view kVirtual = "virtual";
    static constexpr std::string_view kImage = "image:";
    // Cleared first so that the virtual and analog paths, which return without touching it, report
    // false.
    if (options.digital)
        *options.digital = false;
    std::string_view spec = deviceSpec;
    if (!(std::isfinite(speed) && speed > 0)) {
        std::fprintf(stderr, "%s CD drive: speed %g is not a positive number; using 1\n",
                     spec.starts_with(kVirtual) ? "virtual" : "digital", speed);
        speed = 1;
    }
    if (!clock)
        clock = std::make_shared<SteadyClock>();
    // Only "virtual" itself or the "virtual:" prefix counts; a name such as "virtual2" is taken as
    // a device path. "virtual:a.txt" passes "a.txt" on.
    if (spec == kVirtual || spec.starts_with("virtual:")) {
        auto drive = spec == kVirtual
                         ? std::unique_ptr<CdDrive>(VirtualCdDrive::withDemoDisc(speed, clock))
                         : VirtualCdDrive::withDiscFile(
                               std::string(spec.substr(kVirtual.size() + 1)), speed, clock);
        return makeCdAudioService(std::move(drive), trace);
    }

    const bool image = spec.starts_with(kImage);
    const std::string& playback = options.playback;
    // An image has no drive hardware to play it, so it is digital whatever the playback setting
    // says.
    const bool wantDigital = image || playback == "digital" || playback == "auto";
    std::shared_ptr<audio::AudioSink> sink;
    std::string why;
    if (wantDigital) {
        // The lambda holds its own share of the clock, so the sink may use it after this function
        // returns. On failure sink is null, and why is quoted in the messages below.
        sink = audio::openAudioOutput(
            options.output, speed, [clock] { return clock->now(); }, trace, &why);
    }
    auto gain = options.gain ? options.gain : std::make_shared<audio::StreamGain>();
    // A missing sink does not stop a digital drive from being built: it is given this text along
    // with the null sink.
    const std::string failure =
        sink ? std::string()
             : "The audio output " + std::string(outputName(options.output)) +
                   " cannot be opened (" + why + "), so the disc cannot be played digitally.";

    // Without a usable setting, value_or() below picks plain for an image and paranoia for a real
    // disc.
    std::optional<ReadMode> readMode = parseReadMode(options.read);
    if (!options.read.empty() && !readMode) {
        std::fprintf(stderr, "MCI_CDAUDIO_READ=\"%s\" is not paranoia, fast or plain; using %s\n",
                     options.read.c_str(), image ? "plain" : "paranoia");
    }
    if (image) {
        const std::string cue(spec.substr(kImage.size()));
        // The checking library gets a second handle on the sheet, apart from the one
        // ImageSectorSource opens. cue is captured by value because the lambda may run after this
        // function has returned.
        auto source = readingSource(
            std::make_shared<ImageSectorSource>(cue), readMode.value_or(ReadMode::kPlain),
            [cue] { return cdio_open_cue(cue.c_str()); }, sink, trace);
        if (options.digital)
            *options.digital = sink != nullptr;
        return makeCdAudioService(
            std::make_unique<DigitalCdDrive>(source, sink, gain, trace, failure), trace);
    }
    auto cdrom = std::make_unique<LinuxCdromDrive>(deviceSpec, systemCdromDevice());
    // Asked for by name, digital playback is kept even without a sink; under auto a missing sink
    // falls through to the drive's own output.
    if (playback == "digital" || (playback == "auto" && sink)) {
        if (options.digital)
            *options.digital = sink != nullptr;
        auto source = readingSource(
            std::make_shared<LinuxSectorSource>(std::move(cdrom)),
            readMode.value_or(ReadMode::kParanoia),
            [deviceSpec] { return cdio_open(deviceSpec.c_str(), DRIVER_LINUX); }, sink, trace);
        return makeCdAudioService(
            std::make_unique<DigitalCdDrive>(source, sink, gain, trace, failure), trace);
    }
    if (playback == "auto") {
        std::fprintf(stderr,
                     "CD drive: the audio output %.*s cannot be opened (%s); the drive plays "
                     "through its own audio output\n",
                     static_cast<int>(outputName(options.output).size()),
                     outputName(options.output).data(), why.c_str());
    }
    // cdrom is still owned here, as the digital branch that moves it always returns.
    return makeCdAudioService(std::move(cdrom), trace);
}

std::unique_ptr<MciService> openCdAudioFromEnvironment(const Trace* trace,
                                                       std::shared_ptr<audio::StreamGain> gain,
                                                       bool* digital) {
    const char* device = std::getenv("MCI_CDAUDIO_DEVICE");
    // An empty variable counts as unset, here and for speed and playback.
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
    PlaybackOptions options;
    options.playback = "auto";
    const char* playback = std::getenv("MCI_CDAUDIO_PLAYBACK");
    if (playback && *playback) {
        std::string p = playback;
        if (p == "digital" || p == "analog" || p == "auto") {
            options.playback = p;
        } else {
            std::fprintf(stderr,
                         "MCI_CDAUDIO_PLAYBACK=\"%s\" is not digital, analog or auto; using auto\n",
                         playback);
        }
    }
    const char* read = std::getenv("MCI_CDAUDIO_READ");
    // Passed on unchecked; openCdAudio() warns about an unknown mode.
    options.read = read ? read : "";
    const char* output = std::getenv("AUDIO_OUTPUT");
    options.output = output ? output : "";
    options.gain = std::move(gain);
    options.digital = digital;
    // The null clock makes openCdAudio() use a SteadyClock.
    return openCdAudio(spec, speed, trace, nullptr, options);
}

}  // namespace platform::mci
