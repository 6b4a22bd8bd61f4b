// The disk-space pass: the per-drive table, rounding to allocation units
// and the space check (frmDskSpace asked through the seam).
#include "installer/engine/DiskSpace.h"

#include <cmath>
#include <limits>

#include "installer/core/Boxes.h"
#include "installer/core/InstallerServices.h"
#include "installer/core/Quit.h"
#include "installer/core/SetupUi.h"
#include "installer/core/TextCase.h"
#include "installer/core/Texts.h"
#include "installer/engine/Paths.h"
#include "installer/engine/SetupList.h"
#include "installer/log/Log.h"
#include "platform/ui/MessageBox.h"

namespace installer {

namespace {

char upper(char c) {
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
    const int64_t r = a + b;
    if (r > std::numeric_limits<int32_t>::max() || r < std::numeric_limits<int32_t>::min())
        throw SetupError(ErrOverflow);
    return static_cast<int32_t>(r);
}

void addDriveRow(SetupRun& run, char d) {
    SetupState& s = run.state;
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
    const std::string remembered = m.currentDirectory().substr(0, 2);
    std::string drive = path;
    if (!(path.size() < 3 && path.find(':') != std::string::npos))
        drive = path.substr(0, 1) + ":";
    int32_t result = -1;
    std::string description;
    const uint32_t rc = m.setCurrentDirectory(drive);
    if (rc != 0) {
        description = ErrorDescription(rc);
    } else if (equalsNoCase(m.currentDirectory().substr(0, 2), drive)) {
        auto& kit = run.services.setupKit();
        result = what == DriveQuery::FreeSpace ? kit.DISKSPACEFREE() : kit.AllocUnit();
    }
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
    const size_t k = path.empty() ? 0 : rowOf(s, path[0]);
    if (k == 0)
        throw SetupError(ErrInternal);
    const int32_t unit = s.DriveTable[k - 1].AllocUnitBytes;
    if (unit <= 0)
        return size;
    const int32_t r = size % unit;
    return r != 0 ? add32(size, unit - r) : size;
}

void InitDiskSpace(SetupRun& run) {
    SetupState& s = run.state;
    auto& m = run.services.machine();
    s.DriveLetters.clear();
    s.DriveTable.clear();
    s.BytesTotal = 0;
    s.TempDir = upperText(m.environmentVariable("TMP").value_or(""));
    if (s.TempDir.empty())
        s.TempDir = upperText(m.environmentVariable("TEMP").value_or(""));
    if (s.TempDir.empty())
        return;
    EnsureTrailingSlash(s.TempDir);
    if (DriveReadable(run, s.TempDir, LoadSetupText(447))) {
        s.DriveLetters = s.TempDir.substr(0, 1);
        DriveRow row;
        row.FreeBytes = FreeBytesOnDrive(run, s.TempDir);
        row.AllocUnitBytes = GetAllocUnit(run, s.TempDir);
        row.RequiredBytes = 0;
        s.DriveTable.push_back(row);
    } else {
        s.TempDir.clear();
    }
}

void TallyRequiredSpace(SetupRun& run, const std::string& section) {
    SetupState& s = run.state;
    std::string failure;
    try {
        SetupFileEntry entry;
        size_t k = 0;
        int32_t size = 0;
        for (int n = 1; ReadFileEntry(run, section, n, entry); ++n) {
            if (!entry.destDir.empty()) {
                s.CurrentFileSplit = entry.split;
                const char d = entry.destDir[0];
                k = rowOf(s, d);
                if (k == 0) {
                    addDriveRow(run, d);
                    k = s.DriveLetters.size();
                }
                size = RoundToAllocUnit(run, entry.size, std::string(1, d));
                s.BytesTotal = add32(s.BytesTotal, size);
                const std::string target = entry.destDir + entry.destName;
                s.CurrentFileExistingSize = FilePresent(run, target) ? fileLength(run, target) : 0;
            }
            if (!entry.split) {
                if (k == 0)
                    throw SetupError(ErrInternal);
                if (s.CurrentFileSplit && s.TempSpaceNeeded < size)
                    s.TempSpaceNeeded = size;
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
    SetupMessageBox(run, failure + s.ParagraphBreak + LoadSetupText(400), platform::ui::MB_ICONSTOP,
                    s.MessageTitle);
    QuitSetup(run, run.ui().statusWindow(), QuitFatal);
}

namespace {

// frmDskSpace, modal; true when the user chose Install Now (and then the
// dialog is not shown again in this run).
bool spaceDialogAccepted(SetupRun& run) {
    SetupState& s = run.state;
    if (s.SpaceDialogShown)
        return true;
    if (!run.ui().confirmSpace())
        return false;
    s.SpaceDialogShown = true;
    return true;
}

}  // namespace

bool ConfirmDriveSpace(SetupRun& run) {
    SetupState& s = run.state;
    size_t chosen = 0;
    int64_t best = 0;
    for (size_t i = 1; i <= s.DriveTable.size(); ++i) {
        const DriveRow& row = s.DriveTable[i - 1];
        const int64_t spare = int64_t(row.FreeBytes) - row.RequiredBytes;
        if (spare >= 0) {
            if (!s.TempDir.empty()) {
                if (upper(s.TempDir[0]) == upper(s.DriveLetters[i - 1]))
                    chosen = i;
            } else if (spare > best) {
                chosen = i;
                best = spare;
            }
        } else if (!spaceDialogAccepted(run)) {
            return false;
        }
    }
    if (chosen == 0)
        return true;
    DriveRow& row = s.DriveTable[chosen - 1];
    row.RequiredBytes = add32(row.RequiredBytes, s.TempSpaceNeeded);
    if (row.FreeBytes < row.RequiredBytes && !spaceDialogAccepted(run))
        return false;
    if (s.TempDir.empty())
        s.TempDir = std::string(1, s.DriveLetters[chosen - 1]) + ":\\";
    return true;
}

}  // namespace installer
