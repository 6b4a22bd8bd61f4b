#pragma once
// The installation log writer over a host file. Every call appends its record
// as one line with one write. The lines a change depends on (begin, action,
// end) are flushed with fdatasync before the call returns, together with the
// lines written since the last sync; a line that only adds a note or closes
// an action (note, commit, abort, lognote, error, warning) rides on the next
// such sync, since an action left open counts as made. A failed write is
// rolled back to the last acknowledged line. Results are 0 or a Windows error
// code.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/setupkit/FileOps.h"

namespace platform::setupkit {

// Result codes of the writer besides the file layer's Windows errors
// (3 path not found, 5 access denied, 19 write-protected, 112 disk full, ...).
inline constexpr int32_t LOG_OUT_OF_ORDER = 1;  // nested NewAction, or no action open
inline constexpr int32_t LOG_NOT_ENOUGH_MEMORY = 8;
inline constexpr int32_t LOG_WRITE_FAULT = 29;
inline constexpr int32_t LOG_READ_FAULT = 30;

struct LogFailure {
    int32_t code = 0;
    std::string text;  // what went wrong, naming the log file
};

class LogWriter {
  public:
    explicit LogWriter(FileOps& ops = systemFileOps());
    ~LogWriter();  // closes the file without an end line, as a crash would
    LogWriter(const LogWriter&) = delete;
    LogWriter& operator=(const LogWriter&) = delete;

    // Opens (or creates) the log and appends a begin line; a new or empty
    // file gets the three header lines first. While a log is enabled, the
    // current one is ended and logging continues in the new file (an open
    // action carries over). On failure later calls fail too, until disable()
    // or a successful enable().
    // shownName names the log in failure texts (the host path when empty).
    int32_t enable(const std::filesystem::path& hostPath, std::string shownName = {});
    // As a failed enable() when the log cannot be used at all (a path that
    // does not resolve, a read-only file): ends the current log and fails.
    int32_t enableRefused(std::string shownName, int32_t code);
    // Appends an end line and closes the log. 0 when no log is enabled.
    int32_t disable();

    // While no log is enabled these return 0 and write nothing.
    int32_t newAction(std::string_view key, std::string_view data);  // LOG_OUT_OF_ORDER when nested
    int32_t commitAction();  // LOG_OUT_OF_ORDER without action
    int32_t abortAction();
    int32_t addActionNote(std::string_view text);  // a note of the open action
    int32_t logNote(std::string_view text);
    int32_t logError(std::string_view title, std::string_view context, std::string_view message);
    int32_t logWarning(std::string_view title, std::string_view context, std::string_view message);

    bool enabled() const { return state_ != State::Disabled; }
    bool failed() const { return state_ == State::Failed; }
    bool withinAction() const { return withinAction_; }
    const std::filesystem::path& path() const { return path_; }
    // The length of the log up to its last acknowledged line.
    int64_t size() const { return goodSize_; }
    // The most recent failure (code 0 when none has happened).
    const LogFailure& lastFailure() const { return lastFailure_; }

  private:
    enum class State { Disabled, Open, Failed };
    using Record = std::vector<std::string>;

    int32_t guard() const;  // 0 to go on; otherwise the result for a call now
    // durable: fdatasync before returning (also of the lines written before).
    int32_t append(const std::vector<Record>& records, std::string_view prefix = {},
                   bool durable = true);
    int32_t writeAll(std::string_view bytes);
    int32_t openFile(const std::filesystem::path& hostPath, bool carry);
    int32_t syncParentDirectory(const std::filesystem::path& hostPath);
    int32_t fail(int32_t code, std::string text);
    int32_t outOfOrder(std::string_view what);
    void closeFd();

    FileOps& ops_;
    State state_ = State::Disabled;
    int fd_ = -1;
    std::filesystem::path path_;
    std::string name_;      // the log's name in failure texts
    int64_t goodSize_ = 0;  // length up to the last acknowledged line
    uint64_t chain_ = 0;    // chain value of the last line
    int32_t failCode_ = 0;  // result of every call while failed
    bool withinAction_ = false;
    std::string actionKey_, actionData_;
    LogFailure lastFailure_;
};

// Maps an errno value to the Windows error code the log calls return.
int32_t windowsErrorFromErrno(int err, int32_t fallback);

}  // namespace platform::setupkit
