// The user-facing description of an error: the first part of every message
// that reports an error ("<description>" + two line feeds + the explanation).
#include <map>
#include <string>

#include "installer/core/Errors.h"

namespace installer {

// SetupError's one-argument constructor takes its text from here, so an unlisted code must still
// give a usable message: 1 gives "Unexpected error 1".
std::string ErrorDescription(uint32_t code) {
    // Built on the first call and shared afterwards. Some codes have the same text (8 and 14, 80
    // and 183), so a description cannot be turned back into its code. Windows codes and RunError
    // values can share one table because the latter start at 0x20000001, far above the Windows
    // codes listed.
    static const std::map<uint32_t, std::string> descriptions = {
        {2, "File not found"},
        {3, "Path not found"},
        {4, "Too many files open"},
        {5, "Permission denied"},
        {6, "Bad file handle"},
        {8, "Out of memory"},
        {14, "Out of memory"},
        {15, "Drive not found"},
        {19, "Disk write-protected"},
        {21, "Disk not ready"},
        {29, "Device write fault"},
        {30, "Device read fault"},
        {32, "File in use by another program"},
        {53, "Network path not found"},
        {80, "File already exists"},
        {87, "Invalid argument"},
        {112, "Disk full"},
        {123, "Bad file name"},
        {145, "Directory not empty"},
        {183, "File already exists"},
        {193, "Not a program that can run here"},
        {206, "File name too long"},
        {267, "Bad directory name"},
        {ErrTypeMismatch, "Type mismatch"},
        {ErrOverflow, "Overflow"},
        {ErrOutOfStringSpace, "Out of string space"},
        {ErrNoSuchText, "Text not found in the string table"},
        {ErrInternal, "Internal error"},
    };
    // find leaves the table unchanged for an unknown code; operator[] would not compile on a const
    // map.
    auto it = descriptions.find(code);
    if (it != descriptions.end())
        return it->second;
    return "Unexpected error " + std::to_string(code);
}

}  // namespace installer
