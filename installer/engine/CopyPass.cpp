#include "installer/engine/CopyPass.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "installer/core/Boxes.h"
#include "installer/core/InstallerServices.h"
#include "installer/core/Quit.h"
#include "installer/core/SetupUi.h"
#include "installer/core/TextCase.h"
#include "installer/core/Texts.h"
#include "installer/engine/DiskSpace.h"
#include "installer/engine/FileInstall.h"
#include "installer/engine/Paths.h"
#include "installer/engine/SetupList.h"
#include "installer/log/Log.h"
#include "platform/common/ContentDigest.h"
#include "platform/common/IgnoringErrors.h"
#include "platform/machine/MachineFile.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Screen.h"
#include "platform/version/Version.h"

namespace installer {

using platform::ignoringErrors;

using namespace platform::ui;
using platform::machine::MachineFile;

namespace {

const char* const kScratchName = "QX4STTMP.CCT";

// Building an error message must not fail itself, so a lookup that throws is replaced by the bare
// number.
std::string errorText(uint32_t code) {
    try {
        return ErrorDescription(code);
    } catch (const std::exception&) {
        return "error " + std::to_string(code);
    }
}

// The Abort/Retry/Ignore box of the copy pass (titled text 1). Abort ends
// the run; when the user declines, the caller tries again as for Retry.
int16_t copyErrorBox(SetupRun& run, const std::string& message) {
    const int16_t answer =
        SetupMessageBox(run, message, MB_ABORTRETRYIGNORE | MB_ICONEXCLAMATION | MB_DEFBUTTON2,
                        run.state.MessageTitle, BoxPurpose::CopyFailed);
    if (answer == IDABORT) {
        QuitSetup(run, QuitGaveUp);
        return IDRETRY;
    }
    return answer == IDIGNORE ? IDIGNORE : IDRETRY;
}

}  // namespace

void AskForDisk(SetupRun& run, int16_t disk, const std::string& srcName) {
    SetupState& s = run.state;
    const std::string drive = s.SourceDir.substr(0, 2);
    if (s.SourceDriveType == 0) {
        if (IsUncPath(drive)) {
            s.SourceDriveType = 4;
        } else {
            char letter = drive.empty() ? 'A' : drive[0];
            if (letter >= 'a' && letter <= 'z')
                letter = char(letter - 'a' + 'A');
            s.SourceDriveType = int16_t(GetDriveTypeByIndex(run, letter - 'A'));
        }
    }
    // A fixed disk is never swapped.
    if (s.SourceDriveType != 3) {
        while (!FilePresent(run, s.SourceDir + srcName)) {
            std::string message;
            if (s.SourceDriveType == 4) {
                message = LoadSetupText(445) + s.SourceDir;
            } else {
                // Removable and undetermined drives, and every other kind of
                // drive whose medium the user changes (a CD-ROM drive).
                message = LoadSetupText(423) + s.LineBreak + LoadSetupText(424) +
                          std::to_string(disk) + LoadSetupText(425) + drive;
            }
            run.ui().beep();
            run.ui().diskAsked(disk);
            const int16_t answer = ShowMessageBox(run, message, MB_OKCANCEL | MB_ICONEXCLAMATION,
                                                  s.MessageTitle, BoxPurpose::InsertDisk);
            if (answer == IDCANCEL)
                QuitSetup(run, QuitUserExit);
        }
    }
    s.CurrentDisk = disk;
}

void WarnOverwrite(SetupRun& run, const std::string& path) {
    SetupState& s = run.state;
    if (s.OverwriteWarned || !FilePresent(run, path))
        return;
    for (;;) {
        const int16_t cancel =
            SetupMessageBox(run, LoadSetupText(457) + s.ParagraphBreak + LoadSetupText(459),
                            MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON1, s.SetupTitle,
                            BoxPurpose::OverwriteCancel);
        if (cancel == IDYES) {
            SetupMessageBox(run, LoadSetupText(460), MB_OK, s.SetupTitle);
            QuitSetup(run, QuitFatal);
            return;
        }
        const int16_t sure =
            SetupMessageBox(run, LoadSetupText(458) + s.ParagraphBreak + LoadSetupText(461),
                            MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2, s.SetupTitle,
                            BoxPurpose::OverwriteConfirm);
        if (sure == IDYES)
            break;
    }
    s.OverwriteWarned = true;
}

namespace {

// True when the file still shares its data with another name: a scratch file
// that an install took by a hard link and whose deletion then failed. Such a
// file is never emptied in place, which would empty the installed file too.
bool sharesData(const platform::machine::Machine& machine, const std::string& path) {
    const platform::machine::HostPath host = machine.resolve(path);
    struct stat st {};
    return host.ok() && ::lstat(host.path.c_str(), &st) == 0 && st.st_nlink > 1;
}

}  // namespace

bool OpenSplitTempFile(SetupRun& run) {
    SetupState& s = run.state;
    platform::machine::Machine& machine = run.services.machine();
    const std::string path = s.TempDir + kScratchName;
    for (;;) {
        if (FilePresent(run, path))
            machine.deleteFile(path);
        if (!sharesData(machine, path) &&
            platform::machine::openForWrite(machine, path, false, s.ScratchFile) == 0)
            return true;
        const std::string message =
            LoadSetupText(421) + s.ParagraphBreak + path + s.ParagraphBreak + LoadSetupText(422);
        if (copyErrorBox(run, message) == IDIGNORE)
            return false;
    }
}

namespace {

// Appending one part of a split file to the scratch file, a chunk at a time.
struct AppendPass {
    enum Stage { Open, Read, Write, Memory };

