// Names of the Windows side in Windows-1252 through a whole installation: the
// setup list's names become UTF-8 host names, the machine gives them back in
// Windows-1252 without regard to case, and the removal takes them all away.
#include <algorithm>

#include "installer/engine/CopyPass.h"
#include "platform/common/AnsiText.h"
#include "tests/installer/support/InstallFixture.h"
#include "tools/st4unst/Removal.h"

namespace {

using namespace installtest;
namespace ansi = platform::ansi;

// Windows-1252: Café, Crème, ÉTÉ, été.
const std::string kCafe = "Caf\xE9", kCreme = "Cr\xE8me.txt", kEte = "\xC9T\xC9.TXT",
                  kEteSmall = "\xE9t\xE9.txt";

struct Listed {
    std::string name, shortName;
    bool operator==(const Listed&) const = default;
};

std::vector<Listed> listing(platform::machine::Machine& m, const std::string& pattern) {
    std::vector<platform::machine::DirEntry> entries;
    EXPECT_EQ(m.listDirectory(pattern, entries), 0u) << pattern;
    std::vector<Listed> out;
    for (const auto& e : entries)
        out.push_back({e.name, e.shortName});
    std::sort(out.begin(), out.end(),
              [](const Listed& a, const Listed& b) { return a.name < b.name; });
    return out;
}

TEST(WindowsNames, ASetupListOfWindows1252NamesInstallsUtf8HostNamesAndIsRemovedWhole) {
    InstallRun r;
    r.source(kCreme, "cream");
    r.source(kEte, "summer");
    r.setupList({"1,," + kCreme + "," + kCreme + ",$(AppPath)" + kCafe + ",,,1/1/1990,5",
                 "1,," + kEte + "," + kEte + ",$(AppPath),,,1/1/1990,6"});
    installer::InstallSectionFiles(r.run(), "Files");
    ASSERT_TRUE(r.boxes().empty()) << r.boxes()[0].text;

    // On the host: UTF-8 names, as the desktop shows them.
    const fs::path app = r.fixture.host("C:\\APP");
    EXPECT_EQ(installertest::readFile(app / "Caf\xC3\xA9" / "Cr\xC3\xA8me.txt"), "cream");
    EXPECT_EQ(installertest::readFile(app / "\xC3\x89T\xC3\x89.TXT"), "summer");
    for (const auto& e : fs::recursive_directory_iterator(app))
        EXPECT_TRUE(ansi::isUtf8(e.path().filename().string())) << e.path();

    // In the machine: the Windows-1252 names back, one "_" per character
    // outside ASCII in the aliases.
    auto& m = r.machine();
    const std::vector<Listed> top = listing(m, "C:\\APP\\*");
    EXPECT_NE(std::find(top.begin(), top.end(), Listed{kCafe, "CAF_~1"}), top.end());
    EXPECT_NE(std::find(top.begin(), top.end(), Listed{kEte, "_T_~1.TXT"}), top.end());
    EXPECT_EQ(listing(m, "C:\\APP\\" + kCafe + "\\*.TXT"),
              (std::vector<Listed>{{kCreme, "CR_ME~1.TXT"}}));

    // Lookups in any case, by long name or alias.
    struct Case {
        std::string path, content;
    } cases[] = {
        {"C:\\APP\\" + kEteSmall, "summer"},
        {"C:\\APP\\_T_~1.TXT", "summer"},
        {"C:\\app\\CAF\xC9\\CR\xC8ME.TXT", "cream"},
        {"C:\\APP\\CAF_~1\\cr_me~1.txt", "cream"},
        {"C:\\APP\\Cafe\\Creme.txt", "<missing>"},        // é is no e
        {"C:\\APP\\\xC3\x89T\xC3\x89.TXT", "<missing>"},  // UTF-8 bytes are other characters
    };
    for (const Case& c : cases)
        EXPECT_EQ(r.read(c.path), c.content) << ansi::toUtf8(c.path);
    std::string longPath;
    ASSERT_EQ(m.longPathName("C:\\APP\\CAF_~1\\CR_ME~1.TXT", longPath), 0u);
    EXPECT_EQ(longPath, "C:\\APP\\" + kCafe + "\\" + kCreme);

    // The log holds the Windows names.
    EXPECT_EQ(r.actions(), (std::vector<std::string>{
                               "CreateDir \"C:\\APP\" C",
                               "CreateDir \"C:\\APP\\" + kCafe + "\" C",
                               "PrivateFile \"C:\\APP\\" + kCafe + "\\" + kCreme + "\" C",
                               "PrivateFile \"C:\\APP\\" + kEte + "\" C",
                           }));

    // The removal takes all of it away.
    installer::DisableSetupLog(r.run());
    const std::string log = r.state().LogFile;
    st4unst::Remover remover(m, r.fixture.services->registry(), st4unst::Ui{});
    const st4unst::Outcome out = remover.run(log);
    EXPECT_TRUE(out.finished) << out.problem;
    EXPECT_TRUE(out.kept.empty()) << out.kept.front();
    EXPECT_FALSE(fs::exists(app));
}

}  // namespace
