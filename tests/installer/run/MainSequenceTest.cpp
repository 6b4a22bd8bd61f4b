// The main sequence end to end over a scripted seam, without widgets (a
// QCoreApplication only): a whole installation on a fresh machine, and the
// quits from the welcome dialog and after a failed copy. What the run leaves
// (files, the log's actions, the registry, the boxes and the removal
// utility's start) is what the installer leaves under its dialogs
// (tests/installer/install/installer_run.sh, WelcomeTest, CopyPassTest).
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "installer/core/Quit.h"
#include "installer/core/SetupUi.h"
#include "installer/run/MainSequence.h"
#include "platform/common/LineFile.h"
#include "platform/registry/Registry.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Screen.h"
#include "tests/installer/support/RunFixture.h"

namespace {

using namespace installer;
using installertest::Quit;
using installertest::RunFixture;
namespace fs = std::filesystem;
namespace pui = platform::ui;
namespace reg = platform::registry;

// One QCoreApplication for the program: the copy lets events run.
class CoreAppEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        // Static, because QCoreApplication keeps a reference to argc and uses argv for as long as
        // it lives; locals would be gone when SetUp returns.
        static int argc = 1;
        static char name[] = "test";
        static char* argv[] = {name, nullptr};
        app_ = new QCoreApplication(argc, argv);
    }
    // Runs after the last test, so the application outlives every run that lets events through.
    void TearDown() override { delete app_; }

  private:
    QCoreApplication* app_ = nullptr;
};
::testing::Environment* const coreApp = ::testing::AddGlobalTestEnvironment(new CoreAppEnvironment);

// The button a box's flags make the default.
int16_t defaultButton(uint32_t flags) {
    // The row is chosen by the low four bits of the flags, so the order of the rows is part of the
    // lookup.
    static const std::vector<std::vector<int16_t>> buttons = {
        {pui::IDOK},
        {pui::IDOK, pui::IDCANCEL},
        {pui::IDABORT, pui::IDRETRY, pui::IDIGNORE},
        {pui::IDYES, pui::IDNO, pui::IDCANCEL},
        {pui::IDYES, pui::IDNO},
        {pui::IDRETRY, pui::IDCANCEL},
    };
    // A value without a row makes at() throw std::out_of_range. That is a std::logic_error, the
    // type MainRun::run reports as a test failure.
    const auto& row = buttons.at(flags & 0xF);
    // Bits 8 to 11 number the default button from 0. Flags 0x104 give row 4 (Yes, No) and button
    // 1, so No; 0x204 would ask for button 2, which that row lacks, and falls back to Yes.
    const size_t which = (flags >> 8) & 0xF;
    return which < row.size() ? row[which] : row[0];
}

// A seam that answers by purpose from a script (the default button
// otherwise), goes on in every dialog or leaves the welcome dialog, and
// records what it was asked.
class ScriptedUi : public SetupUi {
  public:
    // Registers itself with the run and keeps a reference to it, so the run must live at least as
    // long as this object.
    explicit ScriptedUi(SetupRun& run) : run_(run) { run.useUi(*this); }

    struct Box {
        BoxPurpose purpose;
        std::string title, text;
        uint32_t flags;
        int16_t answer;
    };
    // An entry answers each box of its purpose, however often it is asked. A purpose without an
    // entry gets the default button of its flags.
    std::map<BoxPurpose, int16_t> answers;
    bool leaveAtWelcome = false;
    std::vector<Box> boxes;
    // One list for dialogs, copies and status texts, so that their order relative to each other
    // can be checked. Message boxes are kept apart in boxes.
    std::vector<std::string> calls;

    int16_t messageBox(const std::string& text, uint32_t flags, const std::string& title,
                       BoxPurpose purpose) override {
        const auto it = answers.find(purpose);
        const int16_t answer = it != answers.end() ? it->second : defaultButton(flags);
        // Recorded before the limit is checked, so the 41st box, the one that ends the test, is
        // still in the list.
        boxes.push_back({purpose, title, text, flags, answer});
        // A run that asks again and again ends the test instead of looping.
        if (boxes.size() > 40)
            throw std::logic_error("too many boxes; the last: " + text);
        return answer;
    }
    // Keeps the last pointer, which is enough to check that the run ends with the default one.
    void setPointer(int16_t pointer) override { pointer_ = pointer; }
    void beep() override { calls.push_back("beep"); }

