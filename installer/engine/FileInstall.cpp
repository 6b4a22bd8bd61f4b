#include "installer/engine/FileInstall.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "installer/core/Boxes.h"
#include "installer/core/InstallerServices.h"
#include "installer/core/Quit.h"
#include "installer/core/TextCase.h"
#include "installer/core/Texts.h"
#include "installer/engine/MachineText.h"
#include "installer/engine/Macros.h"
#include "installer/engine/Paths.h"
#include "installer/engine/SetupList.h"
#include "installer/log/Log.h"
#include "installer/log/RegOps.h"
#include "platform/common/IgnoringErrors.h"
#include "platform/machine/MachineFile.h"
#include "platform/registry/Registry.h"
#include "platform/ui/MessageBox.h"
#include "platform/version/Version.h"

namespace installer {

using platform::ignoringErrors;

using namespace platform::ui;
namespace ver = platform::version;

namespace {

enum class Outcome { None, Copied, UpToDate, Failed };

// The result rows in the order they are tested; the first match decides.
struct ResultRow {
    uint32_t bit;
    enum Kind { SrcOld, Difference, Retryable, Final } kind;
    int text;  // 0: none
};

constexpr ResultRow kRows[] = {
    {ver::VIF_SRCOLD, ResultRow::SrcOld, 0},
    {ver::VIF_DIFFLANG, ResultRow::Difference, 0},
    {ver::VIF_DIFFCODEPG, ResultRow::Difference, 0},
    {ver::VIF_DIFFTYPE, ResultRow::Difference, 0},
    {ver::VIF_WRITEPROT, ResultRow::Retryable, 432},
    {ver::VIF_FILEINUSE, ResultRow::Retryable, 433},
    {ver::VIF_OUTOFSPACE, ResultRow::Retryable, 434},
    {ver::VIF_ACCESSVIOLATION, ResultRow::Retryable, 435},
    {ver::VIF_SHARINGVIOLATION, ResultRow::Retryable, 436},
    {ver::VIF_OUTOFMEMORY, ResultRow::Retryable, 437},
    {ver::VIF_CANNOTCREATE, ResultRow::Final, 438},
    {ver::VIF_CANNOTDELETE, ResultRow::Final, 439},
    {ver::VIF_CANNOTRENAME, ResultRow::Final, 440},
    {ver::VIF_CANNOTREADSRC, ResultRow::Final, 441},
    {ver::VIF_CANNOTREADDST, ResultRow::Final, 442},
    {ver::VIF_BUFFTOOSMALL, ResultRow::Final, 443},
};

const ResultRow* firstMatch(uint32_t bits) {
    for (const ResultRow& row : kRows)
        if (bits & row.bit)
            return &row;
    return nullptr;
}

// One file's install: the names it is tried under, the flags and result of
// the last try, and the empty file that stands for it until it is installed.
struct InstallPass {
    SetupRun& run;
    SetupState& s;
    platform::machine::Machine& machine;
    const std::string& srcDir;
    const std::string& srcName;
    const std::string& dstName;
    const bool shared;
    std::string dstDir, finalPath;
    char tempName[256];
    uint32_t installFlags = 0;
    bool existedBefore = false;
    bool placeholderMade = false;
    Outcome outcome = Outcome::None;
    uint32_t result = 0;
    // The names of the try in hand.
    std::string curSrcDir, curSrcName, curDstDir, curDstName;

    InstallPass(SetupRun& r, const std::string& sd, const std::string& sn, const std::string& dn,
                bool sh)
        : run(r),
          s(r.state),
          machine(r.services.machine()),
          srcDir(sd),
          srcName(sn),
          dstName(dn),
          shared(sh) {}

