/*
 * Shows how far a copy has come, as a bar redrawn on one terminal line or as plain lines
 * elsewhere. progress and file keep the newest fraction, byte count and name; on a terminal draw
 * then limits how often the line changes and renderBar lays it out. step takes a shown bar away
 * before writing its own line. The first progress call starts the clock for the rate, and finish
 * stops it, so a later copy is measured afresh.
 */
#include "installer/unattended/Progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace installer::unattended {

namespace {

// Columns of UTF-8 text: one a character (the names are Latin text).
size_t columns(const std::string& s) {
    // Bytes of the form 10xxxxxx continue a character and are not counted, so a two-byte letter is
    // one column.
    size_t n = 0;
    for (unsigned char c : s)
        n += (c & 0xC0) != 0x80;
    return n;
}

// The last `keep` characters of s.
std::string lastColumns(const std::string& s, size_t keep) {
    // Each round drops one whole character from the front, the lead byte and then its continuation
    // bytes, so the cut never splits one.
    size_t total = columns(s);
    size_t i = 0;
    while (total > keep && i < s.size()) {
        ++i;
        while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80)
            ++i;
        --total;
    }
    return s.substr(i);
}

int percentOf(double fraction) {
    // Rounded down, so 0.999 shows 99 and not 100. The small addition makes up for binary
    // fractions: 0.29 * 100 comes out just below 29 and would show 28.
    return static_cast<int>(std::floor(std::clamp(fraction, 0.0, 1.0) * 100.0 + 1e-9));
}

}  // namespace

std::string rateText(double bytesPerSecond) {
    char buf[32];
    if (bytesPerSecond >= 1024.0 * 1024.0)
        std::snprintf(buf, sizeof buf, "%.1f MB/s", bytesPerSecond / (1024.0 * 1024.0));
    else if (bytesPerSecond >= 1024.0)
        std::snprintf(buf, sizeof buf, "%.0f KB/s", bytesPerSecond / 1024.0);
    else
        std::snprintf(buf, sizeof buf, "%.0f B/s", std::max(0.0, bytesPerSecond));
    return buf;
}

std::string renderBar(double fraction, const std::string& file, double bytesPerSecond, int width) {
    // Keeps the sums below from going negative on a tiny or zero width.
    width = std::max(width, 20);
    char pct[8];
    std::snprintf(pct, sizeof pct, "%3d%%", percentOf(fraction));
    // A negative rate means not known yet and is left out. The 7 in the test below is the two
    // brackets, the blank and the four characters of the percentage.
    std::string rate = bytesPerSecond < 0 ? std::string() : "  " + rateText(bytesPerSecond);
    // The bar takes a third of the line, at least 5 columns inside.
    const int inner = std::max(5, width / 3 - 2);
    // A line too narrow for the rate goes without it.
    if (inner + 7 + static_cast<int>(rate.size()) > width - 1)
        rate.clear();
    // At width 80 inner is 24, so 0.45 gives 10.8, cut to 10: ten "=", then ">", then thirteen
    // blanks.
    const int filled = static_cast<int>(std::clamp(fraction, 0.0, 1.0) * inner);
    std::string bar = "[";
    for (int i = 0; i < inner; ++i)
        bar += i < filled ? '=' : (i == filled ? '>' : ' ');
    if (filled >= inner)
        bar.back() = '=';
    bar += "] ";
    bar += pct;
    // One column is left free, so the cursor never wraps to a new line.
    const long room = static_cast<long>(width) - 1 - static_cast<long>(columns(bar)) -
                      static_cast<long>(rate.size()) - 2;
    // At width 80 with "  1.2 MB/s" the room is 80 - 1 - 31 - 10 - 2 = 36 columns. A longer name
    // becomes "..." and its last 33 characters, which keeps the file's own name in sight; with
    // less than 8 columns it is dropped.
    std::string name;
    if (!file.empty() && room >= 8) {
        name = columns(file) <= static_cast<size_t>(room)
                   ? file
                   : "..." + lastColumns(file, static_cast<size_t>(room) - 3);
        name = "  " + name;
    }
    return bar + name + rate;
}

