#include "platform/setupkit/LogReader.h"

#include <cerrno>
#include <cstring>

#include "platform/common/DataFile.h"
#include "platform/common/LineFile.h"
#include "platform/setupkit/LogFormat.h"

namespace platform::setupkit {

namespace lf = logformat;

// The largest log read back (an installation of thousands of files logs a few MiB).

namespace {

// The fields of a line that passes its check against prev, or nothing.
bool verifiedFields(std::string_view line, uint64_t prev, std::vector<std::string>& fields) {
    std::string_view body;
    uint64_t check = 0;
    if (!lf::splitCheck(line, body, check))
        return false;
    if (check != lf::lineCheck(prev, body))
        return false;
    fields = splitFields(body);
    return true;
}

bool isCount(const std::string& s) {
    if (s.empty() || s.size() > 18)
        return false;
    for (char c : s) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

class Interpreter {
  public:
    explicit Interpreter(LogReadBack& out) : out_(out) {}

    // Applies one verified record; false (with *problem set) when it makes no sense.
    bool apply(const LogRecord& r, std::string& problem) {
        const auto& f = r.fields;
        const std::string& type = f[0];
        auto want = [&](size_t n) {
            if (f.size() == n + 1)
                return true;
            problem = "a " + type + " line with " + std::to_string(f.size() - 1) + " fields";
            return false;
        };
        if (type == lf::kHeader) {
            if (!want(1))
                return false;
            out_.header.push_back(f[1]);
        } else if (type == lf::kBegin) {
            if (f.size() != 4 && f.size() != 6)
                return want(3);
            if (f[1] != lf::kFormatVersion) {
                problem = "log format version " + f[1] + " is not known";
                return false;
            }
            if (!isCount(f[3])) {
                problem = "a begin line with a bad length";
                return false;
            }
            ++out_.sessions;
            // The action carried over is the one open when the last session
            // stopped (in this file, or in the file this one is a copy of).
            int open = current_ >= 0 ? current_ : endedOpen_;
            endedOpen_ = -1;
            current_ = -1;
            if (f.size() == 6) {
                if (open >= 0 && out_.actions[open].key == f[4] &&
                    out_.actions[open].data == f[5]) {
                    current_ = open;
                } else {
                    LoggedAction a;
                    a.key = f[4];
                    a.data = f[5];
                    a.line = r.line;
                    a.carried = true;
                    out_.actions.push_back(std::move(a));
                    current_ = static_cast<int>(out_.actions.size()) - 1;
                }
            }
            // Without a carried action, one left open by the session before stays open.
        } else if (type == lf::kEnd) {
            if (!want(1))
                return false;
            endedOpen_ = current_;
            current_ = -1;
        } else if (type == lf::kAction) {
            if (!want(2))
                return false;
            if (current_ >= 0) {
                problem = "an action opened while another is open";
                return false;
            }
            LoggedAction a;
            a.key = f[1];
            a.data = f[2];
            a.line = r.line;
            out_.actions.push_back(std::move(a));
            current_ = static_cast<int>(out_.actions.size()) - 1;
        } else if (type == lf::kNote) {
            if (!want(1) || !needAction(type, problem))
                return false;
            out_.actions[current_].notes.push_back(f[1]);
        } else if (type == lf::kCommit || type == lf::kAbort) {
            if (!want(0) || !needAction(type, problem))
                return false;
            out_.actions[current_].status =
                type == lf::kCommit ? ActionStatus::Committed : ActionStatus::Aborted;
            current_ = -1;
        } else if (type == lf::kLogNote) {
            if (!want(1))
                return false;
            out_.notes.push_back({"", "", f[1], r.line, current_});
        } else if (type == lf::kError || type == lf::kWarning) {
            if (!want(3))
                return false;
            auto& list = type == lf::kError ? out_.errors : out_.warnings;
            list.push_back({f[1], f[2], f[3], r.line, current_});
        } else {
            problem = "an unknown line type '" + type + "'";
            return false;
        }
        return true;
    }

  private:
    bool needAction(const std::string& type, std::string& problem) {
        if (current_ >= 0)
            return true;
        problem = "a " + type + " line without an open action";
        return false;
    }

    LogReadBack& out_;
    int current_ = -1;
    int endedOpen_ = -1;  // the action open at the last end line
};

}  // namespace

LogReadBack parseLog(std::string_view content) {
    LogReadBack out;
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < content.size()) {
        size_t lfPos = content.find('\n', start);
        if (lfPos == std::string_view::npos)
            break;
        lines.push_back(content.substr(start, lfPos - start));
        start = lfPos + 1;
    }
    bool tornLast = start < content.size();
    // A last complete line that fails its check is the torn line of a writer
    // that stopped while a later one was ending it (its line feed written, the
    // begin line after it not): the torn last line, as the next writer names
    // it. Leaving it out reads the log as cut before it, which a chain cannot
    // tell from a log cut there anyway.
    if (!lines.empty()) {
        const uint64_t before =
            lines.size() > 1 ? lf::chainValue(lines[lines.size() - 2]) : lf::kChainSeed;
        std::vector<std::string> unused;
        if (!verifiedFields(lines.back(), before, unused)) {
            lines.pop_back();
            tornLast = true;
        }
    }

