#pragma once
// The line encoding of the installation log, shared by its writer and its
// reader (LOG_FORMAT.md describes it for other readers). A line is the
// record's fields, escaped and joined by tabs, then a tab and a check field
// "#" + 16 hex digits: a 64-bit FNV-1a hash chained from the line before.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::setupkit::logformat {

// Record types (the first field of a line).
inline constexpr std::string_view kHeader = "header", kBegin = "begin", kEnd = "end",
                                  kAction = "action", kNote = "note", kCommit = "commit",
                                  kAbort = "abort", kLogNote = "lognote", kError = "error",
                                  kWarning = "warning";

inline constexpr std::string_view kFormatVersion = "1";

// The three lines at the head of a new log file.
inline constexpr std::string_view kHeaderTexts[3] = {
    "PLEASE DO NOT MODIFY OR DELETE THIS FILE!",
    "This file contains information about the installation of an application.",
    "It will be used to automatically remove all application components from your computer "
    "if you choose to do so.",
};

// The chain value that precedes the first line of a file.
inline constexpr uint64_t kChainSeed = 0;

// FNV-1a, 64 bits, continuing from state h.
uint64_t fnv1a64(std::string_view bytes, uint64_t h = 0xcbf29ce484222325ULL);

// "0123456789abcdef" form, 16 digits.
std::string hex16(uint64_t v);

// The check value of a line body chained to the value of the line before:
// FNV-1a of hex16(prev), a tab, and the body.
uint64_t lineCheck(uint64_t prev, std::string_view body);

// Splits a line (without its line feed) into body and check value; false when
// the line does not end in a well-formed check field.
bool splitCheck(std::string_view line, std::string_view& body, uint64_t& check);

// The value the next line is chained to: the line's check field when it is
// well formed (whether it matches or not), else the hash of the line's bytes.
uint64_t chainValue(std::string_view line);

// Encodes one line with its line feed, chained to prev.
std::string encodeLine(const std::vector<std::string>& fields, uint64_t prev);

}  // namespace platform::setupkit::logformat
