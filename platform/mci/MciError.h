#pragma once
// Result codes of the "cdaudio" command strings. 0 is success; the others sit
// in the 256-and-up range that command-string callers expect, one per kind of
// failure, so a caller can tell them apart and show mciGetErrorStringA's text.
#include <cstdint>

namespace platform::mci::err {

inline constexpr uint32_t kNone = 0;
// The device named by the command is known but has not been opened.
inline constexpr uint32_t kDeviceNotOpen = 257;
// A word after the device name is not understood, doubled or misplaced.
inline constexpr uint32_t kUnknownKeyword = 259;
// The first word is not a command of the device.
inline constexpr uint32_t kUnknownCommand = 261;
// The drive refused or failed a request.
inline constexpr uint32_t kDriveError = 262;
// The device name is missing, or is neither "cdaudio" nor the open alias.
inline constexpr uint32_t kUnknownDevice = 263;
// "open" for a device that is already open.
inline constexpr uint32_t kAlreadyOpen = 265;
// The drive exists but cannot be used (permissions, not a CD drive, ...).
inline constexpr uint32_t kCannotOpenDrive = 266;
// The command string is null or blank.
inline constexpr uint32_t kEmptyCommand = 267;
// A keyword that needs a value ("from", "to", "track", ...) has none.
inline constexpr uint32_t kMissingValue = 273;
// No readable disc: none inserted, the door is open, or the disc is unreadable.
inline constexpr uint32_t kNoDisc = 276;
// A position that is malformed for the time format or lies off the disc.
inline constexpr uint32_t kBadPosition = 282;
// A track number that is malformed or not on the disc.
inline constexpr uint32_t kBadTrack = 283;
// "set ... time format" with a format the device does not have.
inline constexpr uint32_t kBadTimeFormat = 293;
// There is no drive at the configured device node.
inline constexpr uint32_t kNoDrive = 306;

// Our sentence for code; a generic sentence for codes we do not define.
const char* text(uint32_t code);

}  // namespace platform::mci::err
