/*
 * Interprets text commands for one CD drive. A command is split into words, its verb and device
 * name are checked, and a handler turns the remaining words into drive calls and, for status, into
 * reply text. Handlers return an error code; the reply gathers in one shared string that is copied
 * to the caller's buffer at the end. Positions are frame counts inside, and the time format in
 * force decides how they are read and written. Handlers that deal in tracks or positions must read
 * the table of contents first, since the helpers work from the stored copy.
 */
#include "platform/mci/CdAudioService.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "platform/common/Trace.h"
#include "platform/mci/MciError.h"

namespace platform::mci {

namespace {

// Minutes:seconds:frames, the same with a track number in front, or plain milliseconds. position()
// reads words by this choice and appendPosition() writes them by it.
enum class TimeFormat { kMsf, kTmsf, kMilliseconds };
enum class Verb { kOpen, kClose, kStatus, kSeek, kPlay, kStop, kPause, kResume, kSet };

// Changes only A to Z, whatever the locale; bytes of a UTF-8 sequence pass through unchanged.
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Words compare without regard to ASCII case.
bool lowerEq(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// The words of a command, split at blanks and tabs. Commands are short;
// anything longer than kMax words is not one we know.
struct Words {
    static constexpr size_t kMax = 16;
    std::array<std::string_view, kMax> w;
    size_t n = 0;
    bool tooMany = false;

    std::string_view operator[](size_t i) const { return w[i]; }
    size_t size() const { return n; }
};

// The views point into s, so the result must not outlive the command text. A 17th word sets
// tooMany and ends the scan; the first sixteen stay, so run() can still judge verb and device
// before it refuses the command.
Words splitWords(std::string_view s) {
    Words words;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
            ++i;
        size_t start = i;
        while (i < s.size() && s[i] != ' ' && s[i] != '\t')
            ++i;
        // After trailing blanks there is no further word; a command of blanks alone thus ends with
        // n at 0.
        if (i == start)
            break;
        if (words.n == Words::kMax) {
            words.tooMany = true;
            break;
        }
        words.w[words.n++] = s.substr(start, i - start);
    }
    return words;
}

// A run of decimal digits; huge values saturate at kCap, which no disc reaches.
constexpr uint64_t kCap = 1'000'000'000'000ULL;
std::optional<uint64_t> decimal(std::string_view s) {
    if (s.empty())
        return std::nullopt;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return std::nullopt;
        // Capping at every digit keeps the next step at 10^13 + 9 or less, far inside 64 bits. It
        // also lets position() multiply a capped field by the frames of a minute without wrapping.
        v = std::min(kCap, v * 10 + static_cast<uint64_t>(c - '0'));
    }
    return v;
}

// Splits "a:b:c" into at most maxFields decimal fields; false when malformed.
bool colonFields(std::string_view s, size_t maxFields, std::array<uint64_t, 4>& out,
                 size_t& count) {
    count = 0;
    while (true) {
        size_t colon = s.find(':');
        // Tested before a field is stored, so one field too many is refused, not written.
        // maxFields must not exceed the four slots of out.
        if (count == maxFields)
            return false;
        // With no colon left, substr takes the whole rest. An empty field, as in "1::2" or "1:",
        // is refused by decimal.
        auto v = decimal(s.substr(0, colon));
        if (!v)
            return false;
        out[count++] = *v;
        if (colon == std::string_view::npos)
            return true;
        s.remove_prefix(colon + 1);
    }
}

// Pads on the left to minDigits but never shortens: with two digits, 7 becomes "07" and 123 stays
// "123". The buffer has room for the 20 digits of the largest 64-bit value, so the conversion
// cannot run out of space.
void appendNumber(std::string& out, uint64_t v, int minDigits = 1) {
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    (void)ec;
    for (int pad = minDigits - static_cast<int>(end - buf); pad > 0; --pad)
        out += '0';
    out.append(buf, end);
}

// At 75 frames a second, 9750 frames give 2 minutes, 130 % 60 = 10 seconds and 0 frames:
// "02:10:00". Minutes are not folded into hours.
void appendMsf(std::string& out, uint32_t frames) {
    appendNumber(out, frames / kFramesPerMinute, 2);
    out += ':';
    appendNumber(out, frames / kFramesPerSecond % 60, 2);
    out += ':';
    appendNumber(out, frames % kFramesPerSecond, 2);
}

const char* modeName(DriveMode m) {
    switch (m) {
        case DriveMode::kNotReady:
            return "not ready";
        case DriveMode::kOpen:
            return "open";
        case DriveMode::kStopped:
            return "stopped";
        case DriveMode::kPlaying:
            return "playing";
        case DriveMode::kPaused:
            return "paused";
        case DriveMode::kSeeking:
            return "seeking";
    }
    return "not ready";
}

// Modes in which a drive position can be used; callers answer kNoDisc or "false" for the other
// two.
bool hasDisc(DriveMode m) {
    return m != DriveMode::kNotReady && m != DriveMode::kOpen;
}

// Cuts s to at most max bytes without splitting a UTF-8 sequence.
size_t utf8Cut(std::string_view s, size_t max) {
    if (s.size() <= max)
        return s.size();
    size_t n = max;
    // s[n] is the first byte left out. While it is a continuation byte the cut lies inside a
    // character, so it moves back to the lead byte and the whole character is dropped: a two-byte
    // character cut at 1 leaves 0 bytes.
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80)
        --n;
    return n;
}

