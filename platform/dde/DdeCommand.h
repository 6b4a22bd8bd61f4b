#pragma once
// Parser of the command strings a DDE client executes on the shell's
// Program Manager, such as "[CreateGroup(Tools)][ShowGroup(Tools, 1)]".
//
// Syntax: one or more commands, each "[" name ["(" arguments ")"] "]", with
// blanks allowed around every part. Arguments are separated by commas and
// trimmed of surrounding blanks. An argument wholly enclosed in double quotes
// ("a, (b)") loses its quotes and may hold commas and parentheses; any other
// argument runs to the next comma, or to the ")" that closes the command (the
// one followed by "]"), outside quoted spans, and keeps its quotes and
// parentheses as they stand, so a title such as  My "Best" App (beta)  and a
// command line such as  "C:\A B\U.EXE" -n "C:\X,Y\U.LOG"  pass unchanged.
#include <string>
#include <string_view>
#include <vector>

namespace platform::dde {

struct DdeCommand {
    std::string name;               // as written; callers compare without regard to case
    std::vector<std::string> args;  // "()" and no parentheses both give none
};

// Parses a whole execute string. Returns false with a message naming the
// position of the fault (and leaves out untouched) when it is malformed.
bool parseExecuteString(std::string_view text, std::vector<DdeCommand>& out,
                        std::string* error = nullptr);

}  // namespace platform::dde
