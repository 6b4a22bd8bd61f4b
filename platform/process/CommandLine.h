#pragma once
// Windows command lines: splitting one into the arguments a started program
// sees, and building one back from arguments.
//
// Rules (a command line ends at its first NUL; blanks are space and tab):
// - Program name (argv[0]): leading blanks are skipped. A name that starts with
//   a double quote runs to the next double quote (or the end) and the arguments
//   start right after that quote; any other name runs to the first blank.
//   Backslashes and quotes in the name are taken literally.
// - Arguments: separated by blanks outside quotes. A double quote toggles the
//   quoted state and is dropped; inside quotes, "" gives one literal quote and
//   the quoted state goes on. 2n backslashes before a quote give n backslashes
//   and the quote acts as above; 2n+1 backslashes before a quote give n
//   backslashes and a literal quote. Backslashes not followed by a quote are
//   literal. "" outside quotes is an empty argument; trailing blanks add none.
#include <string>
#include <string_view>
#include <vector>

namespace platform::process {

// Splits a command line into argv: the program name first, then the arguments.
// An empty or all-blank line gives an empty vector.
std::vector<std::string> splitCommandLine(std::string_view commandLine);

// The program name of a command line; *rest (when given) receives the text
// where the arguments begin.
std::string programName(std::string_view commandLine, std::string_view* rest = nullptr);

// Splits the argument text that follows the program name.
std::vector<std::string> splitArguments(std::string_view arguments);

// Quotes one argument (not the program name) so that splitArguments gives it
// back unchanged; an argument without blanks or quotes stays as it is.
std::string quoteArgument(std::string_view argument);

// Joins argv into a command line that splitCommandLine gives back. The program
// name is quoted when it is empty or holds a blank; a name that holds a double
// quote cannot be written so that it survives and is written as it stands.
std::string joinCommandLine(const std::vector<std::string>& argv);

}  // namespace platform::process