// Cuts text to length - 1 bytes so that the NUL fits. The zero test must come first, because
// length - 1 would wrap to a huge count.
void deliver(std::string_view text, char* buf, uint32_t length) {
    if (!buf || length == 0)
        return;
    size_t n = std::min<size_t>(text.size(), length - 1);
    std::memcpy(buf, text.data(), n);
    buf[n] = '\0';
}

class CdAudioService final : public MciService {
  public:
    CdAudioService(std::unique_ptr<CdDrive> drive, const Trace* trace)
        : drive_(std::move(drive)), trace_(trace) {
        reply_.reserve(64);
    }
    // A service dropped while open still closes its drive; after a close command open_ is false
    // and the drive is left alone.
    ~CdAudioService() override {
        if (open_)
            drive_->close();
    }

    uint32_t mciSendStringA(const char* command, char* returnString, uint32_t returnLength,
                            uint32_t /*hwndCallback*/) override {
        std::string_view cmd = command ? std::string_view(command) : std::string_view();
        reply_.clear();
        uint32_t code = run(cmd);
        // A failing command leaves the caller an empty string, whatever its handler had already
        // written.
        if (code != err::kNone)
            reply_.clear();
        // given becomes the text the caller really receives, and that is what gets traced:
        // "stopped" sent to a buffer of 5 is traced as "stop". Without a buffer the whole reply is
        // traced.
        std::string_view given = reply_;
        if (returnString && returnLength > 0) {
            given = given.substr(0, std::min<size_t>(given.size(), returnLength - 1));
            deliver(given, returnString, returnLength);
        }
        if (trace_ && trace_->enabled()) {
            trace_->write("mci", {std::string(cmd), std::to_string(code), std::string(given)});
        }
        return code;
    }

    bool mciGetErrorStringA(uint32_t error, char* text, uint32_t length) override {
        if (!text || length == 0)
            return false;
        std::string sentence;
        // The drive's own account fits only the code of the latest open attempt; other codes get
        // the general text. A successful open empties the account.
        if (error != err::kNone && error == lastOpenError_ && !openFailure_.empty()) {
            sentence = openFailure_;
            if (error == err::kNoDrive) {
                sentence +=
                    " Set MCI_CDAUDIO_DEVICE to the drive's device node, or to \"virtual\" "
                    "for the demo disc.";
            }
        } else {
            sentence = err::text(error);
        }
        // length is at least 1 here, so length - 1 cannot wrap. A shortened sentence still counts
        // as success.
        size_t n = utf8Cut(sentence, length - 1);
        std::memcpy(text, sentence.data(), n);
        text[n] = '\0';
        return true;
    }

  private:
    uint32_t run(std::string_view command);
    uint32_t doOpen(const Words& w, size_t at);
    uint32_t doStatus(const Words& w, size_t at);
    uint32_t doSeek(const Words& w, size_t at);
    uint32_t doPlay(const Words& w, size_t at);
    uint32_t doSet(const Words& w, size_t at);

    uint32_t position(std::string_view word, uint32_t& out) const;
    uint32_t track(std::string_view word, unsigned& out) const;
    void appendPosition(uint32_t frames);
    void appendTrackStart(unsigned t);
    void appendLength(uint32_t frames);

