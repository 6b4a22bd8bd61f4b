#pragma once
// The installer's errors: the codes of its own beside the Windows error
// codes, the error a step raises to its caller, and their descriptions.
#include <cstdint>
#include <stdexcept>
#include <string>

namespace installer {

// Run-time error codes of our own, beside the Windows error codes (2 file not
// found, 3 path not found, 5 access denied, 21 not ready, ...), for errors
// that are not the platform's.
enum RunError : uint32_t {
    ErrTypeMismatch = 0x20000001,      // a text that is not a number or date
    ErrOverflow = 0x20000002,          // a number that does not fit its width
    ErrOutOfStringSpace = 0x20000003,  // out of memory for text (split copy halves its chunk)
    ErrNoSuchText = 0x20000004,        // a string-table number without entry
    ErrInternal = 0x20000005,          // a routine that failed in a way of its own
};

// An error raised by a step to its caller, carrying a code (a Windows error
// code or a RunError) and its description for the user.
class SetupError : public std::runtime_error {
  public:
    explicit SetupError(uint32_t code);
    SetupError(uint32_t code, const std::string& description);
    uint32_t code() const { return code_; }

  private:
    uint32_t code_;
};

// The user-facing description of an error code (the table is in the README).
std::string ErrorDescription(uint32_t code);

}  // namespace installer
