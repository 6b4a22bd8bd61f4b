/*
 * Installs an ALSA error handler that prints nothing, guarded so that even simultaneous first
 * callers set it only once.
 */
#include "platform/audio/AlsaQuiet.h"

#include <alsa/asoundlib.h>

#include <mutex>

namespace platform::audio {

namespace {
void quietAlsa(const char*, int, const char*, int, const char*, ...) {}
}  // namespace

void silenceAlsaErrors() {
    static std::once_flag once;
    std::call_once(once, [] { snd_lib_error_set_handler(quietAlsa); });
}

}  // namespace platform::audio
