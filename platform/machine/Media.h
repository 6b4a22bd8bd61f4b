#pragma once
// Media of removable and CD-ROM drives: the disk or disc now in the drive,
// which a person or a test changes from outside while programs run
// (tools/machine insert/eject). The medium of drive X: is recorded in the
// file "media/X" of the machine root: one line, the host folder that is the
// medium, or an empty line for an empty drive (not ready). Without that file
// the drive is as machine.ini describes it. The file is read at every access
// to the drive and replaced atomically, so a change is seen at the next access.
#include <filesystem>
#include <optional>
#include <string>

#include "platform/machine/Machine.h"

namespace platform::machine {

// True for the drive types whose medium can change (removable, CD-ROM).
bool hasChangeableMedium(DriveType type);

// The medium file of a drive letter ("A" or "A:") in root, or nullopt for a
// text that is not a drive letter.
std::optional<std::filesystem::path> mediumFile(const std::filesystem::path& root,
                                                const std::string& drive);

// The drive as it is now: for a removable or CD-ROM drive with a medium file,
// its host folder and readiness come from that file (an empty line, a folder
// that no longer exists, the host's root folder or a folder holding the
// machine root: not ready). Other drives are returned unchanged.
Drive currentMedium(const std::filesystem::path& root, const Drive& configured);

// Whether the host folder may be the medium of a drive of the machine at
// root: an existing folder, not the host's root, not one that holds the
// machine root, and with no line break in its name (a medium file and
// machine.ini hold it on one line). False with *why when it may not.
bool mayBeMedium(const std::filesystem::path& root, const std::filesystem::path& folder,
                 std::string* why = nullptr);

// Adds drive letter to machine.ini of the machine at root as a read-only
// CD-ROM drive with folder as its disc, after a comment line holding note. A
// machine.ini without drive sections has C: only; it keeps that C:. The rest
// of machine.ini stays as it is, and nothing is written when folder may not
// be a medium (false with *error).
bool addCdRomDrive(const std::filesystem::path& root, char letter,
                   const std::filesystem::path& folder, const std::string& note,
                   std::string* error = nullptr);

// Puts the host folder into drive (a removable or CD-ROM drive of the machine
// at root): false with *error when the drive is not such a drive or the folder
// is not an existing folder that may be a medium.
bool insertMedium(const std::filesystem::path& root, const std::string& drive,
                  const std::filesystem::path& folder, std::string* error = nullptr);
// Empties the drive: it is not ready until a medium is inserted again.
bool ejectMedium(const std::filesystem::path& root, const std::string& drive,
                 std::string* error = nullptr);

}  // namespace platform::machine
