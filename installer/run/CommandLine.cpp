/*
 * Splits the command line into source, log and removal values, in that order, and ends the run
 * when one is missing or when the log or removal file is not found. ReadSetupArguments passes one
 * shrinking string through NextCommandToken three times, so each call starts where the last one
 * stopped. Failures end in Refuse, which shows a box and then quits.
 */
#include "installer/run/CommandLine.h"

#include "installer/core/Quit.h"
#include "installer/core/Texts.h"
#include "installer/engine/Paths.h"
#include "installer/log/Log.h"
#include "platform/ui/MessageBox.h"

namespace installer {

namespace pui = platform::ui;

namespace {

std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return "";
    const size_t last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

// Shows a start-up failure (the title is still empty) and ends the run.
void Refuse(SetupRun& run, const std::string& text) {
    SetupMessageBox(run, text, pui::MB_OK | pui::MB_ICONEXCLAMATION, run.state.SetupTitle);
    QuitSetup(run, QuitFatal);
}

}  // namespace

std::string NextCommandToken(std::string& rest, bool& failed) {
    rest = Trim(rest);
    std::string token;
    if (rest.empty() || rest.front() != '"') {
        // An unquoted value ends at the first delimiter: C:\a "D:\b c" gives C:\a and leaves the
        // quoted part in rest. A leading - or / gives an empty token, which fails below.
        const size_t end = rest.find_first_of(" -/\"");
        if (end == std::string::npos) {
            token = rest;
            rest.clear();
        } else {
            token = rest.substr(0, end);
            rest = rest.substr(end);  // the delimiter stays in front
        }
    } else {
        const size_t close = rest.find('"', 1);
        if (close == std::string::npos) {
            failed = true;
            return "";
        }
        token = rest.substr(1, close - 1);
        rest = rest.substr(close + 1);
    }
    token = Trim(token);
    // A quoted value holding nothing but blanks fails too.
    if (token.empty()) {
        failed = true;
        return token;
    }
    failed = false;
    rest = Trim(rest);
    return token;
}

void ReadSetupArguments(SetupRun& run, const std::string& commandLine, std::string& source,
                        std::string& log, std::string& removal) {
    source.clear();
    log.clear();
    std::string rest = Trim(commandLine);
    bool failed = false;
    // Each value is kept as soon as it is read.
    for (std::string* value : {&source, &log, &removal}) {
        *value = NextCommandToken(rest, failed);
        if (failed)
            return Refuse(run, LoadSetupText(452));
    }
    if (!FilePresent(run, log))
        return Refuse(run, LoadSetupText(451, {{"|1", log}}));
    if (!FilePresent(run, removal))
        return Refuse(run, LoadSetupText(453, {{"|1", removal}}));
    // Exactly three values are accepted: a fourth, or a stray delimiter, is refused with the same
    // text as a missing one.
    if (!Trim(rest).empty())
        return Refuse(run, LoadSetupText(452));
}

}  // namespace installer
