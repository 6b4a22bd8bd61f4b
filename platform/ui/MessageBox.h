#pragma once
// Message boxes with the Windows flags and results, in place of MessageBoxA.
#include <cstdint>
#include <memory>
#include <string>

class QWidget;

namespace platform::ui {

// Buttons (flags & 0xF).
constexpr uint32_t MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_ABORTRETRYIGNORE = 0x2,
                   MB_YESNOCANCEL = 0x3, MB_YESNO = 0x4, MB_RETRYCANCEL = 0x5;
// Icons (flags & 0xF0).
constexpr uint32_t MB_ICONSTOP = 0x10, MB_ICONQUESTION = 0x20, MB_ICONEXCLAMATION = 0x30,
                   MB_ICONINFORMATION = 0x40;
// Default button (flags & 0xF00).
constexpr uint32_t MB_DEFBUTTON1 = 0x000, MB_DEFBUTTON2 = 0x100, MB_DEFBUTTON3 = 0x200;
// Results.
constexpr int IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6,
              IDNO = 7;

class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    // Shows a modal box and returns the button chosen (IDOK ... IDNO). Every
    // box is written to the transcript; scripted answers are used when given.
    virtual int messageBox(QWidget* parent, const std::string& text, const std::string& title,
                           uint32_t flags) = 0;
};

// Boxes over QMessageBox, with MSGBOX_TRANSCRIPT and MSGBOX_ANSWERS read from
// the environment.
std::unique_ptr<MessageBoxes> openMessageBoxesFromEnvironment();
// The same with explicit files (empty = none).
std::unique_ptr<MessageBoxes> openMessageBoxes(const std::string& transcriptPath,
                                               const std::string& answersPath);

}  // namespace platform::ui
