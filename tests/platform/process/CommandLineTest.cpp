#include "platform/process/CommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::process::joinCommandLine;
using platform::process::programName;
using platform::process::quoteArgument;
using platform::process::splitCommandLine;
using Args = std::vector<std::string>;

struct SplitCase {
    std::string line;
    Args argv;
};

TEST(CommandLine, SplitsByTheQuoteAndBackslashRules) {
    const SplitCase cases[] = {
        {R"(prog a b)", {"prog", "a", "b"}},
        {"  prog \t a   b  ", {"prog", "a", "b"}},
        {R"(prog "a b" c)", {"prog", "a b", "c"}},
        {R"(prog a"b c"d)", {"prog", "ab cd"}},
        // backslashes not before a quote are literal
        {R"(prog a\b a\\b \\server\share)", {"prog", R"(a\b)", R"(a\\b)", R"(\\server\share)"}},
        // 2n+1 backslashes + quote: n backslashes and a literal quote
        {R"(prog a\"b a\\\"b)", {"prog", R"(a"b)", R"(a\"b)"}},
        // 2n backslashes + quote: n backslashes, the quote toggles
        {R"(prog a\\"b c")", {"prog", R"(a\b c)"}},
        {R"(prog "a\\\\" b)", {"prog", R"(a\\)", "b"}},
        // "" inside quotes: a literal quote, still quoted
        {R"(prog "a""b c")", {"prog", R"(a"b c)"}},
        {R"(prog """")", {"prog", "\""}},
        {R"(prog """ x)", {"prog", "\" x"}},
        // empty arguments
        {R"(prog "" x "")", {"prog", "", "x", ""}},
        {R"(prog "")", {"prog", ""}},
        // a directory in quotes with its trailing backslash eats the closing quote
        {R"(prog "C:\dir\" next)", {"prog", R"(C:\dir" next)"}},
        {R"(prog "C:\dir\\" next)", {"prog", R"(C:\dir\)", "next"}},
        {R"(prog trailing\)", {"prog", R"(trailing\)"}},
        {R"(prog "unterminated arg)", {"prog", "unterminated arg"}},
        // the program name: to the closing quote or the first blank, taken literally
        {R"("C:\Program Files\App\a.exe" -x)", {R"(C:\Program Files\App\a.exe)", "-x"}},
        {R"("C:\a b\p.exe"arg next)", {R"(C:\a b\p.exe)", "arg", "next"}},
        {R"(C:\dir\p.exe\" x)", {R"(C:\dir\p.exe\")", "x"}},
        {R"(na"me x)", {R"(na"me)", "x"}},
        {R"("unterminated name)", {"unterminated name"}},
        {R"("" x)", {"", "x"}},
        // nothing to run; a NUL ends the line
        {"", {}},
        {" \t ", {}},
        {std::string("prog x\0y z", 10), {"prog", "x"}},
        // shell syntax means nothing here
        {R"(prog ;rm -rf / $(id) `x` a|b >f)",
         {"prog", ";rm", "-rf", "/", "$(id)", "`x`", "a|b", ">f"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(splitCommandLine(c.line), c.argv) << c.line;
}

TEST(CommandLine, ProgramNameLeavesTheArgumentText) {
    std::string_view rest;
    EXPECT_EQ(programName(R"(  "C:\A B\X.EXE" /s "f")", &rest), R"(C:\A B\X.EXE)");
    EXPECT_EQ(rest, R"( /s "f")");
    EXPECT_EQ(programName("REGEDIT /S x", &rest), "REGEDIT");
    EXPECT_EQ(rest, " /S x");
}

TEST(CommandLine, JoinedArgumentsSplitBackUnchanged) {
    const Args tables[] = {
        {"prog"},
        {"C:\\Program Files\\a.exe", "plain", ""},
        {"p", "a b", "tab\there", "q\"uote", "\"", "\"\"", "end\\", "end\\\\", "\\\"", "a\\\\b"},
        {"p", "C:\\dir with blank\\", "\\\\server\\share\\", "x\\\"y\\"},
        {"", "first program name empty"},
    };
    for (const auto& argv : tables) {
        EXPECT_EQ(splitCommandLine(joinCommandLine(argv)), argv) << joinCommandLine(argv);
    }
    EXPECT_EQ(quoteArgument("simple"), "simple");
    EXPECT_EQ(quoteArgument("C:\\a b\\"), "\"C:\\a b\\\\\"");
}

}  // namespace
