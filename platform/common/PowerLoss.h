#pragma once
// A model of what a power cut does to a file: everything written since its
// last sync may be lost, kept, or kept in part. Test layers (the registry's
// fault VFS, the log writer's file seam) tell it about each write, resize
// and sync before they pass the call on; at the simulated cut it says what
// to write back so the file looks as a disk might leave it.
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <utility>
#include <vector>

namespace platform {

class UnsyncedFile {
  public:
    // Reads n bytes of the file as it is now at off; false when it cannot.
    using Reader = std::function<bool(int64_t off, void* buf, size_t n)>;

    // Before n bytes are written at off into the file, now size bytes long.
    void beforeWrite(int64_t off, size_t n, int64_t size, const Reader& read);
    // Before the file goes from size to newSize bytes.
    void beforeResize(int64_t newSize, int64_t size, const Reader& read);
    // After a sync: everything written so far is on the disk.
    void synced();
    bool dirty() const { return dirty_; }

    // What the cut leaves: bytes to write back, then the file's length.
    struct Damage {
        std::vector<std::pair<int64_t, std::vector<uint8_t>>> writes;
        int64_t size = 0;
        const char* how = "kept";
    };
    // The file is size bytes long now. With scatter, sectors may survive
    // out of order (a disk that reorders writes); without it a tear keeps a
    // prefix of what was written, or the new length with zeros in it.
    Damage cut(std::mt19937_64& rng, int64_t size, bool scatter) const;

    static constexpr int64_t kSector = 512;

  private:
    void record(int64_t sector, const Reader& read);
    // The bytes of sector from byte from on, as they were at the last sync
    // (zeros past the synced length).
    std::vector<uint8_t> old(int64_t sector, int64_t from) const;

    bool dirty_ = false;
    int64_t syncedSize_ = 0;
    std::map<int64_t, std::vector<uint8_t>> before_;  // sector -> its synced bytes
};

}  // namespace platform
