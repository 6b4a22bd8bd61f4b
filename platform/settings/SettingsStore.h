#pragma once
// The per-user settings store: text values addressed by application, section
// and key. An absent key reads as empty text.
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace platform::settings {

class SettingsStore {
  public:
    virtual ~SettingsStore() = default;
    // The stored value, or empty text when absent or unreadable.
    virtual std::string getSetting(const std::string& app, const std::string& section,
                                   const std::string& key) = 0;
    // Stores a value durably (atomic replace of the file). False when it
    // could not be written; the previous contents then stay intact.
    virtual bool saveSetting(const std::string& app, const std::string& section,
                             const std::string& key, const std::string& value) = 0;
    // Stores several keys of one section, as a window's Save does. The INI
    // store writes them with one atomic replace: all of them or none. This
    // default stores them one by one and tells whether every one was stored.
    virtual bool saveSettings(const std::string& app, const std::string& section,
                              const std::vector<std::pair<std::string, std::string>>& entries) {
        bool ok = true;
        for (const auto& [key, value] : entries)
            ok = saveSetting(app, section, key, value) && ok;
        return ok;
    }
};

// The INI-file store: $XDG_CONFIG_HOME/<app>/<app>.ini (~/.config when unset).
// A file that is not a regular file is left alone: it reads as empty and
// saves to it fail, with a message. A damaged file (lines the INI reader
// cannot take, or larger than 4 MiB, which is then not read at all) is kept
// aside as <file>.damaged before the next save; of such copies the 5 newest
// stay.
std::unique_ptr<SettingsStore> openUserSettings();
// The same store rooted at configDir instead of the XDG config directory.
std::unique_ptr<SettingsStore> openSettingsAt(const std::string& configDir);

}  // namespace platform::settings
