#pragma once
// The player's run-wide record: the platform services the start procedure
// opened, and the disc values every window reads. One per run.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/audio/AuxAudio.h"
#include "platform/cdtext/CdText.h"
#include "platform/mci/Mci.h"
#include "platform/settings/SettingsStore.h"
#include "platform/shell/Shell.h"
#include "platform/ui/MessageBox.h"
#include "player/Titles.h"

namespace player {

inline constexpr const char* kAppName = "Plinkwell";
// Section "Settings": "False" when the user turned the title lookup off.
inline constexpr const char* kLookupKey = "Lookup";

class OnlineTitles;

// A uniform draw in [0, 1); seeded once per run.
using RandomSource = std::function<double()>;

struct PlayerContext {
    platform::mci::MciService& mci;
    platform::audio::AuxAudio& aux;
    platform::settings::SettingsStore& settings;
    platform::shell::Shell& shell;
    platform::ui::MessageBoxes& boxes;
    RandomSource random;

    // The disc in the drive: its number of tracks as decimal text (the tray
    // host window's record of it) and its identity text.
    std::string trackCount = "0";
    std::string discId;

    // The Skip and Volume windows the Options window closed and has not yet
    // reopened; they stay noted until its Save reopens them.
    bool optionsClosedSkip = false;
    bool optionsClosedVolume = false;

    // The titles the disc carries on itself, for the disc index to propose;
    // null when the drive can give none.
    platform::cdtext::DiscTextReader* discText = nullptr;
    // Titles proposed for the disc in the drive (see Titles.h).
    DiscTitles titles{};

    // The titles the internet proposes for the disc; null when not built.
    OnlineTitles* online = nullptr;

    // Settings of this application.
    std::string setting(const std::string& section, const std::string& key) const {
        return settings.getSetting(kAppName, section, key);
    }
    bool saveSetting(const std::string& section, const std::string& key,
                     const std::string& value) const {
        return settings.saveSetting(kAppName, section, key, value);
    }
};

}  // namespace player