    std::unique_ptr<CdDrive> drive_;
    const Trace* trace_;
    // Set by a successful open and cleared by close; while it is false, run() accepts no verb but
    // open.
    bool open_ = false;
    // Second name for the device while it is open; empty when the open command gave none.
    std::string alias_;
    // Holds until a set command changes it or the next successful open puts it back to kMsf.
    TimeFormat format_ = TimeFormat::kMsf;
    // Result of the latest open that reached the drive. An open refused for its words, or because
    // the device is already open, leaves it as it was.
    uint32_t lastOpenError_ = err::kNone;
    std::string openFailure_;
    std::string reply_;
    Toc toc_;                           // filled by readToc before each use
    std::optional<uint32_t> seekFrom_;  // where the drive stood before the last seek
};

std::optional<Verb> verbOf(std::string_view w) {
    static constexpr std::pair<const char*, Verb> kVerbs[] = {
        {"open", Verb::kOpen},   {"close", Verb::kClose},   {"status", Verb::kStatus},
        {"seek", Verb::kSeek},   {"play", Verb::kPlay},     {"stop", Verb::kStop},
        {"pause", Verb::kPause}, {"resume", Verb::kResume}, {"set", Verb::kSet},
    };
    for (const auto& [name, verb] : kVerbs) {
        if (lowerEq(w, name))
            return verb;
    }
    return std::nullopt;
}

// The order of the checks decides which error is reported: seventeen words for an unknown device
// give kUnknownDevice, not kUnknownKeyword.
uint32_t CdAudioService::run(std::string_view command) {
    Words all = splitWords(command);
    if (all.size() == 0)
        return err::kEmptyCommand;
    auto verb = verbOf(all[0]);
    if (!verb)
        return err::kUnknownCommand;
    if (all.size() < 2)
        return err::kUnknownDevice;
    std::string_view device = all[1];
    bool known =
        lowerEq(device, "cdaudio") || (open_ && !alias_.empty() && lowerEq(device, alias_));
    if (!known)
        return err::kUnknownDevice;
    if (all.tooMany)
        return err::kUnknownKeyword;

    // "wait" may stand anywhere after the device: every command here finishes
    // before it returns anyway.
    Words w;
    // "play cdaudio wait from 2" goes on as "play cdaudio from 2", so handlers never see the word.
    // A second "wait" is refused. w receives at most the words of all, so it cannot overflow.
    bool waited = false;
    for (size_t i = 0; i < all.size(); ++i) {
        if (i >= 2 && lowerEq(all[i], "wait")) {
            if (waited)
                return err::kUnknownKeyword;
            waited = true;
            continue;
        }
        w.w[w.n++] = all[i];
    }

    // Must come before the open_ test, as open is the one verb allowed on a closed device.
    if (*verb == Verb::kOpen)
        return doOpen(w, 2);
    if (!open_)
        return err::kDeviceNotOpen;
    switch (*verb) {
        case Verb::kStatus:
            return doStatus(w, 2);
        case Verb::kSeek:
            return doSeek(w, 2);
        case Verb::kPlay:
            return doPlay(w, 2);
        case Verb::kSet:
            return doSet(w, 2);
        default:
            break;
    }
    // The verbs left take no arguments; an extra word is refused before the drive is touched.
    if (w.size() > 2)
        return err::kUnknownKeyword;
    switch (*verb) {
        case Verb::kClose:
            drive_->close();
            open_ = false;
            alias_.clear();
            return err::kNone;
        case Verb::kStop:
            return drive_->stop();
        case Verb::kPause:
            return drive_->pause();
        case Verb::kResume:
            return drive_->resume();
        default:
            return err::kUnknownCommand;
    }
}

// Reads all its words before touching the drive, and takes over the alias and resets the format
// only once the drive has opened.
uint32_t CdAudioService::doOpen(const Words& w, size_t at) {
    if (open_)
        return err::kAlreadyOpen;
    std::string alias;
    for (size_t i = at; i < w.size(); ++i) {
        if (lowerEq(w[i], "shareable"))
            continue;
        // A second alias finds the local one filled and ends as kUnknownKeyword. The value is
        // consumed with its keyword, so "alias shareable" names the device "shareable".
        if (lowerEq(w[i], "alias") && alias.empty()) {
            if (i + 1 >= w.size())
                return err::kMissingValue;
            alias = std::string(w[++i]);
            continue;
        }
        return err::kUnknownKeyword;
    }
    uint32_t r = drive_->open();
    lastOpenError_ = r;
    openFailure_ = r ? drive_->openFailure() : std::string();
    if (r != err::kNone)
        return r;
    open_ = true;
    alias_ = std::move(alias);
    format_ = TimeFormat::kMsf;
    return err::kNone;
}

