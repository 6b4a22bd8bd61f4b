#pragma once
// A disc that misbehaves the way worn discs and drives do, over another
// source (normally a disc image), for tests and benchmarks: reads that land a
// few samples off (jitter), sectors that fail to read a number of times or
// always, a sector that reads as garbage once, and a read that stalls.
// Everything else is the inner source's.
#include <chrono>
#include <map>
#include <memory>
#include <mutex>

#include "platform/mci/SectorSource.h"

namespace platform::mci {

class FaultySectorSource final : public SectorSource {
  public:
    explicit FaultySectorSource(std::shared_ptr<SectorSource> inner);

    // Jitter: of every six reads that carry data, the third lands samples
    // stereo samples late (its sound starts that much further on) and the
    // sixth that much early; the others land exactly, so that most reads of
    // a stretch agree, as on a drive that only now and then loses its place. Where a shifted read
    // reaches past the disc's ends it reads silence. 0 turns it off.
    void jitter(int samples);
    // The next times reads that cover frame fail (kDriveError); times < 0:
    // every read of it fails.
    void failSector(uint32_t frame, int times);
    // The first read that covers frame gives that sector as noise.
    void garbageOnce(uint32_t frame);
    // The first read that covers frame takes that much longer.
    void stallOnce(uint32_t frame, std::chrono::milliseconds howLong);

    // Reads asked of this source, and how many of them covered frame.
    unsigned reads() const;
    unsigned readsOf(uint32_t frame) const;

    uint32_t open() override { return inner_->open(); }
    void close() override { inner_->close(); }
    std::string openFailure() const override { return inner_->openFailure(); }
    uint32_t discState(DiscState& out) override { return inner_->discState(out); }
    uint32_t readToc(Toc& out) override { return inner_->readToc(out); }
    uint32_t readAudio(uint32_t frame, uint32_t count, uint8_t* out) override;
    uint32_t openDoor() override { return inner_->openDoor(); }
    uint32_t closeDoor() override { return inner_->closeDoor(); }

  private:
    // The inner source's sound from frame, shifted by shift stereo samples.
    uint32_t shiftedRead(uint32_t frame, uint32_t count, int shift, uint8_t* out);

    std::shared_ptr<SectorSource> inner_;
    mutable std::mutex m_;
    int jitter_ = 0;
    unsigned dataReads_ = 0;
    unsigned reads_ = 0;
    std::map<uint32_t, int> failing_;
    std::map<uint32_t, bool> garbage_;
    std::map<uint32_t, std::chrono::milliseconds> stalls_;
    std::map<uint32_t, unsigned> readsOf_;
};

}  // namespace platform::mci
