#include "platform/common/AnsiText.h"

#include <gtest/gtest.h>

#include <QString>

#include <string>

namespace {

using namespace platform::ansi;

// Windows-1252 bytes of the letters the tables name.
const std::string kAgrave = "\xC0", kagrave = "\xE0", kThorn = "\xDE", kthorn = "\xFE",
                  kTimes = "\xD7", kDivide = "\xF7", kEacute = "\xC9", keacute = "\xE9";

TEST(AnsiText, CaseIsIgnoredForTheLettersOfTheCodePageOnly) {
    struct Case {
        std::string a, b;
        bool same;
    } cases[] = {
        {"SETUP.LST", "setup.lst", true},
        {"$(DLLSelfRegister)", "$(DLLSELFREGISTER)", true},
        {"abc", "abd", false},
        {"abc", "abcd", false},
        {"", "", true},
        {"@[`{", "@[`{", true},
        {"@", "`", false},  // 0x40 and 0x60 are no letters
        {"[", "{", false},
        {kAgrave, kagrave, true},
        {kThorn, kthorn, true},
        {kTimes, kDivide, false},  // x and / sit where a letter pair would
        {kTimes, kTimes, true},
        {"\x8A", "\x9A", true},   // Š š
        {"\x8C", "\x9C", true},   // Œ œ
        {"\x8E", "\x9E", true},   // Ž ž
        {"\x9F", "\xFF", true},   // Ÿ ÿ
        {"\x8B", "\x9B", false},  // ‹ › are no letters
        {"\xDF", "\xFF", false},  // ß has no capital
        {"\xB5", "\xB5", true},
        {kEacute + "T" + kEacute + ".TXT", keacute + "t" + keacute + ".txt", true},
        {kEacute, "E", false},
        {kEacute, "\xC3\xA9", false},  // the UTF-8 of é is other text
    };
    for (const Case& c : cases) {
        EXPECT_EQ(equalsNoCase(c.a, c.b), c.same)
            << '"' << toUtf8(c.a) << "\" / \"" << toUtf8(c.b) << '"';
        EXPECT_EQ(equalsNoCase(c.b, c.a), c.same) << toUtf8(c.b);
        EXPECT_EQ(foldCase(c.a) == foldCase(c.b), c.same) << toUtf8(c.a);
    }
}

// The rule is Unicode's simple lower case of the code page's characters, as
// another implementation of it gives it.
TEST(AnsiText, LowerCaseAgreesWithUnicodeForEveryByte) {
    for (int x = 0; x < 256; ++x) {
        const std::string one(1, char(x));
        const QString lower = QString::fromStdString(toUtf8(one)).toLower();
        EXPECT_EQ(toUtf8(std::string(1, lowerCase(char(x)))), lower.toStdString()) << x;
    }
}

TEST(AnsiText, EveryByteRoundTripsThroughUtf8) {
    std::string all;
    for (int x = 1; x < 256; ++x)
        all.push_back(char(x));
    const std::string utf8 = toUtf8(all);
    EXPECT_TRUE(isUtf8(utf8));
    bool exact = false;
    EXPECT_EQ(fromUtf8(utf8, &exact), all);
    EXPECT_TRUE(exact);
}

TEST(AnsiText, Utf8WithoutAPlaceInTheCodePageGivesOneQuestionMarkPerCharacter) {
    struct Case {
        std::string utf8, ansi;
        bool exact, valid;
    } cases[] = {
        {"Caf\xC3\xA9", "Caf\xE9", true, true},
        {"\xE2\x82\xAC 5", "\x80 5", true, true},                 // €
        {"\xC5\x93uvre", "\x9Cuvre", true, true},                 // œ
        {"\xE6\x97\xA5\xE6\x9C\xAC.txt", "??.txt", false, true},  // 日本
        {"\xF0\x9F\x8E\xB5", "?", false, true},                   // one character of 4 bytes
        {"Caf\xE9.txt", "Caf?.txt", false, false},                // a raw Windows-1252 byte
        {"\xC3", "?", false, false},                              // cut short
        {"\xC0\xAF", "??", false, false},                         // overlong
        {"\xED\xA0\x80", "???", false, false},                    // a surrogate
        {"\xF4\x90\x80\x80", "????", false, false},               // above U+10FFFF
        {"\xC3\xA9\xC3", "\xE9?", false, false},
        {"\xE2\x80", "??", false, false},
    };
    for (const Case& c : cases) {
        bool exact = !c.exact;
        EXPECT_EQ(fromUtf8(c.utf8, &exact), c.ansi) << c.ansi;
        EXPECT_EQ(exact, c.exact) << c.ansi;
        EXPECT_EQ(isUtf8(c.utf8), c.valid) << c.ansi;
    }
}

}  // namespace
