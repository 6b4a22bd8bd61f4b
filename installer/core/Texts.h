#pragma once
// The numbered string table and LoadSetupText.
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace installer {

// (marker, value) pairs, applied in order.
using TextPairs = std::vector<std::pair<std::string, std::string>>;

// Every entry of the string table, by number.
const std::map<int, std::string>& StringTable();

// The text of number with every marker of pairs replaced (case-free search,
// continuing behind each inserted value). Throws SetupError(ErrNoSuchText)
// for a number without entry.
std::string LoadSetupText(int number, const TextPairs& pairs = {});

}  // namespace installer
