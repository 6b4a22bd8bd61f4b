#pragma once
// ALSA prints its own diagnostics on standard error by default; our callers
// report failures themselves, so those lines are only noise.
namespace platform::audio {

// Installs a silent ALSA error handler, once per process.
void silenceAlsaErrors();

}  // namespace platform::audio
