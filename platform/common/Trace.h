#pragma once
// The platform trace: one line per platform call, first field its kind
// (mci, aux, tray, reg, file, exec, log, dde). Off unless PLATFORM_TRACE names a file.
#include <string>
#include <vector>

namespace platform {

class Trace {
  public:
    // A trace that writes nothing.
    Trace() = default;
    // A trace that appends to path; an empty path writes nothing.
    explicit Trace(std::string path) : path_(std::move(path)) {}
    // The trace named by the PLATFORM_TRACE environment variable.
    static Trace fromEnvironment();

    bool enabled() const { return !path_.empty(); }
    const std::string& path() const { return path_; }

    // Writes one line: kind, then the fields. The fields of the kinds that
    // carry Windows text (reg, file, exec, log, dde: names, paths, keys and
    // data of the installer's machine, in Windows-1252) are converted to
    // UTF-8, as the whole trace is; the others are written as given. A
    // failure to write never changes what the traced call does; the first
    // one for a trace file is reported once on standard error.
    void write(const std::string& kind, std::vector<std::string> fields) const;

  private:
    std::string path_;
};

// "0x" and eight lower-case hex digits, as the trace writes 32-bit words.
std::string hexWord(unsigned long value);

}  // namespace platform
