/*
 * Answers the setup's questions from options given beforehand and records what happens on standard
 * error and in the transcript files. Texts arrive in Windows-1252 and leave as UTF-8, through step
 * for events and messageBox for questions. messageBox chooses by the purpose of the box, lets
 * bound_ settle the answer, and leaves marks in leftByAnswer_ and diskMissing_ that exitStatus
 * reads when the run ends. Where the options give no usable answer, fail logs the reason and
 * quits; it does not return, and its callers rely on that.
 */
#include "installer/unattended/UnattendedUi.h"

#include <cstdlib>
#include <stdexcept>

#include "installer/core/InstallerServices.h"
#include "installer/core/Quit.h"
#include "installer/core/SetupState.h"
#include "installer/engine/Destination.h"
#include "installer/remote/Remote.h"
#include "platform/common/AnsiText.h"
#include "platform/common/LineFile.h"
#include "platform/machine/Media.h"

namespace installer::unattended {

namespace ui = platform::ui;
namespace ansi = platform::ansi;

namespace {

// One line for standard error: the box's lines joined by blanks.
std::string oneLine(const std::string& utf8) {
    // A run of breaks and tabs becomes one blank, so "a\r\n\nb" gives "a b", and breaks at the
    // start vanish. Blanks of the text itself stay as they are.
    std::string line;
    for (char c : utf8) {
        if (c == '\n' || c == '\r' || c == '\t') {
            if (!line.empty() && line.back() != ' ')
                line += ' ';
        } else {
            line += c;
        }
    }
    return line;
}

void append(const std::string& path, const std::vector<std::string>& fields) {
    // An empty path means no transcript. A failed write is only reported, and the run goes on.
    if (!path.empty() && !platform::appendFields(path, fields))
        std::fprintf(stderr, "setup: cannot write the transcript %s\n", path.c_str());
}

}  // namespace

// The callback given to bound_ holds this, so the object must stay at its address for as long as
// bound_ may call it.
UnattendedUi::UnattendedUi(SetupRun& run, Options options, ProgressReport progress,
                           std::string boxTranscript)
    : run_(run),
      options_(std::move(options)),
      progress_(std::move(progress)),
      boxTranscript_(std::move(boxTranscript)),
      bound_("setup runs unattended", [this](const std::string& message) {
          // The run ends here, without the removal: failed (the starter
          // reports what it left).
          append(options_.log, {"", "", "", message});
          // _Exit runs no destructors and flushes no streams, so the end is logged and the buffers
          // are written out before it.
          logEnd(ExitFailed);
          std::fflush(nullptr);
          std::_Exit(ExitFailed);
      }) {
    // RunUnattended sets MSGBOX_TRANSCRIPT to the log's name when it is unset, and then both names
    // are equal. The names are compared as text.
    if (boxTranscript_ == options_.log)
        boxTranscript_.clear();  // the log gets each box once
}

int UnattendedUi::exitStatus(int16_t reason) const {
    // Success is tested first, so a disk that was refused earlier does not spoil a run that still
    // finished. A missing disk then goes before an answer that left.
    if (reason == QuitSucceeded)
        return ExitInstalled;
    if (diskMissing_)
        return ExitDiskUnreadable;
    // Only an overwrite answer chooses to leave: every other quit of a run
    // that no one watches (a Cancel the bound gave after the retries ran
    // out) gives up after an error.
    if (leftByAnswer_)
        return ExitCancelled;
    return ExitFailed;
}

void UnattendedUi::logEnd(int status) {
    // Ends the bar's line first; otherwise step would draw the bar again below the final message.
    progress_.finish();
    // A status without words of its own here is logged as failed.
    const char* meaning = status == ExitInstalled        ? "installed"
                          : status == ExitCancelled      ? "cancelled"
                          : status == ExitDiskUnreadable ? "a disk cannot be read"
                                                         : "failed";
    step("Exit status " + std::to_string(status) + " (" + meaning + ")");
}

void UnattendedUi::step(const std::string& text) {
    const std::string utf8 = ansi::toUtf8(text);
    // The two empty fields stand where messageBox writes the flags and the answer, so both kinds
    // of line have four fields. The transcript keeps the text's line breaks; only standard error
    // gets one line.
    append(options_.log, {ansi::toUtf8(run_.state.SetupTitle), "", "", utf8});
    progress_.step(oneLine(utf8));
}

int16_t UnattendedUi::messageBox(const std::string& text, uint32_t flags, const std::string& title,
                                 BoxPurpose purpose) {
    // The box's default button is the answer wherever neither the purpose nor the options decide
    // otherwise.
    int answer = ui::boxDefault(flags);
    switch (purpose) {
        case BoxPurpose::OverwriteCancel:
            // Yes to this box means leaving the setup, so the option is turned round:
            // overwrite=yes answers No and goes on.
            if (options_.overwrite == Overwrite::Yes)
                answer = ui::IDNO;
            else if (options_.overwrite == Overwrite::No)
                answer = ui::IDYES;
            // Also reached with overwrite=ask when the box's default is Yes.
            if (answer == ui::IDYES)
                leftByAnswer_ = true;
            break;
        case BoxPurpose::OverwriteConfirm:
            // Here Yes means overwriting, so the option is taken straight.
            if (options_.overwrite == Overwrite::Yes)
                answer = ui::IDYES;
            else if (options_.overwrite == Overwrite::No)
                answer = ui::IDNO;
            break;
        case BoxPurpose::QuitConfirm:
        case BoxPurpose::QuitAfterError:
            // The answer before it asked to leave; no one can take it back.
            answer = ui::IDYES;
            break;
        case BoxPurpose::InsertDisk:
            // The disk is changed before the answer goes back, so a retry finds the new one in the
            // drive.
            changeDisk();
            break;
        default:
            break;
    }
    answer = bound_.answer(text, title, flags, answer);
    // Tested after bound_ has spoken, so a Cancel that it put in place of a retry counts as a
    // missing disk too.
    if (purpose == BoxPurpose::InsertDisk && answer == ui::IDCANCEL)
        diskMissing_ = true;
    const std::string utf8Title = ansi::toUtf8(title), utf8Text = ansi::toUtf8(text);
    const std::vector<std::string> line = {utf8Title, std::to_string(flags), std::to_string(answer),
                                           utf8Text};
    append(boxTranscript_, line);
    append(options_.log, line);
    progress_.step(utf8Title + ": " + oneLine(utf8Text) + " [" +
                   std::string(ui::answerName(answer)) + "]");
    return static_cast<int16_t>(answer);
}

void UnattendedUi::changeDisk() {
    // Without folders or a drive there is nothing to change, and the box is just answered.
    if (options_.disks.empty() || options_.drive.empty())
        return;
    const int disk = diskAsked_;
    // Disks count from 1. The lower bound is tested before the cast, which would turn a negative
    // number into a huge one.
    if (disk < 1 || static_cast<size_t>(disk) > options_.disks.size()) {
        step("No disk of the set is disk " + std::to_string(disk));
        return;
    }
    std::string why;
    // Disk 2 is the folder at index 1.
    const std::string& folder = options_.disks[static_cast<size_t>(disk - 1)];
    // step expects Windows-1252, so the host's folder name and the reason are converted before
    // they join its text.
    if (platform::machine::insertMedium(run_.services.machine().root(), options_.drive, folder,
                                        &why))
        step("Disk " + std::to_string(disk) + " put into drive " + options_.drive + " (" +
             ansi::fromUtf8(folder) + ")");
    else
        step("Cannot put disk " + std::to_string(disk) + " into drive " + options_.drive + ": " +
             ansi::fromUtf8(why));
}

void UnattendedUi::fail(const std::string& why) {
    // Logged before quitting, so the reason stands in the transcript ahead of the exit status.
    step(why);
    QuitSetup(run_, QuitFatal);
    // A fatal quit ends the process; should it return, the run still stops.
    std::_Exit(ExitFailed);
}

void UnattendedUi::showBackdrop() {
    step("Setup: " + run_.state.SetupTitle);
}

void UnattendedUi::showStatus(const std::string& text) {
    step(text);
}

void UnattendedUi::welcome() {
    step("Welcome: going on");
}

void UnattendedUi::begin() {
    SetupState& s = run_.state;
    // A list that fixes its destination hides Change Directory: --dir cannot
    // move it either.
    std::string given = options_.dir;
    // checkDestination took the closing backslash off; it is put back so that "C:\Apps" can match
    // a DestDir of "C:\Apps\".
    if (!given.empty() && given.back() != '\\')
        given += '\\';
    // With a fixed destination, --dir passes only if it names the same folder, in whatever case.
    if (!given.empty() && s.ForceUseDefDir && !ansi::equalsNoCase(given, s.DestDir))
        fail("The setup list fixes the destination (ForceUseDefDir=1) at " + s.DestDir +
             "; --dir cannot change it");
    if (!given.empty())
        s.DestDir = given;
    step("Destination: " + s.DestDir);
    // Comes after DestDir is set, because the test is handed only the run and not the new path.
    if (!IsOutsideSourceDir(run_))
        fail("The destination " + s.DestDir + " lies inside the setup disk's folder");
}

bool UnattendedUi::askPath(const std::string&, std::string& path) {
    // Asked when the default destination cannot be used: the one the
    // options give, once, or none.
    std::string given = options_.dir;
    if (!given.empty() && given.back() != '\\')
        given += '\\';
    // When path already is the given folder, offering it again would bring the same question back
    // without end, so the second time the answer is no.
    if (given.empty() || ansi::equalsNoCase(path, given)) {
        step("Destination: no other one given (--dir)");
        return false;
    }
    path = given;
    step("Destination: " + path);
    return true;
}

bool UnattendedUi::confirmSpace() {
    // Installing on a drive that is short would fail during the copy, and
    // going back to the same destination would ask again: the run ends.
    const SetupState& s = run_.state;
    std::string why = "Not enough disk space:";
    // Both tables are indexed with i, so the shorter one ends the loop.
    for (size_t i = 0; i < s.DriveTable.size() && i < s.DriveLetters.size(); ++i) {
        const DriveRow& row = s.DriveTable[i];
        // A negative amount of free space counts as none.
        const long long free = row.FreeBytes < 0 ? 0 : row.FreeBytes;
        // The need is rounded up and the free space down, so the message never shows a short drive
        // as having enough: 1025 bytes needed and 1024 free read as 2 KB and 1 KB.
        if (row.RequiredBytes > free)
            why += std::string(" drive ") + s.DriveLetters[i] + ": needs " +
                   std::to_string((row.RequiredBytes + 1023) / 1024) + " KB, has " +
                   std::to_string(free / 1024) + " KB;";
    }
    // Closes the list with a full stop. If no drive was named, the text ends in ":" and stays so.
    why.back() = why.back() == ';' ? '.' : why.back();
    // No value follows, since fail does not return.
    fail(why);
}

void UnattendedUi::askServerDetails(const std::string& regFile, std::string& address,
                                    std::string& protocol) {
    // The options only fill gaps: an address or protocol that came in with a value is kept.
    if (address.empty() && options_.remoteAddressGiven)
        address = options_.remoteAddress;
    if (protocol.empty() && options_.remoteProtocolGiven)
        protocol = options_.remoteProtocol;
    const std::string server = GetServerDescription(run_, regFile);
    // Tested after the options were applied, so the message names just what is still lacking.
    if (address.empty() || protocol.empty())
        fail("The remote server " + server + " (" + regFile + ") needs its network " +
             (address.empty() && protocol.empty() ? std::string("address and protocol")
              : address.empty()                   ? std::string("address")
                                                  : std::string("protocol")) +
             ": give --remote-address=ADDRESS and --remote-protocol=PROTOCOL");
    step("Remote server " + server + ": address " + address + ", protocol " + protocol);
    // Checked last, when the protocol is final and has been logged.
    ConfirmProtocolUsable(run_, nullptr, protocol, server);
}

void UnattendedUi::showCopy() {
    step("Copying files");
}

void UnattendedUi::copyFile(const std::string& path) {
    // Written straight to the log and not through step, which would also put a line on standard
    // error; there progress_ shows the file in its own way.
    append(options_.log,
           {ansi::toUtf8(run_.state.SetupTitle), "", "", "Copying " + ansi::toUtf8(path)});
    progress_.file(ansi::toUtf8(path));
}

void UnattendedUi::copyProgress(float fraction, bool) {
    // The byte count comes from the run's state, so it must be up to date before this call for the
    // rate to be right.
    progress_.progress(fraction, run_.state.BytesDone);
}

void UnattendedUi::closeCopy() {
    // Before step, because finish resets the start time and so keeps step from drawing the bar
    // again.
    progress_.finish();
    step("Files copied");
}

}  // namespace installer::unattended
