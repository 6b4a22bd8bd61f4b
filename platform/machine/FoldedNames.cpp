#include "platform/machine/FoldedNames.h"

#include <algorithm>
#include <functional>

namespace platform::machine {

uint32_t FoldedNames::hashOf(std::string_view key) {
    const uint64_t h = std::hash<std::string_view>{}(key);
    return uint32_t(h ^ (h >> 32));
}

size_t FoldedNames::slotOf(uint32_t n) const {
    size_t i = home(hashes_[n]);
    while (slots_[i] != n + 1)
        i = (i + 1) & (slots_.size() - 1);
    return i;
}

void FoldedNames::place(uint32_t n) {
    size_t i = home(hashes_[n]);
    while (slots_[i] != 0)
        i = (i + 1) & (slots_.size() - 1);
    slots_[i] = n + 1;
}

void FoldedNames::grow() {
    slots_.assign(std::max<size_t>(16, slots_.size() * 2), 0);
    for (uint32_t n = 0; n < names_.size(); ++n)
        place(n);
}

void FoldedNames::add(std::string_view key, std::string_view name) {
    const uint32_t h = hashOf(key);
    if (!slots_.empty())
        for (size_t i = home(h); slots_[i] != 0; i = (i + 1) & (slots_.size() - 1)) {
            const uint32_t n = slots_[i] - 1;
            if (hashes_[n] == h && names_[n] == name)
                return;
        }
    names_.emplace_back(name);
    hashes_.push_back(h);
    // At most half full.
    if (names_.size() * 2 > slots_.size())
        grow();
    else
        place(uint32_t(names_.size() - 1));
}

void FoldedNames::remove(std::string_view key, std::string_view name) {
    if (slots_.empty())
        return;
    const uint32_t h = hashOf(key);
    const size_t mask = slots_.size() - 1;
    size_t i = home(h);
    for (; slots_[i] != 0; i = (i + 1) & mask) {
        const uint32_t n = slots_[i] - 1;
        if (hashes_[n] == h && names_[n] == name)
            break;
    }
    if (slots_[i] == 0)
        return;
    const uint32_t gone = slots_[i] - 1;
    // The slot is emptied, and the slots after it in its run move back where
    // a lookup that starts at their home would no longer reach them.
    slots_[i] = 0;
    for (size_t j = (i + 1) & mask; slots_[j] != 0; j = (j + 1) & mask) {
        const size_t k = home(hashes_[slots_[j] - 1]);
        const bool reachable = i <= j ? (i < k && k <= j) : (i < k || k <= j);
        if (!reachable) {
            slots_[i] = slots_[j];
            slots_[j] = 0;
            i = j;
        }
    }
    // The last name takes the place of the one removed.
    const uint32_t last = uint32_t(names_.size() - 1);
    if (gone != last) {
        slots_[slotOf(last)] = gone + 1;
        names_[gone] = std::move(names_[last]);
        hashes_[gone] = hashes_[last];
    }
    names_.pop_back();
    hashes_.pop_back();
}

const std::string* FoldedNames::least(std::string_view key) const {
    if (slots_.empty())
        return nullptr;
    const uint32_t h = hashOf(key);
    const std::string* best = nullptr;
    for (size_t i = home(h); slots_[i] != 0; i = (i + 1) & (slots_.size() - 1)) {
        const uint32_t n = slots_[i] - 1;
        if (hashes_[n] != h || (best && names_[n] >= *best) || keyOf_(names_[n]) != key)
            continue;
        best = &names_[n];
    }
    return best;
}

}  // namespace platform::machine
