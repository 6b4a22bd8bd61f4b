#pragma once
// Installing one file with a version check, over host paths: the core of
// VerInstallFileA.
//
// The source is copied to a temporary file "VERxxxx.TMP" in the destination
// folder (copy_file_range, or 1 MiB writes where that is not supported or the
// digest is asked for), or, for a source the caller gives up (linkSource),
// linked there under that name; the temporary file is synced. Unless
// VIFF_FORCEINSTALL is given, the version resources are compared: a newer
// destination gives VIF_SRCOLD; a different language, code page or file type
// the difference bits; each of these with VIF_MISMATCH. Then the temporary
// file replaces the destination by rename and the folder is synced, so the
// destination is always either the old or the new file. Whenever the
// temporary file is left behind, VIF_TEMPFILE is set and its name is
// returned; on every other failure it is removed.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/version/FileOps.h"
#include "platform/version/PeVersion.h"

namespace platform::version {

constexpr uint32_t VIFF_FORCEINSTALL = 0x1, VIFF_DONTDELETEOLD = 0x2;

constexpr uint32_t VIF_TEMPFILE = 0x1, VIF_MISMATCH = 0x2, VIF_SRCOLD = 0x4, VIF_DIFFLANG = 0x8,
                   VIF_DIFFCODEPG = 0x10, VIF_DIFFTYPE = 0x20, VIF_WRITEPROT = 0x40,
                   VIF_FILEINUSE = 0x80, VIF_OUTOFSPACE = 0x100, VIF_ACCESSVIOLATION = 0x200,
                   VIF_SHARINGVIOLATION = 0x400, VIF_CANNOTCREATE = 0x800,
                   VIF_CANNOTDELETE = 0x1000, VIF_CANNOTRENAME = 0x2000,
                   VIF_CANNOTDELETECUR = 0x4000, VIF_OUTOFMEMORY = 0x8000,
                   VIF_CANNOTREADSRC = 0x10000, VIF_CANNOTREADDST = 0x20000,
                   VIF_BUFFTOOSMALL = 0x40000;

struct InstallRequest {
    uint32_t flags = 0;             // VIFF_ bits
    std::filesystem::path source;   // the file to install
    std::filesystem::path destDir;  // an existing folder
    std::string destName;           // name of the destination inside destDir
    // Folder holding the version now in use when it is not destDir (empty:
    // destDir). Its copy is compared, and deleted after the install unless
    // VIFF_DONTDELETEOLD is given (VIF_CANNOTDELETECUR when that fails).
    std::filesystem::path currentDir;
    // Name of a temporary file that an earlier call left in destDir; it is
    // used instead of a new copy when it is one of ours and has the source's size.
    std::string previousTemp;
    bool driveReadOnly = false;         // the destination drive refuses writes
    std::optional<uint64_t> freeBytes;  // free space of the destination drive, when overridden
    // Whether another process holds the file open with a lock (default: an flock probe).
    std::function<bool(const std::filesystem::path&)> inUse;
    // An empty destination filled in place leaves its folder unsynced: the
    // caller made that file and syncs the folder once for many installs.
    bool deferFolderSync = false;
    // The language of the machine: the version resources of both files are
    // read, and their languages compared, in it.
    uint16_t language = kUsEnglish;
    // The content's digest worked out while it is copied (read and written a
    // block at a time then, never copy_file_range), and remembered for the
    // installed file (platform::writtenDigest), so that nobody reads it again
    // to learn it. A source whose digest this process remembers is not
    // hashed again: that digest is the installed file's.
    bool digest = false;
    // The source is a scratch file of the caller's that nothing changes any
    // more and that the caller deletes right after the install: its data may
    // become the installed file's by a hard link in place of a copy. The
    // link is made only where the installed file then is what a copy would
    // make (the same bytes, times, permission bits and group, no extended
    // attributes); otherwise, and on any failure of the link, the source is
    // copied. Its digest is the one the process remembered for it
    // (platform::writtenDigest), if any.
    bool linkSource = false;
};

struct InstallResult {
    uint32_t bits = 0;     // VIF_ bits; 0 when the file was installed
    std::string tempName;  // the temporary file left in destDir (VIF_TEMPFILE), else empty
    bool folderSyncDeferred = false;  // destDir still needs syncFolder (deferFolderSync)
};

InstallResult installFile(const InstallRequest& request, FileOps& ops = realFileOps());

// Syncs a folder, so that the names made or changed in it stay. 0, or
// VIF_CANNOTRENAME when it cannot be opened or synced.
uint32_t syncFolder(const std::filesystem::path& dir, FileOps& ops = realFileOps());

// True when the name has the form of the temporary files made here ("VER" +
// four hex digits + ".TMP", any case).
bool isInstallTempName(std::string_view name);

// True when another open file description holds an flock on the file.
bool heldByFlock(const std::filesystem::path& path);

}  // namespace platform::version