    auto markAltered = [&](int line, std::string why) {
        if (out.verdict == LogVerdict::Altered)
            return;
        out.verdict = LogVerdict::Altered;
        out.alteredLine = line;
        out.problem = "line " + std::to_string(line) + ": " + why;
    };

    Interpreter interp(out);
    uint64_t prev = lf::kChainSeed;
    std::vector<std::string> fields, nextFields;
    for (size_t i = 0; i < lines.size(); ++i) {
        int lineNo = static_cast<int>(i) + 1;
        uint64_t next = lf::chainValue(lines[i]);
        bool ok = verifiedFields(lines[i], prev, fields);
        // A begin line that names this line's length says the line was cut
        // short by a crash and ended by the writer that opened the log next.
        if (i + 1 < lines.size() && verifiedFields(lines[i + 1], next, nextFields) &&
            nextFields.size() >= 4 && nextFields[0] == lf::kBegin &&
            nextFields[3] == std::to_string(lines[i].size())) {
            out.tornLines.push_back(lineNo);
            prev = next;
            continue;
        }
        prev = next;
        if (!ok) {
            markAltered(lineNo,
                        "its check value does not match (changed, inserted or "
                        "a line before it removed)");
            continue;
        }
        LogRecord r{lineNo, fields};
        std::string problem;
        if (!interp.apply(r, problem)) {
            markAltered(lineNo, problem);
            continue;
        }
        out.records.push_back(std::move(r));
    }
    if (tornLast && out.verdict == LogVerdict::Intact) {
        out.verdict = LogVerdict::TornLastLine;
        out.problem = "line " + std::to_string(lines.size() + 1) +
                      " is incomplete (the writer stopped while writing it) and was left out";
    }
    out.closed = !out.records.empty() && out.records.back().fields[0] == lf::kEnd && !tornLast;
    return out;
}

LogReadBack readLog(const std::filesystem::path& hostPath, std::string* content) {
    // Opened without blocking and read up to a bound, so a FIFO or an endless
    // file in the log's place cannot stall or exhaust the reader.
    const DataFile file = readDataFile(hostPath.string(), kMaxLogBytes);
    if (content)
        *content = file.ok() ? file.text : std::string();
    if (!file.ok()) {
        LogReadBack out;
        out.verdict = LogVerdict::Unreadable;
        out.problem = "cannot read '" + hostPath.string() + "': " +
                      (file.status == DataRead::kFailed || file.status == DataRead::kMissing
                           ? std::string(std::strerror(file.error))
                           : file.problem());
        return out;
    }
    return parseLog(file.text);
}

const char* verdictName(LogVerdict v) {
    switch (v) {
        case LogVerdict::Intact:
            return "intact";
        case LogVerdict::TornLastLine:
            return "torn last line";
        case LogVerdict::Altered:
            return "altered";
        case LogVerdict::Unreadable:
            return "unreadable";
    }
    return "?";
}

}  // namespace platform::setupkit
