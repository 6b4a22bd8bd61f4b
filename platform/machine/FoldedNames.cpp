/*
 * Keeps names and the hashes of their keys in two parallel arrays, with a slot table leading from
 * a hash to an index in both. Adding and removing first look for the exact name, so a repeated or
 * unknown one changes nothing. Either change can invalidate a pointer that a lookup returned
 * earlier.
 */
#include "platform/machine/FoldedNames.h"

#include <functional>

namespace platform::machine {

uint32_t FoldedNames::hashOf(std::string_view key) {
    const uint64_t h = std::hash<std::string_view>{}(key);
    return uint32_t(h ^ (h >> 32));
}

long FoldedNames::numberOf(uint32_t hash, std::string_view name) const {
    return slots_.find(hash, [&](uint32_t n) { return hashes_[n] == hash && names_[n] == name; });
}

void FoldedNames::add(std::string_view key, std::string_view name) {
    const uint32_t h = hashOf(key);
    if (numberOf(h, name) >= 0)
        return;
    names_.emplace_back(name);
    hashes_.push_back(h);
    slots_.add(uint32_t(names_.size() - 1), h, [this](uint32_t k) { return hashes_[k]; });
}

void FoldedNames::remove(std::string_view key, std::string_view name) {
    const uint32_t h = hashOf(key);
    const long found = numberOf(h, name);
    if (found < 0)
        return;
    const auto gone = uint32_t(found);
    // Must come before the arrays change, as the callback still reads hashes by the old numbers.
    slots_.remove(gone, h, [this](uint32_t k) { return hashes_[k]; });
    // The last name takes the place of the one removed.
    const auto last = uint32_t(names_.size() - 1);
    // With four names, removing number 1 moves number 3 into its place.
    if (gone != last) {
        slots_.renumber(last, hashes_[last], gone);
        names_[gone] = std::move(names_[last]);
        hashes_[gone] = hashes_[last];
    }
    names_.pop_back();
    hashes_.pop_back();
}

const std::string* FoldedNames::least(std::string_view key) const {
    const uint32_t h = hashOf(key);
    const std::string* best = nullptr;
    slots_.find(h, [&](uint32_t n) {
        // The cheap hash test comes first, so a key is rebuilt only for likely names.
        if (hashes_[n] == h && (!best || names_[n] < *best) && keyOf_(names_[n]) == key)
            best = &names_[n];
        return false;  // every name of the run is looked at
    });
    return best;
}

}  // namespace platform::machine