    SetupRun& run;
    SetupState& s;
    const std::string& path;
    MachineFile part;
    uint64_t length = 0;
    uint32_t chunk = 0xFC00;
    std::vector<char> buffer;
    // The length of the scratch file, once known: not asked for again per chunk.
    std::optional<uint64_t> scratchEnd;
    const std::function<void(std::string_view)>& appended;

    AppendPass(SetupRun& r, const std::string& p, const std::function<void(std::string_view)>& a)
        : run(r), s(r.state), path(p), appended(a) {}

    std::string message(Stage stage, uint32_t code) const;
    bool ignored(Stage stage, uint32_t code);
    bool openPart();
    bool allocateBuffer();
    bool readChunk(uint64_t remaining);
    bool appendChunk();
};

// The message for a failed stage: the error's text first.
std::string AppendPass::message(Stage stage, uint32_t code) const {
    std::string m = errorText(code) + s.ParagraphBreak;
    switch (stage) {
        case Open:
            return m + LoadSetupText(403) + s.LineBreak + path;
        case Read:
            return m + LoadSetupText(404) + s.LineBreak + path;
        case Write:
            return m + LoadSetupText(405) + s.LineBreak + path + s.ParagraphBreak +
                   LoadSetupText(406);
        case Memory:
            break;
    }
    return m + LoadSetupText(437) + s.LineBreak + path;
}

// The failed stage's box: true when the user chose Ignore, with the part
// closed; otherwise the stage is tried again.
bool AppendPass::ignored(Stage stage, uint32_t code) {
    if (copyErrorBox(run, message(stage, code)) != IDIGNORE)
        return false;
    part.close();
    return true;
}

// The part opened and its length known; false when ignored.
bool AppendPass::openPart() {
    for (;;) {
        uint32_t rc = platform::machine::openForRead(run.services.machine(), path, part);
        if (rc == 0)
            length = part.size(&rc);
        if (rc == 0)
            return true;
        if (ignored(Open, rc))
            return false;
    }
}

// A buffer of up to a chunk, halved while memory is short; false when ignored.
bool AppendPass::allocateBuffer() {
    for (;;) {
        try {
            buffer.resize(chunk);
            return true;
        } catch (const std::bad_alloc&) {
            chunk /= 2;
            if (chunk < 4096) {
                if (ignored(Memory, ErrOutOfStringSpace))
                    return false;
                chunk = 0xFC00;
            }
        }
    }
}

// A whole chunk read, from its start again after each failure; false when
// ignored.
bool AppendPass::readChunk(uint64_t remaining) {
    for (;;) {
        uint32_t filled = 0, rc = 0;
        while (filled < chunk) {
            uint32_t done = 0;
            rc = part.read(buffer.data() + filled, chunk - filled, &done);
            if (rc != 0)
                break;
            if (done == 0) {
                rc = 38;  // the part ended early: ERROR_HANDLE_EOF
                break;
            }
            filled += done;
        }
        if (rc == 0)
            return true;
        if (ignored(Read, rc))
            return false;
        part.seek(length - remaining);
    }
}

// The chunk appended (and handed to appended); a failed write is undone
// before it is tried again, so that the joined file never holds a piece
// twice, and the write position goes back with it: the scratch file is not
// opened for appending, and a retry from where the failed write stopped
// would leave a gap of zeros. False when ignored.
bool AppendPass::appendChunk() {
    if (!scratchEnd)
        scratchEnd = s.ScratchFile.size();
    const uint64_t before = *scratchEnd;
    for (;;) {
        const std::string_view data(buffer.data(), chunk);
        uint32_t rc = s.ScratchFile.write(data);
        if (rc == 0) {
            scratchEnd = before + chunk;
            if (appended)
                appended(data);
            return true;
        }
        s.ScratchFile.truncate(before);
        s.ScratchFile.seek(before);
        if (ignored(Write, rc))
            return false;
    }
}

}  // namespace

int16_t AppendSplitPart(SetupRun& run, const std::string& path,
                        const std::function<void(std::string_view)>& appended) {
    if (VerifySourceFile(run, path) == kIgnored)
        return kIgnored;
    AppendPass pass(run, path, appended);
    if (!pass.openPart() || !pass.allocateBuffer())
        return kIgnored;
    for (uint64_t remaining = pass.length; remaining != 0; remaining -= pass.chunk) {
        if (pass.chunk > remaining) {
            pass.chunk = uint32_t(remaining);
            pass.buffer.resize(pass.chunk);
        }
        if (!pass.readChunk(remaining) || !pass.appendChunk())
            return kIgnored;
    }
    pass.part.close();
    return 1;
}

namespace {

// What the pass does with a split file's data besides appending it to the
// scratch file. It works out the digest, so that nobody reads the joined file
// again to learn it. Where the scratch file is on the file system of the
// destination folder, so that the install is to take it by a link, it starts
// the disk's writing of each few megabytes as they come: the install's sync
// then finds them written instead of writing them all at once.
struct JoinedFile {
    static constexpr uint64_t kWritebackStep = uint64_t(8) << 20;

