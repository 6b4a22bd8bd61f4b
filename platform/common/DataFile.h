#pragma once
// Files read as data from outside the program (disc files, message-box
// answers, settings, registry scripts). They are opened without blocking, so
// a FIFO or a device cannot stall the caller, refused unless they are regular
// files, and read only up to a bound, so /dev/zero or a huge file cannot eat
// memory.
#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

enum class DataRead {
    kOk,
    kMissing,     // no such file (or a missing folder on its path)
    kNotRegular,  // a directory, FIFO, socket or device
    kTooLarge,    // longer than the bound
    kFailed,      // cannot be opened or read (see error)
};

struct DataFile {
    DataRead status = DataRead::kFailed;
    int error = 0;     // errno for kFailed and kMissing
    size_t limit = 0;  // the bound it was read with
    std::string text;  // the whole file for kOk, else empty
    bool ok() const { return status == DataRead::kOk; }
    // Why the file was refused, without its name ("it is not a regular
    // file", "it is larger than 1 MiB"); "" for kOk.
    std::string problem() const;
};

// Reads the file at path when it is a regular file of at most maxBytes bytes.
DataFile readDataFile(const std::string& path, size_t maxBytes);

// The same for a file already open (read from its start, for a caller that
// holds a lock on it); fd stays open.
DataFile readDataFd(int fd, size_t maxBytes);

// "1 MiB", "64 KiB" or "300 bytes".
std::string byteCount(size_t bytes);

// Text cut to at most shown bytes (control characters as '?'), with "..."
// when something was cut: for echoing outside input in messages.
std::string shownText(std::string_view text, size_t shown = 60);

}  // namespace platform
