/*
 * Gives a benchmark program one disc image to open and a folder beside it for output files, so
 * that everything a run writes goes away together.
 */
#pragma once
// A disc image of tones in a temporary folder, removed with the object.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/platform/mci/DiscImage.h"

namespace benchdigital {

class TempImage {
  public:
    explicit TempImage(const std::vector<uint32_t>& trackSectors) {
        // The process id keeps programs running side by side apart; within one process, keep one
        // object alive at a time.
        dir_ = std::filesystem::temp_directory_path() /
               ("pw-bench-digital-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir_);
        cue_ = mcitest::writeDiscImage(dir_.string(), "disc", trackSectors);
    }
    ~TempImage() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    const std::string& cue() const { return cue_; }
    std::string file(const std::string& name) const { return (dir_ / name).string(); }

  private:
    std::filesystem::path dir_;
    std::string cue_;
};

}  // namespace benchdigital
