#pragma once
// An unattended run: the answers the setup starter hands the installer, the
// file that carries them, and the exit statuses such a run ends with.
//
// The starter writes the options file (one "key<TAB>value" line each, fields
// escaped as in the message-box transcript) and names it in SETUP_UI as
// "unattended:<file>"; the installer reads it before its main sequence runs.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace installer::unattended {

// The variable through which the starter tells the installer how to ask.
inline constexpr const char* kUiVariable = "SETUP_UI";
inline constexpr std::string_view kUiPrefix = "unattended:";

// The exit statuses of an unattended run, for deployment tools to act on.
// The starter ends with them; the installer ends with them under SETUP_UI.
enum ExitStatus : int {
    ExitInstalled = 0,
    ExitFailed = 1,          // the installation failed; what it had done was removed
    ExitBadCommandLine = 2,  // a bad switch or value; nothing was changed
    ExitCancelled = 3,       // an answer left the installation; what it had done was removed
    ExitDiskUnreadable = 4,  // a setup disk is missing, damaged or cannot be read
    ExitNotRemoved = 5,      // failed or cancelled, and the removal did not finish
};

enum class Overwrite { Ask, Yes, No };

struct Options {
    std::string dir;  // the destination, a Windows path (Windows-1252); empty: the list's default
    std::string log;  // the host file for the run's transcript; empty: none
    Overwrite overwrite = Overwrite::Ask;
    std::string remoteAddress, remoteProtocol;  // Windows-1252; empty: not given
    bool remoteAddressGiven = false, remoteProtocolGiven = false;
    std::vector<std::string> disks;  // host folders of the set's disks, disk 1 first
    std::string drive;               // the source drive the disks are changed in ("D:")
};

// Parses the starter's switches (those after --unattended, before the
// disks): --dir WINPATH, --log FILE, --overwrite=ask|yes|no,
// --remote-address=ADDR, --remote-protocol=SEQ (--dir and --log also as
// --dir=WINPATH, --log=FILE). *used is the number of arguments taken; the
// first argument that does not start with "--" ends the switches. false
// with *error naming the switch and what is wrong with it.
bool parseSwitches(const std::vector<std::string>& args, Options& out, size_t* used,
                   std::string* error);

// A destination the installer can take as it stands: a drive letter, a
// colon and a backslash, names that a Windows file name can hold, no "."
// or ".." (which could climb out of the drive's folder), shorter than a
// Windows path's limit. The value is the host's UTF-8 text; *windows gets it
// in Windows-1252. false with *error saying why.
bool checkDestination(std::string_view utf8, std::string* windows, std::string* error);

// The options file's text, and the options it holds. parse gives false
// with *error for a line it does not know or a value that does not check.
std::string format(const Options& options);
bool parse(std::string_view text, Options& out, std::string* error);

// Writes the options into a new private file (mode 0600, a unique name in
// folder, made exclusively, never through a link) and gives its path; empty
// with *error when it cannot.
std::string writeOptionsFile(const Options& options, const std::string& folder, std::string* error);
// Reads an options file (bounded in size, a regular file only).
bool readOptionsFile(const std::string& path, Options& out, std::string* error);

// The options file named by SETUP_UI: nullopt when the variable is unset or
// empty (the run has windows); *error set when it is set but not
// "unattended:<file>".
std::optional<std::string> optionsFileFromEnvironment(std::string* error);

}  // namespace installer::unattended
