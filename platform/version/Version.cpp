/*
 * Offers the Windows version calls on top of the host-path code: Windows paths are resolved
 * through machine_, and results are turned back into Windows error codes, VIF_ bits and caller
 * buffers. The two GetFileVersionInfo calls share versionResource, which reads the file afresh
 * each time and records the outcome in lastError_. VerInstallFileA builds a request for
 * installFile and leaves through one closing step that settles the temporary file. Folder syncs
 * put off by installs gather in deferred_ until syncDeferredFolders runs, and a source that may be
 * linked must be named through consumableSource before its install.
 */
#include "platform/version/Version.h"

#include <strings.h>
#include <unistd.h>

#include <cstring>

#include "platform/machine/Machine.h"

namespace platform::version {

namespace {

constexpr uint32_t kInsufficientBuffer = 122, kInvalidParameter = 87;

// Null parts count as empty, and an empty folder adds no separator, so a bare name stays as it is.
std::string joinWin(const char* dir, const char* name) {
    std::string d = dir ? dir : "";
    if (!d.empty() && d.back() != '\\' && d.back() != '/')
        d.push_back('\\');
    return d + (name ? name : "");
}

// Refuses separators, colons and the two dot names, so that the name cannot lead out of the folder
// it is joined to.
bool plainName(const char* name) {
    return name && *name && std::strpbrk(name, "\\/:") == nullptr && std::strcmp(name, ".") != 0 &&
           std::strcmp(name, "..") != 0;
}

}  // namespace

// The result points into pBlock and is not a copy, so it is valid only as long as the caller's
// buffer. On failure the output arguments are left untouched.
bool VerQueryValueA(const void* pBlock, const char* lpSubBlock, void** lplpBuffer,
                    uint32_t* puLen) {
    if (!pBlock || !lpSubBlock || !lplpBuffer)
        return false;
    const auto* bytes = static_cast<const uint8_t*>(pBlock);
    const uint16_t wLength = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
    std::span<const uint8_t> block(bytes, wLength);
    std::span<const uint8_t> value;
    if (!queryValue(block, lpSubBlock, &value))
        return false;
    *lplpBuffer = const_cast<uint8_t*>(value.data());
    if (puLen)
        *puLen = static_cast<uint32_t>(value.size());
    return true;
}

// An empty vector means failure, with the reason in lastError_; a resource that was found sets
// lastError_ to 0.
std::vector<uint8_t> VersionLibrary::versionResource(const std::string& winPath) {
    auto host = machine_.resolve(winPath);
    if (!host.ok()) {
        lastError_ = host.error;
        return {};
    }
    uint32_t error = 0;
    auto res = readFileVersionResource(host.path, &error, machine_.language());
    lastError_ = error;
    return res ? std::move(*res) : std::vector<uint8_t>{};
}

uint32_t VersionLibrary::GetFileVersionInfoSizeA(const char* lptstrFilename, uint32_t* lpdwHandle) {
    if (lpdwHandle)
        *lpdwHandle = 0;
    if (!lptstrFilename) {
        lastError_ = kInvalidParameter;
        return 0;
    }
    return static_cast<uint32_t>(versionResource(lptstrFilename).size());
}

bool VersionLibrary::GetFileVersionInfoA(const char* lptstrFilename, uint32_t /*dwHandle*/,
                                         uint32_t dwLen, void* lpData) {
    if (!lptstrFilename || !lpData) {
        lastError_ = kInvalidParameter;
        return false;
    }
    auto res = versionResource(lptstrFilename);
    if (res.empty())
        return false;
    // Six bytes are the block header, the least that can be handed out. A larger buffer that is
    // still too short is filled and counts as success.
    if (dwLen < 6) {
        lastError_ = kInsufficientBuffer;
        return false;
    }
    const size_t n = std::min<size_t>(dwLen, res.size());
    std::memcpy(lpData, res.data(), n);
    if (n < res.size()) {
        // The root length must not promise more than the buffer holds.
        auto* p = static_cast<uint8_t*>(lpData);
        // A resource is at most 65535 bytes, so n fits the two length bytes: a buffer of 600
        // (0x258) gets 0x58 and 0x02.
        p[0] = static_cast<uint8_t>(n & 0xFF);
        p[1] = static_cast<uint8_t>((n >> 8) & 0xFF);
    }
    lastError_ = 0;
    return true;
}

uint32_t VersionLibrary::VerInstallFileA(uint32_t uFlags, const char* szSrcFileName,
                                         const char* szDestFileName, const char* szSrcDir,
                                         const char* szDestDir, const char* szCurDir,
                                         char* szTmpFile, uint32_t* lpuTmpFileLen) {
    const std::string srcWin = joinWin(szSrcDir, szSrcFileName);
    const std::string dstWin = joinWin(szDestDir, szDestFileName);
    std::string tempIn;
    // The buffer both brings in the name left by an earlier call and takes the new one, so the old
    // name is copied before anything is written. strnlen stops at the stated length, as the text
    // may lack its zero.
    if (szTmpFile && lpuTmpFileLen && *lpuTmpFileLen > 0)
        tempIn.assign(szTmpFile, strnlen(szTmpFile, *lpuTmpFileLen));

    InstallResult result;
    // Each return goes through here, early failures included, so an old temporary file is cleared,
    // the buffer filled and the trace written in every case. It reads result by reference, so the
    // bits must be set before the call.
    auto finish = [&]() {
        // The temporary file of an earlier call goes unless this call
        // installed it (its name is gone then) or left it again: the caller,
        // told of no temporary file, would never delete it.
        if (isInstallTempName(tempIn) && tempIn != result.tempName && plainName(szDestFileName) &&
            strcasecmp(tempIn.c_str(), szDestFileName) != 0) {
            auto dir = machine_.resolve(szDestDir ? szDestDir : "");
            if (dir.ok())
                ::unlink((dir.path / tempIn).c_str());
        }
        if (!result.tempName.empty()) {
            // Counts the closing zero: a name such as VER1A2B.TMP has 11 characters and needs 12
            // bytes.
            const uint32_t need = static_cast<uint32_t>(result.tempName.size() + 1);
            if (szTmpFile && lpuTmpFileLen && *lpuTmpFileLen >= need) {
                std::memcpy(szTmpFile, result.tempName.c_str(), need);
                *lpuTmpFileLen = need;
            } else {
                // A name the caller cannot hold is a file it could never delete.
                auto dir = machine_.resolve(szDestDir ? szDestDir : "");
                if (dir.ok())
                    std::filesystem::remove(dir.path / result.tempName);
                // The file is no longer offered, so VIF_TEMPFILE is replaced by VIF_BUFFTOOSMALL;
                // the other bits stay, and the caller gets the needed length.
                result.bits = (result.bits & ~VIF_TEMPFILE) | VIF_BUFFTOOSMALL;
                result.tempName.clear();
                if (lpuTmpFileLen)
                    *lpuTmpFileLen = need;
                if (szTmpFile && lpuTmpFileLen && *lpuTmpFileLen > 0)
                    szTmpFile[0] = '\0';
            }
        } else if (szTmpFile && lpuTmpFileLen && *lpuTmpFileLen > 0) {
            szTmpFile[0] = '\0';
        }
        trace_.write("file", {"install", srcWin, dstWin, hexWord(result.bits), result.tempName});
        return result.bits;
    };

    if (!szSrcFileName || !*szSrcFileName) {
        result.bits = VIF_CANNOTREADSRC;
        return finish();
    }
    if (!plainName(szDestFileName) || !szDestDir || !*szDestDir) {
        result.bits = VIF_CANNOTCREATE;
        return finish();
    }
    auto src = machine_.resolve(srcWin);
    if (!src.ok()) {
        result.bits = VIF_CANNOTREADSRC;
        return finish();
    }

    InstallRequest rq;
    rq.flags = uFlags;
    rq.source = src.path;
    if (auto drive = machine_.driveOf(szDestDir)) {
        rq.driveReadOnly = drive->readOnly;
        rq.freeBytes = drive->freeBytes;
    }
    auto dir = machine_.resolve(szDestDir);
    if (!dir.ok()) {
        // A read-only drive is reported first, whatever the reason the folder could not be
        // resolved.
        result.bits = rq.driveReadOnly                            ? VIF_WRITEPROT
                      : dir.error == machine::ERROR_ACCESS_DENIED ? VIF_ACCESSVIOLATION
                                                                  : VIF_CANNOTCREATE;
        return finish();
    }
    rq.destDir = dir.path;
    // An existing destination keeps the spelling it has on the disk.
    auto dst = machine_.resolve(dstWin);
    // The resolved file must lie directly in the destination folder, as installFile is given only
    // a folder and a name.
    if (dst.ok() && dst.path.parent_path() == dir.path) {
        rq.destName = dst.path.filename().string();
    } else {
        // No such file exists there yet, so the name is worked out as for a new file.
        auto dw = machine_.resolveForWrite(dstWin);
        if (!dw.ok()) {
            result.bits =
                dw.error == machine::ERROR_ACCESS_DENIED ? VIF_WRITEPROT : VIF_CANNOTCREATE;
            return finish();
        }
        rq.destName = dw.path.filename().string();
    }
    if (szCurDir && *szCurDir) {
        auto cur = machine_.resolve(szCurDir);
        // A current folder that cannot be resolved is ignored; the field stays empty, which makes
        // installFile use the destination folder.
        if (cur.ok())
            rq.currentDir = cur.path;
    }
    rq.previousTemp = tempIn;
    // In use is the machine's flock() test, which the install makes itself.
    rq.digest = true;
    rq.deferFolderSync = deferring_;
    // Linking is allowed only when the source resolves to the very path announced through
    // consumableSource.
    rq.linkSource = !consumable_.empty() && src.path == consumable_;
    rq.language = machine_.language();
    result = installFile(rq, ops_);
    if (result.folderSyncDeferred) {
        // Many installs into one folder need a single sync, so folders are compared by host path;
        // the Windows spelling kept is that of the first install.
        bool known = false;
        for (const Deferred& d : deferred_)
            known = known || d.hostDir == rq.destDir;
        if (!known)
            deferred_.push_back({szDestDir, rq.destDir});
    }
    return finish();
}

void VersionLibrary::consumableSource(const std::string& winPath) {
    // Cleared first, so that an empty or unresolvable path leaves no earlier source marked as one
    // that may be linked.
    consumable_.clear();
    if (winPath.empty())
        return;
    auto host = machine_.resolve(winPath);
    if (host.ok())
        consumable_ = host.path;
}

// Returns the Windows names of the folders that could not be synced. These stay in deferred_, so a
// later call tries them again; the others are dropped.
std::vector<std::string> VersionLibrary::syncDeferredFolders() {
    std::vector<std::string> failed;
    std::vector<Deferred> kept;
    for (Deferred& d : deferred_) {
        if (syncFolder(d.hostDir, ops_) != 0) {
            // The name is copied before the entry is moved to kept, which would leave it
            // unspecified.
            failed.push_back(d.winDir);
            kept.push_back(std::move(d));
        }
    }
    deferred_ = std::move(kept);
    return failed;
}

}  // namespace platform::version
