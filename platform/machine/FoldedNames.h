#pragma once
// The host names of one folder, found by a key that folds them (the case of
// the Windows name they show as). One table of names and one of slots with
// open addressing, so that a folder of many files costs a few bytes a name
// besides the names themselves. Several names may share a key (names alike
// but for case); a lookup gives the least of them in byte order.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/common/SlotTable.h"

namespace platform::machine {

class FoldedNames {
  public:
    // keyOf gives a stored name's key again (it is not kept beside it).
    using KeyOf = std::string (*)(std::string_view name);
    explicit FoldedNames(KeyOf keyOf) : keyOf_(keyOf) {}

    // Adds name under key; nothing when the name is there already.
    void add(std::string_view key, std::string_view name);
    // Removes name, kept under key; nothing when it is not there.
    void remove(std::string_view key, std::string_view name);
    // The least name under key, or null.
    const std::string* least(std::string_view key) const;
    size_t size() const { return names_.size(); }

  private:
    static uint32_t hashOf(std::string_view key);
    // The number of name, kept under a key of that hash, or -1.
    long numberOf(uint32_t hash, std::string_view name) const;

    KeyOf keyOf_;
    std::vector<std::string> names_;
    std::vector<uint32_t> hashes_;  // of each name's key
    SlotTable slots_;
};

}  // namespace platform::machine
