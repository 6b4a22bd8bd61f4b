#pragma once
// Readers of the setup list "SETUP.LST" (through the profile reader).
#include <string>

#include "installer/core/SetupState.h"

namespace installer {

// The value of key in section, cut at its first NUL and trimmed on the right.
std::string ReadSetupValue(SetupRun& run, const std::string& filePath, const std::string& section,
                           const std::string& key);
// "File" + n of section into entry: false when absent (no message); true when
// valid; an invalid line shows the invalid-line box and quits (reason 5).
// Throws SetupError for the cases the caller reports (no comma, a date
// without two "/", a number that does not fit).
bool ReadFileEntry(SetupRun& run, const std::string& section, int n, SetupFileEntry& entry);
// One field from position (1-based, updated); error is set for a bad field.
std::string ReadListField(const std::string& line, size_t& position, bool& error);
// True for a date as a file line may hold it: month/day/year (month 1-12,
// day 1-31, a day past the month's end rolling over, year of one to four
// digits, nothing after it), or a real day written another way (m-d-y,
// m.d.y, y-m-d, the month by name), which ParseListDate then refuses.
bool IsListDate(const std::string& text);
// Throws SetupError(ErrTypeMismatch) for text with fewer than two "/",
// SetupError(ErrOverflow) for a number or date out of range.
ListDate ParseListDate(const std::string& text);
void ParseVersionText(const std::string& text, FileVersionRecord& record);
bool ReadRemoteEntry(SetupRun& run, const std::string& section, int n, RegistrationEntry& entry);
// The invalid-line report: the list's path, text 427, the section and the
// value, in a stop box titled with the setup title; then the run ends (reason 5).
void ReportInvalidLine(SetupRun& run, const std::string& section, const std::string& line);

}  // namespace installer