// Looks the number up in toc_, which the caller must have read. out is written only on success.
uint32_t CdAudioService::track(std::string_view word, unsigned& out) const {
    auto n = decimal(word);
    if (!n || !toc_.hasTrack(*n))
        return err::kBadTrack;
    out = static_cast<unsigned>(*n);
    return err::kNone;
}

// Gives an absolute frame for a word in the current format; toc_ must have been read. The sum
// stays in 64 bits until the range check, so oversized fields cannot wrap round to a valid
// position.
uint32_t CdAudioService::position(std::string_view word, uint32_t& out) const {
    std::array<uint64_t, 4> f{};
    size_t n = 0;
    uint64_t at = 0;
    switch (format_) {
        case TimeFormat::kMsf:
            if (!colonFields(word, 3, f, n))
                return err::kBadPosition;
            // Fields left out count as zero, and minutes have no limit of their own. "2:10" is 2
            // minutes 10 seconds: 9750 frames at 75 a second.
            if ((n > 1 && f[1] >= 60) || (n > 2 && f[2] >= kFramesPerSecond)) {
                return err::kBadPosition;
            }
            at = f[0] * kFramesPerMinute + f[1] * kFramesPerSecond + f[2];
            break;
        case TimeFormat::kTmsf: {
            if (!colonFields(word, 4, f, n))
                return err::kBadPosition;
            if (!toc_.hasTrack(f[0]))
                return err::kBadTrack;
            if ((n > 2 && f[2] >= 60) || (n > 3 && f[3] >= kFramesPerSecond)) {
                return err::kBadPosition;
            }
            // A track number alone means the start of that track. The offset is checked against
            // the lead-out only, not against the end of the track.
            at = toc_.start(static_cast<unsigned>(f[0])) + f[1] * kFramesPerMinute +
                 f[2] * kFramesPerSecond + f[3];
            break;
        }
        case TimeFormat::kMilliseconds: {
            auto ms = decimal(word);
            if (!ms)
                return err::kBadPosition;
            // Rounds down to a whole frame: at 75 frames a second, 1001 ms is frame 75.
            at = *ms * kFramesPerSecond / 1000;
            break;
        }
    }
    // The lead-out itself is allowed, so that a play can run to the very end. Past this test the
    // value fits 32 bits, as it is no greater than leadOut.
    if (at < toc_.starts.front() || at > toc_.leadOut)
        return err::kBadPosition;
    out = static_cast<uint32_t>(at);
    return err::kNone;
}

void CdAudioService::appendPosition(uint32_t frames) {
    switch (format_) {
        case TimeFormat::kMsf:
            appendMsf(reply_, frames);
            return;
        case TimeFormat::kTmsf: {
            unsigned t = toc_.trackAt(frames);
            uint32_t start = toc_.start(t);
            appendNumber(reply_, t, 2);
            reply_ += ':';
            // trackAt answers the first track even for a frame before its start; the test then
            // gives zero where the subtraction would wrap.
            appendMsf(reply_, frames > start ? frames - start : 0);
            return;
        }
        case TimeFormat::kMilliseconds:
            // Widened before the multiplication, which would pass 32 bits from 4,294,968 frames
            // on.
            appendNumber(reply_, uint64_t(frames) * 1000 / kFramesPerSecond);
            return;
    }
}

// Writes the asked track number itself in kTmsf, as in "03:00:00:00". Going through trackAt would
// name the later track when two share a start frame.
void CdAudioService::appendTrackStart(unsigned t) {
    if (format_ == TimeFormat::kTmsf) {
        appendNumber(reply_, t, 2);
        reply_ += ":00:00:00";
        return;
    }
    appendPosition(toc_.start(t));
}

// A length belongs to no track, so kTmsf writes it as minutes:seconds:frames, just like kMsf.
void CdAudioService::appendLength(uint32_t frames) {
    if (format_ == TimeFormat::kMilliseconds) {
        appendNumber(reply_, uint64_t(frames) * 1000 / kFramesPerSecond);
    } else {
        appendMsf(reply_, frames);
    }
}

