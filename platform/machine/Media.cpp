/*
 * Reads and changes the record of which host folder a removable or CD-ROM drive holds.
 * insertMedium and ejectMedium take the same steps: parse the drive text, open the machine to
 * check the drive's type, then replace the medium file. currentMedium goes the other way, from the
 * file back to a Drive, and applies mayBeMedium again to what it reads. No state is kept between
 * calls; the file under the machine root is what links a writer to a reader.
 */
#include "platform/machine/Media.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/common/FileWrite.h"
#include "platform/machine/HostFolders.h"

namespace platform::machine {

namespace fs = std::filesystem;

namespace {

// Peels a final slash and then the colon off the text, so "a", "a:" and "a:/" all give 'A'. The
// order matters, because the colon test needs a length of exactly 2. An empty text or "AB" does
// not end at length 1 and gives nullopt.
std::optional<char> driveLetter(const std::string& drive) {
    std::string d = drive;
    if (d.size() == 3 && (d[2] == '\\' || d[2] == '/'))
        d.pop_back();
    if (d.size() == 2 && d[1] == ':')
        d.pop_back();
    if (d.size() != 1)
        return std::nullopt;
    char c = d[0];
    if (c >= 'a' && c <= 'z')
        c = char(c - 'a' + 'A');
    if (c < 'A' || c > 'Z')
        return std::nullopt;
    return c;
}

}  // namespace

bool mayBeMedium(const fs::path& root, const fs::path& folder, std::string* why) {
    auto c = host::realPath(folder);
    // Both the given path and the one realPath returns are tested, since insertMedium writes the
    // latter as a single line.
    if (folder.string().find_first_of("\r\n") != std::string::npos ||
        (c && c->find_first_of("\r\n") != std::string::npos)) {
        if (why)
            *why = "a folder whose name holds a line break cannot be a medium";
        return false;
    }
    std::error_code ec;
    if (!c || !fs::is_directory(*c, ec)) {
        if (why)
            *why = folder.string() + ": not an existing folder";
        return false;
    }
    if (*c == "/") {
        if (why)
            *why = "the host's root folder cannot be a medium";
        return false;
    }
    auto r = host::realPath(root);
    if (r && host::within(*r, *c)) {
        if (why)
            *why = folder.string() + ": a medium may not hold the machine root";
        return false;
    }
    return true;
}

namespace {

// Writes the medium file atomically: a temporary file beside it, renamed.
bool writeMediumFile(const fs::path& file, const std::string& line, std::string* error) {
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    if (replaceFile(file, line + "\n"))
        return true;
    if (error)
        *error = file.string() + ": " + std::strerror(errno);
    return false;
}

bool checkDrive(const fs::path& root, char letter, std::string* error) {
    std::error_code ec;
    // Tested before Machine::open so that a wrong root folder gets a message of its own.
    if (!fs::is_regular_file(root / "machine.ini", ec)) {
        if (error)
            *error = root.string() + ": no machine here (machine.ini is missing)";
        return false;
    }
    std::string openError;
    auto m = Machine::open(root, &openError);
    if (!m) {
        if (error)
            *error = openError;
        return false;
    }
    std::string rootName = std::string(1, letter) + ":\\";
    DriveType t = m->driveType(rootName);
    if (!hasChangeableMedium(t)) {
        if (error)
            *error = std::string(1, letter) + ": is not a removable or CD-ROM drive of the machine";
        return false;
    }
    return true;
}

}  // namespace

bool hasChangeableMedium(DriveType type) {
    return type == DriveType::Removable || type == DriveType::CdRom;
}

std::optional<fs::path> mediumFile(const fs::path& root, const std::string& drive) {
    auto letter = driveLetter(drive);
    if (!letter)
        return std::nullopt;
    return root / "media" / std::string(1, *letter);
}

Drive currentMedium(const fs::path& root, const Drive& configured) {
    if (!hasChangeableMedium(configured.type) || configured.root.size() < 2 ||
        configured.root[1] != ':')
        return configured;
    auto file = mediumFile(root, configured.root.substr(0, 2));
    if (!file)
        return configured;
    std::ifstream in(*file);
    if (!in)
        return configured;
    std::string line;
    std::getline(in, line);
    // getline leaves the carriage return of a CRLF line in place, and mayBeMedium would then
    // refuse the folder.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    Drive now = configured;
    // The folder is checked at each read, as it may have gone since it was inserted. On failure
    // host still holds the configured folder, so ready alone tells that the drive is empty.
    if (line.empty() || !mayBeMedium(root, line, nullptr)) {
        now.ready = false;
        return now;
    }
    now.host = fs::path(line);
    now.ready = true;
    return now;
}

bool insertMedium(const fs::path& root, const std::string& drive, const fs::path& folder,
                  std::string* error) {
    auto letter = driveLetter(drive);
    if (!letter) {
        if (error)
            *error = "'" + drive + "' is not a drive letter such as A:";
        return false;
    }
    if (!checkDrive(root, *letter, error))
        return false;
    if (!mayBeMedium(root, folder, error))
        return false;
    // driveLetter accepted the same text above, so mediumFile yields a path here.
    return writeMediumFile(*mediumFile(root, drive), *host::realPath(folder), error);
}

bool ejectMedium(const fs::path& root, const std::string& drive, std::string* error) {
    auto letter = driveLetter(drive);
    if (!letter) {
        if (error)
            *error = "'" + drive + "' is not a drive letter such as A:";
        return false;
    }
    if (!checkDrive(root, *letter, error))
        return false;
    // The empty text becomes a lone line break, which currentMedium reads as not ready. Deleting
    // the file instead would bring back the configured medium.
    return writeMediumFile(*mediumFile(root, drive), "", error);
}

}  // namespace platform::machine
