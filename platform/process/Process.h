#pragma once
// The running program's own Windows command line and process id.
//
// A program started through the machine's program launcher (Launcher.h) gets
// the command line exactly as the launcher was given it, handed over in the
// environment variable below. A program started from a host shell gets its
// host arguments joined with one blank each, an empty argument or one holding
// a blank or tab wrapped in double quotes as it stands (backslashes and
// quotes inside are not escaped), behind its program name.
#include <cstdint>
#include <string>
#include <vector>

namespace platform::process {

// The variable the launcher hands a started program its command line in.
inline constexpr const char* kCommandLineVariable = "MACHINE_COMMAND_LINE";

// The command line of this process, program name first. Read once: the
// variable is taken out of the environment at the first call, so that
// programs started otherwise do not inherit it.
std::string GetCommandLineA();

// The command line a program with these host arguments (argv[0] first)
// gets: the handed-over text when it is one that splits into exactly these
// arguments, else the arguments joined as above.
std::string commandLineFor(const std::vector<std::string>& argv, const char* handedOver);

// Joins host arguments as a host shell's start gives them.
std::string joinHostArguments(const std::vector<std::string>& argv);

uint32_t GetCurrentProcessId();

}  // namespace platform::process
