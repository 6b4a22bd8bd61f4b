#include "platform/profile/Profile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstring>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using platform::profile::getPrivateProfileStringHost;
using platform::profile::getProfileString;
using platform::profile::ProfileCache;
using platform::profile::ProfileData;

namespace {

// Reads a value through the buffer rules with a buffer of n characters.
struct Read {
    uint32_t result;
    std::string buffer;  // the whole buffer, NULs included, up to n
};

Read read(const ProfileData* d, const char* app, const char* key, const char* def, uint32_t n) {
    std::string buf(n + 4, '#');  // guard bytes past n show an overrun
    uint32_t r = getProfileString(d, app, key, def, buf.data(), n);
    EXPECT_EQ(buf.substr(n), "####") << "wrote past nSize";
    return {r, buf.substr(0, n)};
}

std::string cstr(const Read& r) {
    return std::string(r.buffer.c_str());
}

const char* kSample =
    "\xEF\xBB\xBF; a comment line\r\n"
    "orphan=before any section\r\n"
    "[Setup]\r\n"
    "Title = Plinkwell CD Player  \r\n"
    "  AppExe\t=\tPLINK.EXE\r\n"
    "empty=\r\n"
    "quoted=\"  kept blanks  \"\r\n"
    "single='a b'\r\n"
    "lone=\"unmatched\r\n"
    "mixed=\"a\",\"b\"\r\n"
    "semi=value ; not a comment\r\n"
    "eq=a=b\r\n"
    "   ; indented comment=no\r\n"
    "noequals line\r\n"
    "=no key\r\n"
    "TITLE=second title loses\r\n"
    "[ files ] trailing text\n"
    "File1=1,,a.dll,a.dll,$(AppPath),,,1/1/95,10,1.0\n"
    "[setup]\n"
    "Title=repeated section loses\n"
    "Extra=only in the repeated section\n"
    "[Broken\n"
    "k=v\n";

}  // namespace

TEST(ProfileData, ValuesFollowTheFileSyntax) {
    auto d = ProfileData::parse(kSample);
    struct Case {
        const char* section;
        const char* key;
        const char* expected;  // null: absent
    } cases[] = {
        {"Setup", "Title", "Plinkwell CD Player"},
        {"SETUP", "title", "Plinkwell CD Player"},  // case-insensitive, first key wins
        {"setup", "AppExe", "PLINK.EXE"},           // blanks and tabs trimmed around key and value
        {"Setup", "empty", ""},
        {"Setup", "quoted", "  kept blanks  "},  // one pair of matching quotes removed
        {"Setup", "single", "a b"},
        {"Setup", "lone", "\"unmatched"},
        {"Setup", "mixed", "a\",\"b"},  // outer quotes only, as the platform does
        {"Setup", "semi", "value ; not a comment"},
        {"Setup", "eq", "a=b"},
        {"Setup", "; indented comment", nullptr},
        {"Setup", "noequals line", nullptr},
        {"Setup", "", nullptr},
        {"Setup", "Extra", nullptr},  // a repeated section is not read
        {"Files", "File1", "1,,a.dll,a.dll,$(AppPath),,,1/1/95,10,1.0"},
        {"Broken", "k", nullptr},  // "[Broken" without "]" is no section
        {"", "orphan", nullptr},
        {"Nope", "Title", nullptr},
    };
    for (const auto& c : cases) {
        auto v = d->value(c.section, c.key);
        if (c.expected == nullptr) {
            EXPECT_FALSE(v.has_value()) << c.section << "/" << c.key;
        } else {
            ASSERT_TRUE(v.has_value()) << c.section << "/" << c.key;
            EXPECT_EQ(*v, c.expected) << c.section << "/" << c.key;
        }
    }
}