    void showBackdrop() override {
        backdropShown_ = true;
        // Takes the title at the moment of the call, so the entry also shows that the title was
        // set before the backdrop came up.
        calls.push_back("backdrop " + run_.state.SetupTitle);
    }
    void hideBackdrop() override {
        backdropShown_ = false;
        calls.push_back("hide backdrop");
    }
    void redrawBackdrop() override {}
    SetupWindow* backdrop() const override {
        // Null unless the backdrop is shown, as with the copy window below. The cast is needed
        // because the method is const but hands out a pointer to a window that may be changed.
        return backdropShown_ ? const_cast<SetupWindow*>(&backdrop_) : nullptr;
    }
    SetupWindow* copyWindow() const override {
        return copyShown_ ? const_cast<SetupWindow*>(&copy_) : nullptr;
    }
    SetupWindow* statusWindow() const override { return nullptr; }
    void unloadWindow(SetupWindow* window) override {
        // The windows are told apart by address; unloading just leaves an entry and does not
        // change what backdrop() or copyWindow() return.
        calls.push_back(window == &welcome_ ? "unload welcome"
                        : window == &copy_  ? "unload copy"
                                            : "unload other");
    }

    void showStatus(const std::string& text) override { calls.push_back("status " + text); }
    void closeStatus() override {}

    // Returning normally means going on. To leave, it calls QuitSetup as the dialog's Exit would,
    // with welcome_ as the window, which later shows up as "unload welcome". The test must answer
    // QuitConfirm with Yes for this to end the run.
    void welcome() override {
        calls.push_back("welcome");
        if (leaveAtWelcome)
            QuitSetup(run_, &welcome_, QuitUserExit);
    }
    // Records the destination as it stands when the installation begins.
    void begin() override { calls.push_back("begin " + run_.state.DestDir); }
    // askPath and askServerDetails leave the strings handed to them as they are, and neither they
    // nor confirmSpace add an entry to calls.
    bool askPath(const std::string&, std::string&) override { return false; }
    bool confirmSpace() override { return true; }
    void askServerDetails(const std::string&, std::string&, std::string&) override {}

    void showCopy() override {
        copyShown_ = true;
        calls.push_back("copy");
    }
    void copyFile(const std::string& path) override { calls.push_back("copy " + path); }
    // Each call replaces the fraction, so after a run this is the last progress reported.
    void copyProgress(float fraction, bool) override { lastFraction = fraction; }
    void closeCopy() override {
        copyShown_ = false;
        calls.push_back("close copy");
    }

    int16_t pointer() const { return pointer_; }
    // Starts below any real fraction, so a run that reports no progress is not taken for one that
    // stopped at 0.
    float lastFraction = -1;

  private:
    SetupRun& run_;
    // Plain windows that serve as identities: their addresses are given out and compared.
    SetupWindow backdrop_, welcome_, copy_;
    bool backdropShown_ = false, copyShown_ = false;
    int16_t pointer_ = 0;
};

