#pragma once
// The number in a settings value, as the windows read their stored places.
#include <string>

namespace player {

// The leading whole number of a settings value ("" and non-numbers give 0),
// clamped to the 32-bit range.
long SettingNumber(const std::string& value);

}  // namespace player
