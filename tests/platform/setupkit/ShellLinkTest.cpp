// Shell link files and Start Menu folder names.
#include "platform/setupkit/ShellLink.h"

#include <gtest/gtest.h>

namespace {

using namespace platform::setupkit;

// Encoding and then parsing must return the three fields byte for byte, whatever quotes, tabs,
// line ends or backslashes they hold. The third row guards the escape character itself: a
// backslash followed by t has to come back as two characters, not as a tab.
TEST(ShellLink, WritesAndReadsBackAnyText) {
    const ShellLink links[] = {
        {"My App", "C:\\PROGRA~1\\MYAPP\\APP.EXE", ""},
        {"it's \\ odd", "C:\\A\\B.EXE", "/x \"quoted\" \t tab\nline\r\ncrlf\r"},
        {"", "\\\\SERVER\\SHARE\\x.exe", "\\t is not a tab"},
    };
    for (const ShellLink& l : links) {
        SCOPED_TRACE(l.arguments);
        std::string text = encodeShellLink(l);
        // With a start position of 0, rfind can match only at index 0, so this is a starts-with
        // check.
        EXPECT_EQ(text.rfind("SHELL LINK 1\n", 0), 0u);
        auto back = parseShellLink(text);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->title, l.title);
        EXPECT_EQ(back->target, l.target);
        EXPECT_EQ(back->arguments, l.arguments);
    }
    // Edited on Windows: CR LF line ends still read.
    auto crlf = parseShellLink("SHELL LINK 1\r\nTarget=C:\\\\X.EXE\r\nTitle=X\r\n");
    ASSERT_TRUE(crlf);
    EXPECT_EQ(crlf->target, "C:\\X.EXE");
    EXPECT_EQ(crlf->title, "X");
    // Another number in the header line, a missing Target line and empty text each give no link.
    EXPECT_FALSE(parseShellLink("SHELL LINK 2\nTarget=x\n"));
    EXPECT_FALSE(parseShellLink("SHELL LINK 1\nTitle=no target\n"));
    EXPECT_FALSE(parseShellLink(""));
}

TEST(ShellLink, FolderNamesStayInsideTheStartMenu) {
    using Parts = std::vector<std::string>;
    // Empty parts mean an accepted name with no subfolder; nullopt means the name is refused. One
    // bad component refuses the whole name: A\..\..\WINNT is not resolved to WINNT.
    struct Case {
        const char* name;
        std::optional<Parts> parts;
    } cases[] = {
        {"", Parts{}},
        {"My App", Parts{"My App"}},
        {"Accessories\\Games", Parts{"Accessories", "Games"}},
        {"Accessories/Games", Parts{"Accessories", "Games"}},
        {"\\Lead\\\\Double\\", Parts{"Lead", "Double"}},
        {"Trailing dots... ", Parts{"Trailing dots"}},
        {"it's fine", Parts{"it's fine"}},
        {"..", std::nullopt},
        {"A\\..\\..\\WINNT", std::nullopt},
        {".", std::nullopt},
        {"C:\\WINNT", std::nullopt},
        {"say \"hi\"", std::nullopt},
        {"a*b", std::nullopt},
        {"a?b", std::nullopt},
        {"a|b", std::nullopt},
        {"a<b>", std::nullopt},
        {"tab\there", std::nullopt},
        {"   ", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(splitShellFolder(c.name), c.parts);
    }
    // A single component loses its trailing dot too, but a separator is refused here because
    // nothing splits it.
    EXPECT_EQ(shellComponent("Readme."), "Readme");
    EXPECT_FALSE(shellComponent("a\\b"));
}

}  // namespace
