#pragma once
// The version routines over Windows paths of a machine: GetFileVersionInfoSizeA,
// GetFileVersionInfoA, VerQueryValueA and VerInstallFileA.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/common/Trace.h"
#include "platform/version/FileOps.h"
#include "platform/version/Install.h"
#include "platform/version/PeVersion.h"

namespace platform::machine {
class Machine;
}

namespace platform::version {

// VerQueryValueA on a buffer filled by GetFileVersionInfoA: "\" gives the
// VS_FIXEDFILEINFO (52 bytes), "\VarFileInfo\Translation" the array of
// (language, code page) word pairs. *lplpBuffer points into pBlock. FALSE for
// other sub-blocks, a buffer that holds no valid resource, or null arguments.
bool VerQueryValueA(const void* pBlock, const char* lpSubBlock, void** lplpBuffer, uint32_t* puLen);

class VersionLibrary {
  public:
    // trace receives one "file" line per VerInstallFileA call.
    explicit VersionLibrary(const machine::Machine& machine, FileOps& ops = realFileOps(),
                            Trace trace = Trace::fromEnvironment())
        : machine_(machine), ops_(ops), trace_(std::move(trace)) {}

    // Size in bytes of the file's version resource; 0 when it has none or
    // cannot be read (lastError() then says why). *lpdwHandle is set to 0.
    uint32_t GetFileVersionInfoSizeA(const char* lptstrFilename, uint32_t* lpdwHandle);
    // Copies the version resource into lpData (dwLen bytes at most; a shorter
    // copy is marked as such so that VerQueryValueA stays inside it). FALSE
    // when there is none or dwLen is below a block header (6 bytes).
    bool GetFileVersionInfoA(const char* lptstrFilename, uint32_t dwHandle, uint32_t dwLen,
                             void* lpData);

    // Installs szSrcDir\szSrcFileName as szDestDir\szDestFileName (folders
    // with or without a trailing backslash; szCurDir null or empty when the
    // version in use is in szDestDir). Returns the VIF_ bits; 0 when installed.
    // When a temporary file is left (VIF_TEMPFILE), its name (inside szDestDir)
    // is copied into szTmpFile and *lpuTmpFileLen set to its length with the
    // NUL; when the buffer is too small the file is removed instead and
    // VIF_BUFFTOOSMALL set with *lpuTmpFileLen the size needed. A name in
    // szTmpFile on entry names the temporary file of an earlier call, which
    // is reused (see InstallRequest::previousTemp), or else removed.
    uint32_t VerInstallFileA(uint32_t uFlags, const char* szSrcFileName, const char* szDestFileName,
                             const char* szSrcDir, const char* szDestDir, const char* szCurDir,
                             char* szTmpFile, uint32_t* lpuTmpFileLen);

    // From here on, an install that fills the empty file standing at its
    // destination (as the installer makes before each install) leaves the
    // folder's sync to syncDeferredFolders, which syncs each folder once.
    void deferFolderSyncs() { deferring_ = true; }
    // Syncs the folders deferred since deferFolderSyncs. Those whose sync
    // failed stay deferred for another try; their Windows paths are returned.
    std::vector<std::string> syncDeferredFolders();
    // Forgets the folders still deferred and syncs each install's folder again.
    void stopDeferring() {
        deferred_.clear();
        deferring_ = false;
    }

    // Names the caller's scratch file that the next installs take as their
    // source: nothing changes it any more and the caller deletes it right
    // after, so its data may become the installed file's without a copy
    // (InstallRequest::linkSource). An empty path names none.
    void consumableSource(const std::string& winPath);

    // The version resource of a Windows path (empty when none).
    std::vector<uint8_t> versionResource(const std::string& winPath);

    uint32_t lastError() const { return lastError_; }

  private:
    const machine::Machine& machine_;
    FileOps& ops_;
    Trace trace_;
    uint32_t lastError_ = 0;
    bool deferring_ = false;
    struct Deferred {
        std::string winDir;
        std::filesystem::path hostDir;
    };
    std::vector<Deferred> deferred_;
    std::filesystem::path consumable_;  // host path of the scratch file, or empty
};

}  // namespace platform::version
