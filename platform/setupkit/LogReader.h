#pragma once
// Reads an installation log back: its actions with their notes and outcome,
// the notes, errors and warnings, and a verdict on the file's integrity.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace platform::setupkit {

enum class ActionStatus { Open, Committed, Aborted };

struct LoggedAction {
    std::string key, data;
    std::vector<std::string> notes;
    ActionStatus status = ActionStatus::Open;
    int line = 0;          // line of its action record (1-based)
    bool carried = false;  // continued from another file (its action line is not in this one)
};

// A LogNote, LogError or LogWarning line. action: index into actions of the
// action open when it was written, or -1.
struct LoggedMessage {
    std::string title, context, text;  // title and context empty for notes
    int line = 0;
    int action = -1;
};

// One line that passed its check, in file order.
struct LogRecord {
    int line = 0;
    std::vector<std::string> fields;  // fields[0] is the record type
};

enum class LogVerdict {
    Intact,        // every line checks out (the log may still end without an end line)
    TornLastLine,  // as intact, but the last line is incomplete and was left out
    Altered,       // a line fails its check or makes no sense: see alteredLine
    Unreadable,    // the file could not be read
};

struct LogReadBack {
    LogVerdict verdict = LogVerdict::Intact;
    int alteredLine = 0;  // first bad line (1-based) when Altered
    std::string problem;  // what was wrong, for a message; empty when intact
    std::vector<std::string> header;
    std::vector<LoggedAction> actions;
    std::vector<LoggedMessage> notes, errors, warnings;
    std::vector<LogRecord> records;
    std::vector<int> tornLines;  // lines cut short by a crash and ended by the next session
    int sessions = 0;            // begin lines
    bool closed = false;         // the last record is an end line (DisableLogging)
};

// Lines that fail their check are left out of actions and messages; lines
// after them are still read, so as much as possible of the log is recovered.
LogReadBack parseLog(std::string_view content);
// The longest log read; a longer file is unreadable as a log.
constexpr size_t kMaxLogBytes = size_t(256) << 20;
// Reads the log at hostPath through the bounded reader (a FIFO, a folder or
// a device is unreadable, never waited on); *content, when given, receives
// the bytes read (empty when unreadable).
LogReadBack readLog(const std::filesystem::path& hostPath, std::string* content = nullptr);

const char* verdictName(LogVerdict v);

}  // namespace platform::setupkit
