#pragma once
// Helpers of the core tests: the transcript as records, trace lines of one
// kind, and log file calls that fail on chosen writes.
#include <cerrno>
#include <set>
#include <string>
#include <vector>

#include "platform/common/LineFile.h"
#include "platform/setupkit/FileOps.h"
#include "tests/installer/support/RunFixture.h"

namespace coretest {

struct Box {
    std::string title;
    uint32_t flags = 0;
    int answer = 0;
    std::string text;
};

inline std::vector<Box> boxesOf(const installertest::RunFixture& f) {
    std::vector<Box> out;
    for (const std::string& line : f.boxes()) {
        auto fields = platform::splitFields(line);
        if (fields.size() < 4)
            continue;
        out.push_back(
            {fields[0], uint32_t(std::stoul(fields[1])), std::stoi(fields[2]), fields[3]});
    }
    return out;
}

// Trace records (fields after the kind) of one kind.
inline std::vector<std::vector<std::string>> traceOf(const installertest::RunFixture& f,
                                                     const std::string& kind) {
    std::vector<std::vector<std::string>> out;
    for (const std::string& line : installertest::readLines(f.trace)) {
        auto fields = platform::splitFields(line);
        if (!fields.empty() && fields[0] == kind)
            out.emplace_back(fields.begin() + 1, fields.end());
    }
    return out;
}

// The log routines called (trace kind "log"), by name with their arguments.
inline std::vector<std::string> logCalls(const installertest::RunFixture& f) {
    std::vector<std::string> out;
    for (const auto& r : traceOf(f, "log")) {
        std::string call;
        for (size_t i = 0; i < r.size(); ++i)
            call += (i ? "|" : "") + r[i];
        out.push_back(call);
    }
    return out;
}

// Log writes numbered from 1 (each log call is one write); the chosen ones
// fail as a full disk would.
struct FailingWrites : platform::setupkit::FileOps {
    std::set<int> failing;
    int count = 0;
    ssize_t write(int fd, const void* buf, size_t n) override {
        if (failing.count(++count)) {
            errno = ENOSPC;
            return -1;
        }
        return FileOps::write(fd, buf, n);
    }
};

}  // namespace coretest
