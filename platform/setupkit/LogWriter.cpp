/*
 * Appends installation records to a host file as lines linked by a running check value, and sorts
 * out what a crash left when the file is opened again. enable() goes through openFile(), which
 * reads the last lines with readEnd(), deals with a torn end and writes the begin line; the record
 * calls then share one path through append(). There goodSize_ and chain_ move on together, and
 * only once the write and any requested sync succeeded. Record calls do nothing while the state is
 * Disabled and repeat one stored code while it is Failed.
 */
#include "platform/setupkit/LogWriter.h"

#include <fcntl.h>

#include <cerrno>
#include <ctime>
#include <new>

#include "platform/setupkit/LogFormat.h"

namespace platform::setupkit {

namespace lf = logformat;

namespace {

std::string utcNow() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

// The log writer's own messages.
std::string writeText(const std::string& name) {
    return "Error writing to logfile '" + name + "'";
}
std::string createText(const std::string& name, int32_t code) {
    return "There was an unexpected problem trying to create or write to the logfile '" + name +
           "'.  Error number is " + std::to_string(code) + ".";
}
std::string memoryText(const std::string& name) {
    return "Out of memory trying to create or write to the logfile '" + name + "'";
}

// The end of a log file: the bytes after its last line feed (a torn line)
// and the last two complete lines before them, oldest first (fewer when the
// file holds fewer).
struct LogEnd {
    std::string tail;
    std::vector<std::string> lines;
};

// Reads backwards from the end, so a long log is not read whole. For the lines a, b, c and a torn
// "to", the tail is "to" and the lines are b and c. A size of 0 gives an empty end and success.
int32_t readEnd(FileOps& ops, int fd, int64_t size, LogEnd& end) {
    end = {};
    // Each pass starts over with a chunk four times as large. For a 100 KiB file with a 70 KiB
    // last line, the first pass begins at 36 KiB and misses the start of that line; the second
    // takes in the whole file. Once start is 0 no pass is repeated, so the loop ends.
    for (int64_t chunk = 64 * 1024; size > 0; chunk *= 4) {
        int64_t start = size > chunk ? size - chunk : 0;
        std::string buf(static_cast<size_t>(size - start), '\0');
        size_t got = 0;
        while (got < buf.size()) {
            ssize_t n = ops.pread(fd, buf.data() + got, buf.size() - got,
                                  static_cast<off_t>(start + static_cast<int64_t>(got)));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return windowsErrorFromErrno(errno, LOG_READ_FAULT);
            if (n == 0)
                return LOG_READ_FAULT;  // the file shrank under us
            got += static_cast<size_t>(n);
        }
        // Lines are taken from the end while the chunk holds where they start.
        size_t lf = buf.rfind('\n');
        std::vector<std::string> lines;
        bool whole = true;
        for (size_t e = lf; e != std::string::npos && lines.size() < 2;) {
            // With e at 0 the line is empty and has nothing before it; e - 1 would wrap round and
            // make rfind search the whole buffer.
            size_t b = e == 0 ? std::string::npos : buf.rfind('\n', e - 1);
            // The line begins before this chunk. Taking the part in hand would give a shortened
            // line that fails its check, so a larger chunk is read instead.
            if (b == std::string::npos && start != 0) {
                whole = false;
                break;
            }
            size_t from = b == std::string::npos ? 0 : b + 1;
            lines.insert(lines.begin(), buf.substr(from, e - from));
            e = b;
        }
        if (!whole || (lf == std::string::npos && start != 0))
            continue;
        end.tail = lf == std::string::npos ? buf : buf.substr(lf + 1);
        end.lines = std::move(lines);
        return 0;
    }
    return 0;
}

// True when line passes its check against the value of the line before it.
bool lineHolds(std::string_view line, uint64_t prev) {
    std::string_view body;
    uint64_t check = 0;
    return lf::splitCheck(line, body, check) && check == lf::lineCheck(prev, body);
}

}  // namespace

// The fallback answers for errno values without a case here, so callers pass the fault that suits
// the call: LOG_READ_FAULT for reads, LOG_WRITE_FAULT for the others.
int32_t windowsErrorFromErrno(int err, int32_t fallback) {
    switch (err) {
        case ENOSPC:
        case EDQUOT:
            return 112;  // ERROR_DISK_FULL
        case EACCES:
        case EPERM:
        case EISDIR:
            return 5;  // ERROR_ACCESS_DENIED
        case EROFS:
            return 19;  // ERROR_WRITE_PROTECT
        case ENOENT:
        case ENOTDIR:
            return 3;  // ERROR_PATH_NOT_FOUND
        case ENOMEM:
            return LOG_NOT_ENOUGH_MEMORY;
        case EMFILE:
        case ENFILE:
            return 4;  // ERROR_TOO_MANY_OPEN_FILES
        case ETXTBSY:
            return 32;  // ERROR_SHARING_VIOLATION
        case ENAMETOOLONG:
            return 206;  // ERROR_FILENAME_EXCED_RANGE
        default:
            return fallback;
    }
}

LogWriter::LogWriter(FileOps& ops) : ops_(ops) {}

LogWriter::~LogWriter() {
    closeFd();
}

// Writes no end line, so callers that want one append it first. Resetting fd_ to -1 makes a second
// call, such as the destructor's after disable(), do nothing.
void LogWriter::closeFd() {
    if (fd_ >= 0)
        ops_.close(fd_);
    fd_ = -1;
}

// Stores the failure for lastFailure() and hands the code back for the caller to return. It leaves
// state_ alone: a failed write that was rolled back keeps the log open for further records.
int32_t LogWriter::fail(int32_t code, std::string text) {
    lastFailure_ = {code, std::move(text)};
    return code;
}

int32_t LogWriter::outOfOrder(std::string_view what) {
    return fail(LOG_OUT_OF_ORDER, std::string(what) + " (logfile '" + name_ + "')");
}

// Callers test for Disabled first, since that state also passes here as 0.
int32_t LogWriter::guard() const {
    if (state_ == State::Failed)
        return failCode_;
    return 0;
}

// Goes on after short writes and interrupted calls. A write of 0 bytes counts as a fault, because
// repeating it might never end. On failure some bytes may already be in the file; append() takes
// them back.
int32_t LogWriter::writeAll(std::string_view bytes) {
    size_t off = 0;
    while (off < bytes.size()) {
        ssize_t n = ops_.write(fd_, bytes.data() + off, bytes.size() - off);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return windowsErrorFromErrno(errno, LOG_WRITE_FAULT);
        if (n == 0)
            return LOG_WRITE_FAULT;
        off += static_cast<size_t>(n);
    }
    return 0;
}

// Builds all lines in one buffer before writing, with a local copy of the chain value, so running
// out of memory while encoding changes neither the file nor the members. The prefix goes out ahead
// of the first line and takes no part in the chain.
int32_t LogWriter::append(const std::vector<Record>& records, std::string_view prefix,
                          bool durable) {
    try {
        std::string buf(prefix);
        uint64_t chain = chain_;
        for (const Record& r : records) {
            std::string line = lf::encodeLine(r, chain);
            // The chain covers a line without its line feed, which is also how readEnd() returns
            // lines to openFile(); both must agree or the next begin line would not follow on.
            chain = lf::chainValue(std::string_view(line).substr(0, line.size() - 1));
            buf += line;
        }
        int32_t rc = writeAll(buf);
        // One sync also makes the lines written before it durable.
        if (rc == 0 && durable && ops_.fdatasync(fd_) != 0)
            rc = windowsErrorFromErrno(errno, LOG_WRITE_FAULT);
        if (rc != 0) {
            // Take the file back to its last acknowledged line, so a later line
            // never follows a partial one. When even that fails the file can no
            // longer be trusted, and every later call fails.
            if (ops_.ftruncate(fd_, static_cast<off_t>(goodSize_)) != 0) {
                state_ = State::Failed;
                failCode_ = rc;
            }
            return fail(rc, writeText(name_));
        }
        // The prefix counts as well, since goodSize_ is the file offset that a later rollback cuts
        // to.
        goodSize_ += static_cast<int64_t>(buf.size());
        chain_ = chain;
        return 0;
    } catch (const std::bad_alloc&) {
        return fail(LOG_NOT_ENOUGH_MEMORY, memoryText(name_));
    }
}

// A new file's name lives in its directory, so syncing the file alone might not keep the name
// through a crash. A bare file name has no parent path and means the current directory.
int32_t LogWriter::syncParentDirectory(const std::filesystem::path& hostPath) {
    std::filesystem::path dir = hostPath.parent_path();
    if (dir.empty())
        dir = ".";
    int dfd = ops_.open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (dfd < 0)
        return windowsErrorFromErrno(errno, LOG_WRITE_FAULT);
    // The errno value is turned into a code before close() can overwrite it.
    int rc = ops_.fsync(dfd) == 0 ? 0 : windowsErrorFromErrno(errno, LOG_WRITE_FAULT);
    ops_.close(dfd);
    return rc;
}

// On success the file is open, ends in a complete begin line, and goodSize_ and chain_ match it.
// On failure the descriptor is closed again; enable() then sets the Failed state.
int32_t LogWriter::openFile(const std::filesystem::path& hostPath, bool carry) {
    const char* p = hostPath.c_str();
    bool created = false;
    // Trying without O_CREAT first tells whether this call made the file, which decides if the
    // directory needs a sync. If another process creates it between the two attempts, O_EXCL
    // reports EEXIST and the file is opened as an existing one.
    int fd = ops_.open(p, O_RDWR | O_APPEND | O_CLOEXEC, 0);
    if (fd < 0 && errno == ENOENT) {
        fd = ops_.open(p, O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            created = true;
        } else if (errno == EEXIST) {
            fd = ops_.open(p, O_RDWR | O_APPEND | O_CLOEXEC, 0);
        }
    }
    if (fd < 0) {
        int32_t code = windowsErrorFromErrno(errno, LOG_WRITE_FAULT);
        return fail(code, createText(name_, code));
    }
    fd_ = fd;
    struct stat st {};
    if (ops_.fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        closeFd();
        return fail(5, createText(name_, 5));
    }
    // Any torn tail is included here, so a failed begin line rolls back to the file as found, not
    // to its last complete line.
    goodSize_ = st.st_size;
    LogEnd end;
    bool tornEnded = false;  // the torn line has its line feed already
    int32_t rc = readEnd(ops_, fd, goodSize_, end);
    if (rc == 0 && created)
        rc = syncParentDirectory(hostPath);
    if (rc != 0) {
        closeFd();
        return fail(rc, createText(name_, rc));
    }
    // A torn last line (from a crash) is ended with a line feed and kept; the
    // begin line names its length, so a reader knows it for what it is. A last
    // complete line that fails its check is such a line, ended by a writer
    // whose begin line a crash cut short: it is named now, and the cut
    // remains of that writer's lines after it (never acknowledged) go.
    if (!end.lines.empty() &&
        !lineHolds(end.lines.back(),
                   end.lines.size() > 1 ? lf::chainValue(end.lines.front()) : lf::kChainSeed)) {
        // With 500 bytes and a tail of 20, the file is cut to 480 and then ends in the line feed
        // of the failing line.
        if (!end.tail.empty()) {
            const int64_t at = goodSize_ - static_cast<int64_t>(end.tail.size());
            if (ops_.ftruncate(fd, static_cast<off_t>(at)) != 0) {
                int32_t code = windowsErrorFromErrno(errno, LOG_WRITE_FAULT);
                closeFd();
                return fail(code, createText(name_, code));
            }
            goodSize_ = at;
        }
        end.tail = std::move(end.lines.back());
        end.lines.pop_back();
        tornEnded = true;
    }

    std::vector<Record> records;
    if (goodSize_ == 0) {
        for (std::string_view h : lf::kHeaderTexts)
            records.push_back({std::string(lf::kHeader), std::string(h)});
    }
    // The last field is the torn line's length in bytes, "0" when there is none.
    Record begin = {std::string(lf::kBegin), std::string(lf::kFormatVersion), utcNow(),
                    std::to_string(end.tail.size())};
    // The key and data of the open action are repeated, so the new file shows which action its
    // later commit or abort belongs to.
    if (carry) {
        begin.push_back(actionKey_);
        begin.push_back(actionData_);
    }
    records.push_back(std::move(begin));
    // The begin line links to whatever stands right before it: the seed in an empty file, the torn
    // line if there is one, else the last complete line. tornEnded is tested too because an ended
    // torn line may be empty, and then lines may hold nothing to link to.
    if (goodSize_ == 0)
        chain_ = lf::kChainSeed;
    else
        chain_ = lf::chainValue(end.tail.empty() && !tornEnded ? end.lines.back() : end.tail);
    // The missing line feed goes out in the same buffer as the begin line. After 300 bytes of
    // complete lines and 12 torn bytes, the begin line names 12 and starts at offset 313.
    const bool needsLf = !end.tail.empty() && !tornEnded;
    rc = append(records, needsLf ? std::string_view("\n") : std::string_view());
    if (rc != 0)
        closeFd();
    return rc;
}

// Ends the old log first, while name_ and fd_ still refer to it. withinAction_ is not touched, so
// the open action can be committed in the new file. If only the old log's end line failed, that
// code is returned although the new log is open.
int32_t LogWriter::enable(const std::filesystem::path& hostPath, std::string shownName) {
    int32_t rc = 0;
    bool carry = withinAction_;
    if (state_ == State::Open) {
        rc = append({{std::string(lf::kEnd), utcNow()}});
    }
    closeFd();
    state_ = State::Open;
    path_ = hostPath;
    name_ = shownName.empty() ? hostPath.string() : std::move(shownName);
    int32_t orc = openFile(hostPath, carry);
    if (orc != 0) {
        state_ = State::Failed;
        failCode_ = orc;
        return orc;
    }
    return rc;
}

// The code given here wins over a failure to write the end line. withinAction_ stays set, so a
// later enable() still carries the action over.
int32_t LogWriter::enableRefused(std::string shownName, int32_t code) {
    if (state_ == State::Open)
        append({{std::string(lf::kEnd), utcNow()}});
    closeFd();
    path_.clear();
    name_ = std::move(shownName);
    state_ = State::Failed;
    failCode_ = code;
    return fail(code, createText(name_, code));
}

// The log is closed even when the end line fails. A failed log gets no end line and returns 0;
// either way the open action is forgotten and a later enable() starts afresh.
int32_t LogWriter::disable() {
    int32_t rc = 0;
    if (state_ == State::Open)
        rc = append({{std::string(lf::kEnd), utcNow()}});
    closeFd();
    state_ = State::Disabled;
    withinAction_ = false;
    return rc;
}

// The action counts as open only after its line was synced; when the append fails, the caller may
// try again without a nesting error. Key and data are kept for enable() to repeat in a new file.
int32_t LogWriter::newAction(std::string_view key, std::string_view data) {
    if (state_ == State::Disabled)
        return 0;
    if (int32_t g = guard())
        return g;
    if (withinAction_)
        return outOfOrder("NewAction while an action is open");
    int32_t rc = append({{std::string(lf::kAction), std::string(key), std::string(data)}});
    if (rc == 0) {
        withinAction_ = true;
        actionKey_ = key;
        actionData_ = data;
    }
    return rc;
}

// If the line cannot be written the action stays open, so the commit can be repeated or an abort
// tried.
int32_t LogWriter::commitAction() {
    if (state_ == State::Disabled)
        return 0;
    if (int32_t g = guard())
        return g;
    if (!withinAction_)
        return outOfOrder("CommitAction without an open action");
    int32_t rc = append({{std::string(lf::kCommit)}}, {}, false);
    if (rc == 0)
        withinAction_ = false;
    return rc;
}

int32_t LogWriter::abortAction() {
    if (state_ == State::Disabled)
        return 0;
    if (int32_t g = guard())
        return g;
    if (!withinAction_)
        return outOfOrder("AbortAction without an open action");
    int32_t rc = append({{std::string(lf::kAbort)}}, {}, false);
    if (rc == 0)
        withinAction_ = false;
    return rc;
}

int32_t LogWriter::addActionNote(std::string_view text) {
    if (state_ == State::Disabled)
        return 0;
    if (int32_t g = guard())
        return g;
    if (!withinAction_)
        return outOfOrder("AddActionNote without an open action");
    return append({{std::string(lf::kNote), std::string(text)}}, {}, false);
}

// Needs no open action, unlike addActionNote(), and uses a record type of its own.
int32_t LogWriter::logNote(std::string_view text) {
    if (state_ == State::Disabled)
        return 0;
    if (int32_t g = guard())
        return g;
    return append({{std::string(lf::kLogNote), std::string(text)}}, {}, false);
}

int32_t LogWriter::logError(std::string_view title, std::string_view context,
                            std::string_view message) {
    if (state_ == State::Disabled)
        return 0;
    if (int32_t g = guard())
        return g;
    return append(
        {{std::string(lf::kError), std::string(title), std::string(context), std::string(message)}},
        {}, false);
}

int32_t LogWriter::logWarning(std::string_view title, std::string_view context,
                              std::string_view message) {
    if (state_ == State::Disabled)
        return 0;
    if (int32_t g = guard())
        return g;
    return append({{std::string(lf::kWarning), std::string(title), std::string(context),
                    std::string(message)}},
                  {}, false);
}

}  // namespace platform::setupkit
