#pragma once
// Numbers of items found by their hash: a table with open addressing and
// linear probing, at most half full, a few bytes an item. The items, and the
// hash of each, are the caller's; the table keeps only their numbers.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

class SlotTable {
  public:
    // Calls match(n) for the items in hash's run of slots, in turn, until
    // one gives true; that item's number, or -1.
    template <class Match>
    long find(uint32_t hash, Match&& match) const {
        if (slots_.empty())
            return -1;
        for (size_t i = home(hash); slots_[i] != 0; i = next(i))
            if (match(slots_[i] - 1))
                return long(slots_[i] - 1);
        return -1;
    }

    // Adds item n, whose hash is hash. The items before it are all in the
    // table; hashOf(k) gives the hash of item k, for growing the table.
    template <class HashOf>
    void add(uint32_t n, uint32_t hash, HashOf&& hashOf) {
        if (size_t(n + 1) * 2 > slots_.size()) {
            slots_.assign(std::max<size_t>(16, slots_.size() * 2), 0);
            for (uint32_t k = 0; k < n; ++k)
                place(k, hashOf(k));
        }
        place(n, hash);
    }

    // Removes item n, whose hash is hash; the other items keep their
    // numbers. hashOf(k) gives the hash of item k.
    template <class HashOf>
    void remove(uint32_t n, uint32_t hash, HashOf&& hashOf) {
        size_t i = slotOf(n, hash);
        // The slots after it in its run move back where a lookup that starts
        // at their home would no longer reach them.
        slots_[i] = 0;
        for (size_t j = next(i); slots_[j] != 0; j = next(j)) {
            const size_t k = home(hashOf(slots_[j] - 1));
            const bool reachable = i <= j ? (i < k && k <= j) : (i < k || k <= j);
            if (!reachable) {
                slots_[i] = slots_[j];
                slots_[j] = 0;
                i = j;
            }
        }
    }

    // Item from, whose hash is hash, is item to from now on.
    void renumber(uint32_t from, uint32_t hash, uint32_t to) {
        slots_[slotOf(from, hash)] = to + 1;
    }

  private:
    size_t home(uint32_t hash) const { return hash & (slots_.size() - 1); }
    size_t next(size_t i) const { return (i + 1) & (slots_.size() - 1); }
    size_t slotOf(uint32_t n, uint32_t hash) const {
        size_t i = home(hash);
        while (slots_[i] != n + 1)
            i = next(i);
        return i;
    }
    void place(uint32_t n, uint32_t hash) {
        size_t i = home(hash);
        while (slots_[i] != 0)
            i = next(i);
        slots_[i] = n + 1;
    }

    std::vector<uint32_t> slots_;  // item number + 1; 0 is free
};

}  // namespace platform
