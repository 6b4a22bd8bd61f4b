#include "platform/machine/AliasStore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>

#include "platform/common/DataFile.h"
#include "platform/common/LineFile.h"
#include "platform/machine/WinPath.h"

namespace platform::machine {

namespace {

// The aliases file is small; a bound keeps a damaged one from eating memory.
constexpr size_t kMaxAliasBytes = 16u << 20;

bool readAll(int fd, std::string& out) {
    platform::DataFile file = platform::readDataFd(fd, kMaxAliasBytes);
    out = std::move(file.text);
    return file.ok();
}

}  // namespace

void AliasStore::parse(const std::string& text) {
    folders_.clear();
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        // A line without its line feed is a write still in progress: skip it.
        if (nl == std::string::npos)
            break;
        auto f = splitFields(std::string_view(text).substr(start, nl - start));
        start = nl + 1;
        // Only generated aliases are recorded, and they all hold a "~": the
        // machine relies on that to find names without listing their folder.
        if (f.size() == 3 && !f[1].empty() && f[2].find('~') != std::string::npos)
            folders_[f[0]][f[1]] = f[2];
    }
}

void AliasStore::reloadIfChanged() {
    if (file_.empty())
        return;
    struct stat st;
    if (::stat(file_.c_str(), &st) != 0) {
        if (loadedSize_ > 0)
            folders_.clear();
        loadedSize_ = 0;
        return;
    }
    if (st.st_size == loadedSize_ && st.st_ino == loadedIno_)
        return;
    int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    std::string text;
    if (readAll(fd, text)) {
        parse(text);
        loadedSize_ = off_t(text.size());
        loadedIno_ = st.st_ino;
    }
    ::close(fd);
}

std::vector<size_t> AliasStore::assign(const Folder& recorded,
                                       const std::vector<std::string>& names,
                                       const std::vector<std::string>& shown,
                                       std::vector<std::string>& out) const {
    out.assign(names.size(), std::string());
    std::set<std::string> taken;
    for (size_t i = 0; i < names.size(); ++i)
        if (winpath::isValid83(shown[i])) {
            out[i] = shown[i];
            taken.insert(winpath::upper(shown[i]));
        }
    for (size_t i = 0; i < names.size(); ++i) {
        if (!out[i].empty())
            continue;
        auto it = recorded.find(names[i]);
        if (it != recorded.end() && taken.insert(winpath::upper(it->second)).second)
            out[i] = it->second;
    }
    std::vector<size_t> fresh;
    // taken only grows here, so the search for a basis goes on where the
    // last one of the same basis stopped (many names share one basis).
    std::map<std::string, unsigned> nextTail;
    for (size_t i = 0; i < names.size(); ++i) {
        if (!out[i].empty())
            continue;
        std::string base, ext;
        winpath::aliasBasis(shown[i], base, ext);
        // The candidates of a name depend on its first six characters only.
        unsigned& n = nextTail.try_emplace(base.substr(0, 6) + '.' + ext, 1).first->second;
        for (;; ++n) {
            std::string a = winpath::makeAlias(base, ext, n);
            if (taken.insert(a).second) {
                out[i] = a;
                break;
            }
        }
        fresh.push_back(i);
    }
    return fresh;
}

std::vector<std::string> AliasStore::aliases(const std::string& folderKey,
                                             const std::vector<std::string>& names,
                                             const std::vector<std::string>& shown) {
    std::lock_guard<std::mutex> lock(mu_);
    reloadIfChanged();
    std::vector<std::string> out;
    if (assign(folders_[folderKey], names, shown, out).empty())
        return out;

    // New assignments: take the file's lock, read what other processes
    // recorded meanwhile, assign again and append the new lines.
    int fd =
        file_.empty() ? -1 : ::open(file_.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0 && ::flock(fd, LOCK_EX) == 0) {
        std::string text;
        struct stat st;
        if (readAll(fd, text) && ::fstat(fd, &st) == 0) {
            parse(text);
            loadedSize_ = off_t(text.size());
            loadedIno_ = st.st_ino;
        }
    }
    Folder& folder = folders_[folderKey];
    std::vector<size_t> fresh = assign(folder, names, shown, out);
    std::string lines;
    for (size_t i : fresh) {
        folder[names[i]] = out[i];
        lines += escapeField(folderKey) + '\t' + escapeField(names[i]) + '\t' +
                 escapeField(out[i]) + '\n';
    }
    if (fd >= 0) {
        // One write of whole lines; a failed write leaves the aliases valid
        // for this process, and the next assignment tries again.
        ssize_t n;
        do {
            n = ::write(fd, lines.data(), lines.size());
        } while (n < 0 && errno == EINTR);
        if (n == ssize_t(lines.size()))
            loadedSize_ += off_t(n);
        ::close(fd);
    }
    return out;
}

}  // namespace platform::machine
