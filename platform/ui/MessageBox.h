#pragma once
// Message boxes with the Windows flags and results, in place of MessageBoxA.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QWidget;

namespace platform::ui {

// Buttons (flags & 0xF).
constexpr uint32_t MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_ABORTRETRYIGNORE = 0x2, MB_YESNOCANCEL = 0x3,
                   MB_YESNO = 0x4, MB_RETRYCANCEL = 0x5;
// Icons (flags & 0xF0).
constexpr uint32_t MB_ICONSTOP = 0x10, MB_ICONQUESTION = 0x20, MB_ICONEXCLAMATION = 0x30,
                   MB_ICONINFORMATION = 0x40;
// Default button (flags & 0xF00).
constexpr uint32_t MB_DEFBUTTON1 = 0x000, MB_DEFBUTTON2 = 0x100, MB_DEFBUTTON3 = 0x200;
// Results.
constexpr int IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7;

// The buttons a box with these flags offers, in their Windows order (flags
// & 0xF; an unknown set is OK alone).
std::vector<int> boxButtons(uint32_t flags);
// The result of the default button: MB_DEFBUTTON1..3 pick the first to third
// button, a number past the box's buttons the first.
int boxDefault(uint32_t flags);
// The result Escape and the close button give: IDCANCEL when the box has
// Cancel, IDOK for an OK-only box, 0 when neither closes it.
int boxEscape(uint32_t flags);
// A scripted answer line: a decimal 1-7 or a button name in any case, blanks
// around it ignored. 0 when it is neither.
int parseAnswer(std::string_view line);
// The name of an answer ("OK" to "No"), which parseAnswer reads back; "none"
// for any other value.
std::string_view answerName(int id);

// With scripted answers used up, the same box (title, flags and text) shown
// more than this many times in a row takes its Cancel or Abort; where it has
// neither, or that way out brings it back as often again, the program ends
// with kRepeatedBoxExitStatus and a line on standard error.
constexpr int kRepeatedBoxLimit = 20;
constexpr int kRepeatedBoxExitStatus = 3;

// That bound, for every program that answers boxes without a person (the
// scripted answers once used up, an unattended run): a program that shows
// the same box again and again (a Retry default in a loop) would spin
// without end.
class RepeatedBoxBound {
  public:
    // why starts the lines on standard error ("the message-box answers ran
    // out"); onEnd (when given) gets the last one before the program ends.
    explicit RepeatedBoxBound(std::string why,
                              std::function<void(const std::string&)> onEnd = nullptr);
    // The answer to a box no one answers: answer itself until the same box
    // (title, flags and text) came kRepeatedBoxLimit times in a row, then
    // its Cancel, else its Abort; where it has neither, or that way out
    // still brings it back as often again, the program ends with
    // kRepeatedBoxExitStatus.
    int answer(const std::string& text, const std::string& title, uint32_t flags, int answer);
    // A box answered otherwise breaks the row.
    void reset() { repeats_ = 0, lastBox_.clear(); }
    // How often the last box came in a row.
    int repeats() const { return repeats_; }

  private:
    std::string why_;
    std::function<void(const std::string&)> onEnd_;
    std::string lastBox_;
    int repeats_ = 0;
};

class MessageBoxes {
  public:
    virtual ~MessageBoxes() = default;
    // Shows a modal box and returns the button chosen (IDOK ... IDNO). Text
    // and title are Windows-1252, as MessageBoxA takes them; the box shows
    // them and the transcript writes them in UTF-8. Every
    // box is written to the transcript; scripted answers are used when given,
    // and then the box is not shown. Escape and the close button give
    // boxEscape(flags) and do nothing on a box without Cancel or OK alone.
    // 0 when the box cannot be shown (no widget application).
    virtual int messageBox(QWidget* parent, const std::string& text, const std::string& title,
                           uint32_t flags) = 0;
};

// Boxes over QMessageBox, with MSGBOX_TRANSCRIPT and MSGBOX_ANSWERS read from
// the environment. The answers file is read once, at the first box, and each
// box takes the next line not yet taken by any program of the run (a blank or
// unknown line takes the default button): the position is kept beside the
// file in "<answers>.pos" under a lock, so an installer and the removal
// utility it starts take one script in the order their boxes appear. A new
// answers file (another inode, size or change time) starts at its first line.
std::unique_ptr<MessageBoxes> openMessageBoxesFromEnvironment();
// The same with explicit files (empty = none).
std::unique_ptr<MessageBoxes> openMessageBoxes(const std::string& transcriptPath,
                                               const std::string& answersPath);

}  // namespace platform::ui
