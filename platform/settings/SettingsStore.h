#pragma once
// The per-user settings store: text values addressed by application, section
// and key. An absent key reads as empty text.
#include <memory>
#include <string>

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
};

// The INI-file store: $XDG_CONFIG_HOME/<app>/<app>.ini (~/.config when unset).
std::unique_ptr<SettingsStore> openUserSettings();
// The same store rooted at configDir instead of the XDG config directory.
std::unique_ptr<SettingsStore> openSettingsAt(const std::string& configDir);

}  // namespace platform::settings
