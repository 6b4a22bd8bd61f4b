#pragma once
// The progress of an unattended run on standard error: on a terminal one
// line redrawn in place (a bar, the percentage, the file being copied and
// the rate), elsewhere (a pipe, a file) plain lines that a log keeps.
#include <cstdint>
#include <functional>
#include <string>

namespace installer::unattended {

// The bar line for a width of columns: "[=====>    ]  45%  FILE  1.2 MB/s",
// the file's name shortened from the left ("...\Plinkwell.exe") so that the
// line fits. rate < 0: not known yet. Texts are UTF-8.
std::string renderBar(double fraction, const std::string& file, double bytesPerSecond, int width);
// "1.2 MB/s", "640 KB/s", "12 B/s".
std::string rateText(double bytesPerSecond);

class ProgressReport {
  public:
    // Seconds since any fixed moment.
    using Clock = std::function<double()>;
    using Write = std::function<void(const std::string&)>;

    // terminal: redraw one line in place (at most ten times a second) in a
    // line of width columns; otherwise plain lines.
    ProgressReport(Write write, bool terminal, int width, Clock clock);
    // On standard error, as a terminal when it is one (its width from the
    // terminal, else 80 columns).
    static ProgressReport onStandardError();

    // A step of the run ("Copying files", a status message): its own line.
    void step(const std::string& text);
    // The file being copied now.
    void file(const std::string& path);
    // How far the copy is (0 to 1) and the bytes copied so far.
    void progress(double fraction, int64_t bytesDone);
    // The bar's line is ended (the copy is over or the run ends).
    void finish();

  private:
    void draw(bool force);
    void clearBar();

    Write write_;
    bool terminal_;
    int width_;
    Clock clock_;
    std::string file_;
    double fraction_ = 0;
    int64_t bytes_ = 0;
    double start_ = -1;     // the time of the first progress
    double lastDraw_ = -1;  // the time of the last redraw
    bool barShown_ = false;
    std::string lastLine_;  // the bar's line as last drawn
    int lastPercent_ = -1;  // plain lines: the percentage last written
};

}  // namespace installer::unattended
