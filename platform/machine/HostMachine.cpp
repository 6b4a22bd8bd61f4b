// The machine's resolution of Windows paths to host paths, its names
// (short and long forms), listings, attributes, drives and free space.
#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/common/AnsiText.h"
#include "platform/machine/HostMachine.h"
#include "platform/machine/Media.h"

namespace platform::machine {

using platform::ansi::equalsNoCase;
using winpath::Qualified;
using namespace host;

namespace host {

constexpr uint32_t ERROR_GEN_FAILURE = 31;

// Several host errors share one Windows code, so the mapping cannot be turned back. ENOENT gives
// the file form of "not found"; code that knows a folder on the way was missing has to choose
// ERROR_PATH_NOT_FOUND itself, as walk does.
uint32_t fromErrno(int e) {
    switch (e) {
        case 0:
            return ERROR_SUCCESS;
        case ENOENT:
            return ERROR_FILE_NOT_FOUND;
        case ENOTDIR:
            return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
        case ELOOP:
        case EINVAL:
            return ERROR_ACCESS_DENIED;
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return ERROR_DISK_FULL;
        case EEXIST:
            return ERROR_ALREADY_EXISTS;
        case ENOTEMPTY:
            return ERROR_DIR_NOT_EMPTY;
        case ETXTBSY:
        case EBUSY:
            return ERROR_SHARING_VIOLATION;
        case ENAMETOOLONG:
            return ERROR_FILENAME_EXCED_RANGE;
        case EXDEV:
            return ERROR_NOT_SAME_DEVICE;
        default:
            return ERROR_GEN_FAILURE;
    }
}

// Changes A to Z alone; the bytes of a UTF-8 sequence pass through as they are.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return out;
}

std::string withSlash(std::string s) {
    if (s.empty() || s.back() != '\\')
        s += '\\';
    return s;
}

// The length test keeps the slash of a drive's root: "C:\" has three characters and stays,
// "C:\DOS\" becomes "C:\DOS".
std::string withoutSlash(std::string s) {
    if (s.size() > 3 && s.back() == '\\')
        s.pop_back();
    return s;
}

// True when path equals dir or lies below it (both canonical).

}  // namespace host

// The first entry that matches without regard to case wins. A variable set to nothing comes back
// as an empty string, an unset one as nullopt.
std::optional<std::string> HostMachine::environmentVariable(std::string_view name) const {
    for (const auto& [k, v] : env_)
        if (equalsNoCase(k, name))
            return v;
    return std::nullopt;
}

