#pragma once
// Writes the setup list of a setup disk from the files on the disk: a
// manifest says what the product is and where each file goes; the size, the
// date and the version of each line are read from the file itself, so the
// list cannot go stale.
//
// The manifest is an initialization file:
//   [Setup]   keys copied as they stand, in file order (Title, AppExe and
//             DefaultDir are required)
//   [Files]   File1, File2, ...: source,destination,directory,registration,shared
//             (the numbering stops at the first missing key, as the
//             installer reads it)
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace distribution {

struct ManifestFile {
    std::string source;        // name on the disk
    std::string destination;   // name once installed
    std::string directory;     // as written, may start with a macro
    std::string registration;  // as written
    bool shared = false;       // $(Shared)
};

struct Manifest {
    std::vector<std::pair<std::string, std::string>> setup;  // key, value
    std::vector<ManifestFile> files;
};

// Reads a manifest's text; nullopt with *error naming the fault.
std::optional<Manifest> parseManifest(const std::string& text, std::string* error);

// The file line of one file on the disk: its real size, the day of its last
// change in the local time zone (month/day/year) and, when it carries a
// version resource, its file version. nullopt with *error when the file is
// missing, not a regular file, too large for a line, or its version or a
// field cannot be written in a line.
std::optional<std::string> fileLine(const std::filesystem::path& disk, const ManifestFile& file,
                                    std::string* error);

// The whole setup list for the disk, in Windows-1252 as the installer reads
// it (the manifest and the disk's file names are UTF-8); nullopt when one
// holds a character the code page lacks.
std::optional<std::string> setupList(const std::filesystem::path& disk, const Manifest& manifest,
                                     std::string* error);

}  // namespace distribution
