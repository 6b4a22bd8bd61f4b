#pragma once
// Tab-separated line files shared by several processes: the trace and the
// message-box transcript. Each line is written with one write() to a file
// opened for appending, so lines of concurrent writers never interleave.
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Escapes one field: "\\" for a backslash, "\t" for a tab, "\n" for a line feed.
std::string escapeField(std::string_view field);

// Reverses escapeField. Unknown escapes are kept as they stand.
std::string unescapeField(std::string_view field);

// Splits one line (without its line feed) into unescaped fields.
std::vector<std::string> splitFields(std::string_view line);

// Appends one line of escaped, tab-joined fields to the file at path.
// Returns false when the file cannot be opened or the write is short, with
// errno telling why (0 for a short write).
bool appendFields(const std::string& path, const std::vector<std::string>& fields);

}  // namespace platform