namespace {

// An inode number is unique only within its file system, so the device has to match too.
bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Judges by the stat alone, without reading the file. The change time is compared as well because
// a program can set the modification time back after writing, but not the change time.
bool sameContents(const struct stat& a, const struct stat& b) {
    return sameFile(a, b) && a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
           a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
           a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

}  // namespace

// A drive whose medium cannot change is returned as recorded. For the others the last reading is
// kept in media_ under the drive's key, and it is reused while the medium file, the machine's root
// folder and the medium's own folder are all still the ones seen then.
Drive HostMachine::medium(const DriveRec& r) const {
    if (!hasChangeableMedium(r.d.type))
        return r.d;
    const auto file = mediumFile(root_, r.d.root.substr(0, 2));
    struct stat fileSt {
    }, rootSt{};
    // Without both stats there is nothing to compare a kept reading with, so the medium is read
    // afresh and not kept.
    if (!file || ::stat(file->c_str(), &fileSt) != 0 || ::stat(root_.c_str(), &rootSt) != 0)
        return currentMedium(root_, r.d);
    // Held until the return, the reading included, so two threads cannot both add an entry for the
    // same drive.
    std::lock_guard lock(mediaMutex_);
    auto seen =
        std::find_if(media_.begin(), media_.end(), [&](const auto& m) { return m.first == r.key; });
    if (seen != media_.end()) {
        const MediumSeen& m = seen->second;
        struct stat folderSt {};
        // The folder is looked up again by its path: one deleted and made anew under the same name
        // is normally another inode, and the kept answer is dropped.
        if (sameContents(m.file, fileSt) && sameFile(m.root, rootSt) &&
            ::stat(m.now.host.c_str(), &folderSt) == 0 && sameFile(m.folder, folderSt))
            return m.now;
        media_.erase(seen);
    }
    // Read after the stats: a change made meanwhile shows at the next access.
    const Drive now = currentMedium(root_, r.d);
    MediumSeen m{fileSt, {}, rootSt, now};
    // Only a ready medium whose folder can be looked at is kept. An empty drive is therefore read
    // again at each call and shows a medium as soon as one is there.
    if (now.ready && ::stat(now.host.c_str(), &m.folder) == 0)
        media_.emplace_back(r.key, m);
    return now;
}

std::vector<Drive> HostMachine::drives() const {
    std::vector<Drive> out;
    for (const DriveRec& r : drives_)
        out.push_back(medium(r));
    return out;
}

// The pointer leads into drives_ and holds only as long as that vector is not changed; nullptr
// means no such drive.
const DriveRec* HostMachine::findDrive(const std::string& key) const {
    for (const DriveRec& r : drives_)
        if (equalsNoCase(r.key, key))
            return &r;
    return nullptr;
}

// Only the root of the path counts here: the folders and the file named after it need not exist.
std::optional<Drive> HostMachine::driveOf(std::string_view winPath) const {
    Qualified q;
    if (winpath::qualify(winPath, cwd_, q) != ERROR_SUCCESS)
        return std::nullopt;
    const DriveRec* r = findDrive(q.rootKey());
    if (!r)
        return std::nullopt;
    return medium(*r);
}

// Works on the text and the current folders alone, without a look at the host; on failure
// qualified is emptied.
uint32_t HostMachine::qualify(std::string_view winPath, std::string& qualified) const {
    Qualified q;
    uint32_t rc = winpath::qualify(winPath, cwd_, q);
    qualified = rc == ERROR_SUCCESS ? q.text() : std::string();
    return rc;
}

DriveType HostMachine::driveType(std::string_view rootPath) const {
    std::string r(rootPath);
    for (char& c : r)
        if (c == '/')
            c = '\\';
    if (r.empty())
        r.assign(1, '\\');  // the root of the current drive
    Qualified q;
    if (winpath::qualify(r, cwd_, q) != ERROR_SUCCESS)
        return DriveType::NoRootDir;
    // Only a root names a drive: "C:\", "C:" or "\\SERVER\SHARE\".
    bool isRoot = q.parts.empty() || (r.size() == 2 && r[1] == ':');
    // "C:" is accepted by its form, whatever parts it qualified to. "C:\DOS" has a part left and
    // is refused.
    if (!isRoot)
        return DriveType::NoRootDir;
    // The type comes from the drive's record, not from the medium, so a drive with nothing in it
    // still has its type.
    const DriveRec* d = findDrive(q.rootKey());
    return d ? d->d.type : DriveType::NoRootDir;
}

// The first half of a path lookup: splits winPath into q, finds its drive and gives the canonical
// host folder of that drive in canon; walk then follows q.parts from there. The names are checked
// before the drive, so a device name on an unknown drive gives ERROR_INVALID_NAME. On failure the
// outputs may be partly filled, and canon is not set.
uint32_t HostMachine::locate(std::string_view winPath, Qualified& q, const DriveRec*& drive,
                             std::string& canon) const {
    uint32_t rc = winpath::qualify(winPath, cwd_, q);
    if (rc != ERROR_SUCCESS)
        return rc;
    // Device names are no files, in any folder; patterns only match files.
    for (const std::string& part : q.parts)
        if (!winpath::hasWildcards(part) && winpath::isReservedName(part))
            return ERROR_INVALID_NAME;
    drive = findDrive(q.rootKey());
    if (!drive)
        return q.isUnc() ? ERROR_BAD_NETPATH : ERROR_INVALID_DRIVE;
    // A removable or CD-ROM drive holds the medium inserted now.
    const Drive now = medium(*drive);
    if (!now.ready)
        return ERROR_NOT_READY;
    // This call also brings the cache up to date: the lookups walk makes afterwards answer from
    // the events read here, so it has to come before walk for each path.
    auto c = cache_->canonical(now.host.string());
    if (!c)
        return ERROR_NOT_READY;
    // Were canon "/", every host path would pass the within() test that confines links to the
    // drive.
    if (*c == "/")
        return ERROR_ACCESS_DENIED;
    canon = *c;
    return ERROR_SUCCESS;
}

// The filter is set before the cache is used, so the names it keeps are chosen by the same rule as
// those readNames lists.
std::unique_ptr<HostCache> HostMachine::newCache() {
    auto c = std::make_unique<HostCache>();
    c->setFilter(&HostMachine::addressable);
    return c;
}

// Decides which host names exist for a Windows program. readNames and the cache both use it, so
// that a lookup and a listing agree on what is there.
bool HostMachine::addressable(std::string_view n) {
    return n != "." && n != ".." && winpath::validComponent(n) && !winpath::isReservedName(n) &&
           !isTempFileName(n);
}

// A name with "~" may be a generated alias such as PROGRA~1, which the cache does not hold. A "No"
// from it would be wrong then, so the answer is Unknown and the caller lists the folder.
HostCache::Found HostMachine::findFolded(const std::string& dir, std::string_view component,
                                         std::string& real, const struct stat* dirStat) const {
    if (component.find('~') != std::string_view::npos)
        return HostCache::Found::Unknown;
    return cache_->find(dir, component, real, dirStat);
}

// False when the folder cannot be opened, with names empty and errno still that of opendir, which
// listDirectory reports.
bool HostMachine::readNames(const std::string& dir, std::vector<std::string>& names) {
    names.clear();
    DIR* d = ::opendir(dir.c_str());
    if (!d)
        return false;
    while (dirent* e = ::readdir(d)) {
        std::string_view n = e->d_name;
        if (addressable(n))
            names.emplace_back(n);
    }
    ::closedir(d);
    // readdir promises no order; sorting makes the outcome the same for the same set of names.
    std::sort(names.begin(), names.end());
    return true;
}

// The aliases come back in the order of names, one for each, so callers use one index for both.
// Folders within the machine's root are keyed by their path relative to it: with the root at /m,
// the folder /m/c/dos has the key "c/dos" and /m itself ".". A folder elsewhere keeps its full
// path as key.
std::vector<std::string> HostMachine::aliasesOf(const std::string& dir,
                                                const std::vector<std::string>& names) const {
    std::string key = dir;
    if (!rootCanon_.empty() && within(dir, rootCanon_))
        key = dir.size() == rootCanon_.size() ? "." : dir.substr(rootCanon_.size() + 1);
    if (std::all_of(names.begin(), names.end(),
                    [](const std::string& n) { return winpath::isAscii(n); }))
        return aliases_->aliases(key, names, names);
    // Names beyond ASCII are handed over twice: as the host spells them, and as Windows shows
    // them.
    std::vector<std::string> shown;
    shown.reserve(names.size());
    for (const std::string& n : names)
        shown.push_back(winpath::windowsName(n));
    return aliases_->aliases(key, names, shown);
}

// Gives an index into names, or -1. Aliases are tried only when no real name fits, so a file
// really called PROGRA~1 wins over another file's alias of that name.
int HostMachine::findName(const std::vector<std::string>& names, std::string_view component,
                          const std::vector<std::string>* aliases) {
    const int best = winpath::bestMatch(names, component);
    if (best >= 0 || !aliases)
        return best;
    for (size_t i = 0; i < aliases->size(); ++i)
        if (equalsNoCase((*aliases)[i], component))
            return int(i);
    return -1;
}

// Makes the cache key of the first n parts. A NUL cannot occur in a host path and a backslash
// cannot occur within a part, so two different folders cannot run together into one key. The parts
// go in as spelled: the same folder written in another case has another key.
std::string HostMachine::folderKey(const std::string& canon, const std::vector<std::string>& parts,
                                   size_t n) {
    std::string key = canon;
    key += '\0';
    for (size_t i = 0; i < n; ++i) {
        key += parts[i];
        key += '\\';
    }
    return key;
}

// Follows the first n parts from canon to a host path, one lookup for each. Links on the way are
// replaced by their targets; a link at the end is checked but stays in host as itself, with its
// own lstat in hostStat. wholePath tells that the n parts are the full path, which decides the
// error for a missing last part. When steps is given it gets one entry for each part, with an
// alias only when aliases is set. On failure host may hold a folder partway.
uint32_t HostMachine::walk(const std::string& canon, const std::vector<std::string>& parts,
                           size_t n, bool wholePath, std::string& host, std::vector<Step>* steps,
                           bool aliases, struct stat* hostStat) const {
    host = canon;
    const bool wantAlias = steps && aliases;
    std::vector<std::string> names;
    // The stat of host once the walk has made one (none yet for the drive's
    // folder itself).
    struct stat hostSt {};
    bool hostKnown = false;
    size_t from = 0;
    // The folders watched for keeping what the walk finds, and the
    // components looked up in them; keeping stops at the first link or
    // folder that cannot be watched.
    bool keep = !wantAlias;
    std::vector<HostCache::Watch> watches;
    std::vector<std::string> lookedUp;
    // A folder walked before, when nothing has changed on the way since: the
    // whole path, else all but its last component.
    if (!wantAlias) {
        // With n = 3 this tries three parts, then two. With n = 1 it tries only the one, as zero
        // parts is the drive's folder, which canon gives already.
        for (size_t k = n; k + 1 >= n && k > 0; --k) {
            std::string kept;
            if (!cache_->keptFolder(folderKey(canon, parts, k), kept, hostSt, watches))
                continue;
            if (steps) {
                // Walked without links: the host names are the path's.
                for (size_t at = canon.size() + 1; at <= kept.size();) {
                    // With canon "/m/c" and kept "/m/c/dos/bin" the search starts at index 5 and
                    // yields "dos", then "bin". The aliases stay empty, since a walk that wants
                    // them does not come here.
                    size_t end = kept.find('/', at);
                    if (end == std::string::npos)
                        end = kept.size();
                    steps->push_back({winpath::windowsName(kept.substr(at, end - at)), {}});
                    at = end + 1;
                }
            }
            host = std::move(kept);
            hostKnown = true;
            from = k;
            // keepFolder pairs watches[i] with the component looked up there. The watches of the
            // kept part were filled in by keptFolder, so its components have to be put in as well.
            lookedUp.assign(parts.begin(), parts.begin() + long(k));
            break;
        }
    }
    for (size_t i = from; i < n; ++i) {
        const std::string& comp = parts[i];
        if (!winpath::validComponent(comp))
            return ERROR_INVALID_NAME;
        if (keep) {
            // The watch comes before the lookup: a change between the two then raises an event,
            // and keepFolder refuses the outdated result.
            auto w = cache_->watchFolder(host, hostKnown ? &hostSt : nullptr);
            if (w) {
                watches.push_back(*w);
                lookedUp.push_back(comp);
            } else {
                keep = false;
            }
        }
        // The exact name wins, so it needs no listing of the folder; nor does
        // its alias when the name is in 8.3 form already (its own alias).
        const std::string hostComp = winpath::hostName(comp);
        std::string exact = host == "/" ? "/" + hostComp : host + "/" + hostComp;
        struct stat st;
        const bool ownAlias = winpath::isValid83(comp);
        bool listed = false;
        std::string real;
        HostCache::Found kept = HostCache::Found::Unknown;
        bool exactSeen = false;
        // The kept names of a folder tell a missing name without a look.
        if (!wantAlias)
            kept = findFolded(host, comp, real, hostKnown ? &hostSt : nullptr);
        // When aliases are wanted, a name not in 8.3 form skips this look, because its alias has
        // to be worked out from the whole folder. "README.TXT" is its own alias and needs only the
        // lstat.
        if (kept != HostCache::Found::No && (!wantAlias || ownAlias) &&
            ::lstat(exact.c_str(), &st) == 0) {
            names.assign(1, hostComp);
            exactSeen = true;
        } else if (kept == HostCache::Found::Yes) {
            // The folder holds the name in another spelling, such as "Readme.txt" for
            // "README.TXT".
            names.assign(1, real);
        } else if (kept == HostCache::Found::No) {
            names.clear();
        } else if (!readNames(host, names)) {
            return ERROR_PATH_NOT_FOUND;
        } else {
            listed = true;
        }
        // Real names are tried without aliases first, since working out aliases costs more and is
        // needed only when this fails or the caller wants them.
        int idx = findName(names, comp, nullptr);
        std::vector<std::string> found;  // the aliases of names, when worked out
        if (wantAlias && !listed) {
            // Only the exact look leads here, and only for a name in 8.3 form, so the component
            // serves as its own alias.
            found.assign(1, comp);
        } else if (kept != HostCache::Found::Unknown) {
            // The kept names answered: a missing name is no alias either.
        } else if (idx < 0 || wantAlias) {
            // Reached after a listing, for a component that may be an alias itself or for a caller
            // that wants the aliases.
            found = aliasesOf(host, names);
            if (idx < 0)
                idx = findName(names, comp, &found);
        }
        bool last = i + 1 == n;
        // For "C:\DOS\X.TXT" a missing X.TXT gives ERROR_FILE_NOT_FOUND and a missing DOS gives
        // ERROR_PATH_NOT_FOUND. A caller that walks only the folder part passes wholePath as false
        // and gets the path error for each missing part.
        if (idx < 0)
            return (last && wholePath) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
        if (steps)
            steps->push_back({winpath::windowsName(names[size_t(idx)]),
                              wantAlias ? found[size_t(idx)] : std::string()});
        std::string next = host == "/" ? "/" + names[size_t(idx)] : host + "/" + names[size_t(idx)];
        // The exact name was just looked at; any other needs its own look.
        if (!(exactSeen && names[size_t(idx)] == hostComp) && ::lstat(next.c_str(), &st) != 0)
            return (last && wholePath) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
        if (S_ISLNK(st.st_mode)) {
            // What lies behind a link can change without an event in the watched folders, so
            // nothing from here on is kept.
            keep = false;
            auto target = realPath(next);
            // A dangling link may lead anywhere once its target appears.
            if (!target)
                return ERROR_ACCESS_DENIED;
            // A link may lead elsewhere on the same drive but not out of the drive's folder.
            if (!within(*target, canon))
                return ERROR_ACCESS_DENIED;
            // The walk goes on from the target's canonical path. Its stat replaces that of the
            // link, so hostSt describes the folder the next part is looked up in.
            if (!last) {
                host = *target;
                if (::stat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
                    return ERROR_PATH_NOT_FOUND;
                hostSt = st;
                hostKnown = true;
                continue;
            }
            host = next;
            if (hostStat)
                *hostStat = st;
            return ERROR_SUCCESS;
        }
        if (!last && !S_ISDIR(st.st_mode))
            return ERROR_PATH_NOT_FOUND;
        host = next;
        hostSt = st;
        hostKnown = true;
        // Each folder on the way is kept, not just the last: after C:\DOS\BIN a later path into
        // C:\DOS\SYS can start at C:\DOS.
        if (keep && S_ISDIR(st.st_mode))
            cache_->keepFolder(canon, folderKey(canon, parts, i + 1), host, st, watches, lookedUp);
    }
    if (hostStat && hostKnown)
        *hostStat = hostSt;
    else if (hostStat)
        hostStat->st_mode = 0;  // not made: the caller looks itself
    return ERROR_SUCCESS;
}

// A mode of 0 is walk's sign that it made no look. The link test relies on an lstat; whatever is
// neither link nor folder counts as a file.
HostPath::Seen HostMachine::seenOf(const struct stat& st) {
    if (st.st_mode == 0)
        return HostPath::Seen::Unknown;
    if (S_ISLNK(st.st_mode))
        return HostPath::Seen::Link;
    return S_ISDIR(st.st_mode) ? HostPath::Seen::Directory : HostPath::Seen::File;
}

// For a path that must exist. A link at its end is reported as Link with the link's own path, and
// on failure the path is not set.
HostPath HostMachine::resolve(std::string_view winPath) const {
    HostPath r;
    Qualified q;
    const DriveRec* d = nullptr;
    std::string canon, host;
    r.error = locate(winPath, q, d, canon);
    struct stat st {};
    if (r.error == ERROR_SUCCESS)
        r.error = walk(canon, q.parts, q.parts.size(), true, host, nullptr, true, &st);
    if (r.error == ERROR_SUCCESS) {
        r.path = host;
        r.seen = seenOf(st);
    }
    return r;
}

// Resolves a path whose last part may not exist yet. walk takes the folder part, then the last
// part is looked up here by the same order: exact name, kept names, listing, aliases. A missing
// name is a success, with the path it would be created under.
HostPath HostMachine::resolveForWrite(std::string_view winPath) const {
    HostPath r;
    Qualified q;
    const DriveRec* d = nullptr;
    std::string canon, host;
    r.error = locate(winPath, q, d, canon);
    if (r.error != ERROR_SUCCESS)
        return r;
    // Checked before the walk, so a path into a missing folder of a read-only drive is also
    // answered with access denied.
    if (d->d.readOnly) {
        r.error = ERROR_ACCESS_DENIED;
        return r;
    }
    if (q.parts.empty()) {
        r.path = canon;
        return r;
    }
    struct stat st {};
    r.error = walk(canon, q.parts, q.parts.size() - 1, false, host, nullptr, true, &st);
    if (r.error != ERROR_SUCCESS)
        return r;
    // The walk's last look stands unless it ended at a link (followed here)
    // or made none.
    if ((!S_ISDIR(st.st_mode) && ::stat(host.c_str(), &st) != 0) || !S_ISDIR(st.st_mode)) {
        r.error = ERROR_PATH_NOT_FOUND;
        return r;
    }
    // st is used again for the last part below; this copy still describes the folder when
    // findFolded needs it.
    const struct stat dirSt = st;
    const std::string& last = q.parts.back();
    if (!winpath::validComponent(last)) {
        r.error = ERROR_INVALID_NAME;
        return r;
    }
    std::vector<std::string> names;
    std::string real;
    const std::string hostLast = winpath::hostName(last);
    // The kept names of the folder tell a missing name without a look.
    const HostCache::Found kept = findFolded(host, last, real, &dirSt);
    bool seenExisting = false;
    if (kept != HostCache::Found::No && ::lstat((host + "/" + hostLast).c_str(), &st) == 0) {
        names.assign(1, hostLast);
        seenExisting = true;
    } else if (kept == HostCache::Found::Yes) {
        names.assign(1, real);
    } else if (kept == HostCache::Found::Unknown) {
        readNames(host, names);
    }
    int idx = findName(names, last, nullptr);
    // The aliases are needed only when the kept names gave no answer; a "No" from them already
    // rules out a match.
    if (idx < 0 && kept == HostCache::Found::Unknown) {
        auto aliases = aliasesOf(host, names);
        idx = findName(names, last, &aliases);
    }
    // The names of the machine's own temporary files are never a program's:
    // no listing shows such a file, and a folder's removal takes it.
    if (isTempFileName(idx < 0 ? hostLast : names[size_t(idx)])) {
        r.error = ERROR_ACCESS_DENIED;
        return r;
    }
    // The new file takes the host form of the name as the caller spelled it.
    if (idx < 0) {
        r.path = host + "/" + hostLast;
        r.seen = HostPath::Seen::Missing;
        return r;
    }
    std::string existing = host + "/" + names[size_t(idx)];
    if (!(seenExisting && names[size_t(idx)] == hostLast) && ::lstat(existing.c_str(), &st) != 0) {
        r.path = existing;  // gone since it was listed: written as new
        return r;
    }
    if (S_ISLNK(st.st_mode)) {
        auto target = realPath(existing);
        // Writing through a link changes its target, so the target has to resolve and lie within
        // the drive. The path handed back is still the link's own.
        if (!target || !within(*target, canon)) {
            r.error = ERROR_ACCESS_DENIED;
            return r;
        }
    }
    r.path = existing;
    r.seen = seenOf(st);
    return r;
}

uint32_t HostMachine::steps(std::string_view winPath, Qualified& q, const DriveRec*& d,
                            std::vector<Step>& out, bool aliases) const {
    std::string canon, host;
    uint32_t rc = locate(winPath, q, d, canon);
    if (rc != ERROR_SUCCESS)
        return rc;
    return walk(canon, q.parts, q.parts.size(), true, host, &out, aliases);
}

// A share is shown as the drive's record spells it, without the final backslash: "\\SERVER\SHARE\"
// gives "\\SERVER\SHARE". A drive letter comes from the path itself.
std::string HostMachine::rootText(const Qualified& q, const DriveRec& d) const {
    if (q.isUnc())
        return d.d.root.substr(0, d.d.root.size() - 1);
    return q.root;
}

// Rebuilds the path from what walk found, so each part has to exist: with shortForm from the
// aliases, otherwise from the names as the folders hold them.
uint32_t HostMachine::namePath(std::string_view winPath, std::string& out, bool shortForm) const {
    Qualified q;
    const DriveRec* d = nullptr;
    std::vector<Step> st;
    uint32_t rc = steps(winPath, q, d, st, shortForm);
    if (rc != ERROR_SUCCESS) {
        out.clear();
        return rc;
    }
    Qualified r = q;
    r.root = rootText(q, *d);
    // A successful walk adds one step for each part, those of a kept folder included, so st and
    // r.parts have the same length.
    for (size_t i = 0; i < st.size(); ++i)
        r.parts[i] = shortForm ? st[i].alias : st[i].name;
    out = r.text();
    return ERROR_SUCCESS;
}

uint32_t HostMachine::shortPathName(std::string_view winPath, std::string& shortPath) const {
    return namePath(winPath, shortPath, true);
}

uint32_t HostMachine::longPathName(std::string_view winPath, std::string& longPath) const {
    return namePath(winPath, longPath, false);
}

// One write bit for anyone is enough to be writable: mode 0444 is read-only, 0644 is not. On a
// read-only drive everything is marked so. A folder does not get the archive attribute.
uint32_t HostMachine::attrsOf(const struct stat& st, const DriveRec& d) {
    uint32_t a = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    if ((st.st_mode & 0222) == 0 || d.d.readOnly)
        a |= FILE_ATTRIBUTE_READONLY;
    return a;
}

// Splits the pattern into a folder, which walk resolves, and a last part matched against its
// names. A single name in 8.3 form is answered without a listing. A wildcard that fits nothing is
// a success with out empty, while a plain name that is missing gives ERROR_FILE_NOT_FOUND.
uint32_t HostMachine::listDirectory(std::string_view pattern, std::vector<DirEntry>& out) const {
    out.clear();
    Qualified q;
    const DriveRec* d = nullptr;
    std::string canon, host;
    uint32_t rc = locate(pattern, q, d, canon);
    if (rc != ERROR_SUCCESS)
        return rc;
    // "A:" alone, a root or a path ending in "\" lists the whole folder.
    bool driveOnly = pattern.size() == 2 && pattern[1] == ':';
    bool whole = driveOnly || q.parts.empty() || q.trailingSlash;
    std::string pat = whole ? "*" : q.parts.back();
    // "C:\DOS\*.EXE" walks one part and matches "*.EXE"; "C:\DOS\" walks one part and matches "*".
    size_t dirParts = whole ? q.parts.size() : q.parts.size() - 1;
    struct stat st {};
    rc = walk(canon, q.parts, dirParts, false, host, nullptr, true, &st);
    if (rc != ERROR_SUCCESS)
        return rc;
    // Both a link and the mode 0 of a walk without a look fail the first test, and stat then
    // follows the path to the real folder.
    if ((!S_ISDIR(st.st_mode) && ::stat(host.c_str(), &st) != 0) || !S_ISDIR(st.st_mode))
        return ERROR_PATH_NOT_FOUND;
    const struct stat dirSt = st;
    if (!winpath::validComponent(pat, true))
        return ERROR_INVALID_NAME;
    std::vector<std::string> names, aliases;
    std::vector<size_t> picked;
    if (!winpath::hasWildcards(pat)) {
        // One name in 8.3 form is its own alias: it needs no listing.
        std::string real;
        const std::string hostPat = winpath::hostName(pat);
        const HostCache::Found kept = findFolded(host, pat, real, &dirSt);
        if (kept == HostCache::Found::No)
            return ERROR_FILE_NOT_FOUND;
        // The look alone would also find names that listings hide, such as the machine's temporary
        // files, hence the test before it.
        if (addressable(hostPat) && ::lstat((host + "/" + hostPat).c_str(), &st) == 0)
            real = hostPat;
        // A name not in 8.3 form has an alias that depends on the listing, so it leaves picked
        // empty and goes the long way below.
        if (!real.empty() && winpath::isValid83(real)) {
            names.assign(1, real);
            aliases = names;
            picked.push_back(0);
        }
    }
    if (picked.empty()) {
        if (!readNames(host, names))
            return fromErrno(errno);
        aliases = aliasesOf(host, names);
        if (winpath::hasWildcards(pat)) {
            // Either form may fit, so a pattern can pick a file by its alias when the long name
            // does not match. A file that fits by both is still picked once.
            for (size_t i = 0; i < names.size(); ++i)
                if ((winpath::isAscii(names[i])
                         ? winpath::wildcardMatch(pat, names[i])
                         : winpath::wildcardMatch(pat, winpath::windowsName(names[i]))) ||
                    winpath::wildcardMatch(pat, aliases[i]))
                    picked.push_back(i);
        } else {
            int idx = findName(names, pat, &aliases);
            if (idx < 0)
                return ERROR_FILE_NOT_FOUND;
            picked.push_back(size_t(idx));
        }
    }
    for (size_t i : picked) {
        std::string p = host + "/" + names[i];
        // A file removed since the listing is left out and does not fail the call.
        if (::lstat(p.c_str(), &st) != 0)
            continue;
        if (S_ISLNK(st.st_mode)) {
            // Only links that stay inside the drive are shown.
            auto target = realPath(p);
            // The stat also replaces the link's own data, so the size, time and attributes shown
            // are those of the target.
            if (!target || !within(*target, canon) || ::stat(p.c_str(), &st) != 0)
                continue;
        }
        DirEntry e;
        e.name = winpath::windowsName(names[i]);
        e.shortName = aliases[i];
        e.attributes = attrsOf(st, *d);
        e.size = S_ISDIR(st.st_mode) ? 0 : uint64_t(st.st_size);
        e.lastWrite = int64_t(st.st_mtime);
        out.push_back(std::move(e));
    }
    return ERROR_SUCCESS;
}

uint32_t HostMachine::attributes(std::string_view winPath, uint32_t& attributes) const {
    attributes = 0;
    Qualified q;
    const DriveRec* d = nullptr;
    std::string canon, host;
    uint32_t rc = locate(winPath, q, d, canon);
    if (rc == ERROR_SUCCESS)
        rc = walk(canon, q.parts, q.parts.size(), true, host, nullptr);
    if (rc != ERROR_SUCCESS)
        return rc;
    struct stat st;
    // stat follows a link at the end, which walk has already found to stay within the drive.
    if (::stat(host.c_str(), &st) != 0)
        return fromErrno(errno);
    attributes = attrsOf(st, *d);
    return ERROR_SUCCESS;
}

// Fills vfs only when the drive's record lacks the figure that freeSpace selects; callers have to
// look at the record first and read vfs only without it. An empty rootPath means the current
// folder. Folders after the root are not walked, so they need not exist.
uint32_t HostMachine::driveStats(std::string_view rootPath, const DriveRec*& d, struct statvfs& vfs,
                                 bool freeSpace) const {
    Qualified q;
    std::string canon;
    std::string r(rootPath.empty() ? std::string_view(cwd_.current) : rootPath);
    uint32_t rc = locate(r, q, d, canon);
    if (rc != ERROR_SUCCESS)
        return rc;
    // A figure machine.ini gives for the drive needs no look at the host.
    const bool given = freeSpace ? d->d.freeBytes.has_value() : d->d.clusterSize.has_value();
    if (!given && ::statvfs(canon.c_str(), &vfs) != 0)
        return fromErrno(errno);
    return ERROR_SUCCESS;
}

uint32_t HostMachine::freeSpace(std::string_view rootPath, int32_t& freeBytes) const {
    freeBytes = 0;
    const DriveRec* d = nullptr;
    struct statvfs vfs {};
    uint32_t rc = driveStats(rootPath, d, vfs, /*freeSpace=*/true);
    if (rc != ERROR_SUCCESS)
        return rc;
    // f_bavail counts the blocks open to ordinary users, in units of f_frsize: 1000 blocks of 4096
    // bytes are 4096000 bytes. Both are widened before multiplying so that the product is not cut
    // to 32 bits.
    freeBytes =
        clamp(d->d.freeBytes ? *d->d.freeBytes : uint64_t(vfs.f_bavail) * uint64_t(vfs.f_frsize));
    return ERROR_SUCCESS;
}

uint32_t HostMachine::allocationUnit(std::string_view rootPath, int32_t& bytes) const {
    bytes = 0;
    const DriveRec* d = nullptr;
    struct statvfs vfs {};
    uint32_t rc = driveStats(rootPath, d, vfs, /*freeSpace=*/false);
    if (rc != ERROR_SUCCESS)
        return rc;
    // A file system that reports no fragment size falls back to its block size.
    uint64_t unit =
        d->d.clusterSize ? *d->d.clusterSize : uint64_t(vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize);
    bytes = clamp(unit);
    return ERROR_SUCCESS;
}

// cwd_ is changed only after all checks have passed, so a failed call leaves the current folder as
// it was.
uint32_t HostMachine::setCurrentDirectory(std::string_view winPath) {
    Qualified q;
    const DriveRec* d = nullptr;
    std::string canon, host;
    uint32_t rc = locate(winPath, q, d, canon);
    if (rc == ERROR_SUCCESS)
        rc = walk(canon, q.parts, q.parts.size(), true, host, nullptr);
    // The last part is a folder here, so when it is missing the path form of the error applies.
    if (rc == ERROR_FILE_NOT_FOUND)
        rc = ERROR_PATH_NOT_FOUND;
    if (rc != ERROR_SUCCESS)
        return rc;
    struct stat st;
    if (::stat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return ERROR_DIRECTORY;
    q.trailingSlash = true;
    std::string dir = q.text();
    cwd_.current = dir;
    // A share has no drive letter, so it becomes the current folder without touching the folder
    // remembered for any drive.
    if (!q.isUnc())
        cwd_.perDrive[q.root[0]] = dir;
    return ERROR_SUCCESS;
}

}  // namespace platform::machine
