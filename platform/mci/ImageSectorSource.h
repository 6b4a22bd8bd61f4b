#pragma once
// A disc image as a drive's disc: a CUE sheet with one binary file of raw
// sectors beside it, named like the sheet (<stem>.bin): audio tracks and raw
// data tracks (MODE1/2352, MODE2/2352), the data tracks never read as sound.
// Other sheets (another file name, several files, WAVE files, other track
// types) are refused with a reason. The sheet is read when the drive opens and when its door
// closes; every read stays inside the table of contents.
#include <memory>
#include <mutex>
#include <string>

#include "platform/mci/SectorSource.h"

typedef struct _CdIo CdIo_t;

namespace platform::mci {

// Why the CUE sheet text cannot be played from an image named cuePath;
// empty when it can.
std::string cueSheetProblem(const std::string& cuePath, const std::string& text);

class ImageSectorSource final : public SectorSource {
  public:
    explicit ImageSectorSource(std::string cuePath);
    ~ImageSectorSource() override;

    uint32_t open() override;
    void close() override;
    std::string openFailure() const override;
    uint32_t discState(DiscState& out) override;
    uint32_t readToc(Toc& out) override;
    uint32_t readAudio(uint32_t frame, uint32_t count, uint8_t* out) override;
    uint32_t openDoor() override;
    uint32_t closeDoor() override;

    // The CUE sheet's path, and the open image (null while the door is open
    // or the image is refused). The handle stays valid for as long as the
    // pointer is held; calls on it must not run at the same time as another
    // thread's, so readers take readLock() around them.
    const std::string& cuePath() const { return path_; }
    std::shared_ptr<CdIo_t> handle() const;
    std::unique_lock<std::mutex> readLock() const {
        return std::unique_lock<std::mutex>(readMutex_);
    }

  private:
    // Reads the sheet and opens the image; false (with problem_ set) when refused.
    bool load();

    std::string path_;
    mutable std::mutex mutex_;      // the fields below
    mutable std::mutex readMutex_;  // calls into the image
    bool doorOpen_ = false;
    bool filePresent_ = false;
    std::shared_ptr<CdIo_t> cdio_;
    Toc toc_;
    std::string problem_;
};

}  // namespace platform::mci
