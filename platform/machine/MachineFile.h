#pragma once
// Open files of the machine, for callers that read or write a file in pieces
// (a scratch file that parts are appended to, a file opened to see that it
// can be read). Opening applies the machine's rules: a read-only drive or
// file refuses writing (5), a file in use refuses writing (32), a directory
// cannot be opened as a file (5).
#include <cstdint>
#include <string_view>

#include "platform/machine/Machine.h"

namespace platform::machine {

class MachineFile {
  public:
    MachineFile() = default;
    MachineFile(const MachineFile&) = delete;
    MachineFile& operator=(const MachineFile&) = delete;
    MachineFile(MachineFile&& other) noexcept : fd_(other.fd_), writing_(other.writing_) {
        other.fd_ = -1;
    }
    MachineFile& operator=(MachineFile&& other) noexcept;
    ~MachineFile() { close(); }

    bool isOpen() const { return fd_ >= 0; }
    // Reads up to size bytes; *done gets the count (0 at the end). 0 or an error code.
    uint32_t read(void* buffer, uint32_t size, uint32_t* done);
    // Writes all of data at the current position (the end when appending);
    // 112 when the disk is full.
    uint32_t write(std::string_view data);
    // Moves the position of a file opened for reading to offset from its start.
    uint32_t seek(uint64_t offset);
    // Cuts a file opened for writing to length bytes (a write that failed
    // half-way is undone this way); appending goes on at the new end.
    uint32_t truncate(uint64_t length);
    // The file's length in bytes, or an error code in *error.
    uint64_t size(uint32_t* error = nullptr) const;
    // Flushes to the disk and closes; 0 or an error code. Closing twice is
    // harmless. Without flush the file is only closed: for a scratch file
    // that is read once and deleted, or an empty file that stands for one
    // still to come, the trip to the disk buys nothing.
    uint32_t close(bool flush = true);

  private:
    friend uint32_t openForRead(const Machine&, std::string_view, MachineFile&);
    friend uint32_t openForWrite(Machine&, std::string_view, bool, MachineFile&);
    int fd_ = -1;
    bool writing_ = false;
};

// Opens an existing file for reading.
uint32_t openForRead(const Machine& m, std::string_view winPath, MachineFile& out);
// Opens a file for writing, creating it when missing: emptied first unless
// append is true, when writes go to its end.
uint32_t openForWrite(Machine& m, std::string_view winPath, bool append, MachineFile& out);

}  // namespace platform::machine
