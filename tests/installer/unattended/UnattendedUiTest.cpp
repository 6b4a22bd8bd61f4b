// The seam without windows, over a fresh machine and no QApplication at all:
// its answers by purpose, the bound on a repeated box, the disk change, the
// remote details it lacks, and the exit status a run's end maps to.
#include "installer/unattended/UnattendedUi.h"

#include <gtest/gtest.h>

#include "installer/core/Quit.h"
#include "installer/core/Texts.h"
#include "installer/log/Groups.h"
#include "platform/common/LineFile.h"
#include "platform/machine/Media.h"
#include "tests/installer/support/RunFixture.h"

namespace u = installer::unattended;
namespace ui = platform::ui;
using installer::BoxPurpose;
using installertest::Quit;
using installertest::RunFixture;

namespace {

// Quiet progress: what it wrote, kept.
struct Sink {
    std::string text;
    // The report writes into this object through a captured pointer, so the sink has to live as
    // long as the report does. Without a terminal the output is plain lines, and the clock
    // standing at 0 keeps time out of the results.
    u::ProgressReport report() {
        return u::ProgressReport([this](const std::string& s) { text += s; }, false, 80,
                                 [] { return 0.0; });
    }
};

// A run on a machine of its own with the windowless seam plugged in. The member order matters:
// seam refers to the fixture's run and writes into sink, so it is declared last and destroyed
// first.
struct Unattended {
    explicit Unattended(u::Options o = {}, const std::string& machineIni = "")
        : fixture(machineIni) {
        // Replaces whatever log the caller put into the options, so that log() below knows where
        // to read.
        o.log = (fixture.dir / "run.log").string();
        seam = std::make_unique<u::UnattendedUi>(*fixture.run, o, sink.report(),
                                                 fixture.transcript.string());
        // From here on, boxes raised by the installer's own code reach the seam too, which the
        // program group test relies on.
        fixture.run->useUi(*seam);
        fixture.state().SetupTitle = "Plinkwell Setup";
        fixture.state().MessageTitle = "Setup Message";
    }
    // Reads the file afresh on each call and splits every line into fields. A box has four: title,
    // flags, answer and text. A plain note also has four, but its second field is empty.
    std::vector<std::vector<std::string>> log() const {
        std::vector<std::vector<std::string>> out;
        for (const std::string& line : installertest::readLines(fixture.dir / "run.log"))
            out.push_back(platform::splitFields(line));
        return out;
    }
    RunFixture fixture;
    Sink sink;
    std::unique_ptr<u::UnattendedUi> seam;
};

// The two flag sets differ in the default button. In the first box Yes is the default and means
// leaving; in the second No is the default and Yes means overwriting.
constexpr uint32_t kOverwriteCancel = ui::MB_YESNO | ui::MB_ICONEXCLAMATION | ui::MB_DEFBUTTON1;
constexpr uint32_t kOverwriteConfirm = ui::MB_YESNO | ui::MB_ICONEXCLAMATION | ui::MB_DEFBUTTON2;

TEST(UnattendedUi, AnswersByPurposeAndWritesEachBoxToBothTranscripts) {
    struct Case {
        u::Overwrite overwrite;
        BoxPurpose purpose;
        uint32_t flags;
        int answer;
        int status;  // the exit status of a fatal end after it
    };
    // With Ask or No, the OverwriteCancel box gets Yes, which leaves the installation, and a fatal
    // end then counts as cancelled. With Overwrite::Yes the same box gets No and the run goes on,
    // so a later fatal end is a failure. The confirming box is the other way round: Yes
    // overwrites. The error boxes do not ask about overwriting and get Yes to quitting or a Retry.
    const Case cases[] = {
        {u::Overwrite::Ask, BoxPurpose::OverwriteCancel, kOverwriteCancel, ui::IDYES,
         u::ExitCancelled},
        {u::Overwrite::No, BoxPurpose::OverwriteCancel, kOverwriteCancel, ui::IDYES,
         u::ExitCancelled},
        {u::Overwrite::Yes, BoxPurpose::OverwriteCancel, kOverwriteCancel, ui::IDNO, u::ExitFailed},
        {u::Overwrite::Yes, BoxPurpose::OverwriteConfirm, kOverwriteConfirm, ui::IDYES,
         u::ExitFailed},
        {u::Overwrite::Ask, BoxPurpose::OverwriteConfirm, kOverwriteConfirm, ui::IDNO,
         u::ExitFailed},
        {u::Overwrite::Ask, BoxPurpose::QuitAfterError,
         ui::MB_YESNO | ui::MB_ICONQUESTION | ui::MB_DEFBUTTON2, ui::IDYES, u::ExitFailed},
        {u::Overwrite::Ask, BoxPurpose::StepFailed, ui::MB_RETRYCANCEL | ui::MB_ICONEXCLAMATION,
         ui::IDRETRY, u::ExitFailed},
        {u::Overwrite::Ask, BoxPurpose::CopyFailed,
         ui::MB_ABORTRETRYIGNORE | ui::MB_ICONEXCLAMATION | ui::MB_DEFBUTTON2, ui::IDRETRY,
         u::ExitFailed},
    };
    for (const Case& c : cases) {
        u::Options o;
        o.overwrite = c.overwrite;
        // A new seam for each row, because the exit status depends on the answers the seam gave
        // before.
        Unattended t(o);
        EXPECT_EQ(t.seam->messageBox("Caf\xe9\nok?", c.flags, "Plinkwell Setup", c.purpose),
                  c.answer)
            << static_cast<int>(c.purpose);
        // The same fatal reason gives two statuses: cancelled if the answer chose to leave, failed
        // otherwise.
        EXPECT_EQ(t.seam->exitStatus(installer::QuitFatal), c.status);
        // A run that succeeded counts as installed even where the answer before it was the one
        // that cancels.
        EXPECT_EQ(t.seam->exitStatus(installer::QuitSucceeded), u::ExitInstalled);
        // The text goes in as Windows-1252 (E9) and comes out of both transcripts as UTF-8 (C3
        // A9). The line feed returns after splitting, although each box takes up a single line of
        // the file.
        const std::vector<std::string> box = {"Plinkwell Setup", std::to_string(c.flags),
                                              std::to_string(c.answer), "Caf\xc3\xa9\nok?"};
        ASSERT_EQ(t.log().size(), 1u);
        EXPECT_EQ(t.log()[0], box);
        const auto transcript = t.fixture.boxes();
        ASSERT_EQ(transcript.size(), 1u);
        EXPECT_EQ(platform::splitFields(transcript[0]), box);
        // The progress output is for reading, so there the line feed becomes a space and the box
        // stays on one line.
        EXPECT_NE(t.sink.text.find("setup: Plinkwell Setup: Caf\xc3\xa9 ok? ["), std::string::npos)
            << t.sink.text;
    }
    // A seam that has answered no box has no cancelling answer to remember, so both of these ends
    // count as failures.
    Unattended quit;
    EXPECT_EQ(quit.seam->exitStatus(installer::QuitUserExit), u::ExitFailed);
    EXPECT_EQ(quit.seam->exitStatus(installer::QuitGaveUp), u::ExitFailed);
    EXPECT_EQ(quit.seam->removalSwitches(), " -q");
}

TEST(UnattendedUi, ARetryThatComesBackTakesCancelAfterTheBound) {
    Unattended t;
    const uint32_t flags = ui::MB_RETRYCANCEL | ui::MB_ICONEXCLAMATION;
    // Exactly kRepeatedBoxLimit identical boxes get Retry; the next one gets Cancel, which breaks
    // a loop that would otherwise run for ever with nobody there to stop it.
    for (int i = 1; i <= ui::kRepeatedBoxLimit; ++i)
        ASSERT_EQ(t.seam->messageBox("Disk full", flags, "Setup Message", BoxPurpose::StepFailed),
                  ui::IDRETRY)
            << i;
    EXPECT_EQ(t.seam->messageBox("Disk full", flags, "Setup Message", BoxPurpose::StepFailed),
              ui::IDCANCEL);
}

TEST(UnattendedUi, ADiskPromptPutsTheDiskAskedForIntoTheDrive) {
    // A second fixture is needed because the machine's ini text must name disk1 before the fixture
    // inside Unattended is made from it.
    RunFixture paths;  // its folder holds the disks
    const auto disk1 = paths.dir / "disk1", disk2 = paths.dir / "disk2";
    std::filesystem::create_directories(disk1);
    std::filesystem::create_directories(disk2);
    u::Options o;
    o.drive = "D:";
    o.disks = {disk1.string(), disk2.string()};
    // Drive D starts with disk 1 in it, so finding disk 2 there later proves that the seam changed
    // it.
    Unattended t(o, "[Drive C]\nFolder=drives/c\n[Drive D]\nFolder=" + disk1.string() +
                        "\nType=cdrom\nReadOnly=1\n");
    // Builds the prompt from the installer's own texts, with the disk number 2 and the drive's
    // name set between them.
    const std::string prompt = installer::LoadSetupText(423) + "\n" +
                               installer::LoadSetupText(424) + "2" + installer::LoadSetupText(425) +
                               "D:";
    const uint32_t flags = ui::MB_OKCANCEL | ui::MB_ICONEXCLAMATION;
    // The seam learns the number of the wanted disk here, ahead of the box that asks for it.
    t.seam->diskAsked(2);
    EXPECT_EQ(t.seam->messageBox(prompt, flags, "Setup Message", BoxPurpose::InsertDisk), ui::IDOK);
    std::string why;
    const auto drive = t.fixture.machine().driveOf("D:\\");
    ASSERT_TRUE(drive);
    // Looks at the machine itself and not at the answer: the drive's medium must now be the second
    // folder from the options.
    EXPECT_EQ(platform::machine::currentMedium(t.fixture.machine().root(), *drive).host, disk2);
    bool logged = false;
    // A disk change is logged as a note, told from a box by its empty flags field.
    for (const auto& line : t.log())
        logged = logged || (line.size() == 4 && line[1].empty() &&
                            line[3] == "Disk 2 put into drive D: (" + disk2.string() + ")");
    EXPECT_TRUE(logged);
    // A disk that never comes: the bound answers Cancel, and the run's end
    // says the disk cannot be read.
    for (int i = 0; i <= ui::kRepeatedBoxLimit; ++i)
        t.seam->messageBox(prompt, flags, "Setup Message", BoxPurpose::InsertDisk);
    // A user exit normally maps to ExitFailed, as a fresh seam shows in the first test. After a
    // disk prompt that ran into the bound it gets a status of its own.
    EXPECT_EQ(t.seam->exitStatus(installer::QuitUserExit), u::ExitDiskUnreadable);
}

TEST(UnattendedUi, RemoteDetailsComeFromTheOptionsOrTheRunFails) {
    {
        u::Options o;
        // The flags say that a value was given, separately from the value itself.
        o.remoteAddressGiven = o.remoteProtocolGiven = true;
        o.remoteAddress = "server";
        o.remoteProtocol = "ncacn_ip_tcp";
        Unattended t(o);
        std::string address, protocol = "ncacn_np";
        t.seam->askServerDetails("C:\\X\\SERVER.VBR", address, protocol);
        // The empty address is filled from the options, while the protocol that already had a
        // value is not replaced.
        EXPECT_EQ(address, "server");
        EXPECT_EQ(protocol, "ncacn_np");  // the setup list's own stays
    }
    Unattended t;
    std::string address, protocol;
    // The fixture turns the end of the run into a thrown Quit, so the test can look at the reason
    // and the log afterwards. Coming back normally would mean that setup continued with an empty
    // address.
    try {
        t.seam->askServerDetails("C:\\X\\SERVER.VBR", address, protocol);
        ADD_FAILURE() << "the run went on without the remote details";
    } catch (const Quit& q) {
        EXPECT_EQ(q.reason, installer::QuitFatal);
    }
    bool said = false;
    // The log must tell the user which two switches to add, since no one is there to be asked.
    for (const auto& line : t.log())
        said = said || (line.size() == 4 &&
                        line[3].find("needs its network address and protocol: give "
                                     "--remote-address=ADDRESS and --remote-protocol=PROTOCOL") !=
                            std::string::npos);
    EXPECT_TRUE(said);
    EXPECT_EQ(t.seam->exitStatus(installer::QuitFatal), u::ExitFailed);
}

// A program group that cannot be made: Retry until the bound answers
// Cancel. That Cancel is the run giving up after an error, not an answer
// that chose to leave: the run failed.
TEST(UnattendedUi, AGroupGivenUpAfterItsRetriesEndsTheRunAsFailed) {
    Unattended t;
    const std::string group = installer::LoadSetupText(510);
    // A file holds the group folder's name.
    const std::string programs = t.fixture.machine().startMenuProgramsFolder();
    ASSERT_FALSE(programs.empty());
    // A plain file under the group's name keeps the folder from being made, and a retry does not
    // change that.
    t.fixture.writeFile(programs + "\\" + group, "not a folder");
    try {
        installer::MakeShellFolder(*t.fixture.run, group, false);
        ADD_FAILURE() << "the run went on without its program group";
    } catch (const Quit& q) {
        // The status is taken from whatever reason the run gave, as the installer itself chose it
        // after the Cancel.
        EXPECT_EQ(t.seam->exitStatus(q.reason), u::ExitFailed);
    }
    int retries = 0;
    for (const auto& line : t.log())
        retries += line.size() == 4 && line[2] == std::to_string(ui::IDRETRY);
    // Field 2 is the answer. The bound gives this many Retries, and the final Cancel is not
    // counted.
    EXPECT_EQ(retries, ui::kRepeatedBoxLimit);
}

TEST(UnattendedUi, AShortDriveEndsTheRunWithItsFigures) {
    Unattended t;
    t.fixture.state().DriveLetters = "C";
    // The row belongs to the one letter in DriveLetters. Its 1024 is the space there is and its
    // 4096 the space needed, which the message shows as 1 KB and 4 KB.
    t.fixture.state().DriveTable = {installer::DriveRow{1024, 4096, 512}};
    EXPECT_THROW(t.seam->confirmSpace(), Quit);
    bool said = false;
    for (const auto& line : t.log())
        said = said || (line.size() == 4 &&
                        line[3] == "Not enough disk space: drive C: needs 4 KB, has 1 KB.");
    EXPECT_TRUE(said);
}

}  // namespace

namespace {

// A box with only OK has no Cancel to fall back on, so past the bound the seam ends the process
// itself. That needs a death test, where a child process runs the loop and the parent checks its
// exit status and what it wrote to stderr.
TEST(UnattendedUiDeathTest, ABoxWithoutAWayOutThatKeepsComingEndsTheRunAsFailed) {
    EXPECT_EXIT(
        {
            Unattended t;
            for (int i = 0; i <= ui::kRepeatedBoxLimit; ++i)
                t.seam->messageBox("Again", ui::MB_OK, "Setup Message", BoxPurpose::Other);
        },
        ::testing::ExitedWithCode(u::ExitFailed), "keeps coming back; ending the program");
}

}  // namespace
