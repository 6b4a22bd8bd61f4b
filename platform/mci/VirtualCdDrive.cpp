/*
 * Simulates a CD drive by arithmetic instead of background playback. Disc text becomes track
 * lengths, and these become a table of contents in absolute frames; play notes a start frame and a
 * clock reading, and later calls derive the position from the time passed. The door, disc, motion
 * and position fields are shared without a lock, so calls must not overlap. A disc is loaded by
 * open or by closing the door; until then the transport calls answer kNoDisc.
 */
#include "platform/mci/VirtualCdDrive.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "platform/common/DataFile.h"
#include "platform/mci/MciError.h"

namespace platform::mci {

namespace {

// Accepting '\r' lets files with CRLF line ends parse, because parseDiscText splits on '\n' alone.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// A field of 1 to maxDigits decimal digits.
std::optional<uint32_t> digitsField(std::string_view s, size_t maxDigits) {
    // The length limit also prevents overflow: callers here allow at most 3 digits, so v stays at
    // or below 999.
    if (s.empty() || s.size() > maxDigits)
        return std::nullopt;
    uint32_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return std::nullopt;
        v = v * 10 + static_cast<uint32_t>(c - '0');
    }
    return v;
}

// "mm:ss" or "mm:ss:ff" as frames.
std::optional<uint32_t> trackLength(std::string_view s) {
    std::string_view parts[3];
    size_t n = 0;
    while (true) {
        size_t colon = s.find(':');
        // A fourth field, as in "1:2:3:4", is refused here before it could be stored past the end
        // of parts.
        if (n == 3)
            return std::nullopt;
        parts[n++] = s.substr(0, colon);
        if (colon == std::string_view::npos)
            break;
        s.remove_prefix(colon + 1);
    }
    if (n < 2)
        return std::nullopt;
    auto m = digitsField(parts[0], 3);
    auto sec = digitsField(parts[1], 2);
    auto f = n == 3 ? digitsField(parts[2], 2) : std::optional<uint32_t>(0);
    if (!m || !sec || !f || *sec >= 60 || *f >= kFramesPerSecond)
        return std::nullopt;
    // For example, "03:41:12" gives 3 * 4500 + 41 * 75 + 12 = 16587 frames.
    return *m * kFramesPerMinute + *sec * kFramesPerSecond + *f;
}

std::string quoted(std::string_view line) {
    constexpr size_t kShown = 60;
    std::string out = "\"";
    for (char c : line.substr(0, kShown)) {
        // As a plain char, a byte of 0x80 or more may be negative and would pass for a control
        // character.
        unsigned char u = static_cast<unsigned char>(c);
        out += (u < 0x20 || u == 0x7f) ? '?' : c;
    }
    if (line.size() > kShown)
        out += "...";
    return out + "\"";
}

}  // namespace

DiscFile parseDiscText(std::string_view text) {
    DiscFile disc;
    size_t lineNo = 0;
    while (!text.empty()) {
        size_t nl = text.find('\n');
        std::string_view raw = text.substr(0, nl);
        // A last line without '\n' consumes the rest of the text, which ends the loop.
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        // Skipped lines count too, so the number in a problem message matches the file.
        ++lineNo;
        std::string_view line = trim(raw);
        if (line.empty() || line.front() == '#')
            continue;
        auto frames = trackLength(line);
        if (!frames) {
            disc.kind = DiscFile::Kind::kUnreadable;
            disc.problem = "line " + std::to_string(lineNo) + " " + quoted(raw) +
                           " is not a track length (mm:ss or mm:ss:ff, seconds below 60, "
                           "frames below 75)";
            // An unreadable disc keeps none of the tracks parsed before the bad line.
            disc.trackLengths.clear();
            return disc;
        }
        // Tested only once a line has parsed as a track, so comments and blank lines after track
        // 99 are still accepted.
        if (disc.trackLengths.size() == kMaxTracks) {
            disc.kind = DiscFile::Kind::kUnreadable;
            disc.problem = "line " + std::to_string(lineNo) + " " + quoted(raw) +
                           " is a track past the 99 a disc can hold";
            disc.trackLengths.clear();
            return disc;
        }
        disc.trackLengths.push_back(*frames);
    }
    disc.kind = disc.trackLengths.empty() ? DiscFile::Kind::kNoDisc : DiscFile::Kind::kReadable;
    return disc;
}

