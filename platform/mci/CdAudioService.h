#pragma once
// The command-string interpreter of the "cdaudio" device over any CdDrive.
#include <memory>

#include "platform/mci/CdDrive.h"
#include "platform/mci/Mci.h"

namespace platform::mci {

// The service for drive. Every call is written to trace (kind "mci") when
// trace is not null; trace must outlive the service.
std::unique_ptr<MciService> makeCdAudioService(std::unique_ptr<CdDrive> drive, const Trace* trace);

}  // namespace platform::mci