// The source folder and setup list of installer_run.sh on a fresh NT 4
// machine: a player, a shared library, a text and a registry script.
struct MainRun {
    // readmeDate: the date the setup list gives README.TXT.
    explicit MainRun(const std::string& readmeDate = "1/1/1999")
        : f("[Machine]\nPlatform=nt4\n[Drive C]\nType=fixed\n"), ui(*f.run) {
        auto& m = f.machine();
        // Parents come before their children: C:\WINNT is made before C:\WINNT\SYSTEM32.
        for (const char* dir : {"C:\\WINNT", "C:\\WINNT\\SYSTEM32", "C:\\SRC"})
            m.createDirectory(dir);
        f.writeFile("C:\\SRC\\PLINKWEL.EXE", "player\n");
        f.writeFile("C:\\SRC\\PWSHARE.DLL", "shared library\n");
        f.writeFile("C:\\SRC\\README.TXT", "read me\n");
        f.writeFile(
            "C:\\SRC\\PW.REG",
            "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Plinkwell]\n\"Installed\"=\"yes\"\n");
        f.writeFile("C:\\WINNT\\SETUP.LST",
                    "[Setup]\nTitle=Plinkwell\nAppExe=Plinkwell.exe\n"
                    "DefaultDir=$(ProgramFiles)\\Plinkwell\n"
                    "AppPath=C:\\Program Files\\Plinkwell\\\n"
                    "[Files]\n"
                    "File1=1,,PLINKWEL.EXE,Plinkwell.exe,$(AppPath),,,1/1/1999,7\n"
                    "File2=1,,PWSHARE.DLL,PWSHARE.DLL,$(WinSysPath),,$(Shared),1/1/1999,15\n"
                    "File3=1,,README.TXT,README.TXT,$(AppPath),,," +
                        readmeDate +
                        ",8\n"
                        "File4=1,,PW.REG,PW.REG,$(AppPath),PW.REG,,1/1/1999,60\n");
        // The log named on the command line must exist before the run, even if it is empty, or
        // reading the arguments ends in a quit.
        f.writeFile("C:\\WINNT\\ST5UNST.LOG", "");
        // The machine's registry editor, from the build.
        const char* bin = std::getenv("PW_BINARY_DIR");
        EXPECT_TRUE(bin) << "PW_BINARY_DIR is not set";
        // The EXPECT above does not stop the constructor, so this keeps a null pointer from being
        // made into a path.
        if (bin)
            fs::copy_file(fs::path(bin) / "installer" / "regedit", f.host("C:\\WINNT\\REGEDIT.EXE"),
                          fs::copy_options::overwrite_existing);
        f.writeFile("C:\\WINNT\\ST4UNST.EXE", "#!/bin/sh\nexit 0\n");
        // The script must be executable to be started. The add option keeps the permission bits
        // the file already has.
        fs::permissions(f.host("C:\\WINNT\\ST4UNST.EXE"), fs::perms::owner_all,
                        fs::perm_options::add);
        // Source folder, log and removal utility, in the order the argument reader expects. No
        // quotes are needed, as none of the paths has a blank, "-" or "/".
        f.run->CommandLine = "C:\\SRC\\ C:\\WINNT\\ST5UNST.LOG C:\\WINNT\\ST4UNST.EXE";
    }

    // Runs the sequence to its end; the quit's reason.
    int16_t run() {
        try {
            RunMainSequence(*f.run);
        } catch (const Quit& quit) {
            // The sequence is expected to end with a quit, on success too: a whole installation
            // gives QuitSucceeded.
            return quit.reason;
        } catch (const std::logic_error& e) {
            // Reached when ScriptedUi breaks off a run with too many boxes. The failure is
            // recorded here, and the -1 below matches no expected reason.
            ADD_FAILURE() << e.what();
        }
        return -1;
    }

    // The log's actions, "key data" each, in order ("ABORT" for an abort).
    std::vector<std::string> actions(const std::string& log) {
        std::vector<std::string> out;
        for (const std::string& line : installertest::readLines(f.host(log))) {
            const auto fields = platform::splitFields(line);
            // Fields 1 and 2 are joined by a blank: the fields action, CreateDir and "C:\Program
            // Files" (with its quotes) become one entry, CreateDir "C:\Program Files". Lines of
            // other kinds, and actions with fewer than three fields, are passed over.
            if (fields.size() >= 3 && fields[0] == "action")
                out.push_back(fields[1] + " " + fields[2]);
            else if (!fields.empty() && fields[0] == "abort")
                out.push_back("ABORT");
        }
        return out;
    }

    // A string or DWORD value ("<none>" when the key or value is missing).
    std::string value(reg::HKEY root, const std::string& key, const std::string& name) {
        reg::Registry& r = f.services->registry();
        reg::HKEY h = 0;
        if (r.RegOpenKeyA(root, key.c_str(), &h) != 0)
            return "<none>";
        reg::DWORD type = 0, size = 0;
        std::string out = "<none>";
        // Asked twice: first without a buffer to learn the size, then with a buffer of that size.
        if (r.RegQueryValueExA(h, name.c_str(), nullptr, &type, nullptr, &size) == 0) {
            std::vector<uint8_t> data(size);
            r.RegQueryValueExA(h, name.c_str(), nullptr, &type, data.data(), &size);
            if (type == reg::REG_DWORD && size == 4) {
                uint32_t n = 0;
                // Copied byte by byte, since the buffer of bytes may not be read directly as a
                // 32-bit number.
                std::memcpy(&n, data.data(), 4);
                out = "dword:" + std::to_string(n);
            } else {
                out.assign(data.begin(), data.end());
                while (!out.empty() && out.back() == '\0')
                    out.pop_back();
            }
        }
        r.RegCloseKey(h);
        return out;
    }

