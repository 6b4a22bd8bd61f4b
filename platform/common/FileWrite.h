#pragma once
// Writing files so that nothing is half done: every byte of a write despite
// interruptions, and a file replaced through a temporary file beside it, so
// that a reader sees the old contents or the new, never a part.
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string_view>
#include <vector>

namespace platform {

// Writes all of data, retrying after interruptions; false on an error (errno set).
bool writeAll(int fd, const char* data, size_t size);
inline bool writeAll(int fd, std::string_view data) {
    return writeAll(fd, data.data(), data.size());
}

// A temporary file beside target, named ".pwtmp-" and six characters (the
// machine hides such names from its listings), removed again unless
// committed by rename.
class TempFile;

inline constexpr std::string_view kTempFilePrefix = ".pwtmp-";
// Whether name is that of such a temporary file.
bool isTempFileName(std::string_view name);
// Deletes the temporary file at path when it is one no writer holds (a
// writer killed before its rename left it); false when it is in use, is not
// a regular file, or cannot be deleted.
bool dropAbandonedTempFile(const std::filesystem::path& path);
// The same for every such file in the host folder dir; how many went.
size_t dropAbandonedTempFiles(const std::filesystem::path& dir);

class TempFile {
  public:
    explicit TempFile(const std::filesystem::path& target);
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    int fd() const { return fd_; }
    int error() const { return err_; }
    bool ok() const { return fd_ >= 0; }
    // Closes the file after an fsync and renames it onto target, then syncs
    // the folder so the rename lasts too; 0 or an errno value.
    int commit(const std::filesystem::path& target);

  private:
    std::vector<char> buf_;
    int fd_ = -1;
    int err_ = 0;
    bool created_ = false;
    bool committed_ = false;
};

// Replaces the file at path with data, with the given mode, through a
// TempFile. False with errno set when it cannot; the old file is then as it was.
bool replaceFile(const std::filesystem::path& path, std::string_view data, mode_t mode = 0644);

}  // namespace platform
