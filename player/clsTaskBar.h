#pragma once
// The notification-area icon: one notification record and one taskbar record,
// both kept between calls, so the window, icon and tip set by earlier calls
// travel with later ones.
#include <cstdint>
#include <string>

#include "platform/shell/Shell.h"

namespace player {

class clsTaskBar {
  public:
    explicit clsTaskBar(platform::shell::Shell& shell);

    // The window that receives the icon's callback message (write-only).
    void setHWnd(const platform::shell::HWND32& hWnd);
    // The callback message number of the record (1793).
    int16_t CallbackMessage() const;

    // Adds the icon with every field (flags 7).
    void AddIconToTray(const int32_t& hIcon, const int32_t& ID);
    // The shell's answer to the taskbar query; 1 means a taskbar exists.
    int32_t TaskbarExists();
    // Sets the tip, cut to its first 63 bytes without splitting a character.
    void ChangeTip(const std::string& sNewTip, const int32_t& ID);
    // Sets the icon to the handle written in decimal in sNewIcon.
    void ChangeIcon(const std::string& sNewIcon, const int32_t& ID);
    void DeleteIcon(const int32_t& ID);
    // Deletes the icons 1 to nIcons.
    void DeleteAllIcons(const int16_t& nIcons);

    const platform::shell::NOTIFYICONDATAA& record() const { return nid_; }
    const platform::shell::APPBARDATA& taskbarRecord() const { return abd_; }

  private:
    platform::shell::Shell& shell_;
    platform::shell::NOTIFYICONDATAA nid_;
    platform::shell::APPBARDATA abd_;
};

}  // namespace player