DiscFile readDiscFile(const std::string& path) {
    // A disc file is a few hundred bytes; a bigger one is refused instead of
    // read without end, and a FIFO or device is never waited on.
    constexpr size_t kMaxBytes = 1 << 20;
    const platform::DataFile file = platform::readDataFile(path, kMaxBytes);
    // A default DiscFile means an empty drive. The other statuses that are not ok become an
    // unreadable disc with a reason.
    if (file.status == platform::DataRead::kMissing || file.status == platform::DataRead::kFailed)
        return {};
    if (!file.ok()) {
        DiscFile disc;
        disc.kind = DiscFile::Kind::kUnreadable;
        disc.problem = file.problem();
        return disc;
    }
    return parseDiscText(file.text);
}

// Lengths 100 and 200 give starts 150 and 250 and a lead-out at 450. An empty list gives no
// starts, so callers must not use starts.front() then.
Toc tocFromLengths(const std::vector<uint32_t>& trackLengths) {
    Toc toc;
    uint32_t at = kLeadInFrames;
    for (uint32_t len : trackLengths) {
        toc.starts.push_back(at);
        at += len;
    }
    toc.leadOut = at;
    return toc;
}

const std::vector<uint32_t>& demoDiscLengths() {
    // Built once, on the first call. Each string is dereferenced without a check, so an edited
    // entry must still be a valid track length.
    static const std::vector<uint32_t> lengths = [] {
        const char* tracks[] = {"03:41:12", "04:12:40", "02:58:05", "05:03:60",
                                "03:27:33", "04:45:10", "03:09:70", "06:12:02",
                                "02:44:48", "04:01:19", "03:55:27", "07:18:51"};
        std::vector<uint32_t> v;
        for (const char* t : tracks)
            v.push_back(*trackLength(t));
        return v;
    }();
    return lengths;
}

std::optional<double> parseSpeed(std::string_view text) {
    text = trim(text);
    if (text.empty())
        return std::nullopt;
    double v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // The whole text has to be the number: "2x" stops at the 'x' and is refused.
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    // from_chars also accepts "inf" and "nan", so a successful parse is not enough.
    if (!std::isfinite(v) || v <= 0)
        return std::nullopt;
    return v;
}

std::unique_ptr<VirtualCdDrive> VirtualCdDrive::withDiscFile(std::string path, double speed,
                                                             std::shared_ptr<const Clock> clock) {
    return std::unique_ptr<VirtualCdDrive>(
        new VirtualCdDrive(std::move(path), speed, std::move(clock)));
}

std::unique_ptr<VirtualCdDrive> VirtualCdDrive::withDemoDisc(double speed,
                                                             std::shared_ptr<const Clock> clock) {
    // An empty optional, not an empty string, is what makes loadDisc choose the demo disc.
    return std::unique_ptr<VirtualCdDrive>(
        new VirtualCdDrive(std::nullopt, speed, std::move(clock)));
}

// A speed that is not finite and positive becomes 1.0, and a null clock becomes a SteadyClock, so
// settle can use both unchecked. The disc is not read yet.
VirtualCdDrive::VirtualCdDrive(std::optional<std::string> path, double speed,
                               std::shared_ptr<const Clock> clock)
    : path_(std::move(path)),
      speed_(std::isfinite(speed) && speed > 0 ? speed : 1.0),
      clock_(clock ? std::move(clock) : std::make_shared<SteadyClock>()) {}

void VirtualCdDrive::loadDisc() {
    motion_ = Motion::kStopped;
    toc_ = Toc();
    if (!path_) {
        disc_ = DiscFile::Kind::kReadable;
        toc_ = tocFromLengths(demoDiscLengths());
    } else {
        DiscFile file = readDiscFile(*path_);
        disc_ = file.kind;
        if (file.kind == DiscFile::Kind::kUnreadable) {
            std::fprintf(stderr, "virtual CD drive: disc file %s: %s; the disc cannot be read\n",
                         path_->c_str(), file.problem.c_str());
        }
        if (file.kind == DiscFile::Kind::kReadable)
            toc_ = tocFromLengths(file.trackLengths);
    }
    // A readable disc has at least one track, because parseDiscText reports kNoDisc for none; that
    // makes front() valid here.
    position_ = disc_ == DiscFile::Kind::kReadable ? toc_.starts.front() : 0;
}

// Succeeds even without a usable disc, which status and readToc report later. With the door open,
// loading waits for closeDoor.
uint32_t VirtualCdDrive::open() {
    if (!doorOpen_)
        loadDisc();
    return err::kNone;
}

void VirtualCdDrive::close() {
    // Nothing plays without a listener; the disc stays where it stopped.
    settle();
    motion_ = Motion::kStopped;
}

