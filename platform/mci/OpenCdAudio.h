#pragma once
// The CD audio service a program opens: the drive its device spec names,
// played the way its options choose.
#include <memory>
#include <string>

#include "platform/mci/Mci.h"

namespace platform::audio {
class StreamGain;
}

namespace platform::mci {

// How a drive plays: the drive's own audio output ("analog", CDROMPLAYMSF),
// reading the sectors and playing them through an audio output ("digital"),
// or digital when the output opens and analogue otherwise ("auto"). The
// virtual drives have no sectors and ignore the choice; disc images always
// play digitally and fail to open without an output.
struct PlaybackOptions {
    std::string playback = "analog";
    std::string output;  // as AUDIO_OUTPUT gives it; empty: "alsa:default"
    // The stream volume shared with AUX_VOLUME_DEVICE=stream; a fresh one when null.
    std::shared_ptr<audio::StreamGain> gain;
    // Set to whether the drive plays digitally, when not null.
    bool* digital = nullptr;
    // How a digital drive reads its sectors: "paranoia" (error-corrected, the
    // default for a real drive), "fast" or "plain" (the default for an image,
    // which is read bit for bit). Empty: the default.
    std::string read;
};

// Opens the service for a device spec as MCI_CDAUDIO_DEVICE gives it: a device
// node path, "virtual" (the built-in twelve-track demo disc), "virtual:<file>"
// or "image:<file.cue>" (a disc image). speed is the virtual clock's speed and
// paces a WAV output; clock may be null for the steady clock.
// Every command is written to trace (kind "mci") when trace is not null.
std::unique_ptr<MciService> openCdAudio(const std::string& deviceSpec, double speed,
                                        const Trace* trace, std::shared_ptr<const Clock> clock,
                                        const PlaybackOptions& options = {});

// The same, with the spec, speed, choice of playback and output read from
// MCI_CDAUDIO_DEVICE (default /dev/cdrom), MCI_CDAUDIO_SPEED (default 1),
// MCI_CDAUDIO_PLAYBACK (default auto), AUDIO_OUTPUT (default alsa:default) and
// MCI_CDAUDIO_READ (paranoia, fast or plain).
// gain and digital are as in PlaybackOptions.
std::unique_ptr<MciService> openCdAudioFromEnvironment(
    const Trace* trace, std::shared_ptr<audio::StreamGain> gain = nullptr, bool* digital = nullptr);

}  // namespace platform::mci
