// The disk-space pass: the per-drive table, rounding to allocation units,
// the space check and frmDskSpace.
#include "installer/ui/DiskSpace.h"

#include <cmath>
#include <limits>

#include "installer/engine/Paths.h"
#include "installer/engine/SetupList.h"
#include "installer/ui/Boxes.h"
#include "installer/ui/Quit.h"
#include "installer/core/Texts.h"
#include "installer/ui/WizardForms.h"
#include "platform/common/AnsiText.h"
#include "installer/core/InstallerServices.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Twips.h"

namespace installer {

namespace twips = platform::ui::twips;

namespace {

QString qs(const std::string& s) {
    return QString::fromStdString(platform::ansi::toUtf8(s));
}

char upper(char c) {
    // Only a to z are changed, whatever the locale; other ANSI characters stay as they are.
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

std::string upperText(std::string s) {
    for (char& c : s)
        c = upper(c);
    return s;
}

// 1-based row of drive character d, 0 when it has none.
size_t rowOf(const SetupState& s, char d) {
    for (size_t i = 0; i < s.DriveLetters.size(); ++i)
        if (upper(s.DriveLetters[i]) == upper(d))
            return i + 1;
    return 0;
}

// a + b as a 32-bit signed number; an overflow is an error of the pass.
int32_t add32(int64_t a, int64_t b) {
    // The sum is made in 64 bits, so it can be tested before it is narrowed: 2,000,000,000 +
    // 200,000,000 throws instead of wrapping to a negative size.
    const int64_t r = a + b;
    if (r > std::numeric_limits<int32_t>::max() || r < std::numeric_limits<int32_t>::min())
        throw SetupError(ErrOverflow);
    return static_cast<int32_t>(r);
}

void addDriveRow(SetupRun& run, char d) {
    SetupState& s = run.state;
    // DriveLetters and DriveTable run in parallel: the letter at an index belongs to the row at
    // the same index. Both have to grow together, or rowOf would lead to the wrong drive.
    s.DriveLetters += d;
    DriveRow row;
    row.FreeBytes = FreeBytesOnDrive(run, std::string(1, d));
    row.AllocUnitBytes = GetAllocUnit(run, std::string(1, d));
    row.RequiredBytes = 0;
    s.DriveTable.push_back(row);
}

enum class DriveQuery { FreeSpace, AllocUnit };

// FreeBytesOnDrive and GetAllocUnit: the drive made current, asked, and the
// previous drive made current again.
int32_t queryDrive(SetupRun& run, const std::string& path, DriveQuery what) {
    auto& m = run.services.machine();
    const SetupState& s = run.state;
    // Only the drive part, such as "C:", is kept, since the aim is to return to the drive.
    const std::string remembered = m.currentDirectory().substr(0, 2);
    std::string drive = path;
    // Brings the path to the form "C:". "C" and "C:\TEMP\" are cut to their first character and
    // given a colon, while "C:" is taken as it is.
    if (!(path.size() < 3 && path.find(':') != std::string::npos))
        drive = path.substr(0, 1) + ":";
    // -1 stands for an unknown value. It remains when the drive cannot be made current, and the
    // caller stores it in the table like any other answer.
    int32_t result = -1;
    std::string description;
    const uint32_t rc = m.setCurrentDirectory(drive);
    if (rc != 0) {
        description = ErrorDescription(rc);
    } else if (qs(m.currentDirectory().substr(0, 2)).compare(qs(drive), Qt::CaseInsensitive) == 0) {
        auto& kit = run.services.setupKit();
        result = what == DriveQuery::FreeSpace ? kit.DISKSPACEFREE() : kit.AllocUnit();
    }
    // The user is told about the failure, with the system's description if there is one, but the
    // pass goes on.
    if (result == -1) {
        std::string message = description.empty() ? "" : description + s.ParagraphBreak;
        message += LoadSetupText(what == DriveQuery::FreeSpace ? 600 : 419) + drive;
        SetupMessageBox(run, message, platform::ui::MB_ICONEXCLAMATION, s.SetupTitle);
    }
    m.setCurrentDirectory(remembered);
    return result;
}

// The length of an existing file in bytes (at most 2,147,483,647).
int32_t fileLength(SetupRun& run, const std::string& path) {
    std::vector<platform::machine::DirEntry> entries;
    // Anything but exactly one match counts as length 0, as if no file were there to be replaced.
    if (run.services.machine().listDirectory(path, entries) != 0 || entries.size() != 1)
        return 0;
    const uint64_t size = entries[0].size;
    return size > uint64_t(std::numeric_limits<int32_t>::max())
               ? std::numeric_limits<int32_t>::max()
               : static_cast<int32_t>(size);
}

}  // namespace

int32_t FreeBytesOnDrive(SetupRun& run, const std::string& path) {
    return queryDrive(run, path, DriveQuery::FreeSpace);
}

int32_t GetAllocUnit(SetupRun& run, const std::string& path) {
    return queryDrive(run, path, DriveQuery::AllocUnit);
}

int32_t RoundToAllocUnit(SetupRun& run, int32_t size, const std::string& path) {
    const SetupState& s = run.state;
    // The drive must already have a row, so callers add it first; an empty path or an unknown
    // drive is an internal error.
    const size_t k = path.empty() ? 0 : rowOf(s, path[0]);
    if (k == 0)
        throw SetupError(ErrInternal);
    const int32_t unit = s.DriveTable[k - 1].AllocUnitBytes;
    // A unit that could not be found out (-1) leaves the size unrounded.
    if (unit <= 0)
        return size;
    // With units of 4096, a size of 5000 leaves 904, so 3192 are added to make 8192. A size that
    // fits exactly stays as it is.
    const int32_t r = size % unit;
    return r != 0 ? add32(size, unit - r) : size;
}

void InitDiskSpace(SetupRun& run) {
    SetupState& s = run.state;
    auto& m = run.services.machine();
    s.DriveLetters.clear();
    s.DriveTable.clear();
    s.BytesTotal = 0;
    // TMP goes before TEMP. With neither set, TempDir stays empty and the table starts without
    // rows, which leaves the choice of a temporary drive to ConfirmDriveSpace.
    s.TempDir = upperText(m.environmentVariable("TMP").value_or(""));
    if (s.TempDir.empty())
        s.TempDir = upperText(m.environmentVariable("TEMP").value_or(""));
    if (s.TempDir.empty())
        return;
    EnsureTrailingSlash(s.TempDir);
    if (DriveReadable(run, s.TempDir, LoadSetupText(447))) {
        // The temporary directory's drive becomes the first row, before any file asks for it.
        s.DriveLetters = s.TempDir.substr(0, 1);
        DriveRow row;
        row.FreeBytes = FreeBytesOnDrive(run, s.TempDir);
        row.AllocUnitBytes = GetAllocUnit(run, s.TempDir);
        row.RequiredBytes = 0;
        s.DriveTable.push_back(row);
    } else {
        // An unreadable directory is treated as if none had been set.
        s.TempDir.clear();
    }
}

void TallyRequiredSpace(SetupRun& run, const std::string& section) {
    SetupState& s = run.state;
    std::string failure;
    try {
        // These live outside the loop because a split file spans several lines: the later parts
        // name no directory and go on using the drive row and size found on the file's first line.
        SetupFileEntry entry;
        size_t k = 0;
        int32_t size = 0;
        for (int n = 1; ReadFileEntry(run, section, n, entry); ++n) {
            if (!entry.destDir.empty()) {
                // Taken only from the line with the directory, so at the last part, whose own
                // split flag is off, it still tells that the file came in pieces.
                s.CurrentFileSplit = entry.split;
                const char d = entry.destDir[0];
                k = rowOf(s, d);
                if (k == 0) {
                    addDriveRow(run, d);
                    k = s.DriveLetters.size();
                }
                size = RoundToAllocUnit(run, entry.size, std::string(1, d));
                // The total counts the whole rounded size, even where an older file will be
                // replaced.
                s.BytesTotal = add32(s.BytesTotal, size);
                const std::string target = entry.destDir + entry.destName;
                s.CurrentFileExistingSize = FilePresent(run, target) ? fileLength(run, target) : 0;
            }
            // Reached once for each file, at its only line or its last part, so the drive is
            // charged once however many parts there are.
            if (!entry.split) {
                // No drive row yet means that the section began with a line that has no directory.
                if (k == 0)
                    throw SetupError(ErrInternal);
                // Split files do not add up here: the largest single one sets the temporary space.
                if (s.CurrentFileSplit && s.TempSpaceNeeded < size)
                    s.TempSpaceNeeded = size;
                // Only the growth is charged: 8192 over an existing 3000 adds 5192. A new file
                // smaller than the old one adds 0 and gives nothing back.
                const int32_t added = std::max<int32_t>(0, size - s.CurrentFileExistingSize);
                s.DriveTable[k - 1].RequiredBytes = add32(s.DriveTable[k - 1].RequiredBytes, added);
            }
        }
        // A list that ends inside a split file would leave its part pending
        // for the next pass, which would then refuse a good line.
        if (!s.PendingSplitName.empty())
            throw SetupError(ErrInternal, LoadSetupText(9001, {{"|1", s.PendingSplitName}}));
        return;
    } catch (const SetupError& e) {
        failure = e.what();
    } catch (const std::exception&) {
        failure = ErrorDescription(ErrInternal);
    }
    // Reached only after an error, as the normal path has returned above. The tally is then
    // incomplete, so the setup ends with a message.
    SetupMessageBox(run, failure + s.ParagraphBreak + LoadSetupText(400), platform::ui::MB_ICONSTOP,
                    s.MessageTitle);
    QuitSetup(run, run.frmMessage, QuitFatal);
}

namespace {

// frmDskSpace, modal; true when the user chose Install Now (and then the
// dialog is not shown again in this run).
bool spaceDialogAccepted(SetupRun& run) {
    SetupState& s = run.state;
    // One acceptance holds for later shortages too, so a run with several full drives asks once.
    if (s.SpaceDialogShown)
        return true;
    // Cleared beforehand, so a dialog that closes without a choice does not pass for an acceptance
    // left from an earlier one.
    s.DialogResult = 0;
    {
        frmDskSpace form(run, run.frmSetup1);
        form.exec();
    }
    if (s.DialogResult != 1)
        return false;
    s.SpaceDialogShown = true;
    return true;
}

}  // namespace

// Goes through the drives, asking the user about each shortage, and picks the one that will bear
// the temporary space. It expects the table filled by InitDiskSpace and TallyRequiredSpace; false
// means that the user did not agree to install.
bool ConfirmDriveSpace(SetupRun& run) {
    SetupState& s = run.state;
    size_t chosen = 0;
    int64_t best = 0;
    for (size_t i = 1; i <= s.DriveTable.size(); ++i) {
        const DriveRow& row = s.DriveTable[i - 1];
        // Computed in 64 bits because FreeBytes may be -1 or far below the need. With 1000 free
        // and 3000 required it is -2000, and the dialog comes up.
        const int64_t spare = int64_t(row.FreeBytes) - row.RequiredBytes;
        if (spare >= 0) {
            if (!s.TempDir.empty()) {
                // A temporary directory that is set fixes the drive, provided it has no shortage
                // of its own.
                if (upper(s.TempDir[0]) == upper(s.DriveLetters[i - 1]))
                    chosen = i;
            } else if (spare > best) {
                // Without one the drive with the most spare space wins. Equal drives leave the
                // earlier one chosen, and a drive with exactly 0 to spare is passed over.
                chosen = i;
                best = spare;
            }
        } else if (!spaceDialogAccepted(run)) {
            return false;
        }
    }
    // With no drive to bear it, the temporary space is not charged and TempDir stays as it was.
    if (chosen == 0)
        return true;
    DriveRow& row = s.DriveTable[chosen - 1];
    // The temporary need is added to the row itself, so the dialog shows it, and the drive is
    // checked again. With 5,000,000 free, 4,000,000 required and 2,000,000 temporary, the second
    // check fails though the first passed.
    row.RequiredBytes = add32(row.RequiredBytes, s.TempSpaceNeeded);
    if (row.FreeBytes < row.RequiredBytes && !spaceDialogAccepted(run))
        return false;
    // The chosen drive's root, such as "D:\", serves as the temporary directory.
    if (s.TempDir.empty())
        s.TempDir = std::string(1, s.DriveLetters[chosen - 1]) + ":\\";
    return true;
}

// ---- frmDskSpace ----

QString FormatKilobytes(double bytes) {
    // Rounds to the nearest whole number, halves away from zero: 1536 bytes show as 2 K, 500 as 0
    // K. An unknown free space of -1 also comes out as 0 K.
    const double k = std::round(bytes / 1024.0);
    return QString::number(static_cast<long long>(k == 0 ? 0 : k)) + " K";
}

frmDskSpace::frmDskSpace(SetupRun& run, QWidget* parent) : SetupForm(run, parent) {
    const SetupState& s = run.state;
    setSizeTwips(5355, 2550);
    auto label = [this](Qt::Alignment align) {
        auto* l = new QLabel(this);
        l->setAlignment(align);
        l->setTextFormat(Qt::PlainText);
        return l;
    };
    lblNoSpace = label(Qt::AlignLeft | Qt::AlignTop);
    lblDiskH = label(Qt::AlignLeft | Qt::AlignTop);
    lblReqH = label(Qt::AlignCenter);
    lblAvailH = label(Qt::AlignCenter);
    lblNeedH = label(Qt::AlignCenter);
    for (QLabel* h : {lblReqH, lblAvailH, lblNeedH})
        h->setWordWrap(true);
    cmdChgDrv = new QPushButton(this);
    cmdInstall = new QPushButton(this);
    cmdExit = new QPushButton(this);

    // The template row (index 0), invisible.
    lblDisk.push_back(label(Qt::AlignLeft | Qt::AlignVCenter));
    lblReq.push_back(label(Qt::AlignRight | Qt::AlignVCenter));
    lblAvail.push_back(label(Qt::AlignRight | Qt::AlignVCenter));
    lblNeed.push_back(label(Qt::AlignRight | Qt::AlignVCenter));
    const int templateTop = 1308, templateHeight = 216;
    placeTwips(lblDisk[0], 240, templateTop, 504, templateHeight);
    placeTwips(lblReq[0], 804, templateTop, 1260, templateHeight);
    placeTwips(lblAvail[0], 2340, templateTop, 1260, templateHeight);
    placeTwips(lblNeed[0], 3888, templateTop, 1260, templateHeight);
    // Index 0 of each list is only this hidden pattern for alignment, so drive i of the table has
    // its labels at index i + 1.
    for (QLabel* t : {lblDisk[0], lblReq[0], lblAvail[0], lblNeed[0]})
        t->hide();

    // 1. Captions.
    cmdExit->setText(qs(LoadSetupText(703)));
    cmdInstall->setText(qs(LoadSetupText(707)));
    cmdChgDrv->setText(qs(LoadSetupText(708)));
    lblDiskH->setText(qs(LoadSetupText(709)));
    lblAvailH->setText(qs(LoadSetupText(710)));
    lblNeedH->setText(qs(LoadSetupText(711)));
    lblReqH->setText(qs(LoadSetupText(712)));
    lblNoSpace->setText(qs(LoadSetupText(713)));
    setWindowTitle(qs(s.SetupTitle));
    autoSizeLabel(lblNoSpace, 195, 150, 4980);
    autoSizeLabel(lblDiskH, 240, 1005);
    placeTwips(lblReqH, 804, 804, 1260, 408);
    placeTwips(lblAvailH, 2352, 804, 1260, 408);
    placeTwips(lblNeedH, 3888, 804, 1260, 408);
    addOutline(192, 744, 4980, 480);

    // 2. Row height and the first row's top (the template's borders are
    // off, and so are the copies').
    const int rowHeight = static_cast<int>(std::lround(templateHeight * 1.6));
    int top = templateTop;

    // 3. One row per drive.
    for (size_t i = 0; i < s.DriveTable.size(); ++i) {
        const DriveRow& row = s.DriveTable[i];
        QLabel* disk = label(lblDisk[0]->alignment());
        QLabel* req = label(lblReq[0]->alignment());
        QLabel* avail = label(lblAvail[0]->alignment());
        QLabel* need = label(lblNeed[0]->alignment());
        disk->setText(qs(std::string(1, s.DriveLetters[i]) + ":"));
        req->setText(FormatKilobytes(row.RequiredBytes));
        avail->setText(FormatKilobytes(row.FreeBytes));
        // The subtraction is done in double, so a FreeBytes of -1 cannot overflow it. A drive with
        // enough room shows 0 K.
        const double needed =
            row.FreeBytes < row.RequiredBytes ? double(row.RequiredBytes) - row.FreeBytes : 0.0;
        need->setText(FormatKilobytes(needed));
        placeTwips(disk, 240, top, 504, templateHeight);
        placeTwips(req, 804, top, 1260, templateHeight);
        placeTwips(avail, 2340, top, 1260, templateHeight);
        placeTwips(need, 3888, top, 1260, templateHeight);
        lblDisk.push_back(disk);
        lblReq.push_back(req);
        lblAvail.push_back(avail);
        lblNeed.push_back(need);
        top += rowHeight;
    }

    // 4. The body box.
    spaceHeight = rowHeight * static_cast<int>(s.DriveTable.size());
    // A row is 346 twips high (216 * 1.6, rounded), so two drives give a box of 692, and
    // everything below moves down with it.
    addOutline(192, spaceTop, 4980, spaceHeight);

    // 5. The buttons one button height below the box.
    const int buttonHeight = 420;
    const int buttonTop = spaceTop + spaceHeight + buttonHeight;
    placeTwips(cmdChgDrv, 192, buttonTop, 1560, buttonHeight);
    placeTwips(cmdInstall, 1875, buttonTop, 1560, buttonHeight);
    placeTwips(cmdExit, 3570, buttonTop, 1560, buttonHeight);
    // Enter changes the drive and Escape leaves the setup; installing despite the shortage takes a
    // deliberate choice.
    cmdChgDrv->setDefault(true);
    setCancelButton(cmdExit);

    // 6, 7. The height, and the groove above the buttons.
    setSizeTwips(5355, buttonTop + 2.5 * buttonHeight);
    DrawGroove(this, 100, static_cast<int>(std::lround(buttonTop - buttonHeight / 2.0)),
               static_cast<int>(std::lround(widthTwips() - 200.0)));

    connect(cmdInstall, &QPushButton::clicked, this, [this] {
        // The result has to be stored before unload, as spaceDialogAccepted reads it once exec
        // returns. Only 1 means go on; the 2 of the other button makes ConfirmDriveSpace return
        // false.
        this->run().state.DialogResult = 1;
        unload();
    });
    connect(cmdChgDrv, &QPushButton::clicked, this, [this] {
        this->run().state.DialogResult = 2;
        unload();
    });
    connect(cmdExit, &QPushButton::clicked, this,
            [this] { QuitSetup(this->run(), this, QuitUserExit); });

    // 8.
    PlaceDialog(run, this);
    cmdChgDrv->setFocus();
}

void frmDskSpace::closeRequested() {
    QuitSetup(run(), this, QuitUserExit);
}

}  // namespace installer