// Works in three stages: queries that need no table of contents, then a check of the remaining
// wording, then the queries that read the table. A misworded command thus fails before the disc is
// read.
uint32_t CdAudioService::doStatus(const Words& w, size_t at) {
    size_t n = w.size() - at;
    if (n == 0)
        return err::kMissingValue;
    // False when the word is absent, so longer phrases can be tested without checking the count
    // first.
    auto is = [&](size_t i, const char* word) {
        return at + i < w.size() && lowerEq(w[at + i], word);
    };
    DriveStatus s;

    if (is(0, "mode") && n == 1) {
        if (uint32_t r = drive_->status(s))
            return r;
        reply_ = modeName(s.mode);
        return err::kNone;
    }
    if (is(0, "media") && is(1, "present") && n == 2) {
        if (uint32_t r = drive_->status(s))
            return r;
        reply_ = s.mediaPresent ? "true" : "false";
        return err::kNone;
    }
    if (is(0, "ready") && n == 1) {
        if (uint32_t r = drive_->status(s))
            return r;
        reply_ = hasDisc(s.mode) ? "true" : "false";
        return err::kNone;
    }
    if (is(0, "time") && is(1, "format") && n == 2) {
        reply_ = format_ == TimeFormat::kMsf    ? "msf"
                 : format_ == TimeFormat::kTmsf ? "tmsf"
                                                : "milliseconds";
        return err::kNone;
    }

    bool trackCount = is(0, "number") && is(1, "of") && is(2, "tracks") && n == 3;
    bool length = is(0, "length");
    bool pos = is(0, "position");
    bool current = is(0, "current") && is(1, "track") && n == 2;
    bool start = is(0, "start") && is(1, "position") && n == 2;
    // "type track n": "audio", or "other" for a data track.
    bool type = is(0, "type");
    if (!trackCount && !length && !pos && !current && !start && !type)
        return err::kUnknownKeyword;
    // "type" needs a track, while "length" and "position" also stand alone for the whole disc and
    // the current place. "type" alone is a missing value; "type x" is an unknown keyword.
    if (type && (n < 2 || !is(1, "track") || n > 3))
        return n < 2 ? err::kMissingValue : err::kUnknownKeyword;
    if ((length || pos) && n > 1 && (!is(1, "track") || n > 3))
        return err::kUnknownKeyword;
    // Here the second word is known to be "track", so only its number is lacking.
    if ((length || pos || type) && n == 2)
        return err::kMissingValue;

    if (uint32_t r = drive_->readToc(toc_))
        return r;
    if (trackCount) {
        appendNumber(reply_, toc_.trackCount());
        return err::kNone;
    }
    if (start) {
        appendPosition(toc_.starts.front());
        return err::kNone;
    }
    if ((length || pos || type) && n == 3) {
        unsigned t = 0;
        if (uint32_t r = track(w[at + 2], t))
            return r;
        if (type) {
            reply_ = toc_.isAudio(t) ? "audio" : "other";
        } else if (length) {
            appendLength(toc_.end(t) - toc_.start(t));
        } else {
            appendTrackStart(t);
        }
        return err::kNone;
    }
    if (length) {
        appendLength(toc_.length());
        return err::kNone;
    }
    // The position and current track of the drive.
    if (uint32_t r = drive_->status(s))
        return r;
    if (!hasDisc(s.mode))
        return err::kNoDisc;
    // Keeps a position reported outside the program area within the table: one before the first
    // track counts as its start.
    uint32_t here = std::clamp(s.position, toc_.starts.front(), toc_.leadOut);
    if (current) {
        appendNumber(reply_, toc_.trackAt(here));
    } else {
        appendPosition(here);
    }
    return err::kNone;
}

// Checks the wording first, then reads the table that "start", "end" and position() depend on.
uint32_t CdAudioService::doSeek(const Words& w, size_t at) {
    size_t n = w.size() - at;
    if (n == 0)
        return err::kMissingValue;
    if (!lowerEq(w[at], "to") || n > 2)
        return err::kUnknownKeyword;
    if (n == 1)
        return err::kMissingValue;
    if (uint32_t r = drive_->readToc(toc_))
        return r;
    std::string_view where = w[at + 1];
    uint32_t target = 0;
    if (lowerEq(where, "start")) {
        target = toc_.starts.front();
    } else if (lowerEq(where, "end")) {
        target = toc_.leadOut;
    } else if (uint32_t r = position(where, target)) {
        return r;
    }
    // Where the drive stood, so that a play after a seek back into a data
    // track goes on back (a previous track) rather than forward.
    DriveStatus s;
    seekFrom_.reset();
    const bool anyData = std::any_of(toc_.control.begin(), toc_.control.end(),
                                     [](uint8_t c) { return (c & kControlData) != 0; });
    // Must be read before the seek, which moves the drive. A failed status does not stop the seek;
    // it only leaves no earlier position to go by.
    if (anyData && drive_->status(s) == err::kNone && hasDisc(s.mode))
        seekFrom_ = s.position;
    const uint32_t r = drive_->seek(target);
    // Without a completed seek there is no direction for the next play to follow.
    if (r != err::kNone)
        seekFrom_.reset();
    return r;
}

