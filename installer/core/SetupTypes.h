#pragma once
// Records of the setup list: one parsed file line, the file version record and
// one entry of the registration list.
#include <array>
#include <cstdint>
#include <ctime>
#include <string>
#include <unordered_map>

namespace installer {

// Thirteen words in the layout of VS_FIXEDFILEINFO. Only the file version
// (words 3 and 4, counted from 1) is used; each 16-bit half is signed, and
// 32767 in the major half means "no version given".
struct FileVersionRecord {
    std::array<uint32_t, 13> words{};

    static constexpr int16_t kNoVersion = 32767;

    int16_t major() const { return static_cast<int16_t>(words[2] >> 16); }
    int16_t minor() const { return static_cast<int16_t>(words[2] & 0xFFFF); }
    int16_t third() const { return static_cast<int16_t>(words[3] >> 16); }
    int16_t fourth() const { return static_cast<int16_t>(words[3] & 0xFFFF); }
    void setVersion(int16_t a, int16_t b, int16_t c, int16_t d) {
        words[2] = (uint32_t(uint16_t(a)) << 16) | uint16_t(b);
        words[3] = (uint32_t(uint16_t(c)) << 16) | uint16_t(d);
    }
    void setMajor(int16_t a) { words[2] = (uint32_t(uint16_t(a)) << 16) | (words[2] & 0xFFFF); }
};

// A calendar date of the setup list (local time of the machine, which is the
// host's: TZ).
struct ListDate {
    int year = 0;   // e.g. 1995
    int month = 0;  // 1..12
    int day = 0;    // 1..31
    // Seconds since the epoch of local midnight of that day.
    std::time_t toLocalTime() const;
    bool operator==(const ListDate&) const = default;
};

struct SetupFileEntry {
    int16_t disk = 0;
    bool split = false;
    std::string sourceName;
    std::string destName;
    // Expanded, qualified, trailing backslash; "?" for the application
    // directory before one is chosen; empty for a later part of a split file.
    std::string destDir;
    std::string registration;  // field 6 as written
    bool shared = false;
    bool system = false;
    ListDate date;
    int32_t size = 0;
    FileVersionRecord version;
};

// The destination directories of file lines already expanded and validated
// during the current pass over the list, by the directory field as written.
// A pass starts with file 1 and empties it; so does a change of the
// application directory or of the current directory, which the expansion and
// the validation depend on.
struct DestDirMemo {
    std::string destDir, currentDir;  // what the entries were made under
    std::unordered_map<std::string, std::string> byField;
};

struct RegistrationEntry {
    std::string file;  // destination directory and name
    std::string kind;  // the registration field; for a registry script its full path
    std::string networkAddress;
    std::string networkProtocol;
    int16_t authenticationLevel = 0;
};

}  // namespace installer
