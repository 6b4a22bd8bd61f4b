#pragma once
// The setup starter: prepares a machine for the installer as a setup disk's
// own start program would, and builds the installer's command line.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace setupstarter {

// The name of the installer on a setup disk.
inline constexpr const char* kInstallerName = "INSTALL.EXE";

struct DiskCheck {
    std::string title;  // [Setup] Title
    int files = 0;      // file lines read
};

// Checks a set of setup disk folders (disk 1 first): SETUP.LST of disk 1
// readable with a [Setup] Title and at least one file line; every source file
// of a line present as a regular file on the disk the line names, of the size
// the line gives (the parts of a split file together, wherever they lie);
// the installer present and runnable on disk 1. nullopt with *error saying
// what is missing or damaged.
std::optional<DiskCheck> checkDisks(const std::vector<std::filesystem::path>& disks,
                                    std::string* error);
// A set of one disk.
std::optional<DiskCheck> checkDisk(const std::filesystem::path& disk, std::string* error);

struct Prepared {
    std::string drive;        // "D:", the CD-ROM drive holding the disk
    std::string setupList;    // "C:\WINNT\SETUP.LST"
    std::string log;          // the new temporary log, "C:\WINNT\TEMP\PWSETUP.LOG"
    std::string utility;      // "C:\WINNT\ST4UNST.EXE"
    std::string commandLine;  // "D:\INSTALL.EXE D:\ LOG UTILITY"
};

// Makes or reuses the machine at root; maps disk as its CD-ROM drive (the
// first CD-ROM drive of machine.ini, else a new [Drive X] section of the
// first free letter from D:, with the disk as the drive's current medium);
// brings the machine's programs from programsFolder (the removal utility
// must be among them, or already in the machine); copies the disk's
// SETUP.LST into the Windows directory; creates a new, empty temporary log
// in the machine's TEMP folder. nullopt with *error when any step fails.
std::optional<Prepared> prepareMachine(const std::filesystem::path& root,
                                       const std::filesystem::path& disk,
                                       const std::filesystem::path& programsFolder,
                                       std::string* error);

}  // namespace setupstarter