// Takes "from" and "to" in either order, each at most once and each with a value. A missing "from"
// means the current position, a missing "to" the lead-out.
uint32_t CdAudioService::doPlay(const Words& w, size_t at) {
    std::optional<std::string_view> from, to;
    for (size_t i = at; i < w.size(); i += 2) {
        bool isFrom = lowerEq(w[i], "from");
        if (!isFrom && !lowerEq(w[i], "to"))
            return err::kUnknownKeyword;
        auto& slot = isFrom ? from : to;
        if (slot)
            return err::kUnknownKeyword;
        if (i + 1 >= w.size())
            return err::kMissingValue;
        slot = w[i + 1];
    }
    if (uint32_t r = drive_->readToc(toc_))
        return r;
    DriveStatus s;
    if (uint32_t r = drive_->status(s))
        return r;
    if (!hasDisc(s.mode))
        return err::kNoDisc;

    uint32_t begin = std::clamp(s.position, toc_.starts.front(), toc_.leadOut);
    uint32_t end = toc_.leadOut;
    if (from) {
        if (uint32_t r = position(*from, begin))
            return r;
    }
    if (to) {
        if (uint32_t r = position(*to, end))
            return r;
    }
    // Used up by this play, even if the range proves bad, so that a later play does not take its
    // direction from an old seek.
    const std::optional<uint32_t> cameFrom = seekFrom_;
    seekFrom_.reset();
    if (begin > end)
        return err::kBadPosition;
    // A data track never plays as sound: play starts at the audio track
    // after it (or, after a seek back to it from further on, at the audio
    // track before it) and ends where the next data track begins.
    if (!toc_.isAudio(toc_.trackAt(begin)) && begin < end) {
        const unsigned t = toc_.trackAt(begin);
        unsigned back = t;
        // Stops at the first track even if that is data, hence the isAudio(back) test below. With
        // tracks audio, data, audio, a seek from track 3 to track 2 makes play begin at track 1;
        // an explicit "from" skips this and goes forward to track 3.
        while (back > toc_.firstTrack && !toc_.isAudio(back))
            --back;
        if (!from && cameFrom && *cameFrom > begin && toc_.isAudio(back))
            begin = toc_.start(back);
    }
    uint32_t runFrom = begin, runTo = end;
    // Moves the start past data tracks and the end back to the next one. If no audio is left
    // before end, both come out equal and the drive only seeks there.
    toc_.audioRun(begin, end, runFrom, runTo);
    begin = runFrom;
    end = runTo;
    // Nothing to play (already at the end, or from equals to): stand there.
    if (begin == end)
        return drive_->seek(begin);
    return drive_->play(begin, end);
}

// Door commands go straight to the drive and return its code; the time format changes only this
// object. A rejected format name leaves the old one in force.
uint32_t CdAudioService::doSet(const Words& w, size_t at) {
    size_t n = w.size() - at;
    if (n == 0)
        return err::kMissingValue;
    if (lowerEq(w[at], "door")) {
        if (n == 1)
            return err::kMissingValue;
        if (n > 2)
            return err::kUnknownKeyword;
        if (lowerEq(w[at + 1], "open"))
            return drive_->openDoor();
        if (lowerEq(w[at + 1], "closed"))
            return drive_->closeDoor();
        return err::kUnknownKeyword;
    }
    if (lowerEq(w[at], "time") && n >= 2 && lowerEq(w[at + 1], "format")) {
        if (n == 2)
            return err::kMissingValue;
        if (n > 3)
            return err::kUnknownKeyword;
        std::string_view f = w[at + 2];
        if (lowerEq(f, "msf")) {
            format_ = TimeFormat::kMsf;
        } else if (lowerEq(f, "tmsf")) {
            format_ = TimeFormat::kTmsf;
        } else if (lowerEq(f, "milliseconds") || lowerEq(f, "ms")) {
            format_ = TimeFormat::kMilliseconds;
        } else {
            return err::kBadTimeFormat;
        }
        return err::kNone;
    }
    return err::kUnknownKeyword;
}

}  // namespace

// Takes over the drive but does not open it; that waits for the open command.
std::unique_ptr<MciService> makeCdAudioService(std::unique_ptr<CdDrive> drive, const Trace* trace) {
    return std::make_unique<CdAudioService>(std::move(drive), trace);
}

}  // namespace platform::mci