// Acts only while playing, so a caller that wants to keep the current place must call this before
// it changes motion_.
void VirtualCdDrive::settle() {
    if (motion_ != Motion::kPlaying)
        return;
    auto elapsed = clock_->now() - legStart_;
    // If the clock reads earlier than legStart_, the play counts as just begun; a negative value
    // must not reach the unsigned cast below.
    if (elapsed.count() < 0)
        elapsed = std::chrono::nanoseconds(0);
    // At speed 2, 1.5 seconds give 1.5e9 * 2 * 75 / 1e9 = 225 frames, so a leg from 150 has
    // reached 375.
    double frames = static_cast<double>(elapsed.count()) * speed_ * kFramesPerSecond / 1e9;
    uint32_t span = playTo_ - legFrom_;
    // Compared as double before the cast, since a frame count too large for uint32_t must not be
    // converted. The negated form would also end the play on NaN.
    if (!(frames < static_cast<double>(span))) {
        position_ = playTo_;
        motion_ = Motion::kStopped;
    } else {
        position_ = legFrom_ + static_cast<uint32_t>(frames);
    }
}

uint32_t VirtualCdDrive::status(DriveStatus& out) {
    // Settling first lets a play that has run out be reported as stopped.
    settle();
    out = DriveStatus();
    if (doorOpen_) {
        out.mode = DriveMode::kOpen;
        return err::kNone;
    }
    // An unreadable disc still counts as present, though the mode is not ready.
    out.mediaPresent = disc_ != DiscFile::Kind::kNoDisc;
    if (disc_ != DiscFile::Kind::kReadable) {
        out.mode = DriveMode::kNotReady;
        return err::kNone;
    }
    out.position = position_;
    switch (motion_) {
        case Motion::kStopped:
            out.mode = DriveMode::kStopped;
            break;
        case Motion::kPlaying:
            out.mode = DriveMode::kPlaying;
            break;
        case Motion::kPaused:
            out.mode = DriveMode::kPaused;
            break;
    }
    return err::kNone;
}

uint32_t VirtualCdDrive::readToc(Toc& out) {
    if (!discReadable())
        return err::kNoDisc;
    out = toc_;
    return err::kNone;
}

uint32_t VirtualCdDrive::play(uint32_t from, uint32_t to) {
    if (!discReadable())
        return err::kNoDisc;
    // The end is exclusive, so it may equal the lead-out. A refused request leaves a play in
    // progress untouched.
    if (from < toc_.starts.front() || to > toc_.leadOut || from >= to)
        return err::kBadPosition;
    legFrom_ = position_ = from;
    playTo_ = to;
    legStart_ = clock_->now();
    motion_ = Motion::kPlaying;
    return err::kNone;
}

uint32_t VirtualCdDrive::stop() {
    if (!discReadable())
        return err::kNoDisc;
    settle();
    motion_ = Motion::kStopped;
    return err::kNone;
}

uint32_t VirtualCdDrive::pause() {
    if (!discReadable())
        return err::kNoDisc;
    settle();
    // Tested after settle, which may have just ended the play; in that case the drive stays
    // stopped.
    if (motion_ == Motion::kPlaying)
        motion_ = Motion::kPaused;
    return err::kNone;
}

uint32_t VirtualCdDrive::resume() {
    if (!discReadable())
        return err::kNoDisc;
    if (motion_ == Motion::kPaused) {
        // A new leg starts at the paused frame with a fresh clock reading, so the time spent
        // paused is not counted. playTo_ keeps the original end.
        legFrom_ = position_;
        legStart_ = clock_->now();
        motion_ = Motion::kPlaying;
        settle();
    }
    return err::kNone;
}

uint32_t VirtualCdDrive::seek(uint32_t position) {
    if (!discReadable())
        return err::kNoDisc;
    if (position < toc_.starts.front() || position > toc_.leadOut)
        return err::kBadPosition;
    // No settle is needed, because position_ is overwritten.
    motion_ = Motion::kStopped;
    position_ = position;
    return err::kNone;
}

uint32_t VirtualCdDrive::openDoor() {
    doorOpen_ = true;
    // The old disc data stays in place, but discReadable refuses it while the door is open, and
    // closeDoor reloads it.
    motion_ = Motion::kStopped;
    return err::kNone;
}

uint32_t VirtualCdDrive::closeDoor() {
    // Closing a door that is already closed must not reload, since that would stop the play and
    // reset the position.
    if (doorOpen_) {
        doorOpen_ = false;
        loadDisc();
    }
    return err::kNone;
}

}  // namespace platform::mci