    platform::ContentDigest digest;
    int writeback = -1;  // the scratch file, read-only, when its writing is started early
    uint64_t size = 0, writebackFrom = 0;

    JoinedFile() = default;
    JoinedFile(const JoinedFile&) = delete;
    JoinedFile& operator=(const JoinedFile&) = delete;
    ~JoinedFile() {
        if (writeback >= 0)
            ::close(writeback);
    }

    void startWritebackEarly(const platform::machine::HostPath& scratch,
                             const platform::machine::HostPath& folder) {
        struct stat scratchSt {};
        struct stat folderSt {};
        if (!scratch.ok() || !folder.ok() || ::stat(folder.path.c_str(), &folderSt) != 0)
            return;
        const int fd = ::open(scratch.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd >= 0 && ::fstat(fd, &scratchSt) == 0 && S_ISREG(scratchSt.st_mode) &&
            scratchSt.st_dev == folderSt.st_dev)
            writeback = fd;
        else if (fd >= 0)
            ::close(fd);
    }

    void appended(std::string_view data) {
        digest.update(data.data(), data.size());
        size += data.size();
        if (writeback >= 0 && size - writebackFrom >= kWritebackStep) {
            // Only a start: the data is durable when the install syncs it.
            ::sync_file_range(writeback, off64_t(writebackFrom), off64_t(size - writebackFrom),
                              SYNC_FILE_RANGE_WRITE);
            writebackFrom = size;
        }
    }
};

// What a line of the pass leaves to the later parts of its file: the file
// that the last line with a destination directory started.
struct CopyFileState {
    enum Status { Go, Skip };
    Status status = Go;
    std::string dstDir, dstName, regField;
    bool splitFlag = false, fileShared = false, actionOpen = false;
    int32_t roundedSize = 0;
    FileVersionRecord sourceVersion;
    bool sourceKnown = true;
    // One record for every line: a later part of a split file keeps the
    // fields it does not carry.
    SetupFileEntry entry;
    // The scratch file of a split file while its parts are appended.
    std::unique_ptr<JoinedFile> joined;
};

// The copy pass over one section, one member per step of a line.
struct CopyPass : CopyFileState {
    SetupRun& run;
    SetupState& s;
    platform::machine::Machine& machine;
    const std::string& section;
    // The line in hand.
    int n = 0;
    bool upToDate = false;
    std::string srcName, srcDir;

