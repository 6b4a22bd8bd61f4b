#pragma once
// The player's start procedure, after the single-instance lock was taken:
// open the device, create the tray host window, identify the disc, restore
// the volume and offer the disc index for a disc without a title.
#include <functional>
#include <memory>

#include "player/PlayerContext.h"
#include "player/frmRightClick.h"

namespace player {

enum class StartResult {
    Running,        // the host window is up; the program lives in its events
    DeviceRefused,  // "open cdaudio" failed; its error text was shown
    HostRefused,    // a check of the host window's creation failed and it closed
};

// Runs the start procedure. host receives the tray host window (also when it
// closed during its creation); endProgram is what its close sequence calls.
StartResult StartPlayer(PlayerContext& ctx, std::unique_ptr<frmRightClick>& host,
                        std::function<void()> endProgram);

}  // namespace player