    // The removal utility's starts in the trace: its command lines.
    std::vector<std::string> removalStarts() {
        std::vector<std::string> out;
        // Returns whole trace lines, "exec" prefix included, so callers search within them.
        for (const auto& line : installertest::readLines(f.trace))
            if (line.rfind("exec\t", 0) == 0 && line.find("ST4UNST.EXE") != std::string::npos)
                out.push_back(line);
        return out;
    }

    std::vector<std::string> boxTexts() const {
        std::vector<std::string> out;
        for (const auto& box : ui.boxes)
            out.push_back(box.text);
        return out;
    }

    // Must stay in front of ui: members are built in this order, and ui is given *f.run. They are
    // destroyed in reverse, so ui goes first.
    RunFixture f;
    ScriptedUi ui;
};

// Ends in a backslash so that file names can be appended directly.
const std::string kDest = "C:\\Program Files\\Plinkwell\\";
const std::string kCurrentVersion = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";

TEST(MainSequence, AWholeInstallationLeavesWhatTheDialogsLeave) {
    // No answers are scripted, so any box would get its default button; the check below shows that
    // one box came up.
    MainRun r;
    EXPECT_EQ(r.run(), QuitSucceeded);

    // The only box is the final message.
    ASSERT_EQ(r.boxTexts(),
              std::vector<std::string>{"Plinkwell Setup was completed successfully."});
    EXPECT_EQ(r.ui.boxes[0].purpose, BoxPurpose::FinalMessage);
    // The dialogs in their order, the copy dialog with each file.
    const std::vector<std::string> expectedCalls = {
        "backdrop Plinkwell Setup",
        "welcome",
        "begin " + kDest,
        "status Setup is checking for necessary disk space...",
        "copy",
        "copy " + kDest + "Plinkwell.exe",
        "copy C:\\WINNT\\SYSTEM32\\PWSHARE.DLL",
        "copy " + kDest + "README.TXT",
        "copy " + kDest + "PW.REG",
        "close copy",
    };
    std::vector<std::string> calls;
    // Status texts are kept just while the list has fewer than four entries. Backdrop, welcome and
    // begin make three, so the disk space text becomes the fourth, and later status texts are
    // dropped because their number and place are not part of this check.
    for (const auto& call : r.ui.calls)
        if (call.rfind("status Setup is updating", 0) != 0 && call.rfind("status ", 0) != 0)
            calls.push_back(call);
        else if (calls.size() < 4)
            calls.push_back(call);
    // Guards the iterator arithmetic below, which would run past the end of a shorter list.
    ASSERT_GE(calls.size(), expectedCalls.size()) << ::testing::PrintToString(r.ui.calls);
    // Compares the beginning of the list, so calls after "close copy" may vary; the last one is
    // checked on its own.
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + long(expectedCalls.size())),
              expectedCalls)
        << ::testing::PrintToString(r.ui.calls);
    EXPECT_EQ(r.ui.calls.back(), "hide backdrop");
    EXPECT_FLOAT_EQ(r.ui.lastFraction, 1.0f);
    // Back at 0, and with the default pointer below, the run has left no busy state behind.
    EXPECT_EQ(r.f.state().BusyCount, 0);
    EXPECT_EQ(r.ui.pointer(), pui::POINTER_DEFAULT);

    // Files.
    auto read = [&](const std::string& path) { return installertest::readFile(r.f.host(path)); };
    EXPECT_EQ(read(kDest + "Plinkwell.exe"), "player\n");
    EXPECT_EQ(read(kDest + "README.TXT"), "read me\n");
    EXPECT_EQ(read("C:\\WINNT\\SYSTEM32\\PWSHARE.DLL"), "shared library\n");
    // On success the log ends up beside the program under the name ST4UNST.LOG, and the one named
    // on the command line is gone.
    EXPECT_TRUE(fs::exists(r.f.host(kDest + "ST4UNST.LOG")));
    EXPECT_FALSE(fs::exists(r.f.host("C:\\WINNT\\ST5UNST.LOG")));
    EXPECT_TRUE(r.removalStarts().empty());

    // The log's actions, in order, as the log writes them.
    const std::string d2 = "C:\\Program Files\\Plinkwell";
    const std::string appPaths =
        "\"HKEY_LOCAL_MACHINE\\" + kCurrentVersion + "\\App Paths\\Plinkwell.exe\"";
    // The whole list must match, so an extra action fails too. The fresh machine has no Program
    // Files folder, so both levels are created and logged, the parent first. The key merged from
    // PW.REG, the shared count and the Uninstall entries checked below do not appear as actions.
    EXPECT_EQ(
        r.actions(kDest + "ST4UNST.LOG"),
        (std::vector<std::string>{
            "CreateDir \"C:\\Program Files\"",
            "CreateDir \"" + d2 + "\"",
            "PrivateFile \"" + d2 + "\\Plinkwell.exe\"",
            "SharedFile \"C:\\WINNT\\SYSTEM32\\PWSHARE.DLL\"",
            "PrivateFile \"" + d2 + "\\README.TXT\"",
            "PrivateFile \"" + d2 + "\\PW.REG\"",
            "ShellLink \"\", \"Plinkwell\"",
            "RegKey \"HKEY_LOCAL_MACHINE\\" + kCurrentVersion + "\", \"App Paths\\Plinkwell.exe\"",
            "RegValue " + appPaths + ", \"\"",
            "RegValue " + appPaths + ", \"Path\"",
        }));

    // The registry.
    struct Value {
        reg::HKEY root;
        std::string key, name, value;
    };
    // An empty name stands for the key's default value, as in the audio-CD command. The shared
    // library was not there before, so its count is 1. The uninstall command quotes the log's path
    // because of its blanks, and the blank at its end is part of the expected text.
    const Value values[] = {
        {reg::HKEY_LOCAL_MACHINE, "SOFTWARE\\Plinkwell", "Installed", "yes"},
        {reg::HKEY_LOCAL_MACHINE, kCurrentVersion + "\\SharedDLLs",
         "C:\\WINNT\\SYSTEM32\\PWSHARE.DLL", "dword:1"},
        {reg::HKEY_CLASSES_ROOT, "AudioCD\\Shell\\Play\\command", "",
         "\"" + kDest + "Plinkwell.exe\""},
        {reg::HKEY_LOCAL_MACHINE, kCurrentVersion + "\\App Paths\\Plinkwell.exe", "Path", kDest},
        {reg::HKEY_LOCAL_MACHINE, kCurrentVersion + "\\Uninstall\\ST4UNST #1", "DisplayName",
         "Plinkwell"},
        {reg::HKEY_LOCAL_MACHINE, kCurrentVersion + "\\Uninstall\\ST4UNST #1", "UninstallString",
         "C:\\WINNT\\ST4UNST.EXE -n \"" + kDest + "ST4UNST.LOG\" "},
    };
    for (const Value& v : values)
        EXPECT_EQ(r.value(v.root, v.key, v.name), v.value) << v.key << " " << v.name;
    // The link is read as text here, and its paths are stored with doubled backslashes, so the C++
    // literal needs four for each one.
    EXPECT_NE(read("C:\\WINNT\\Profiles\\All Users\\Start Menu\\Programs\\Plinkwell.LNK")
                  .find("Target=C:\\\\Program Files\\\\Plinkwell\\\\Plinkwell.exe"),
              std::string::npos);
}