    bool sourceAndFolder(const std::string& dstDirIn);
    void prepare(const std::string& dstDirIn);
    bool tryInstall();
    void makePlaceholder();
    bool useShortNames();
    bool callInstall();
    void judgeResult();
    void askAfterError(const ResultRow& row);
    void dropTempCopy();
    bool closeAction();
    void dropPlaceholder();
};

// 1, 2. The source, and the destination directory; false with the file's
// log action aborted.
bool InstallPass::sourceAndFolder(const std::string& dstDirIn) {
    int16_t present = 1;
    ignoringErrors([&] { present = VerifySourceFile(run, srcDir + srcName); });
    if (present == kIgnored) {
        ignoringErrors([&] { AbortLogAction(run); });
        return false;
    }
    bool dirMade = true;
    ignoringErrors([&] { dirMade = CreateDirectoryChain(run, dstDirIn, true); });
    if (!dirMade) {
        ignoringErrors([&] { AbortLogAction(run); });
        return false;
    }
    return true;
}

// 3. The long form of the directory; the temporary-file buffer.
void InstallPass::prepare(const std::string& dstDirIn) {
    dstDir = dstDirIn;
    ignoringErrors([&] { dstDir = GetLongPath(run, dstDirIn); });
    if (dstDir.empty())
        dstDir = dstDirIn;
    std::memset(tempName, 0, sizeof tempName);
    installFlags = 0;
    existedBefore = false;
    ignoringErrors([&] { existedBefore = FilePresent(run, dstDir + dstName); });
    finalPath = dstDir + dstName;
}

// 4. One try; false when the run was to end and goes on (the file is then
// neither installed nor its action closed).
bool InstallPass::tryInstall() {
    // a. The given names.
    curSrcDir = srcDir;
    curSrcName = srcName;
    curDstDir = dstDir;
    curDstName = dstName;
    makePlaceholder();
    if (!useShortNames() || !callInstall())
        return false;
    judgeResult();
    return true;
}

// 4b. An empty file under the destination name, so that it has a short name.
// It stands for the new file until it is installed; when the file is not
// installed it goes again.
void InstallPass::makePlaceholder() {
    ignoringErrors([&] {
        if (!FilePresent(run, finalPath)) {
            platform::machine::MachineFile f;
            if (platform::machine::openForWrite(machine, finalPath, false, f) == 0) {
                f.close(false);
                placeholderMade = true;
                if (!existedBefore)
                    s.PendingPlaceholder = finalPath;
            }
        }
    });
}

void InstallPass::dropPlaceholder() {
    if (placeholderMade && !existedBefore) {
        std::vector<platform::machine::DirEntry> entries;
        if (machine.listDirectory(finalPath, entries) == 0 && entries.size() == 1 &&
            entries[0].size == 0)
            machine.deleteFile(finalPath);
    }
    s.PendingPlaceholder.clear();
}

// 4c. Short names where the platform has no long ones; 6. an error here is
// the unexpected error, which ends the run (false when it goes on).
bool InstallPass::useShortNames() {
    try {
        if (!OnWindowsNT(run)) {
            curSrcDir = GetShortPath(run, srcDir);
            curSrcName = GetFileNamePart(GetShortPath(run, srcDir + srcName));
            curDstDir = GetShortPath(run, dstDir);
            // Without its placeholder (a write-protected disk) the file has
            // no short name yet: the install under its own name then says why.
            if (FilePresent(run, finalPath))
                curDstName = GetFileNamePart(GetShortPath(run, finalPath));
        }
    } catch (const std::exception& e) {
        SetupMessageBox(run, std::string(e.what()) + s.ParagraphBreak + LoadSetupText(507),
                        MB_OK | MB_ICONEXCLAMATION, s.SetupTitle);
        QuitSetup(run, QuitFatal);
        return false;
    }
    return true;
}

// 4d. The install itself; a call that fails ends the run (false when it goes on).
bool InstallPass::callInstall() {
    uint32_t tempLength = 255;
    try {
        result = run.services.versions().VerInstallFileA(
            installFlags, curSrcName.c_str(), curDstName.c_str(), curSrcDir.c_str(),
            curDstDir.c_str(), nullptr, tempName, &tempLength);
    } catch (const std::exception&) {
        QuitSetup(run, QuitFatal);
        return false;
    }
    tempName[255] = '\0';
    if (result & ver::VIF_TEMPFILE) {
        // Known to the quit, which deletes it when the run ends here.
        s.TempFileName = tempName;
        s.TempFileDir = dstDir;
    }
    return true;
}

// 4e, f. What the result means.
void InstallPass::judgeResult() {
    // e. Installed: the long name again where the short one was used.
    if (result == 0) {
        if (curDstName != dstName)
            machine.moveFile(dstDir + curDstName, finalPath);
        outcome = Outcome::Copied;
        return;
    }
    // f. The first matching row decides.
    const ResultRow* row = firstMatch(result);
    if (row && row->kind == ResultRow::SrcOld) {
        outcome = Outcome::UpToDate;
    } else if (row && row->kind == ResultRow::Difference) {
        installFlags = ver::VIFF_FORCEINSTALL;
    } else if (row && row->kind == ResultRow::Retryable) {
        askAfterError(*row);
    } else {
        // A final error, with its text when it has one.
        const std::string text =
            (row ? LoadSetupText(row->text) : std::string()) + LoadSetupText(444);
        SetupMessageBox(run, text, MB_OK | MB_ICONEXCLAMATION, s.SetupTitle);
        outcome = Outcome::Failed;
    }
}

// 5. The error prompt of a retryable error: Abort, Retry, or Ignore once
// confirmed.
void InstallPass::askAfterError(const ResultRow& row) {
    std::string errorText = LoadSetupText(row.text);
    if (row.bit == ver::VIF_OUTOFSPACE)
        errorText += dstDir.substr(0, 2);
    const std::string message = finalPath + s.ParagraphBreak + errorText;
    const int16_t answer =
        SetupMessageBox(run, message, MB_ABORTRETRYIGNORE | MB_ICONEXCLAMATION | MB_DEFBUTTON2,
                        s.SetupTitle, BoxPurpose::CopyFailed);
    if (answer == IDABORT) {
        QuitSetup(run, QuitGaveUp);
    } else if (answer == IDIGNORE) {
        if (s.IgnoreConfirmed) {
            outcome = Outcome::Failed;
        } else {
            s.IgnoreConfirmed = true;
            const int16_t sure =
                SetupMessageBox(run, message + s.ParagraphBreak + LoadSetupText(446),
                                MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, s.SetupTitle);
            if (sure == IDYES)
                outcome = Outcome::Failed;
        }
    }
}

// 7. The temporary copy left by the last call.
void InstallPass::dropTempCopy() {
    if ((result & ver::VIF_TEMPFILE) && tempName[0]) {
        ignoringErrors([&] { machine.deleteFile(dstDir + tempName); });
    }
    s.TempFileName.clear();
    s.TempFileDir.clear();
}

// 8. The file's log action: aborted when it failed, else committed with its
// shared count raised.
bool InstallPass::closeAction() {
    if (outcome == Outcome::Failed) {
        dropPlaceholder();
        ignoringErrors([&] { AbortLogAction(run); });
        return false;
    }
    s.PendingPlaceholder.clear();
    ignoringErrors([&] { IncrementSharedCount(run, finalPath, shared, existedBefore); });
    ignoringErrors(
        [&] { AddLogActionNote(run, LoadSetupText(outcome == Outcome::Copied ? 2001 : 2000)); });
    ignoringErrors([&] { CommitLogAction(run); });
    return true;
}

}  // namespace

int16_t VerifySourceFile(SetupRun& run, const std::string& path) {
    SetupState& s = run.state;
    while (!FilePresent(run, path)) {
        const std::string message = LoadSetupText(403) + s.ParagraphBreak + path;
        const int16_t answer =
            SetupMessageBox(run, message, MB_ABORTRETRYIGNORE | MB_ICONEXCLAMATION | MB_DEFBUTTON2,
                            s.MessageTitle, BoxPurpose::CopyFailed);
        if (answer == IDABORT)
            QuitSetup(run, QuitGaveUp);
        else if (answer == IDIGNORE)
            return kIgnored;
    }
    return 1;
}

bool InstallFile(SetupRun& run, const std::string& srcDir, const std::string& dstDirIn,
                 const std::string& srcName, const std::string& dstName, bool shared) {
    InstallPass pass(run, srcDir, srcName, dstName, shared);
    if (!pass.sourceAndFolder(dstDirIn))
        return false;
    pass.prepare(dstDirIn);
    while (pass.outcome == Outcome::None) {
        if (!pass.tryInstall())
            return false;
    }
    pass.dropTempCopy();
    return pass.closeAction();
}

void IncrementSharedCount(SetupRun& run, const std::string& pathIn, bool shared,
                          bool existedBefore) {
    if (!shared)
        return;
    std::string path;
    try {
        path = GetLongPath(run, pathIn);
    } catch (const std::exception&) {
        return;
    }
    if (path.empty())
        return;
    // The count belongs to the file's own open log action: the key is named
    // whole (no subkey, so no action of its own) and the value is not logged.
    uint32_t key = 0;
    if (!CreateRegKey(run, platform::registry::HKEY_LOCAL_MACHINE,
                      CurrentVersionKey() + "\\SharedDLLs", "", key))
        return;
    uint32_t count = 0;
    if (!QueryDwordValue(run, key, path, count))
        count = existedBefore ? 1 : 0;
    // A count at its limit stays there: wrapped round to 0 it would tell a
    // removal that nothing uses the file any more.
    if (count != UINT32_MAX)
        ++count;
    // Closed whether or not the count could be written: nothing else holds it.
    SetRegDwordValue(run, key, path, count, false);
    CloseRegKey(run, key);
}

bool ReadFileVersion(SetupRun& run, const std::string& path, FileVersionRecord& record,
                     bool remote) {
    if (remote)
        return ReadVersionLine(run, path, record);
    ver::VersionLibrary& versions = run.services.versions();
    uint32_t handle = 0;
    const uint32_t size = versions.GetFileVersionInfoSizeA(path.c_str(), &handle);
    if (size == 0 || int32_t(size) < 0)
        return false;
    std::vector<uint8_t> buffer(size);
    if (!versions.GetFileVersionInfoA(path.c_str(), handle, size, buffer.data()))
        return false;
    void* block = nullptr;
    uint32_t length = 0;
    if (!ver::VerQueryValueA(buffer.data(), "\\", &block, &length) || !block)
        return false;
    return run.services.setupKit().lmemcpy(record, block, int32_t(length)) == 0;
}

bool ReadVersionLine(SetupRun& run, const std::string& path, FileVersionRecord& record) {
    record.setMajor(FileVersionRecord::kNoVersion);
    try {
        std::vector<std::string> lines;
        if (!ReadMachineLines(run, path, lines))
            return false;
        for (const std::string& line : lines) {
            if (startsWithNoCase(line, "Version=")) {
                ParseVersionText(line.substr(8), record);
                record.setVersion(record.major(), record.minor(), 0, record.third());
                return true;
            }
        }
        return false;
    } catch (const std::exception&) {
        return false;
    }
}

bool IsNewerVersion(const FileVersionRecord& a, const FileVersionRecord& b) {
    const int16_t x[4] = {a.major(), a.minor(), a.third(), a.fourth()};
    const int16_t y[4] = {b.major(), b.minor(), b.third(), b.fourth()};
    for (int i = 0; i < 4; ++i)
        if (x[i] != y[i])
            return x[i] > y[i];
    return false;
}

}  // namespace installer
