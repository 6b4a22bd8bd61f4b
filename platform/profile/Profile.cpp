#include "platform/profile/Profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/common/AnsiText.h"
#include "platform/machine/Machine.h"

namespace platform::profile {

namespace {

constexpr uint32_t kFileNotFound = 2, kPathNotFound = 3, kAccessDenied = 5;
// The largest file read (a setup list of 10,000 lines is about 1 MiB).
constexpr size_t kMaxProfileBytes = size_t(64) << 20;

inline unsigned char lower(unsigned char c) {
    return static_cast<unsigned char>(ansi::lowerCase(static_cast<char>(c)));
}

inline bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && isBlank(s[b]))
        ++b;
    while (e > b && isBlank(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

// Removes one pair of matching quotes. A lone quote character, or a value that opens with one kind
// and ends with the other, stays as it is.
std::string_view unquote(std::string_view v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
}

// Errors without a case of their own are reported as file not found.
uint32_t errnoToWindows(int e) {
    switch (e) {
        case ENOENT:
            return kFileNotFound;
        case ENOTDIR:
            return kPathNotFound;
        case EACCES:
        case EPERM:
            return kAccessDenied;
        case ENOMEM:
            return 8;  // not enough memory: a file over the bound
        default:
            return kFileNotFound;
    }
}

// Copies a list of names with the platform's rules for a short buffer. An empty
// name (a "[]" section) cannot stand in such a list and is left out.
uint32_t copyList(std::vector<std::string_view> names, char* out, uint32_t nSize) {
    // With the names ab and cd, total is 1 + 3 + 3 = 7. A buffer of 7 takes both names, their NULs
    // and the final NUL, and the result is 6. A buffer of 6 leaves room = 4: ab, NUL and c are
    // written, two NULs follow, and the result is 4.
    std::erase_if(names, [](std::string_view n) { return n.empty(); });
    if (nSize == 0 || out == nullptr)
        return 0;
    // One byte holds only a single NUL, not the two that end a list. From here on nSize is at
    // least 2, so out[1] exists and nSize - 2 cannot wrap around.
    if (nSize == 1) {
        out[0] = '\0';
        return 0;
    }
    size_t total = 1;
    for (auto n : names)
        total += n.size() + 1;
    if (total <= nSize) {
        size_t pos = 0;
        for (auto n : names) {
            std::memcpy(out + pos, n.data(), n.size());
            pos += n.size();
            out[pos++] = '\0';
        }
        out[pos] = '\0';
        if (pos == 0)
            out[1] = '\0';  // an empty list still ends in two NULs
        return static_cast<uint32_t>(pos);
    }
    // Fill nSize - 2 characters (names with their NULs, the last one cut), then two NULs.
    const size_t room = nSize - 2;
    size_t pos = 0;
    for (auto n : names) {
        // The names did not fit, so this loop fills exactly room characters. A name that ends
        // right at room gets its NUL from the two written after the loop.
        if (pos >= room)
            break;
        size_t take = std::min(n.size(), room - pos);
        std::memcpy(out + pos, n.data(), take);
        pos += take;
        if (pos < room)
            out[pos++] = '\0';
    }
    out[room] = '\0';
    out[room + 1] = '\0';
    return static_cast<uint32_t>(room);
}

// UTF-16LE text (after its byte-order mark) in the ANSI code page: what the
// code page cannot show becomes '?', as the platform's conversion writes its
// default character (an unpaired surrogate too).
std::string ansiFromUtf16(std::string_view bytes) {
    std::string utf8;
    utf8.reserve(bytes.size() / 2);
    auto unit = [&](size_t i) { return uint32_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8); };
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        uint32_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDFFF) {
            const bool paired = u <= 0xDBFF && i + 3 < bytes.size() && unit(i + 2) >= 0xDC00 &&
                                unit(i + 2) <= 0xDFFF;
            if (!paired) {
                utf8 += '?';
                continue;
            }
            u = 0x10000 + ((u - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
            i += 2;
        }
        if (u < 0x80) {
            utf8 += char(u);
        } else if (u < 0x800) {
            utf8 += char(0xC0 | u >> 6);
            utf8 += char(0x80 | (u & 0x3F));
        } else if (u < 0x10000) {
            utf8 += char(0xE0 | u >> 12);
            utf8 += char(0x80 | (u >> 6 & 0x3F));
            utf8 += char(0x80 | (u & 0x3F));
        } else {
            utf8 += char(0xF0 | u >> 18);
            utf8 += char(0x80 | (u >> 12 & 0x3F));
            utf8 += char(0x80 | (u >> 6 & 0x3F));
            utf8 += char(0x80 | (u & 0x3F));
        }
    }
    return platform::ansi::fromUtf8(utf8);
}

uint32_t copyValue(std::string_view v, char* out, uint32_t nSize) {
    if (nSize == 0 || out == nullptr)
        return 0;
    // One byte is kept for the NUL: hello in a buffer of 4 is copied as hel and gives 3. The
    // result does not count the NUL.
    size_t n = std::min<size_t>(v.size(), nSize - 1);
    if (n > 0) {
        // A value read from a file may hold a NUL byte; the copy ends there as a C string would.
        if (const void* z = std::memchr(v.data(), '\0', n))
            n = static_cast<const char*>(z) - v.data();
        std::memcpy(out, v.data(), n);
    }
    out[n] = '\0';
    return static_cast<uint32_t>(n);
}

}  // namespace

// Must fold case exactly as NoCaseEqual does: names that compare equal have to hash alike, or the
// index lookups would miss them.
size_t NoCaseHash::operator()(std::string_view s) const noexcept {
    // FNV-1a over lower-cased bytes.
    uint64_t h = 1469598103934665603ULL;
    for (unsigned char c : s) {
        h ^= lower(c);
        h *= 1099511628211ULL;
    }
    return static_cast<size_t>(h);
}

bool NoCaseEqual::operator()(std::string_view a, std::string_view b) const noexcept {
    return ansi::equalsNoCase(a, b);
}

long ProfileData::KeyIndex::find(std::string_view key, const Entries& entries) const {
    return slots_.find(uint32_t(NoCaseHash{}(key)),
                       [&](uint32_t n) { return ansi::equalsNoCase(entries[n].first, key); });
}

void ProfileData::KeyIndex::add(uint32_t n, const Entries& entries) {
    slots_.add(n, uint32_t(NoCaseHash{}(entries[n].first)),
               [&](uint32_t k) { return uint32_t(NoCaseHash{}(entries[k].first)); });
}

std::shared_ptr<const ProfileData> ProfileData::parse(std::string text) {
    std::shared_ptr<ProfileData> d(new ProfileData());
    // A file saved as Unicode (UTF-16LE with its mark) is read in the ANSI
    // code page.
    if (text.size() >= 2 && uint8_t(text[0]) == 0xFF && uint8_t(text[1]) == 0xFE)
        text = ansiFromUtf16(std::string_view(text).substr(2));
    d->text_ = std::move(text);
    std::string_view all(d->text_);
    if (all.substr(0, 3) == "\xEF\xBB\xBF")
        all.remove_prefix(3);

    Section* current = nullptr;  // null before the first section and inside a repeated one
    bool collecting = false;
    size_t pos = 0;
    while (pos < all.size()) {
        // A line ends at LF, at CR LF, at CR alone and at CR CR LF.
        size_t end = all.find_first_of("\r\n", pos);
        if (end == std::string_view::npos)
            end = all.size();
        std::string_view line = all.substr(pos, end - pos);
        pos = end;
        while (pos < all.size() && all[pos] == '\r')
            ++pos;
        if (pos < all.size() && all[pos] == '\n')
            ++pos;

        size_t b = 0;
        while (b < line.size() && isBlank(line[b]))
            ++b;
        if (b == line.size())
            continue;
        char first = line[b];
        if (first == ';')
            continue;
        std::string_view rest = line.substr(b + 1);
        size_t close = first == '[' ? rest.rfind(']') : std::string_view::npos;
        if (close != std::string_view::npos) {
            // The name runs to the last ']'; "[Name" without one is no section.
            std::string_view name = trim(rest.substr(0, close));
            auto it = d->sectionIndex_.find(name);
            if (it == d->sectionIndex_.end()) {
                d->sectionIndex_.emplace(name, d->sections_.size());
                d->sections_.push_back(Section{name, {}, {}});
                current = &d->sections_.back();
                collecting = true;
            } else {
                // A repeated section: the first one wins, so its entries are not read.
                current = nullptr;
                collecting = false;
            }
            continue;
        }
        if (!collecting)
            continue;
        size_t eq = line.find('=', b);
        if (eq == std::string_view::npos)
            continue;
        std::string_view key = trim(line.substr(b, eq - b));
        if (key.empty())
            continue;
        std::string_view value = unquote(trim(line.substr(eq + 1)));
        if (current->index.find(key, current->entries) < 0) {
            current->entries.emplace_back(key, value);
            current->index.add(uint32_t(current->entries.size() - 1), current->entries);
        }
    }
    for (Section& section : d->sections_)
        section.entries.shrink_to_fit();
    return d;
}

const ProfileData::Section* ProfileData::find(std::string_view section) const {
    auto it = sectionIndex_.find(section);
    return it == sectionIndex_.end() ? nullptr : &sections_[it->second];
}

std::optional<std::string_view> ProfileData::value(std::string_view section,
                                                   std::string_view key) const {
    const Section* s = find(section);
    if (!s)
        return std::nullopt;
    const long n = s->index.find(key, s->entries);
    if (n < 0)
        return std::nullopt;
    return s->entries[size_t(n)].second;
}

bool ProfileData::hasSection(std::string_view section) const {
    return find(section) != nullptr;
}

std::vector<std::string_view> ProfileData::sectionNames() const {
    std::vector<std::string_view> out;
    out.reserve(sections_.size());
    for (const auto& s : sections_)
        out.push_back(s.name);
    return out;
}

// An unknown section gives the same empty list as a section without entries.
std::vector<std::string_view> ProfileData::keyNames(std::string_view section) const {
    std::vector<std::string_view> out;
    if (const Section* s = find(section)) {
        out.reserve(s->entries.size());
        for (const auto& e : s->entries)
            out.push_back(e.first);
    }
    return out;
}

uint32_t getProfileString(const ProfileData* data, const char* lpAppName, const char* lpKeyName,
                          const char* lpDefault, char* lpReturnedString, uint32_t nSize) {
    // The names asked for are trimmed of blanks, as the names in the file are.
    if (lpAppName == nullptr)
        return copyList(data ? data->sectionNames() : std::vector<std::string_view>{},
                        lpReturnedString, nSize);
    const std::string_view app = trim(lpAppName);
    if (lpKeyName == nullptr)
        return copyList(data ? data->keyNames(app) : std::vector<std::string_view>{},
                        lpReturnedString, nSize);
    if (data) {
        if (auto v = data->value(app, trim(lpKeyName)))
            return copyValue(*v, lpReturnedString, nSize);
    }
    std::string_view def = lpDefault ? std::string_view(lpDefault) : std::string_view();
    while (!def.empty() && isBlank(def.back()))
        def.remove_suffix(1);
    return copyValue(def, lpReturnedString, nSize);
}

namespace {

bool stampOf(int fd, struct stat& st) {
    return ::fstat(fd, &st) == 0;
}

}  // namespace

ProfileCache::~ProfileCache() {
    clear();
}

// The caller must hold mutex_. The entry owns its descriptor, so it is closed before the entry
// goes.
void ProfileCache::dropLocked(const std::string& key) {
    auto it = entries_.find(key);
    if (it == entries_.end())
        return;
    if (it->second.fd >= 0)
        ::close(it->second.fd);
    entries_.erase(it);
}

std::shared_ptr<const ProfileData> ProfileCache::load(const std::filesystem::path& path,
                                                      uint32_t* error) {
    auto stampFrom = [](const struct stat& st) {
        return Stamp{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                     static_cast<uint64_t>(st.st_size),
                     static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                     static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
    };
    auto fail = [&](int e) -> std::shared_ptr<const ProfileData> {
        if (error)
            *error = errnoToWindows(e);
        return nullptr;
    };
    const std::string& key = path.native();
    {
        std::lock_guard lock(mutex_);
        auto it = entries_.find(key);
        if (it != entries_.end()) {
            struct stat st {};
            if (stampOf(it->second.fd, st) && st.st_nlink > 0 &&
                stampFrom(st) == it->second.stamp) {
                if (error)
                    *error = 0;
                return it->second.data;
            }
            dropLocked(key);
        }
    }

    // Without blocking: a FIFO or a device in the file's place must not stall
    // the caller; anything but a regular file is refused below.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return fail(errno);
    struct stat st {};
    if (!stampOf(fd, st)) {
        int e = errno;
        ::close(fd);
        return fail(e);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(EACCES);
    }
    if (static_cast<uint64_t>(st.st_size) > kMaxProfileBytes) {
        ::close(fd);
        return fail(ENOMEM);
    }
    // One byte more than the file holds, so that the read which finds its end
    // needs no room of its own: growing the text doubles what it holds.
    std::string text;
    text.resize(static_cast<size_t>(st.st_size) + 1);
    size_t got = 0;
    for (;;) {
        if (got == text.size()) {
            if (got >= kMaxProfileBytes) {  // a bound: an endless file cannot eat memory
                ::close(fd);
                return fail(ENOMEM);
            }
            text.resize(text.size() + 65536);  // the file may have grown
        }
        ssize_t n = ::pread(fd, text.data() + got, text.size() - got, static_cast<off_t>(got));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            int e = errno;
            ::close(fd);
            return fail(e);
        }
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    text.resize(got);
    if (text.capacity() > got + 65536)
        text.shrink_to_fit();  // a file that grew while it was read
    // The stamp taken before the read: a change during the read shows as a new stamp.
    const Stamp stamp = stampFrom(st);
    auto data = ProfileData::parse(std::move(text));
    std::lock_guard lock(mutex_);
    ++parses_;
    if (entries_.size() >= 32) {  // a bound; programs read a handful of files
        for (auto& [k, e] : entries_)
            if (e.fd >= 0)
                ::close(e.fd);
        entries_.clear();
    }
    dropLocked(key);
    entries_[key] = Entry{fd, stamp, data};
    if (error)
        *error = 0;
    return data;
}

uint64_t ProfileCache::parseCount() const {
    std::lock_guard lock(mutex_);
    return parses_;
}

void ProfileCache::clear() {
    std::lock_guard lock(mutex_);
    for (auto& [k, e] : entries_)
        if (e.fd >= 0)
            ::close(e.fd);
    entries_.clear();
}

uint32_t getPrivateProfileStringHost(ProfileCache& cache, const std::filesystem::path& hostFile,
                                     const char* lpAppName, const char* lpKeyName,
                                     const char* lpDefault, char* lpReturnedString, uint32_t nSize,
                                     uint32_t* error) {
    uint32_t err = 0;
    // A failed load gives a null pointer, so the query below still fills the buffer, from the
    // default or as an empty list.
    auto data = cache.load(hostFile, &err);
    if (error)
        *error = err;
    return getProfileString(data.get(), lpAppName, lpKeyName, lpDefault, lpReturnedString, nSize);
}

uint32_t ProfileReader::readHost(const char* lpAppName, const char* lpKeyName,
                                 const char* lpDefault, char* lpReturnedString, uint32_t nSize,
                                 const std::filesystem::path& hostFile) {
    return getPrivateProfileStringHost(cache_, hostFile, lpAppName, lpKeyName, lpDefault,
                                       lpReturnedString, nSize, &lastError_);
}

uint32_t ProfileReader::GetPrivateProfileStringA(const char* lpAppName, const char* lpKeyName,
                                                 const char* lpDefault, char* lpReturnedString,
                                                 uint32_t nSize, const char* lpFileName) {
    std::string name = lpFileName ? lpFileName : "";
    if (!name.empty() && name.find_first_of("\\/:") == std::string::npos)
        name = machine_.windowsDirectory() + name;
    if (name.empty()) {
        lastError_ = kFileNotFound;
        return getProfileString(nullptr, lpAppName, lpKeyName, lpDefault, lpReturnedString, nSize);
    }
    // Resolved at every call: the drive may hold another medium now, and a
    // folder on the way may have been renamed or replaced by a link that
    // leads out (the machine keeps what it resolved while it still holds).
    std::shared_ptr<const ProfileData> data;
    auto host = machine_.resolve(name);
    if (!host.ok()) {
        lastError_ = host.error;
    } else {
        // A link is read by the path of its target: the file kept under the
        // link's path would stay the one it named before it was changed.
        std::filesystem::path file = host.path;
        if (host.seen == machine::HostPath::Seen::Link) {
            std::error_code ec;
            auto target = std::filesystem::canonical(host.path, ec);
            if (!ec)
                file = std::move(target);
        }
        data = cache_.load(file, &lastError_);
    }
    return getProfileString(data.get(), lpAppName, lpKeyName, lpDefault, lpReturnedString, nSize);
}

}  // namespace platform::profile