// The quits: from the welcome dialog (the question answered Yes), and after
// a copy that cannot write its file (Abort, then Yes): the question, the
// final message and the hand-over to the removal utility with the quit's
// end code, and nothing of the run in the registry (the audio-CD handler
// as it was).
TEST(MainSequence, QuitsFromTheWelcomeDialogAndAfterAFailedCopy) {
    struct Case {
        const char* name;
        bool leaveAtWelcome;
        int16_t reason;
        // An empty start matches any text, so those boxes are checked by purpose alone.
        std::vector<std::pair<BoxPurpose, std::string>> boxes;  // purpose, start of the text
        // The text right before the process id in the utility's command line; the number after -e
        // differs with the quit reason.
        const char* endCode;
        bool logAborted;
    };
    const std::string interrupted =
        "Plinkwell Setup was interrupted before your new software was fully installed.";
    const std::string handOver = "Setup will now start the application removal utility";
    const Case cases[] = {
        {"welcome Exit",
         true,
         QuitUserExit,
         {{BoxPurpose::QuitConfirm, "Are you sure you want to Exit?"},
          {BoxPurpose::FinalMessage, interrupted},
          {BoxPurpose::HandOver, handOver}},
         "-e 3 -f -w  ",
         false},
        {"a failed copy",
         false,
         QuitGaveUp,
         {{BoxPurpose::OverwriteCancel, ""},
          {BoxPurpose::OverwriteConfirm, ""},
          {BoxPurpose::CopyFailed,
           kDest + "README.TXT\n\nThe destination file is write protected."},
          {BoxPurpose::QuitAfterError, ""},
          {BoxPurpose::FinalMessage, interrupted},
          {BoxPurpose::HandOver, handOver}},
         "-e 2 -f -w  ",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // For the failed copy the list gives README.TXT a date far ahead, so that it counts as
        // newer than the file placed on the machine below. The welcome case ends before any file
        // is copied and keeps the usual date.
        MainRun r(c.leaveAtWelcome ? "1/1/1999" : "1/1/2099");
        const std::string autoPlay =
            r.value(reg::HKEY_CLASSES_ROOT, "AudioCD\\Shell\\Play\\command", "");
        r.ui.leaveAtWelcome = c.leaveAtWelcome;
        // One script serves both cases, as answers to boxes that do not come up have no effect. No
        // to OverwriteCancel and Yes to OverwriteConfirm let the copy go on to the point where
        // writing fails; Abort and then Yes end the run there.
        r.ui.answers = {{BoxPurpose::QuitConfirm, pui::IDYES},
                        {BoxPurpose::QuitAfterError, pui::IDYES},
                        {BoxPurpose::OverwriteCancel, pui::IDNO},
                        {BoxPurpose::OverwriteConfirm, pui::IDYES},
                        {BoxPurpose::CopyFailed, pui::IDABORT}};
        if (!c.leaveAtWelcome) {
            // An older README.TXT that may not be written.
            r.f.machine().createDirectory("C:\\Program Files");
            r.f.machine().createDirectory("C:\\Program Files\\Plinkwell");
            r.f.writeFile(kDest + "README.TXT", "old");
            // Without an option this replaces all permission bits, so the owner may read the file
            // but not write it, and the copy reports it as write protected.
            fs::permissions(r.f.host(kDest + "README.TXT"), fs::perms::owner_read);
        }
        EXPECT_EQ(r.run(), c.reason);

        // Fatal, because the loop below indexes both lists by the same number.
        ASSERT_EQ(r.ui.boxes.size(), c.boxes.size()) << ::testing::PrintToString(r.boxTexts());
        for (size_t i = 0; i < c.boxes.size(); ++i) {
            EXPECT_EQ(r.ui.boxes[i].purpose, c.boxes[i].first) << i;
            EXPECT_EQ(r.ui.boxes[i].text.rfind(c.boxes[i].second, 0), 0u)
                << i << ": " << r.ui.boxes[i].text;
        }
        // Each case has its own trace: the window given to QuitSetup was unloaded, or the file
        // that could not be replaced still has its old text.
        if (c.leaveAtWelcome)
            EXPECT_NE(std::find(r.ui.calls.begin(), r.ui.calls.end(), "unload welcome"),
                      r.ui.calls.end());
        else
            EXPECT_EQ(installertest::readFile(r.f.host(kDest + "README.TXT")), "old");

        const auto starts = r.removalStarts();
        // Exactly one hand-over, and the check also guards starts[0].
        ASSERT_EQ(starts.size(), 1u) << installertest::readFile(r.f.trace);
        // The installer runs inside the test process, so the id it passes to the utility is the
        // test's own. For the welcome case the line must contain "-e 3 -f -w", two blanks and that
        // number.
        EXPECT_NE(starts[0].find(c.endCode + std::to_string(::getpid())), std::string::npos)
            << starts[0];
        if (c.logAborted) {
            // After this quit the log is still at the place named on the command line, unlike
            // after a success, where it is in the program's folder.
            const auto actions = r.actions("C:\\WINNT\\ST5UNST.LOG");
            ASSERT_FALSE(actions.empty());
            EXPECT_NE(std::find(actions.begin(), actions.end(), "ABORT"), actions.end())
                << ::testing::PrintToString(actions);
        }
        // The entry that a whole installation leaves under Uninstall must not exist after a quit.
        EXPECT_EQ(r.value(reg::HKEY_LOCAL_MACHINE, kCurrentVersion + "\\Uninstall\\ST4UNST #1",
                          "DisplayName"),
                  "<none>");
        EXPECT_EQ(r.value(reg::HKEY_CLASSES_ROOT, "AudioCD\\Shell\\Play\\command", ""), autoPlay);
        // The backdrop is taken down last on a quit as well, after the boxes and the hand-over.
        EXPECT_EQ(r.ui.calls.back(), "hide backdrop");
    }
}

}  // namespace
