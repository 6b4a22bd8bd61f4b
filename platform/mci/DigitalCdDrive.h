#pragma once
// A drive that plays by reading the audio sectors and handing them to an
// audio output, instead of asking the drive to play through its own socket.
// A reading thread keeps a bounded buffer filled ahead of play; a writing
// thread scales the samples by the stream gain and hands them to the output.
// The reader reads a tenth of a second at a time and the writer hands the
// sound over in blocks of as much, each thread woken only when there is
// something for it to do. Position and mode follow the frames the output has
// taken, less what the output says it holds unheard (an ALSA device's delay):
// a stalled output holds the position still.
#include <memory>
#include <string>
#include <thread>

#include "platform/audio/AudioSink.h"
#include "platform/audio/StreamGain.h"
#include "platform/mci/CdDrive.h"
#include "platform/mci/SectorSource.h"

namespace platform {
class Trace;
}

namespace platform::mci {

class DigitalCdDrive final : public CdDrive {
  public:
    // sink may be null: open() then fails with kCannotOpenDrive and
    // sinkFailure as the reason. Read and output failures during play stop
    // the play and are written to trace (kind "audio") when it is not null.
    DigitalCdDrive(std::shared_ptr<SectorSource> source, std::shared_ptr<audio::AudioSink> sink,
                   std::shared_ptr<audio::StreamGain> gain, const Trace* trace,
                   std::string sinkFailure = {});
    ~DigitalCdDrive() override;

    uint32_t open() override;
    void close() override;
    std::string openFailure() const override;
    uint32_t status(DriveStatus& out) override;
    uint32_t readToc(Toc& out) override;
    uint32_t play(uint32_t from, uint32_t to) override;
    uint32_t stop() override;
    uint32_t pause() override;
    uint32_t resume() override;
    uint32_t seek(uint32_t position) override;
    uint32_t openDoor() override;
    uint32_t closeDoor() override;

    // The clock the output plays its unheard frames out by (the steady clock
    // unless set; tests set their own). Takes effect at the next open().
    void useClock(audio::NowFunction now) { clock_ = std::move(now); }

    // The disc behind the drive (for example to read an image's own data).
    const std::shared_ptr<SectorSource>& source() const { return source_; }

    struct Shared;

  private:
    // Stops play where the output got to (holding the position), or pauses.
    void halt(bool pause);
    void startThreads();
    void stopThreads();

    std::shared_ptr<SectorSource> source_;
    std::shared_ptr<audio::AudioSink> sink_;
    std::shared_ptr<audio::StreamGain> gain_;
    const Trace* trace_;
    std::string sinkFailure_;
    std::string openFailure_;
    bool open_ = false;
    audio::NowFunction clock_;
    std::shared_ptr<Shared> shared_;
    std::thread reader_, writer_;
};

}  // namespace platform::mci
