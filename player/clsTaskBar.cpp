/*
 * Talks to the shell about notification-area icons through one record that is partly rewritten
 * from call to call. The window must be set before an icon is added, since the record is sent with
 * whatever window it holds. uFlags tells the shell which fields count, so a new tip or icon marks
 * that field alone.
 */
#include "player/clsTaskBar.h"

#include <cstring>

namespace player {

using namespace platform::shell;

constexpr uint32_t kCallbackMessage = 1793;  // 0x0701

clsTaskBar::clsTaskBar(Shell& shell) : shell_(shell) {
    std::memset(&nid_, 0, sizeof nid_);
    nid_.cbSize = sizeof(NOTIFYICONDATAA);
    nid_.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    nid_.uCallbackMessage = kCallbackMessage;
    std::memset(&abd_, 0, sizeof abd_);
    abd_.cbSize = sizeof(APPBARDATA);
}

void clsTaskBar::setHWnd(const HWND32& hWnd) {
    nid_.hWnd = hWnd;
}

int16_t clsTaskBar::CallbackMessage() const {
    // 1793 fits in 16 bits, so the narrowing loses nothing.
    return static_cast<int16_t>(nid_.uCallbackMessage);
}

void clsTaskBar::AddIconToTray(const int32_t& hIcon, const int32_t& ID) {
    nid_.uID = static_cast<uint32_t>(ID);
    nid_.hIcon = static_cast<uint32_t>(hIcon);
    nid_.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    shell_.Shell_NotifyIconA(NIM_ADD, &nid_);
}

int32_t clsTaskBar::TaskbarExists() {
    return static_cast<int32_t>(shell_.SHAppBarMessage(ABM_GETTASKBARPOS, &abd_));
}

void clsTaskBar::ChangeTip(const std::string& sNewTip, const int32_t& ID) {
    // One byte is held back for the closing zero. Clearing the whole buffer before the copy
    // removes the tail of a longer earlier tip.
    std::string tip = cutTip(sNewTip, sizeof nid_.szTip - 1);
    std::memset(nid_.szTip, 0, sizeof nid_.szTip);
    std::memcpy(nid_.szTip, tip.data(), tip.size());
    nid_.uID = static_cast<uint32_t>(ID);
    nid_.uFlags = NIF_TIP;
    shell_.Shell_NotifyIconA(NIM_MODIFY, &nid_);
}

void clsTaskBar::ChangeIcon(const std::string& sNewIcon, const int32_t& ID) {
    size_t i = 0;
    while (i < sNewIcon.size() && sNewIcon[i] == ' ')
        ++i;
    uint64_t v = 0;
    for (; i < sNewIcon.size() && sNewIcon[i] >= '0' && sNewIcon[i] <= '9'; ++i) {
        v = v * 10 + static_cast<uint64_t>(sNewIcon[i] - '0');
        // Clamped after each digit, so the next multiplication can't overflow 64 bits. Text
        // without a leading number gives handle 0.
        if (v > 0xFFFFFFFFull)
            v = 0xFFFFFFFFull;
    }
    nid_.hIcon = static_cast<uint32_t>(v);
    nid_.uID = static_cast<uint32_t>(ID);
    nid_.uFlags = NIF_ICON;
    shell_.Shell_NotifyIconA(NIM_MODIFY, &nid_);
}

void clsTaskBar::DeleteIcon(const int32_t& ID) {
    nid_.uID = static_cast<uint32_t>(ID);
    shell_.Shell_NotifyIconA(NIM_DELETE, &nid_);
}

void clsTaskBar::DeleteAllIcons(const int16_t& nIcons) {
    // A count of 0 or less deletes nothing. At 32767 the first test could not end the loop, so the
    // break leaves before i is raised past its type's range.
    for (int16_t i = 1; i <= nIcons && i > 0; ++i) {
        nid_.uID = static_cast<uint32_t>(i);
        shell_.Shell_NotifyIconA(NIM_DELETE, &nid_);
        if (i == INT16_MAX)
            break;
    }
}

}  // namespace player