ProgressReport::ProgressReport(Write write, bool terminal, int width, Clock clock)
    : write_(std::move(write)), terminal_(terminal), width_(width), clock_(std::move(clock)) {}

ProgressReport ProgressReport::onStandardError() {
    const bool terminal = ::isatty(STDERR_FILENO) == 1;
    // Stays when the terminal does not tell its size or reports zero columns.
    int width = 80;
    winsize ws{};
    if (terminal && ::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0)
        width = ws.ws_col;
    return ProgressReport(
        [](const std::string& text) {
            std::fwrite(text.data(), 1, text.size(), stderr);
            std::fflush(stderr);
        },
        terminal, width,
        [] {
            // A monotonic clock does not jump when the system time is set, so elapsed times stay
            // right.
            timespec t{};
            ::clock_gettime(CLOCK_MONOTONIC, &t);
            return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
        });
}

void ProgressReport::clearBar() {
    if (terminal_ && barShown_) {
        // Goes back to the first column and erases the line, so the next text does not follow the
        // remains of the bar.
        write_("\r\033[K");
        barShown_ = false;
    }
}

void ProgressReport::step(const std::string& text) {
    clearBar();
    write_("setup: " + text + "\n");
    // The bar returns below the new line only while a copy runs: start_ is negative before the
    // first progress and after finish.
    if (terminal_ && start_ >= 0 && fraction_ < 1.0)
        draw(true);
}

void ProgressReport::file(const std::string& path) {
    if (path == file_)
        return;
    file_ = path;
    if (terminal_) {
        draw(true);
    } else {
        write_("setup: " + std::to_string(percentOf(fraction_)) + "% " + path + "\n");
        // Remembered so that progress does not write the same tenth again.
        lastPercent_ = percentOf(fraction_);
    }
}

void ProgressReport::progress(double fraction, int64_t bytesDone) {
    const double now = clock_();
    if (start_ < 0)
        start_ = now;
    fraction_ = std::clamp(fraction, 0.0, 1.0);
    bytes_ = bytesDone;
    if (terminal_) {
        // The last state is forced, or the time limit in draw could leave the bar short of 100%.
        draw(fraction_ >= 1.0);
        return;
    }
    // Plain lines: one at each tenth, so a log shows the copy moving on.
    const int percent = percentOf(fraction_);
    // Going from 19 to 20 writes a line, from 20 to 29 none, and a jump from 8 to 35 just one. The
    // starting -1 divides to 0, so 1 to 9 write nothing.
    if (percent / 10 > lastPercent_ / 10 && percent > 0) {
        write_("setup: " + std::to_string(percent) + "%\n");
        lastPercent_ = percent;
    }
}

void ProgressReport::draw(bool force) {
    const double now = clock_();
    if (!force && lastDraw_ >= 0 && now - lastDraw_ < 0.1)
        return;
    lastDraw_ = now;
    const double elapsed = start_ >= 0 ? now - start_ : 0;
    // An average since the first progress, not the speed of the moment: 3145728 bytes in 2 seconds
    // show as 1.5 MB/s. Under 0.2 seconds it would swing too much and counts as unknown.
    const double rate = elapsed >= 0.2 ? static_cast<double>(bytes_) / elapsed : -1;
    std::string line = renderBar(fraction_, file_, rate, width_);
    // The same line again is not written again.
    if (barShown_ && line == lastLine_)
        return;
    write_("\r\033[K" + line);
    lastLine_ = std::move(line);
    barShown_ = true;
}

void ProgressReport::finish() {
    if (terminal_ && barShown_) {
        // Drawn once more past the time limit, so the line left standing shows the last state. A
        // second finish finds no bar and writes nothing.
        draw(true);
        write_("\n");
        lastLine_.clear();
        barShown_ = false;
    }
    file_.clear();
    start_ = -1;
}

}  // namespace installer::unattended