    CopyPass(SetupRun& r, const std::string& sec)
        : run(r), s(r.state), machine(r.services.machine()), section(sec) {}

    void copyLine();
    void askForRightDisk();
    void startFile();
    void openFileAction();
    void noteFileFacts();
    void checkUpToDate();
    void openScratchFile();
    void appendPart();
    void installOrJoin();
    void rememberScratchDigest();
    void recordInstalled();
    void advanceProgress();
    void syncFolders(platform::version::VersionLibrary& versions);
};

// Steps 2 to 7 of a line that is not passed over.
void CopyPass::copyLine() {
    // 2. A later part of a skipped file is passed over (a line with a
    // directory starts a file of its own, even under the same name).
    upToDate = false;
    const bool passOver =
        status == Skip && entry.destDir.empty() && equalsNoCase(entry.destName, dstName);
    if (passOver)
        return;
    status = Go;
    askForRightDisk();
    // 4.
    srcName = entry.sourceName;
    srcDir = s.SourceDir;
    // 5. The first line of a file.
    if (!entry.destDir.empty())
        startFile();
    // 6. A part of a split file.
    if (splitFlag)
        appendPart();
    // 7. A whole file, or the last part appended.
    if (!splitFlag)
        installOrJoin();
}

// 3. The right disk.
void CopyPass::askForRightDisk() {
    ignoringErrors([&] {
        if (entry.disk != s.CurrentDisk || !DirectoryPresent(run, s.SourceDir))
            AskForDisk(run, entry.disk, entry.sourceName);
    });
}

// 5. The first line of a file: its folder, its log action, what is known of
// it, and whether it needs installing at all.
void CopyPass::startFile() {
    splitFlag = entry.split;
    dstDir = entry.destDir;
    dstName = entry.destName;
    fileShared = entry.shared;
    actionOpen = false;
    bool made = true;
    ignoringErrors([&] { made = CreateDirectoryChain(run, dstDir, true); });
    if (!made)
        status = Skip;
    if (status == Go)
        openFileAction();
    noteFileFacts();
    checkUpToDate();
    openScratchFile();
}

// 5c. The long folder name, the copy dialog's line, the file's log action
// and the warning before the first file replaced.
void CopyPass::openFileAction() {
    ignoringErrors([&] {
        const std::string longDir = GetLongPath(run, dstDir);
        if (!longDir.empty())
            dstDir = longDir;
    });
    ignoringErrors([&] { run.ui().copyFile(dstDir + entry.destName); });
    const char* key = entry.shared ? "SharedFile" : entry.system ? "SystemFile" : "PrivateFile";
    ignoringErrors([&] {
        NewLogAction(run, key, LogData({dstDir + dstName}));
        actionOpen = true;
    });
    ignoringErrors([&] { WarnOverwrite(run, dstDir + dstName); });
}

// 5d. Whatever the status: the program's folder, the file kept off
// Windows 95, and the file's rounded size and source version.
void CopyPass::noteFileFacts() {
    if (equalsNoCase(dstName, s.AppExe))
        s.AppInstallDir = dstDir;
    bool onNT = true;
    ignoringErrors([&] { onNT = OnWindowsNT(run); });
    if (equalsNoCase(dstName, "CTL3D32.DLL") && !onNT) {
        status = Skip;
        ignoringErrors([&] { WriteLogNote(run, LoadSetupText(2208, {{"|1", dstName}})); });
        if (actionOpen)
            ignoringErrors([&] { AbortLogAction(run); });
    }
    regField = entry.registration;
    roundedSize = entry.size;
    ignoringErrors([&] { roundedSize = RoundToAllocUnit(run, entry.size, entry.destDir); });
    sourceVersion = entry.version;
    sourceKnown = true;
    if (sourceVersion.major() == FileVersionRecord::kNoVersion) {
        sourceKnown = false;
        ignoringErrors(
            [&] { sourceKnown = ReadFileVersion(run, srcDir + srcName, sourceVersion); });
    }
}

// 5e. Is the installed file up to date?
void CopyPass::checkUpToDate() {
    if (status != Go)
        return;
    const std::string dstPath = dstDir + dstName;
    FileVersionRecord destVersion;
    bool destKnown = false;
    ignoringErrors([&] {
        destKnown = ReadFileVersion(run, dstPath, destVersion, equalsNoCase(regField, "$(REMOTE)"));
    });
    if (destKnown) {
        upToDate = sourceKnown && !IsNewerVersion(sourceVersion, destVersion);
    } else if (!sourceKnown) {
        // Neither has a version: the dates decide (the list's date is local
        // midnight of that day).
        std::vector<platform::machine::DirEntry> found;
        ignoringErrors([&] {
            if (machine.listDirectory(dstPath, found) == 0 && found.size() == 1)
                upToDate = entry.date.toLocalTime() <= found[0].lastWrite;
        });
    }
    if (upToDate) {
        status = Skip;
        ignoringErrors([&] { IncrementSharedCount(run, dstPath, fileShared, true); });
        ignoringErrors([&] { AddLogActionNote(run, LoadSetupText(2000)); });
        ignoringErrors([&] { CommitLogAction(run); });
    }
}

// 5f. The scratch file of a split file.
void CopyPass::openScratchFile() {
    if (status != Go || !splitFlag)
        return;
    bool opened = false;
    ignoringErrors([&] { opened = OpenSplitTempFile(run); });
    joined.reset();
    if (opened) {
        joined = std::make_unique<JoinedFile>();
        ignoringErrors([&] {
            joined->startWritebackEarly(machine.resolve(s.TempDir + kScratchName),
                                        machine.resolve(dstDir));
        });
    }
    if (!opened) {
        s.ScratchFile.close();
        status = Skip;
        ignoringErrors([&] { AbortLogAction(run); });
    }
}

// 6. A part of a split file, appended to the scratch file; the scratch file
// goes when the file is skipped.
void CopyPass::appendPart() {
    if (status == Go) {
        int16_t appended = kIgnored;
        ignoringErrors([&] {
            appended = AppendSplitPart(run, srcDir + srcName, [this](std::string_view data) {
                if (joined)
                    joined->appended(data);
            });
        });
        if (appended == kIgnored) {
            status = Skip;
            ignoringErrors([&] { AbortLogAction(run); });
        }
    }
    if (status == Skip)
        joined.reset();
    if (status == Skip && s.ScratchFile.isOpen()) {
        s.ScratchFile.close(false);
        ignoringErrors([&] { machine.deleteFile(s.TempDir + kScratchName); });
    }
    splitFlag = entry.split;
}

// 7. A whole file, or the joined parts from the scratch file, installed.
void CopyPass::installOrJoin() {
    bool scratchUsed = false;
    if (s.ScratchFile.isOpen()) {
        // Kept open until it is deleted below, so that a quit at one of the
        // install's prompts deletes it too.
        srcDir = s.TempDir;
        srcName = kScratchName;
        scratchUsed = true;
        rememberScratchDigest();
    }
    if (status != Skip) {
        // The scratch file goes right after its install and nothing writes
        // it any more: the install may make its data the installed file's
        // without copying it.
        platform::version::VersionLibrary& versions = run.services.versions();
        struct Consumable {
            platform::version::VersionLibrary& versions;
            ~Consumable() { versions.consumableSource(""); }
        } consumable{versions};
        if (scratchUsed)
            ignoringErrors([&] { versions.consumableSource(s.TempDir + kScratchName); });
        bool installed = false;
        ignoringErrors(
            [&] { installed = InstallFile(run, srcDir, dstDir, srcName, dstName, fileShared); });
        status = installed ? Go : Skip;
    }
    if (status == Go || upToDate)
        recordInstalled();
    if (scratchUsed) {
        // Taken once by the install: never flushed here (the install syncs
        // the installed file's data).
        s.ScratchFile.close(false);
        ignoringErrors([&] { machine.deleteFile(s.TempDir + kScratchName); });
    }
}

// The digest of the joined file, for the scratch file as it stands now that
// the last part is in: the install finds it there and hands it on to the
// installed file.
void CopyPass::rememberScratchDigest() {
    if (!joined || !joined->digest.ok())
        return joined.reset();
    ignoringErrors([&] {
        const platform::machine::HostPath host = machine.resolve(s.TempDir + kScratchName);
        struct stat st {};
        if (host.ok() && ::stat(host.path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            static_cast<uint64_t>(st.st_size) == joined->digest.size())
            platform::rememberWrittenDigest(st, joined->digest.text());
    });
    joined.reset();
}

// 7c. The managers' paths, and the file's registration for later.
void CopyPass::recordInstalled() {
    if (equalsNoCase(dstName, "AUTMGR32.EXE"))
        s.AutomationManagerPath = dstDir + "AUTMGR32.EXE";
    else if (equalsNoCase(dstName, "RACMGR32.EXE"))
        s.ConnectionManagerPath = dstDir + "RACMGR32.EXE";
    if (regField.empty())
        return;
    RegistrationEntry reg;
    reg.file = dstDir + dstName;
    reg.kind = regField;
    if (equalsNoCase(regField, "$(REMOTE)")) {
        bool found = false;
        ignoringErrors([&] { found = ReadRemoteEntry(run, section, n, reg); });
        if (!found) {
            SetupMessageBox(
                run, LoadSetupText(470, {{"|1", dstName}, {"|2", "Remote" + std::to_string(n)}}),
                MB_OK | MB_ICONEXCLAMATION, s.SetupTitle);
            QuitSetup(run, QuitFatal);
        }
    } else if (!equalsNoCase(regField, "$(DLLSELFREGISTER)") &&
               !equalsNoCase(regField, "$(EXESELFREGISTER)") &&
               regField.find('\\') == std::string::npos) {
        reg.kind = dstDir + regField;
    }
    s.RegistrationList.push_back(reg);
    s.RegistrationListFilled = true;
}

// 9. The progress, once per file (skipped or not); 10. let the copy
// dialog's Cancel be used.
void CopyPass::advanceProgress() {
    if (!entry.split) {
        s.BytesDone += roundedSize;
        if (s.BytesTotal > 0)
            ignoringErrors(
                [&] { run.ui().copyProgress(float(s.BytesDone) / float(s.BytesTotal)); });
    }
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}

// The folders, with Retry and Ignore as for a file.
void CopyPass::syncFolders(platform::version::VersionLibrary& versions) {
    for (std::vector<std::string> failed = versions.syncDeferredFolders(); !failed.empty();
         failed = versions.syncDeferredFolders()) {
        const int16_t answer = copyErrorBox(run, errorText(29) + s.LineBreak + failed.front());
        if (answer == IDIGNORE)
            break;
    }
}

}  // namespace

void InstallSectionFiles(SetupRun& run, const std::string& section) {
    // Each file's data is synced by its install, the folders it went into
    // once at the end: a file whose name is lost to a crash is one whose
    // action the log holds open, which counts as made. A run that ends early
    // syncs them on its way out.
    platform::version::VersionLibrary& versions = run.services.versions();
    versions.deferFolderSyncs();
    struct FolderSyncs {
        platform::version::VersionLibrary& versions;
        ~FolderSyncs() {
            versions.syncDeferredFolders();
            versions.stopDeferring();
        }
    } folderSyncs{versions};

    CopyPass pass(run, section);
    for (pass.n = 1;; ++pass.n) {
        // 1.
        if (!ReadFileEntry(run, section, pass.n, pass.entry))
            break;
        pass.copyLine();
        pass.advanceProgress();
    }
    pass.syncFolders(versions);
}

}  // namespace installer
