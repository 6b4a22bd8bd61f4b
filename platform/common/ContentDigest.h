#pragma once
// The digest of a file's content that the removal records keep ("length:"
// and 32 hex digits of XXH3-128), worked out a block at a time, and the
// digests of files this process has just written, so that a file is not read
// again to learn what was written to it.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace platform {

class ContentDigest {
  public:
    ContentDigest();
    ~ContentDigest();
    ContentDigest(const ContentDigest&) = delete;
    ContentDigest& operator=(const ContentDigest&) = delete;
    // False when the hash state could not be made (out of memory).
    bool ok() const { return state_ != nullptr; }
    void update(const void* data, size_t size);
    uint64_t size() const { return size_; }
    std::string text() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
    uint64_t size_ = 0;
};

// The digest of the file at st (a stat made after its last change), as this
// process wrote it. Forgotten once the file is changed in any way that shows
// in its stat (its length, times of change or identity).
void rememberWrittenDigest(const struct stat& st, const std::string& digest);
std::optional<std::string> writtenDigest(const struct stat& st);

}  // namespace platform
