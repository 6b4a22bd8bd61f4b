#pragma once
// The registry editor of the machine, REGEDIT:
//   REGEDIT /S file...       merges registry scripts without a word on success
//   REGEDIT file...          the same, and says so on standard output
//   REGEDIT /E file [key]    exports key (everything when absent) to file
// Options may be written with '/' or '-' in any case. File names are Windows
// paths of the machine. Faults go to standard error as "file:line: what".
// Exit status: 0 when every line was taken (or the export written); 3 when
// the scripts were merged but some lines were skipped; 1 when nothing was
// changed (a script that cannot be read or is no REGEDIT4 script, a write the
// registry refused, a failed export); 2 for a bad command line.
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

namespace platform::machine {
class Machine;
}

namespace regedit {

// Runs one command line (the arguments after the program name).
int runRegedit(const std::vector<std::string>& args, platform::machine::Machine& machine,
               std::ostream& out, std::ostream& err);

// Copies a built registry editor to <WindowsDir>\REGEDIT.EXE of the machine,
// replacing an older copy. A Windows error code: 0, or 2 when binary is
// missing, 5 on a read-only drive, ...
uint32_t installRegedit(const platform::machine::Machine& machine,
                        const std::filesystem::path& binary);
// The same with the registry editor built in this tree.
uint32_t installRegedit(const platform::machine::Machine& machine);

}  // namespace regedit
