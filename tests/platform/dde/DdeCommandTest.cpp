/*
 * Checks the parser that turns a DDE execute string such as [Name(arg,arg)][Name] into a list of
 * commands with their arguments. One table gives strings with the commands expected from them, the
 * other gives strings that must be refused with a message and without touching the caller's list.
 */
#include "platform/dde/DdeCommand.h"

#include <gtest/gtest.h>

namespace {

using platform::dde::DdeCommand;
using platform::dde::parseExecuteString;
using Args = std::vector<std::string>;

// An execute string and, in order, the name and arguments of each command it should give.
struct Good {
    std::string text;
    std::vector<std::pair<std::string, Args>> commands;
};

TEST(DdeCommand, ParsesCommandsAndArguments) {
    // Empty arguments are counted by commas: x() has none, while A(,) has two empty ones. Quotes
    // come off only when they enclose the whole argument, so "Quoted" Name keeps its own. A quote
    // that is never closed is plain text, and the comma after it still divides: a "b, c gives two
    // arguments.
    const Good cases[] = {
        {"[CreateGroup(Tools)]", {{"CreateGroup", {"Tools"}}}},
        {"[CreateGroup(Tools,TOOLS.GRP)][ShowGroup(Tools, 1)]",
         {{"CreateGroup", {"Tools", "TOOLS.GRP"}}, {"ShowGroup", {"Tools", "1"}}}},
        {"  [ ShowGroup ( Tools , 1 ) ]\r\n [x()]  ", {{"ShowGroup", {"Tools", "1"}}, {"x", {}}}},
        // the installer's item: a trailing blank after the path and three empty fields
        {R"([AddItem(C:\PROGRA~1\APP.EXE ,My App,,,)])",
         {{"AddItem", {R"(C:\PROGRA~1\APP.EXE)", "My App", "", "", ""}}}},
        {R"([AddItem("C:\a, b\x.exe", "Title (x), y" ,1)])",
         {{"AddItem", {R"(C:\a, b\x.exe)", "Title (x), y", "1"}}}},
        // quotes and parentheses inside a plain argument stay as they are
        {R"([ReplaceItem(My "Best" App (beta))])", {{"ReplaceItem", {R"(My "Best" App (beta))"}}}},
        {R"([CreateGroup("Quoted" Name)])", {{"CreateGroup", {R"("Quoted" Name)"}}}},
        {R"([CreateGroup("half)])", {{"CreateGroup", {R"("half)"}}}},
        {"[AddItem(a,b]c)]", {{"AddItem", {"a", "b]c"}}}},
        // quoted spans in a command line keep their commas and brackets
        {R"([AddItem("C:\A B\U.EXE" -n "C:\a,b)]\U.LOG" ,Remove App,,,)])",
         {{"AddItem", {R"("C:\A B\U.EXE" -n "C:\a,b)]\U.LOG")", "Remove App", "", "", ""}}}},
        {R"([CreateGroup(a "b, c)])", {{"CreateGroup", {R"(a "b)", "c"}}}},
        {"[ExitProgman]", {{"ExitProgman", {}}}},
        {"[A(,)]", {{"A", {"", ""}}}},
    };
    for (const auto& c : cases) {
        std::vector<DdeCommand> out;
        std::string error;
        ASSERT_TRUE(parseExecuteString(c.text, out, &error)) << c.text << ": " << error;
        // Has to stop the test on a mismatch, as the loop below indexes the expected commands by
        // the size of out.
        ASSERT_EQ(out.size(), c.commands.size()) << c.text;
        for (size_t i = 0; i < out.size(); ++i) {
            EXPECT_EQ(out[i].name, c.commands[i].first) << c.text;
            EXPECT_EQ(out[i].args, c.commands[i].second) << c.text;
        }
    }
}

TEST(DdeCommand, MalformedStringsAreRefusedWithTheirPosition) {
    // The last case gives its length, 6 + 1 + 6 = 13, so that the zero byte and the text after it
    // are part of the string.
    const std::string cases[] = {
        "",
        "   ",
        "CreateGroup(x)",
        "[CreateGroup(x)",
        "[CreateGroup(x]",
        "[CreateGroup(x,y",
        "[(x)]",
        "[Create Group(x)]",
        "[CreateGroup(x)] junk",
        "[CreateGroup(x)]]",
        std::string("[A(x)]\0[B(y)]", 13),
    };
    for (const auto& text : cases) {
        // Starts with an entry of its own, to show that a refused string leaves the caller's list
        // as it was.
        std::vector<DdeCommand> out{{"kept", {}}};
        std::string error;
        EXPECT_FALSE(parseExecuteString(text, out, &error)) << text;
        EXPECT_FALSE(error.empty()) << text;
        ASSERT_EQ(out.size(), 1u) << text;
        EXPECT_EQ(out[0].name, "kept") << text;
    }
    std::string error;
    std::vector<DdeCommand> out;
    parseExecuteString("[A(x)] junk", out, &error);
    // Positions count from 1: in "[A(x)] junk" the j has index 7 and is reported as position 8.
    EXPECT_NE(error.find("position 8"), std::string::npos) << error;
}

}  // namespace
