// The kernel32-shaped front ends over a Machine.
#include <cstring>

#include "platform/machine/Machine.h"

namespace platform::machine {

namespace {

// Copies text with its NUL when it fits in size bytes.
uint32_t copyOut(const std::string& text, char* buffer, uint32_t size) {
    // The result tells the two cases apart: text that fits returns its length without the NUL,
    // text that does not returns the size needed with it, and the buffer stays untouched. "C:\WIN"
    // has 6 characters: size 7 returns 6, size 6 returns 7.
    if (text.size() + 1 > size || !buffer)
        return uint32_t(text.size() + 1);
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    return uint32_t(text.size());
}

std::string withoutTrailingSlash(std::string dir) {
    // A drive root such as "C:\" has three characters and keeps its backslash.
    if (dir.size() > 3 && dir.back() == '\\')
        dir.pop_back();
    return dir;
}

}  // namespace

uint32_t GetWindowsDirectoryA(const Machine& m, char* buffer, uint32_t size) {
    return copyOut(withoutTrailingSlash(m.windowsDirectory()), buffer, size);
}

uint32_t GetSystemDirectoryA(const Machine& m, char* buffer, uint32_t size) {
    return copyOut(withoutTrailingSlash(m.systemDirectory()), buffer, size);
}

uint32_t GetDriveTypeA(const Machine& m, const char* rootPathName) {
    return uint32_t(
        m.driveType(rootPathName ? std::string_view(rootPathName) : std::string_view()));
}

uint32_t GetShortPathNameA(const Machine& m, const char* longPath, char* shortPath,
                           uint32_t cchBuffer, uint32_t* lastError) {
    std::string out;
    uint32_t rc = longPath ? m.shortPathName(longPath, out) : ERROR_INVALID_PARAMETER;
    // Written on success as well. A short buffer still counts as success here; the needed size is
    // then the return value.
    if (lastError)
        *lastError = rc;
    if (rc != ERROR_SUCCESS)
        return 0;
    return copyOut(out, shortPath, cchBuffer);
}

int32_t OpenFileParse(const Machine& m, const char* fileName, OFSTRUCT& of) {
    of = OFSTRUCT{};
    std::string q;
    uint32_t rc = fileName ? m.qualify(fileName, q) : ERROR_INVALID_PARAMETER;
    // The NUL counts towards the limit, and the copy into szPathName below relies on this check.
    if (rc == ERROR_SUCCESS && q.size() + 1 > OFS_MAXPATHNAME)
        rc = ERROR_FILENAME_EXCED_RANGE;
    if (rc != ERROR_SUCCESS) {
        of.nErrCode = uint16_t(rc);
        return HFILE_ERROR;
    }
    std::memcpy(of.szPathName, q.c_str(), q.size() + 1);
    auto drive = m.driveOf(q);
    // Stays false when no drive is found for the path.
    of.fFixedDisk = drive && drive->type == DriveType::Fixed;
    return 0;
}

}  // namespace platform::machine
