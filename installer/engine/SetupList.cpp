// Readers of the setup list: one key at a time through the profile reader,
// file lines into SetupFileEntry records, remote lines into registration
// entries, and the date and version fields, with the one invalid-line report.
#include "installer/engine/SetupList.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include "installer/core/Boxes.h"
#include "installer/core/InstallerServices.h"
#include "installer/core/Quit.h"
#include "installer/core/TextCase.h"
#include "installer/core/Texts.h"
#include "installer/engine/Macros.h"
#include "installer/engine/Paths.h"
#include "installer/log/Log.h"
#include "platform/machine/Machine.h"
#include "platform/machine/WinPath.h"
#include "platform/ui/MessageBox.h"

namespace installer {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The leading numeric value of a text: blanks skipped, an optional sign,
// digits and an optional decimal fraction; 0 when no digits lead.
double leadingNumber(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    double value = 0;
    while (i < text.size() && isDigit(text[i]))
        value = value * 10 + (text[i++] - '0');
    if (i < text.size() && text[i] == '.') {
        double scale = 0.1;
        for (++i; i < text.size() && isDigit(text[i]); ++i, scale /= 10)
            value += (text[i] - '0') * scale;
    }
    return negative ? -value : value;
}

// A value rounded to a whole number (halves to the even neighbour) when it
// fits [lo, hi].
std::optional<int64_t> fitting(double value, int64_t lo, int64_t hi) {
    if (!std::isfinite(value))
        return std::nullopt;
    double r = std::nearbyint(value);  // the default rounding mode: halves to even
    if (r < double(lo) || r > double(hi))
        return std::nullopt;
    return int64_t(r);
}

int64_t numberOrOverflow(std::string_view text, int64_t lo, int64_t hi) {
    std::optional<int64_t> v = fitting(leadingNumber(text), lo, hi);
    if (!v)
        throw SetupError(ErrOverflow);
    return *v;
}

// Days from 1970-01-01 of a proleptic Gregorian date (month 1..12).
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void civilFromDays(int64_t z, int64_t& y, int64_t& m, int64_t& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = yoe + era * 400 + (m <= 2);
}

int daysInMonth(int64_t year, int64_t month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

std::string_view trimBlanks(std::string_view t) {
    while (!t.empty() && isBlank(t.front()))
        t.remove_prefix(1);
    while (!t.empty() && isBlank(t.back()))
        t.remove_suffix(1);
    return t;
}

// A whole number of 1 to maxDigits digits, blanks around it allowed.
std::optional<int> smallNumber(std::string_view t, size_t maxDigits) {
    t = trimBlanks(t);
    if (t.empty() || t.size() > maxDigits)
        return std::nullopt;
    int v = 0;
    for (char c : t) {
        if (!isDigit(c))
            return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

int monthFromName(std::string_view word) {
    static const char* const names[] = {"january",   "february", "march",    "april",
                                        "may",       "june",     "july",     "august",
                                        "september", "october",  "november", "december"};
    if (word.size() < 3)
        return 0;
    for (int i = 0; i < 12; ++i) {
        std::string_view full = names[i];
        if (equalsNoCase(word, full) || (word.size() == 3 && equalsNoCase(word, full.substr(0, 3))))
            return i + 1;
    }
    return 0;
}

bool realDate(int year, int month, int day) {
    if (year < 100)
        year += 1900;
    return month >= 1 && month <= 12 && day >= 1 && day <= daysInMonth(year, month);
}

// Dates written another way than month/day/year: month-day-year or
// month.day.year, year-month-day, and the month by name ("Jan 5, 1996",
// "5 January 1996"). Each must name a real day.
bool otherDateForm(std::string_view t) {
    for (char sep : {'-', '.'}) {
        size_t a = t.find(sep);
        size_t b = a == std::string_view::npos ? a : t.find(sep, a + 1);
        if (b == std::string_view::npos || t.find(sep, b + 1) != std::string_view::npos)
            continue;
        std::string_view p1 = trimBlanks(t.substr(0, a)), p2 = t.substr(a + 1, b - a - 1),
                         p3 = t.substr(b + 1);
        if (p1.size() == 4) {
            auto y = smallNumber(p1, 4), mo = smallNumber(p2, 2), d = smallNumber(p3, 2);
            if (y && mo && d && realDate(*y, *mo, *d))
                return true;
        } else {
            auto mo = smallNumber(p1, 2), d = smallNumber(p2, 2), y = smallNumber(p3, 4);
            if (y && mo && d && realDate(*y, *mo, *d))
                return true;
        }
    }
    // Words: a month name, a day and a year in either order of the first two.
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < t.size()) {
        while (i < t.size() && (isBlank(t[i]) || t[i] == ','))
            ++i;
        size_t start = i;
        while (i < t.size() && !isBlank(t[i]) && t[i] != ',')
            ++i;
        if (i > start)
            words.push_back(t.substr(start, i - start));
    }
    if (words.size() != 3)
        return false;
    int month = monthFromName(words[0]);
    std::optional<int> day = smallNumber(words[1], 2);
    if (!month) {
        month = monthFromName(words[1]);
        day = smallNumber(words[0], 2);
    }
    std::optional<int> year = smallNumber(words[2], 4);
    return month && day && year && realDate(*year, month, *day);
}

}  // namespace

void ReportInvalidLine(SetupRun& run, const std::string& section, const std::string& line) {
    const SetupState& s = run.state;
    const std::string text = s.SetupListPath + s.ParagraphBreak + LoadSetupText(427) +
                             s.ParagraphBreak + LoadSetupText(426) + section + s.LineBreak + line;
    SetupMessageBox(run, text, platform::ui::MB_ICONSTOP | platform::ui::MB_OK, s.SetupTitle);
    QuitSetup(run, QuitFatal);
}

std::time_t ListDate::toLocalTime() const {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_isdst = -1;  // whatever the zone says for that day
    return std::mktime(&t);
}

bool IsListDate(const std::string& text) {
    std::string_view t = trimBlanks(text);
    size_t a = t.find('/');
    size_t b = a == std::string_view::npos ? a : t.find('/', a + 1);
    if (b != std::string_view::npos) {
        if (t.find('/', b + 1) != std::string_view::npos)
            return false;
        auto mo = smallNumber(t.substr(0, a), 2), d = smallNumber(t.substr(a + 1, b - a - 1), 2),
             y = smallNumber(t.substr(b + 1), 4);
        // A day past the month's end rolls over, as the date is built.
        return mo && d && y && *mo >= 1 && *mo <= 12 && *d >= 1 && *d <= 31;
    }
    return otherDateForm(t);
}

std::string ReadSetupValue(SetupRun& run, const std::string& filePath, const std::string& section,
                           const std::string& key) {
    char buffer[255] = {};
    uint32_t n = run.services.profiles().GetPrivateProfileStringA(
        section.c_str(), key.c_str(), "", buffer, sizeof buffer, filePath.c_str());
    if (n == 0)
        return "";
    std::string value = TrimAtNul(std::string(buffer, std::min<size_t>(n, sizeof buffer - 1)));
    while (!value.empty() && value.back() == ' ')
        value.pop_back();
    return value;
}

std::string ReadListField(const std::string& line, size_t& position, bool& error) {
    // position is 1-based; i is the same place counted from 0.
    size_t i = position == 0 ? 0 : position - 1;
    while (i < line.size() && line[i] == ' ')
        ++i;
    std::string field;
    if (i >= line.size() || line[i] != '"') {
        size_t comma = line.find(',', std::min(i, line.size()));
        size_t end = comma == std::string::npos ? line.size() : comma;
        if (i < end)
            field = line.substr(i, end - i);
        position = end + 1;
    } else {
        size_t close = line.find('"', i + 1);
        if (close == std::string::npos) {
            position = i + 1;
            error = true;
            return "";
        }
        field = line.substr(i + 1, close - i - 1);
        size_t after = close + 1;
        while (after < line.size() && line[after] == ' ')
            ++after;
        position = after + 1;
        if (after < line.size() && line[after] != ',') {
            error = true;
            return "";
        }
    }
    size_t b = field.find_first_not_of(' ');
    if (b == std::string::npos) {
        error = true;
        return "";
    }
    field = field.substr(b, field.find_last_not_of(' ') - b + 1);
    error = false;
    return field;
}

ListDate ParseListDate(const std::string& text) {
    size_t a = text.find('/');
    size_t b = a == std::string::npos ? a : text.find('/', a + 1);
    if (b == std::string::npos)
        throw SetupError(ErrTypeMismatch);
    constexpr int64_t lo = std::numeric_limits<int16_t>::min(),
                      hi = std::numeric_limits<int16_t>::max();
    const int64_t month = numberOrOverflow(std::string_view(text).substr(0, a), lo, hi);
    const int64_t day = numberOrOverflow(std::string_view(text).substr(a + 1, b - a - 1), lo, hi);
    int64_t year = numberOrOverflow(std::string_view(text).substr(b + 1), lo, hi);
    if (year < 100)
        year += 1900;
    // Months past December count into the following years, days past the
    // month's end into the following months (and below 1 backwards).
    const int64_t months = year * 12 + (month - 1);
    const int64_t y0 = months >= 0 ? months / 12 : -((-months + 11) / 12);
    const int64_t m0 = months - y0 * 12 + 1;
    int64_t y, mo, d;
    civilFromDays(daysFromCivil(y0, m0, 1) + (day - 1), y, mo, d);
    if (y < 100 || y > 9999)
        throw SetupError(ErrOverflow);  // outside the dates the run can hold
    return ListDate{int(y), int(mo), int(d)};
}

void ParseVersionText(const std::string& text, FileVersionRecord& record) {
    std::string_view rest = text;
    int16_t parts[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4; ++i) {
        size_t dot = rest.find('.');
        std::string_view piece = rest.substr(0, dot);
        std::optional<int64_t> v =
            fitting(leadingNumber(piece), std::numeric_limits<int16_t>::min(),
                    std::numeric_limits<int16_t>::max());
        if (!v) {
            record.setVersion(0, 0, 0, 0);
            return;
        }
        parts[i] = int16_t(*v);
        if (dot == std::string_view::npos)
            break;
        rest.remove_prefix(dot + 1);
    }
    record.setVersion(parts[0], parts[1], parts[2], parts[3]);
}

namespace {

// One file line read field by field into its entry: each step is false for
// an invalid line, which it has reported.
struct FileLineReader {
    SetupRun& run;
    SetupState& s;
    const std::string& section;
    const int n;
    const std::string& line;
    SetupFileEntry& entry;
    size_t comma = 0;     // the comma that ends the disk
    size_t next = 0;      // the comma that ends the split marker
    size_t position = 0;  // 1-based, for ReadListField
    bool shortLine = false;
    size_t at = 0;  // 0-based: just after the comma that ends the last field taken

    FileLineReader(SetupRun& r, const std::string& sec, int number, const std::string& text,
                   SetupFileEntry& e)
        : run(r), s(r.state), section(sec), n(number), line(text), entry(e) {}

    bool invalid() {
        ReportInvalidLine(run, section, line);
        return false;
    }
    bool takeField(std::string& out);
    bool readDisk();
    bool readSplitMarker();
    bool readNames();
    bool findLineEnd();
    bool keepSplitName();
    bool readDestDir();
    bool readRegistration();
    bool readShared();
    bool readDate();
    bool readSizeAndVersion();
};

// Fields 5 to 8 each end at a comma.
bool FileLineReader::takeField(std::string& out) {
    size_t c = line.find(',', at);
    if (c == std::string::npos)
        return false;
    out = line.substr(at, c - at);
    at = c + 1;
    return true;
}

// Field 1: the disk, up to the first comma (a line without any is the caller's error).
bool FileLineReader::readDisk() {
    comma = line.find(',');
    if (comma == std::string::npos)
        throw SetupError(platform::machine::ERROR_INVALID_PARAMETER);
    entry.disk = int16_t(numberOrOverflow(std::string_view(line).substr(0, comma),
                                          std::numeric_limits<int16_t>::min(),
                                          std::numeric_limits<int16_t>::max()));
    if (entry.disk < 1)
        return invalid();
    return true;
}

// Field 2: the split marker.
bool FileLineReader::readSplitMarker() {
    next = line.find(',', comma + 1);
    if (next == std::string::npos)
        return invalid();
    entry.split = next > comma + 1;
    return true;
}

// Fields 3, 4: the two names.
bool FileLineReader::readNames() {
    bool error = false;
    position = next + 2;  // 1-based, just after the comma
    entry.sourceName = ReadListField(line, position, error);
    if (error || IsUncPath(entry.sourceName))
        return invalid();
    ++position;  // past the comma
    entry.destName = ReadListField(line, position, error);
    if (error || IsUncPath(entry.destName))
        return invalid();
    // A wildcard or another character that no Windows file name holds: such
    // a name would match other files or none, and could never be removed.
    if (platform::machine::winpath::hasForbiddenNameChar(entry.sourceName) ||
        platform::machine::winpath::hasForbiddenNameChar(entry.destName))
        return invalid();
    return true;
}

// A line that ends after the destination name is a later part of a split file.
bool FileLineReader::findLineEnd() {
    shortLine = position > line.size();
    if (shortLine) {
        if (s.PendingSplitName.empty())
            return invalid();
        entry.destDir.clear();
    } else if (!s.PendingSplitName.empty()) {
        // A later part ends after its destination name: with a directory of
        // its own both passes would take it for the start of a new file.
        return invalid();
    }
    at = position;  // 0-based: just after the comma that ends field 4
    return true;
}

// The split bookkeeping: every part of a split file names the same file.
bool FileLineReader::keepSplitName() {
    if (entry.split) {
        if (s.PendingSplitName.empty())
            s.PendingSplitName = entry.destName;
        else if (!equalsNoCase(s.PendingSplitName, entry.destName))
            return invalid();
    } else {
        if (!s.PendingSplitName.empty() && !equalsNoCase(s.PendingSplitName, entry.destName))
            return invalid();
        s.PendingSplitName.clear();
    }
    return true;
}

// Field 5: the destination directory, expanded and validated.
bool FileLineReader::readDestDir() {
    std::string dirField;
    if (!takeField(dirField))
        return invalid();
    if (findNoCase(dirField, "$(WinSysPathSysFile)") != std::string::npos)
        entry.system = true;
    // Expanded and validated once per pass for each directory field: the
    // checks behind it touch the registry and the disk, and a pass meets the
    // same few directories again and again.
    DestDirMemo& memo = s.FileLineDirs;
    const std::string cwd = run.services.machine().currentDirectory();
    if (n == 1 || memo.destDir != s.DestDir || memo.currentDir != cwd) {
        memo.byField.clear();
        memo.destDir = s.DestDir;
        memo.currentDir = cwd;
    }
    if (auto known = memo.byField.find(dirField); known != memo.byField.end()) {
        entry.destDir = known->second;
    } else {
        entry.destDir = ExpandDestMacro(run, dirField);
        if (entry.destDir != "?") {
            entry.destDir = ValidateDirPath(run, entry.destDir, false, false);
            if (entry.destDir.empty() || IsUncPath(entry.destDir))
                return invalid();
        }
        // Kept unless validation moved the current directory (the path could
        // only be made current), whose effect a later line must see again.
        if (run.services.machine().currentDirectory() == cwd)
            memo.byField.emplace(dirField, entry.destDir);
    }
    return true;
}

// Field 6: the registration, as it stands.
bool FileLineReader::readRegistration() {
    if (!takeField(entry.registration))
        return invalid();
    return true;
}

// Field 7: the shared marker: empty or "$(Shared)", never on a system file.
bool FileLineReader::readShared() {
    std::string sharedField;
    if (!takeField(sharedField))
        return invalid();  // a shared field must be followed by the date
    if (!sharedField.empty()) {
        if (!equalsNoCase(sharedField, "$(Shared)") || entry.system)
            return invalid();
        entry.shared = true;
    }
    return true;
}

// Field 8: the file's date.
bool FileLineReader::readDate() {
    std::string dateField;
    if (!takeField(dateField))
        return invalid();  // a date field must be followed by the size
    if (!IsListDate(dateField))
        return invalid();
    entry.date = ParseListDate(dateField);
    return true;
}

// Field 9: the size, and the version when a comma follows it.
bool FileLineReader::readSizeAndVersion() {
    size_t sizeEnd = line.find(',', at);
    const std::string sizeField =
        line.substr(at, sizeEnd == std::string::npos ? std::string::npos : sizeEnd - at);
    entry.size = int32_t(numberOrOverflow(sizeField, std::numeric_limits<int32_t>::min(),
                                          std::numeric_limits<int32_t>::max()));
    if (entry.size < 0)
        return invalid();

    if (sizeEnd != std::string::npos)
        ParseVersionText(line.substr(sizeEnd + 1), entry.version);
    else
        entry.version.setMajor(FileVersionRecord::kNoVersion);
    return true;
}

}  // namespace

bool ReadFileEntry(SetupRun& run, const std::string& section, int n, SetupFileEntry& entry) {
    SetupState& s = run.state;
    entry.system = false;
    entry.shared = false;
    const std::string line =
        ReadSetupValue(run, s.SetupListPath, section, "File" + std::to_string(n));
    if (line.empty())
        return false;
    FileLineReader reader(run, section, n, line, entry);
    if (!reader.readDisk() || !reader.readSplitMarker() || !reader.readNames() ||
        !reader.findLineEnd() || !reader.keepSplitName())
        return false;
    if (reader.shortLine)
        return true;
    return reader.readDestDir() && reader.readRegistration() && reader.readShared() &&
           reader.readDate() && reader.readSizeAndVersion();
}

bool ReadRemoteEntry(SetupRun& run, const std::string& section, int n, RegistrationEntry& entry) {
    const std::string line =
        ReadSetupValue(run, run.state.SetupListPath, section, "Remote" + std::to_string(n));
    if (line.empty())
        return false;
    auto invalid = [&] {
        ReportInvalidLine(run, section, line);
        return false;
    };
    bool error = false;
    size_t position = 1;
    std::string address, protocol;
    if (line[0] != ',') {
        address = ReadListField(line, position, error);
        if (error)
            return invalid();
    }
    ++position;  // past the comma
    if (position <= line.size() && line[position - 1] == ',') {
        protocol.clear();
    } else {
        protocol = ReadListField(line, position, error);
        if (error)
            return invalid();
    }
    ++position;
    const std::string rest = position <= line.size() ? line.substr(position - 1) : "";
    if (rest.size() != 1 || !isDigit(rest[0]) || rest[0] > '6')
        return invalid();
    entry.networkAddress = address;
    entry.networkProtocol = protocol;
    entry.authenticationLevel = int16_t(rest[0] - '0');
    return true;
}

}  // namespace installer
