// Driver for scripts/crash-log.
//   logcrash write <log> <acks> <seed>  writes log lines until it is killed;
//                                       each call that returned 0 is appended
//                                       to <acks> as the fields of its line
//   logcrash powerloss <log> <acks> <seed>
//                                       the same over a file layer that cuts
//                                       the power at a write or sync chosen
//                                       by <seed> (unsynced data dropped, kept
//                                       or torn); it then ends with status 42
//   logcrash check <log> <acks> [mode]  reads the log back: at most a torn
//                                       last line, every acknowledged action
//                                       line and every line before it present
//                                       in order; only the note and closing
//                                       lines after the last one may be lost,
//                                       and only in mode power-loss
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/common/LineFile.h"
#include "platform/setupkit/LogReader.h"
#include "platform/setupkit/LogWriter.h"
#include "platform/setupkit/PowerLossFileOps.h"

namespace {

using namespace platform::setupkit;

int writeLoop(const std::string& log, const std::string& acks, const std::string& seed,
              FileOps& ops = systemFileOps()) {
    LogWriter w(ops);
    auto ack = [&](int32_t rc, std::vector<std::string> fields) {
        if (rc != 0) {
            std::fprintf(stderr, "logcrash: %s returned %d: %s\n", fields[0].c_str(), rc,
                         w.lastFailure().text.c_str());
            std::exit(3);
        }
        if (!platform::appendFields(acks, fields))
            std::exit(4);
    };
    // Each writer starts its own run of acknowledgements: lines lost at a power
    // cut end the run before it.
    if (!platform::appendFields(acks, {"start"}))
        return 4;
    if (int32_t rc = w.enable(log)) {
        std::fprintf(stderr, "logcrash: cannot enable %s: %d\n", log.c_str(), rc);
        return 3;
    }
    for (long i = 0; i < 10000000; ++i) {
        std::string id = seed + ":" + std::to_string(i);
        std::string data = "\"C:\\APP\\" + id + "\", \"tab\there\"";
        ack(w.newAction("PrivateFile", data), {"action", "PrivateFile", data});
        ack(w.addActionNote("note " + id), {"note", "note " + id});
        if (i % 5 == 0) {
            ack(w.logError("ERROR:", "DURING THIS ACTION:", "error " + id),
                {"error", "ERROR:", "DURING THIS ACTION:", "error " + id});
        }
        if (i % 3 == 0) {
            ack(w.abortAction(), {"abort"});
        } else {
            ack(w.commitAction(), {"commit"});
        }
        if (i % 7 == 0)
            ack(w.logNote("lognote " + id), {"lognote", "lognote " + id});
        if (i % 50 == 49) {
            // Close and reopen now and then, so that appending is exercised too.
            if (w.disable() != 0 || w.enable(log) != 0)
                return 3;
        }
    }
    return 0;
}

// The power goes at a write or sync picked by the seed: now and then while
// the log is created, mostly anywhere later.
int powerLossLoop(const std::string& log, const std::string& acks, const std::string& seed) {
    std::mt19937_64 rng(std::hash<std::string>{}(seed));
    const uint64_t r = rng();
    const int nth = 1 + int(r % 4 == 0 ? (r >> 8) % 12 : (r >> 8) % 600);
    PowerLossFileOps ops(nth, rng());
    return writeLoop(log, acks, seed, ops);
}

int check(const std::string& log, const std::string& acks, bool powerLoss) {
    std::ifstream in(acks, std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LogReadBack r = readLog(log);
    // Killed before it could even create the log: nothing was acknowledged.
    bool anyAck = false;
    for (size_t at = 0; at < content.size() && !anyAck;) {
        size_t lf = content.find('\n', at);
        anyAck = lf != std::string::npos && content.compare(at, lf - at, "start") != 0;
        at = lf == std::string::npos ? content.size() : lf + 1;
    }
    if (r.verdict == LogVerdict::Unreadable && !anyAck) {
        std::printf("0 0 0 absent 0\n");
        return 0;
    }
    if (r.verdict != LogVerdict::Intact && r.verdict != LogVerdict::TornLastLine) {
        std::fprintf(stderr, "logcrash: %s is %s: %s\n", log.c_str(), verdictName(r.verdict),
                     r.problem.c_str());
        return 1;
    }
    size_t next = 0, matched = 0, start = 0, lost = 0;
    // A last acknowledgement without its line feed was never complete.
    while (start < content.size()) {
        size_t lf = content.find('\n', start);
        if (lf == std::string::npos)
            break;
        std::vector<std::string> want =
            platform::splitFields(std::string_view(content).substr(start, lf - start));
        start = lf + 1;
        if (want.size() == 1 && want[0] == "start") {
            lost = 0;
            continue;
        }
        // After a lost line, the rest of the writer's run is lost too (its
        // unsynced tail); an action line among them would have been synced,
        // and with it every line before it.
        // The lines of an action (and the log notes after it) come before
        // the next action line: a commit or abort, which are all alike, is
        // looked for no further.
        size_t at = next;
        while (lost == 0 && at < r.records.size() && r.records[at].fields != want &&
               (want[0] == "action" || r.records[at].fields[0] != "action"))
            ++at;
        if (lost != 0 || at == r.records.size() || r.records[at].fields != want) {
            ++lost;
            if (want[0] == "action" || !powerLoss) {
                std::fprintf(stderr, "logcrash: acknowledged line %zu (%s ...) is not in the log\n",
                             matched + lost, want[0].c_str());
                return 1;
            }
            continue;
        }
        next = at + 1;
        ++matched;
    }
    // Besides the acknowledged lines there may be one line per session whose
    // call was cut short before it could be acknowledged.
    size_t other = 0;
    for (const LogRecord& rec : r.records) {
        const std::string& t = rec.fields[0];
        if (t != "header" && t != "begin" && t != "end")
            ++other;
    }
    if (other > matched + static_cast<size_t>(r.sessions)) {
        std::fprintf(stderr,
                     "logcrash: %zu lines in the log, only %zu acknowledged in %d sessions\n",
                     other, matched, r.sessions);
        return 1;
    }
    std::printf("%zu %zu %d %s %zu\n", matched, r.tornLines.size(), r.sessions,
                verdictName(r.verdict), lost);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> a(argv + 1, argv + argc);
    if (a.size() == 4 && a[0] == "write")
        return writeLoop(a[1], a[2], a[3]);
    if (a.size() == 4 && a[0] == "powerloss")
        return powerLossLoop(a[1], a[2], a[3]);
    if (a.size() == 3 && a[0] == "check")
        return check(a[1], a[2], false);
    if (a.size() == 4 && a[0] == "check" && (a[3] == "kill" || a[3] == "power-loss"))
        return check(a[1], a[2], a[3] == "power-loss");
    std::fprintf(stderr,
                 "usage: logcrash write <log> <acks> <seed> | powerloss <log> <acks> <seed> | "
                 "check <log> <acks> [kill|power-loss]\n");
    return 2;
}
