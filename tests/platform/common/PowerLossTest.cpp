/*
 * Checks the model of what a file may hold after the power fails between two syncs. MemFile makes
 * each change twice, first telling the model and then changing its own bytes; synced() marks the
 * state that must survive. A cut draws one outcome from a seeded generator and describes it as a
 * set of writes and a final size, which afterCut lays over the latest bytes.
 */
#include "platform/common/PowerLoss.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>

namespace {

// A file in memory with the model beside it.
struct MemFile {
    std::string bytes;
    platform::UnsyncedFile model;
    platform::UnsyncedFile::Reader reader() {
        // Captures this, so the reader sees the bytes as they are when it is called. A range that
        // passes the end is refused whole, not read in part.
        return [this](int64_t off, void* buf, size_t n) {
            if (off + int64_t(n) > int64_t(bytes.size()))
                return false;
            std::memcpy(buf, bytes.data() + off, n);
            return true;
        };
    }
    void write(int64_t off, const std::string& data) {
        // The model has to be told first: it is handed the old size and a reader of the old bytes,
        // which the lines below overwrite.
        model.beforeWrite(off, data.size(), int64_t(bytes.size()), reader());
        if (bytes.size() < off + data.size())
            bytes.resize(off + data.size(), '\0');
        bytes.replace(size_t(off), data.size(), data);
    }
    void resize(size_t n) {
        model.beforeResize(int64_t(n), int64_t(bytes.size()), reader());
        bytes.resize(n, '\0');
    }
    // Works on a copy and is const, so many seeds can be tried on one state.
    std::string afterCut(uint64_t seed, bool scatter, std::string* how) const {
        std::mt19937_64 rng(seed);
        auto d = model.cut(rng, int64_t(bytes.size()), scatter);
        std::string out = bytes;
        for (const auto& [off, data] : d.writes) {
            if (out.size() < off + data.size())
                out.resize(off + data.size(), '\0');
            std::copy(data.begin(), data.end(), out.begin() + off);
        }
        // The size comes last because the writes above may have made the copy longer than the file
        // is after the cut.
        out.resize(size_t(d.size), '\0');
        *how = d.how;
        return out;
    }
};

TEST(PowerLoss, ACutLeavesEachByteSyncedOrWrittenAndNothingSyncedIsLost) {
    for (bool scatter : {false, true}) {
        MemFile f;
        f.write(0, std::string(1500, 'a'));
        f.model.synced();
        const std::string synced = f.bytes;
        // An overwrite inside, an append, then a cut of part of the append.
        f.write(700, std::string(600, 'b'));
        f.write(1500, std::string(2000, 'c'));
        // The append ended at 1500 + 2000 = 3500, so this drops its last 500 bytes.
        f.resize(3000);
        const std::string latest = f.bytes;
        std::set<std::string> hows;
        for (uint64_t seed = 0; seed < 200; ++seed) {
            std::string how;
            const std::string out = f.afterCut(seed, scatter, &how);
            hows.insert(how);
            ASSERT_TRUE(out.size() == synced.size() || out.size() == latest.size() ||
                        how == std::string("torn"))
                << how << " " << out.size();
            for (size_t i = 0; i < out.size(); ++i) {
                // Bytes past the synced end count as zero in the old state, so a grown file may
                // show zeros there.
                const char s = i < synced.size() ? synced[i] : '\0';
                const char l = i < latest.size() ? latest[i] : '\0';
                ASSERT_TRUE(out[i] == s || out[i] == l) << how << " byte " << i;
            }
            if (how == std::string("dropped")) {
                EXPECT_EQ(out, synced);
            } else if (how == std::string("kept")) {
                EXPECT_EQ(out, latest);
            }
        }
        std::set<std::string> all = {"kept", "dropped", "torn", "zeroed"};
        if (scatter)
            all.insert("scattered");
        // 200 seeds have to bring up each outcome, and "scattered" may appear only when scatter is
        // on.
        EXPECT_EQ(hows, all);
    }
    // After a sync there is nothing to lose.
    MemFile f;
    f.write(0, "line one\n");
    f.model.synced();
    std::string how;
    EXPECT_EQ(f.afterCut(1, true, &how), "line one\n");
}

}  // namespace