TEST(ProfileData, ASectionOfManyKeysFindsEachInAnyCaseAndKeepsTheFirst) {
    std::string text = "[Files]\n";
    const int n = 5000;
    for (int i = 1; i <= n; ++i)
        text += "File" + std::to_string(i) + "=first" + std::to_string(i) + "\n";
    for (int i = 1; i <= n; i += 7)
        text += "FILE" + std::to_string(i) + "=later\n";
    auto d = ProfileData::parse(text);
    int wrong = 0;
    for (int i = 1; i <= n; ++i) {
        auto v = d->value("files", "fIlE" + std::to_string(i));
        wrong += !v || *v != "first" + std::to_string(i);
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_FALSE(d->value("Files", "File0").has_value());
    EXPECT_FALSE(d->value("Files", "File5001").has_value());
    EXPECT_EQ(d->keyNames("Files").size(), size_t(n));
}

// Line ends, section names and the names asked for, each as the platform
// reads them: a table of small files and what one read of each gives.
TEST(GetProfileString, LineEndsSectionLinesAndTrimmedNames) {
    struct Case {
        std::string text;
        const char* app;
        const char* key;
        const char* expected;  // the value, or the default "-" when absent
    };
    const std::vector<Case> cases = {
        {"[a]\nb=2\n", "a", "b", "2"},
        {"[a]\r\nb=2\r\n", "a", "b", "2"},
        {"[a]\rb=2\rc=3\r", "a", "c", "3"},        // CR alone ends a line
        {"[a]\r\r\nb=2\r\r\nc=3", "a", "b", "2"},  // CR CR LF is one line end
        {"[a]\r\r\nb=2\r\r\nc=3", "a", "c", "3"},
        {"[a]\n\rb=2", "a", "b", "2"},
        {"[a]\nk1=v\n", "a", "k1 ", "v"},  // names asked for are trimmed
        {"[a]\nk1=v\n", " a\t", "\tk1", "v"},
        {"[a]\nk 1=v\n", "a", "k 1", "v"},
        {"[a]b]\nk=v\n", "a]b", "k", "v"},  // the name runs to the last ']'
        {"[a]b] tail\nk=v\n", "a]b", "k", "v"},
        {"[a]b]\nk=v\n", "a", "k", "-"},
        {"[ spaced ]\nk=v\n", "spaced", "k", "v"},
        {"[x]\nk=1\n[Name\nk=2\n", "x", "k", "1"},  // "[Name" is no section
        {"[x]\nk=1\n[Name\nj=2\n", "x", "j", "2"},
        {"[x]\nk=1\n[Name\nj=2\n", "Name", "j", "-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text) + " " + c.app + "/" + c.key);
        auto d = ProfileData::parse(c.text);
        EXPECT_EQ(cstr(read(d.get(), c.app, c.key, "-", 32)), c.expected);
    }
    // The lists give the names as the file has them.
    auto d = ProfileData::parse("[a]b] x\rk1 = 1\r\r\nk2=2\r");
    EXPECT_EQ(read(d.get(), nullptr, nullptr, "", 16).buffer.substr(0, 5),
              std::string("a]b\0\0", 5));
    EXPECT_EQ(read(d.get(), " a]b ", nullptr, "", 16).buffer.substr(0, 7),
              std::string("k1\0k2\0\0", 7));
}

// A file saved as Unicode (UTF-16LE with its mark) reads as the same file in
// the ANSI code page; what the code page cannot show reads as '?'.
TEST(GetProfileString, UnicodeFilesAreReadInTheAnsiCodePage) {
    auto utf16 = [](std::u16string_view s) {
        std::string out = "\xFF\xFE";
        for (char16_t c : s) {
            out += char(c & 0xFF);
            out += char(c >> 8);
        }
        return out;
    };
    auto d =
        ProfileData::parse(utf16(u"[Setup]\r\nTitle=Caf\u00e9 \u20ac5\r\n"
                                 u"Other=\u4e2d\U0001F600.\r\nRaw=\u0081\r\n"
                                 u"[Files]\r\nFile1=1,,A.DLL\r\n"));
    struct Case {
        const char *app, *key, *expected;
    } cases[] = {
        {"Setup", "Title",
         "Caf\xe9 \x80"
         "5"},
        {"Setup", "Other", "??."},
        {"Setup", "Raw", "\x81"},
        {"Files", "File1", "1,,A.DLL"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cstr(read(d.get(), c.app, c.key, "-", 64)), c.expected) << c.key;
    // An odd last byte is dropped; a file without the mark stays bytes.
    d = ProfileData::parse(utf16(u"[a]\nk=v") + "x");
    EXPECT_EQ(cstr(read(d.get(), "a", "k", "-", 8)), "v");
    d = ProfileData::parse("[a]\nk=\xFF\xFE");
    EXPECT_EQ(cstr(read(d.get(), "a", "k", "-", 8)), "\xFF\xFE");
}

TEST(ProfileData, OverlongLineStaysOneEntry) {
    // A line far longer than any buffer: the text after an "=" deep inside it
    // must not turn into a key of its own.
    std::string text = "[S]\nlong=" + std::string(70000, 'x') + "=sneaky\n" +
                       std::string(5000, 'y') + "sneaky=1\nafter=ok\n";
    auto d = ProfileData::parse(text);
    EXPECT_EQ(d->value("S", "long")->size(), 70000u + 7);
    EXPECT_FALSE(d->value("S", "sneaky").has_value());
    EXPECT_EQ(d->value("S", std::string(5000, 'y') + "sneaky"), "1");
    EXPECT_EQ(d->value("S", "after"), "ok");
    EXPECT_EQ(d->keyNames("S").size(), 3u);
}

TEST(GetProfileString, ValueCutToBuffer) {
    auto d = ProfileData::parse("[s]\nk=abcdef\nz=\n");
    struct Case {
        uint32_t n;
        uint32_t result;
        const char* text;
    } cases[] = {{100, 6, "abcdef"}, {7, 6, "abcdef"}, {6, 5, "abcde"}, {2, 1, "a"}, {1, 0, ""}};
    for (const auto& c : cases) {
        auto r = read(d.get(), "s", "k", "dflt", c.n);
        EXPECT_EQ(r.result, c.result) << c.n;
        EXPECT_EQ(cstr(r), c.text) << c.n;
    }
    EXPECT_EQ(read(d.get(), "s", "k", "dflt", 0).result, 0u);  // nothing written at all
    EXPECT_EQ(read(d.get(), "s", "z", "dflt", 10).result,
              0u);  // present but empty: not the default
}

TEST(GetProfileString, DefaultForMissingFileSectionOrKey) {
    auto d = ProfileData::parse("[s]\nk=v\n");
    struct Case {
        const ProfileData* data;
        const char* app;
        const char* key;
        const char* def;
        const char* expected;
    } cases[] = {
        {nullptr, "s", "k", "def", "def"},       {d.get(), "x", "k", "def  \t", "def"},
        {d.get(), "s", "x", "  a b  ", "  a b"}, {d.get(), "s", "x", nullptr, ""},
        {d.get(), "s", "x", "    ", ""},
    };
    for (const auto& c : cases) {
        auto r = read(c.data, c.app, c.key, c.def, 50);
        EXPECT_EQ(cstr(r), c.expected);
        EXPECT_EQ(r.result, std::strlen(c.expected));
    }
    // The default is cut like a value.
    auto r = read(d.get(), "s", "x", "defaultvalue", 4);
    EXPECT_EQ(r.result, 3u);
    EXPECT_EQ(cstr(r), "def");
}

TEST(GetProfileString, NameListsAndShortBuffers) {
    auto d = ProfileData::parse("[One]\nab=1\ncd=2\nAB=dup\n[two]\n[ONE]\nef=3\n[]\nx=1\n");
    using namespace std::string_literals;
    struct Case {
        const char* app;  // null: section names
        uint32_t n;
        uint32_t result;
        std::string buffer;  // first `result + 2` bytes expected
    } cases[] = {
        {nullptr, 100, 8, "One\0two\0\0"s},
        {nullptr, 9, 8, "One\0two\0\0"s},  // exactly fits
        {nullptr, 8, 6, "One\0tw\0\0"s},   // last name cut, two NULs, nSize - 2
        {nullptr, 5, 3, "One\0\0"s},
        {nullptr, 4, 2, "On\0\0"s},
        {nullptr, 2, 0, "\0\0"s},
        {"one", 100, 6, "ab\0cd\0\0"s},  // keys of the first [One], duplicate key once
        {"one", 6, 4, "ab\0c\0\0"s},
        {"two", 10, 0, "\0\0"s},
        {"missing", 10, 0, "\0\0"s},
    };
    for (const auto& c : cases) {
        auto r = read(d.get(), c.app, nullptr, "ignored", c.n);
        EXPECT_EQ(r.result, c.result) << (c.app ? c.app : "(sections)") << " n=" << c.n;
        EXPECT_EQ(r.buffer.substr(0, c.buffer.size()), c.buffer)
            << (c.app ? c.app : "(sections)") << " n=" << c.n;
    }
    auto one = read(d.get(), nullptr, nullptr, nullptr, 1);
    EXPECT_EQ(one.result, 0u);
    EXPECT_EQ(one.buffer[0], '\0');
    auto none = read(nullptr, nullptr, nullptr, "x", 10);  // missing file: empty list
    EXPECT_EQ(none.result, 0u);
    EXPECT_EQ(none.buffer.substr(0, 2), "\0\0"s);
}

class ProfileFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("pw_profile_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    void write(const fs::path& p, const std::string& text) {
        std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
    }
    std::string get(ProfileCache& cache, const fs::path& p, const char* app, const char* key,
                    uint32_t* error = nullptr) {
        char buf[256];
        getPrivateProfileStringHost(cache, p, app, key, "<none>", buf, sizeof buf, error);
        return buf;
    }
    fs::path dir_;
};

TEST_F(ProfileFileTest, ParsedOnceWhileUnchangedAndAgainAfterAChange) {
    fs::path f = dir_ / "SETUP.LST";
    std::string text = "[Files]\n";
    for (int i = 1; i <= 200; ++i)
        text += "File" + std::to_string(i) + "=v" + std::to_string(i) + "\n";
    write(f, text);
    ProfileCache cache;
    for (int i = 1; i <= 200; ++i)
        ASSERT_EQ(get(cache, f, "files", std::string("file").append(std::to_string(i)).c_str()),
                  std::string("v").append(std::to_string(i)));
    EXPECT_EQ(cache.parseCount(), 1u);

    // Same size, new content: the change time differs, so the file is parsed again.
    std::string changed = text;
    changed[text.find("v1\n")] = 'w';
    write(f, changed);
    EXPECT_EQ(get(cache, f, "Files", "File1"), "w1");
    EXPECT_EQ(cache.parseCount(), 2u);

    // Replaced by another file (a new inode) with the same size and times.
    fs::path g = dir_ / "other";
    write(g, text);
    fs::rename(g, f);
    EXPECT_EQ(get(cache, f, "Files", "File1"), "v1");
    EXPECT_EQ(cache.parseCount(), 3u);
}

TEST_F(ProfileFileTest, UnreadableFilesGiveTheDefaultAndAnError) {
    ProfileCache cache;
    uint32_t error = 99;
    EXPECT_EQ(get(cache, dir_ / "missing.ini", "s", "k", &error), "<none>");
    EXPECT_EQ(error, 2u);
    EXPECT_EQ(get(cache, dir_ / "nofolder" / "x.ini", "s", "k", &error), "<none>");
    EXPECT_EQ(error, 2u);
    EXPECT_EQ(get(cache, dir_, "s", "k", &error), "<none>");  // a folder is not a file
    EXPECT_EQ(error, 5u);

    // A file that appears later is read; one that disappears again gives the default.
    fs::path f = dir_ / "late.ini";
    write(f, "[s]\nk=here\n");
    EXPECT_EQ(get(cache, f, "s", "k", &error), "here");
    EXPECT_EQ(error, 0u);
    fs::remove(f);
    EXPECT_EQ(get(cache, f, "s", "k", &error), "<none>");
    EXPECT_EQ(error, 2u);
}

TEST_F(ProfileFileTest, AFifoInTheFilesPlaceIsRefusedWithoutWaiting) {
    fs::path f = dir_ / "SETUP.LST";
    ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0);
    ProfileCache cache;
    uint32_t error = 0;
    ::alarm(10);  // a read that waits for a writer would hang here
    EXPECT_EQ(get(cache, f, "Setup", "Title", &error), "<none>");
    ::alarm(0);
    EXPECT_EQ(error, 5u);
}
