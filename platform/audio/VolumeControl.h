#pragma once
// The backends behind AuxAudio: a store of one volume word. AuxAudio adds the
// device-number check and the trace on top, so every backend behaves alike.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/audio/AuxAudio.h"

namespace platform {
class Trace;
}

namespace platform::audio {

class VolumeControl {
  public:
    virtual ~VolumeControl() = default;
    // Reads the current word (left channel low 16 bits, right high). False when refused.
    virtual bool readWord(uint32_t* word) = 0;
    // Writes the word. False when refused; the level then stays as it was.
    virtual bool writeWord(uint32_t word) = 0;
};

// The level a fresh virtual device reports: both channels at full volume.
constexpr uint32_t VIRTUAL_INITIAL_VOLUME = 0xFFFFFFFFu;

// An in-memory word that starts at initial.
std::unique_ptr<VolumeControl> makeVirtualVolume(uint32_t initial = VIRTUAL_INITIAL_VOLUME);

// The playback volume of one simple mixer element of an ALSA card ("default",
// "hw:0", or a bare card number). Null when the card or element cannot be
// opened or has no playback volume; *error then says why.
std::unique_ptr<VolumeControl> openAlsaVolume(const std::string& card, const std::string& element,
                                              std::string* error);

// Device 0 over control; other device numbers give MMSYSERR_BADDEVICEID.
// Calls are traced (kind "aux") when trace is not null; the trace must outlive the result.
std::unique_ptr<AuxAudio> makeAuxAudio(std::unique_ptr<VolumeControl> control, const Trace* trace);

// Scales a channel level 0..65535 onto the element range min..max and back,
// rounding to the nearest step. A range of one value maps everything onto it
// and reads back as 0.
long levelToElement(uint16_t level, long min, long max);
uint16_t elementToLevel(long value, long min, long max);

}  // namespace platform::audio
