#include "platform/setupkit/Records.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include "platform/common/ContentDigest.h"
#include "platform/common/DataFile.h"
#include "platform/common/FileWrite.h"
#include "platform/common/LineFile.h"
#include "platform/setupkit/LogFormat.h"

namespace platform::setupkit {

namespace fs = std::filesystem;
namespace lf = logformat;
namespace reg = platform::registry;

// The suffix is added, not swapped for the extension: setup.log gives setup.log.rec. saveCopy()
// relies on its being four characters long.
fs::path recordsPath(const fs::path& logHostPath) {
    return fs::path(logHostPath.string() + ".rec");
}

fs::path copiesFolder(const fs::path& logHostPath) {
    return fs::path(logHostPath.string() + ".rec.d");
}

// The same folder as copiesFolder(), in Windows form; the closing backslash lets a copy's name be
// added directly.
std::string recordsFolderWinPath(const std::string& logWinPath) {
    return logWinPath + ".rec.d\\";
}

namespace {

// A records file grows with each installation step; the bound is far above
// any real one and only keeps a damaged file from eating memory.
constexpr size_t kMaxRecordsBytes = 256u << 20;

// The first line of a records file of size bytes (with its line feed), its
// last whole line (without it), and the length up to that line's end (0
// when no line is whole). Read a block at a time from each end.
bool readEnds(int fd, uint64_t size, std::string& first, std::string& last, uint64_t& keep) {
    constexpr size_t kBlock = 1 << 16;
    std::vector<char> buf(kBlock);
    first.clear();
    for (uint64_t at = 0; at < size && first.find('\n') == std::string::npos;) {
        const ssize_t n = ::pread(fd, buf.data(), kBlock, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        first.append(buf.data(), static_cast<size_t>(n));
        at += static_cast<uint64_t>(n);
    }
    if (size_t nl = first.find('\n'); nl != std::string::npos)
        first.resize(nl + 1);
    // From the end back: the last line feed, then the one before it.
    std::string tail;  // the bytes from "from" to the end
    uint64_t from = size;
    size_t lastNl = std::string::npos;
    for (;;) {
        lastNl = tail.rfind('\n');
        if (lastNl != std::string::npos &&
            (lastNl == 0 ? from == 0 : tail.rfind('\n', lastNl - 1) != std::string::npos))
            break;
        if (lastNl != std::string::npos && from == 0)
            break;
        if (from == 0)
            break;
        const uint64_t len = std::min<uint64_t>(kBlock, from);
        from -= len;
        ssize_t n;
        do {
            n = ::pread(fd, buf.data(), static_cast<size_t>(len), static_cast<off_t>(from));
        } while (n < 0 && errno == EINTR);
        if (n != static_cast<ssize_t>(len))
            return false;
        tail.insert(0, buf.data(), static_cast<size_t>(len));
    }
    if (lastNl == std::string::npos) {
        keep = 0;
        last.clear();
        return true;
    }
    keep = from + lastNl + 1;
    const size_t before = lastNl == 0 ? std::string::npos : tail.rfind('\n', lastNl - 1);
    const size_t start = before == std::string::npos ? 0 : before + 1;
    last = tail.substr(start, lastNl - start);
    return true;
}

// Appends whole lines to a records file opened for appending, synced when
// sync is set. When they cannot be written (or synced) whole, the file is cut
// back to its length before them, so that no later line follows the remains
// of one that failed; cutOff is false when even that failed.
bool appendLines(int fd, const std::string& bytes, bool sync, bool& cutOff) {
    cutOff = true;
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return false;
    if (writeAll(fd, bytes.data(), bytes.size()) && (!sync || ::fdatasync(fd) == 0))
        return true;
    cutOff = ::ftruncate(fd, st.st_size) == 0;
    return false;
}

// Makes names newly created in the folder durable. This is a best effort: callers are not told of
// a failure.
void syncFolder(const fs::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

// ---- the machine's key

uint64_t sipHash24(const RecordsKey& key, std::string_view bytes) {
    auto rotl = [](uint64_t x, int b) { return (x << b) | (x >> (64 - b)); };
    uint64_t v0 = key.k0 ^ 0x736f6d6570736575ULL, v1 = key.k1 ^ 0x646f72616e646f6dULL,
             v2 = key.k0 ^ 0x6c7967656e657261ULL, v3 = key.k1 ^ 0x7465646279746573ULL;
    auto round = [&] {
        v0 += v1;
        v1 = rotl(v1, 13);
        v1 ^= v0;
        v0 = rotl(v0, 32);
        v2 += v3;
        v3 = rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = rotl(v1, 17);
        v1 ^= v2;
        v2 = rotl(v2, 32);
    };
    auto word = [&](size_t at, size_t n) {
        uint64_t m = 0;
        for (size_t i = 0; i < n; ++i)
            m |= static_cast<uint64_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
        return m;
    };
    const size_t whole = bytes.size() / 8 * 8;
    for (size_t i = 0; i < whole; i += 8) {
        const uint64_t m = word(i, 8);
        v3 ^= m;
        round();
        round();
        v0 ^= m;
    }
    const uint64_t last =
        word(whole, bytes.size() - whole) | static_cast<uint64_t>(bytes.size() & 0xff) << 56;
    v3 ^= last;
    round();
    round();
    v0 ^= last;
    v2 ^= 0xff;
    for (int i = 0; i < 4; ++i)
        round();
    return v0 ^ v1 ^ v2 ^ v3;
}

namespace {

constexpr const char* kKeyFile = "records.key";

bool parseKey(const std::string& text, RecordsKey& out) {
    std::vector<uint8_t> bytes;
    std::string t = text;
    while (!t.empty() && (t.back() == '\n' || t.back() == '\r'))
        t.pop_back();
    if (t.size() != 32 || !parseHexBytes(t, bytes))
        return false;
    out.k0 = out.k1 = 0;
    for (int i = 0; i < 8; ++i) {
        out.k0 |= static_cast<uint64_t>(bytes[i]) << (8 * i);
        out.k1 |= static_cast<uint64_t>(bytes[8 + i]) << (8 * i);
    }
    out.valid = true;
    return true;
}

// Reads the key file when this account (or root) owns it and no other
// account can write it: a key another account could have put there checks
// the records that account wrote. missing tells that there is no file.
bool readKeyFile(const fs::path& file, std::string& text, bool& missing) {
    text.clear();
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    missing = fd < 0 && errno == ENOENT;
    if (fd < 0)
        return false;
    struct stat st {};
    const bool trusted = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                         (st.st_uid == ::geteuid() || st.st_uid == 0) &&
                         (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    const platform::DataFile data = trusted ? platform::readDataFd(fd, 64) : platform::DataFile{};
    ::close(fd);
    text = data.text;
    return data.ok();
}

}  // namespace

RecordsKey machineRecordsKey(const fs::path& root, bool create) {
    RecordsKey key;
    const fs::path file = root / kKeyFile;
    std::string text;
    bool missing = false;
    if (readKeyFile(file, text, missing) && parseKey(text, key))
        return key;
    // A key file that is there but not to be trusted is left alone.
    if (!create || !missing)
        return key;
    std::vector<uint8_t> bytes(16);
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::getrandom(bytes.data() + got, bytes.size() - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return key;
        got += static_cast<size_t>(n);
    }
    // Written whole under another name and linked into place, so a reader
    // never sees half a key and two first writers agree on one.
    const std::string line = hexBytes(bytes) + "\n";
    const fs::path temp = root / (std::string(".") + kKeyFile + "." + std::to_string(::getpid()));
    // Made afresh, so that its mode is the one given here: a stale file of
    // that name (from a writer that stopped) keeps whatever mode it had.
    ::unlink(temp.c_str());
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return key;
    const bool written = writeAll(fd, line.data(), line.size()) && ::fsync(fd) == 0;
    ::close(fd);
    if (written && ::link(temp.c_str(), file.c_str()) == 0)
        syncFolder(root);
    ::unlink(temp.c_str());
    if (readKeyFile(file, text, missing))
        parseKey(text, key);
    return key;
}

bool firstFormatTrusted(const fs::path& records, const fs::path& root) {
    struct stat key {
    }, rec{};
    if (::stat((root / kKeyFile).c_str(), &key) != 0)
        return errno == ENOENT;
    if (::stat(records.c_str(), &rec) != 0)
        return false;
    // The change time cannot be set back by a program.
    return rec.st_ctim.tv_sec < key.st_ctim.tv_sec ||
           (rec.st_ctim.tv_sec == key.st_ctim.tv_sec && rec.st_ctim.tv_nsec < key.st_ctim.tv_nsec);
}

// ---- reading

namespace {

constexpr std::string_view kVersionPrefix = "version\t";

// The format of records that begin as given: the number in a first
// "version" line (its check is the keyed one whatever the number), else 1.
// A file without one whole line (a writer stopped between making the file
// and writing its first line) holds nothing of any format: the current one.
int formatOf(std::string_view content) {
    if (content.find('\n') == std::string_view::npos)
        return kRecordsFormat;
    if (content.compare(0, kVersionPrefix.size(), kVersionPrefix) != 0)
        return 1;
    std::vector<std::string> f = splitFields(content.substr(0, content.find('\n')));
    int v = 0;
    if (f.size() >= 3 && !f[2].empty() && f[2].size() < 4 &&
        std::all_of(f[2].begin(), f[2].end(), [](char c) { return c >= '0' && c <= '9'; }))
        v = std::stoi(f[2]);
    return v >= 2 ? v : 2;
}

uint64_t keyedCheck(const RecordsKey& key, uint64_t prev, std::string_view body) {
    std::string bytes = lf::hex16(prev);
    bytes += '\t';
    bytes.append(body);
    return sipHash24(key, bytes);
}

}  // namespace

RecordsReadBack readRecords(const fs::path& path, const RecordsKey& key) {
    RecordsReadBack kept;
    RecordsReadBack out =
        readRecords(path, key, [&](KitRecord&& r) { kept.records.push_back(std::move(r)); });
    out.records = std::move(kept.records);
    return out;
}

RecordsReadBack readRecords(const fs::path& path, const RecordsKey& key,
                            const std::function<void(KitRecord&&)>& each) {
    RecordsReadBack out;
    // Read a block at a time: only the line being read is held.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return out;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<uint64_t>(st.st_size) > kMaxRecordsBytes) {
        ::close(fd);
        return out;
    }
    out.present = true;
    uint64_t prev = lf::kChainSeed;
    int lineNo = 0;
    bool knowVersion = false;
    auto bad = [&](int line) {
        if (!out.damaged)
            out.damagedLine = line;
        out.damaged = true;
    };
    auto take = [&](std::string_view line) {
        ++lineNo;
        std::string_view body;
        uint64_t check = 0;
        bool good = lf::splitCheck(line, body, check) &&
                    check == (out.version >= 2 ? (key.valid ? keyedCheck(key, prev, body) : ~check)
                                               : lf::lineCheck(prev, body));
        prev = lf::chainValue(line);
        if (!good) {
            bad(lineNo);
            return;
        }
        std::vector<std::string> f = splitFields(body);
        if (f.size() < 2) {
            bad(lineNo);
            return;
        }
        KitRecord r;
        r.type = f[0];
        r.line = lineNo;
        try {
            r.at = std::stoll(f[1]);
        } catch (const std::exception&) {
            bad(lineNo);
            return;
        }
        r.fields.assign(std::make_move_iterator(f.begin() + 2), std::make_move_iterator(f.end()));
        each(std::move(r));
    };
    std::string pending;
    std::vector<char> buf(1 << 16);
    uint64_t total = 0;
    for (;;) {
        ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            out.present = false;  // as a file that cannot be read
            break;
        }
        if (n == 0)
            break;
        total += static_cast<uint64_t>(n);
        if (total > kMaxRecordsBytes) {
            out.present = false;
            break;
        }
        pending.append(buf.data(), static_cast<size_t>(n));
        size_t pos = 0;
        for (size_t nl; (nl = pending.find('\n', pos)) != std::string::npos; pos = nl + 1) {
            const std::string_view line(pending.data() + pos, nl - pos);
            if (!knowVersion) {
                out.version = formatOf(std::string_view(pending.data() + pos, nl - pos + 1));
                knowVersion = true;
            }
            take(line);
        }
        pending.erase(0, pos);
    }
    ::close(fd);
    if (!out.present) {
        RecordsReadBack none;
        return none;
    }
    // A file without any whole line is in the current format.
    if (!knowVersion)
        out.version = formatOf(pending);
    if (!pending.empty())
        out.torn = true;  // a torn last line: never acknowledged
    return out;
}

// ---- writing

RecordsFile::~RecordsFile() {
    close();
}

// Syncs records still waiting for a later one to carry them to disk. Both open() and the
// destructor call this, so it must do no harm when nothing is open.
void RecordsFile::close() {
    if (fd_ >= 0 && unsynced_)
        ::fdatasync(fd_);
    unsynced_ = false;
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

std::string RecordsFile::encode(const std::vector<std::string>& fields, uint64_t prev) const {
    if (version_ < 2)
        return lf::encodeLine(fields, prev);
    std::string body;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i)
            body += '\t';
        body += escapeField(fields[i]);
    }
    return body + "\t#" + lf::hex16(keyedCheck(key_, prev, body)) + "\n";
}

bool RecordsFile::open(const fs::path& path, const RecordsKey& key) {
    close();
    path_ = path;
    chain_ = lf::kChainSeed;
    copies_ = 0;
    key_ = key;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return false;
    // Appending needs the format (the first line) and the chain (of the last
    // whole line) only: the file's ends are read, never all of it.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || static_cast<uint64_t>(st.st_size) > kMaxRecordsBytes) {
        ::close(fd);
        return false;
    }
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    bool empty = true;
    if (size == 0) {
        syncFolder(path.parent_path());
    } else {
        std::string first, last;
        uint64_t keep = 0;
        if (!readEnds(fd, size, first, last, keep)) {
            ::close(fd);
            return false;
        }
        // A torn last line was never acknowledged: cut it off.
        if (keep != size && ::ftruncate(fd, static_cast<off_t>(keep)) != 0) {
            ::close(fd);
            return false;
        }
        empty = keep == 0;
        version_ = empty ? kRecordsFormat : formatOf(first);
        if (!empty)
            chain_ = lf::chainValue(last);
    }
    fd_ = fd;
    if (empty) {
        version_ = kRecordsFormat;
        if (!key_.valid || !append("version", 0, {std::to_string(kRecordsFormat), "siphash-2-4"})) {
            close();
            return false;
        }
    } else if (version_ >= 2 && !key_.valid) {
        close();
        return false;
    }
    return true;
}

bool RecordsFile::append(std::string_view type, int64_t at, const std::vector<std::string>& fields,
                         bool rides) {
    if (fd_ < 0)
        return false;
    std::vector<std::string> all{std::string(type), std::to_string(at)};
    all.insert(all.end(), fields.begin(), fields.end());
    std::string line = encode(all, chain_);
    // What was installed only confirms an action already closed: it rides on
    // the next record's sync (or the one at close), as the log's commit does.
    const bool confirms = rides || type == "installed" || type == "valueafter";
    bool cutOff = true;
    if (!appendLines(fd_, line, !confirms, cutOff)) {
        if (!cutOff)
            close();  // a later line would follow the remains of this one
        return false;
    }
    unsynced_ = confirms;
    chain_ = lf::chainValue(std::string_view(line).substr(0, line.size() - 1));
    return true;
}

bool RecordsFile::appendAll(const std::vector<KitRecord>& records, bool sync) {
    if (fd_ < 0)
        return false;
    std::string bytes;
    uint64_t chain = chain_;
    for (const KitRecord& r : records) {
        std::vector<std::string> all{r.type, std::to_string(r.at)};
        all.insert(all.end(), r.fields.begin(), r.fields.end());
        std::string line = encode(all, chain);
        chain = lf::chainValue(std::string_view(line).substr(0, line.size() - 1));
        bytes += line;
    }
    bool cutOff = true;
    if (!appendLines(fd_, bytes, sync, cutOff)) {
        if (!cutOff)
            close();  // a later line would follow the remains of these
        return false;
    }
    chain_ = chain;
    unsynced_ = !sync;
    return true;
}

// Returns the copy's name within the copies folder, or nothing on failure. The copy is synced,
// contents first and then its name, before the return, so a record naming it can safely follow.
std::optional<std::string> RecordsFile::saveCopy(const fs::path& source) {
    if (fd_ < 0)
        return std::nullopt;
    // Drops ".rec" to get back to the log's path: x/setup.log.rec becomes x/setup.log, whose
    // folder is x/setup.log.rec.d. The path given to open() must therefore come from
    // recordsPath().
    const std::string logPath = path_.string().substr(0, path_.string().size() - 4);
    const fs::path folder = copiesFolder(logPath);
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        // EEXIST means the folder appeared after the check above, which is just as good.
        if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST)
            return std::nullopt;
        syncFolder(folder.parent_path());
    }
    int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (in < 0)
        return std::nullopt;
    struct stat st {};
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        return std::nullopt;
    }
    std::string name;
    int out = -1;
    // O_EXCL protects earlier copies. The counter restarts at 0 with each open(), so with 1.BAK to
    // 3.BAK present the fourth try makes 4.BAK. Errors other than a taken name end the search at
    // once.
    for (int tries = 0; tries < 1000 && out < 0; ++tries) {
        name = std::to_string(++copies_) + ".BAK";
        out = ::open((folder / name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (out < 0 && errno != EEXIST)
            break;
    }
    if (out < 0) {
        ::close(in);
        return std::nullopt;
    }
    bool ok = true;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0)
            break;
        if (!writeAll(out, buf, static_cast<size_t>(n))) {
            ok = false;
            break;
        }
    }
    // These times were read before the copying, which may itself change the source's access time.
    // They are set after the last write, since writing would renew the modification time. Until
    // fchmod() the copy is open to its owner only.
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ok = ok && ::fchmod(out, st.st_mode & 07777) == 0 && ::futimens(out, times) == 0 &&
         ::fdatasync(out) == 0;
    ::close(out);
    ::close(in);
    // A partial copy is removed so it cannot pass for a complete one.
    if (!ok) {
        ::unlink((folder / name).c_str());
        return std::nullopt;
    }
    syncFolder(folder);
    return name;
}

// ---- registry snapshots

namespace {

// Adds the key and then everything below it. Paths and value names are stored under their folded
// form for matching, while the entries keep the original spelling.
void walk(reg::Registry& r, reg::HKEY key, const std::string& path, RegistrySnapshot& out,
          int depth) {
    SnapshotKey k;
    k.path = path;
    std::vector<reg::Value> values;
    if (r.values(key, values) == reg::ERROR_SUCCESS) {
        // Moving v here is sound: foldName() has finished with the name before emplace() takes the
        // value over.
        for (auto& v : values)
            k.values.emplace(reg::foldName(v.name), std::move(v));
    }
    out.emplace(reg::foldName(path), std::move(k));
    // Bounds the recursion. A key at depth 513 is still recorded with its values, but its subkeys
    // are not.
    if (depth > 512)
        return;
    std::vector<std::string> names;
    if (r.subKeys(key, names) != reg::ERROR_SUCCESS)
        return;
    for (const std::string& n : names) {
        reg::HKEY sub = 0;
        // A subkey that cannot be opened is left out with all that lies below it.
        if (r.openKey(key, n, reg::KEY_READ, sub) != reg::ERROR_SUCCESS)
            continue;
        walk(r, sub, path + "\\" + n, out, depth + 1);
        r.RegCloseKey(sub);
    }
}

// Names are compared as spelled, so a value whose name changed but folds to the same form counts
// as changed.
bool sameValue(const reg::Value& a, const reg::Value& b) {
    return a.type == b.type && a.data == b.data && a.name == b.name;
}

}  // namespace

// Each path starts with the root's name, the layout openFullKey() takes apart. A root that cannot
// be opened is skipped.
RegistrySnapshot snapshotRegistry(reg::Registry& r) {
    RegistrySnapshot out;
    const reg::HKEY roots[] = {reg::HKEY_LOCAL_MACHINE, reg::HKEY_CURRENT_USER, reg::HKEY_USERS,
                               reg::HKEY_CURRENT_CONFIG, reg::HKEY_DYN_DATA};
    for (reg::HKEY root : roots) {
        reg::HKEY h = 0;
        if (r.openKey(root, "", reg::KEY_READ, h) != reg::ERROR_SUCCESS)
            continue;
        walk(r, h, std::string(reg::rootName(root)), out, 0);
        r.RegCloseKey(h);
    }
    return out;
}

// The first pass finds added keys and changes in keys that are still there; the second finds
// removed keys. ValueChanged stands for three cases: no before for a new value, no after for a
// removed one, and both for an altered one. A key's own entry comes ahead of those for its values.
std::vector<RegistryChange> diffRegistry(const RegistrySnapshot& before,
                                         const RegistrySnapshot& after) {
    std::vector<RegistryChange> out;
    for (const auto& [folded, key] : after) {
        auto b = before.find(folded);
        if (b == before.end())
            out.push_back({RegistryChange::KeyAdded, key.path, {}, {}, {}});
        for (const auto& [vname, v] : key.values) {
            const reg::Value* old = nullptr;
            if (b != before.end()) {
                auto bv = b->second.values.find(vname);
                if (bv != b->second.values.end())
                    old = &bv->second;
            }
            if (!old || !sameValue(*old, v)) {
                RegistryChange c{RegistryChange::ValueChanged, key.path, v.name, {}, v};
                if (old)
                    c.before = *old;
                out.push_back(std::move(c));
            }
        }
        // Values gone from a surviving key show up only when looking from the old side.
        if (b != before.end()) {
            for (const auto& [vname, v] : b->second.values) {
                if (!key.values.count(vname))
                    out.push_back({RegistryChange::ValueChanged, key.path, v.name, v, {}});
            }
        }
    }
    for (const auto& [folded, key] : before) {
        if (after.count(folded))
            continue;
        out.push_back({RegistryChange::KeyRemoved, key.path, {}, {}, {}});
        for (const auto& [vname, v] : key.values)
            out.push_back({RegistryChange::ValueChanged, key.path, v.name, v, {}});
    }
    return out;
}

// Two lowercase digits for each byte, high half first: 10 and 255 give "0aff".
std::string hexBytes(const std::vector<uint8_t>& data) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    s.reserve(data.size() * 2);
    for (uint8_t b : data) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

// Reverses hexBytes() and also takes capitals: "1F" gives 1 * 16 + 15 = 31. Empty text is valid
// and gives no bytes. After a bad digit, out holds the bytes read before it, so use it only when
// the result is true.
bool parseHexBytes(std::string_view hex, std::vector<uint8_t>& out) {
    out.clear();
    if (hex.size() % 2)
        return false;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    for (size_t i = 0; i < hex.size(); i += 2) {
        int hi = nibble(hex[i]), lo = nibble(hex[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        out.push_back(static_cast<uint8_t>(hi * 16 + lo));
    }
    return true;
}

std::string fileDigest(const fs::path& hostPath, int format) {
    const bool xxh = format >= 3;
    // A file this process has just written is not read again: the install
    // worked its digest out as it wrote it.
    struct stat st {};
    if (xxh && ::stat(hostPath.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        if (auto known = writtenDigest(st))
            return *known;
    }
    // Read and hashed a block at a time: an installed file may be as large as
    // a setup list's size field allows, far more than is worth holding.
    int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return "";
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return "";
    }
    ContentDigest digest;
    if (xxh && !digest.ok()) {
        ::close(fd);
        return "";
    }
    std::vector<char> buf(1 << 18);
    uint64_t size = 0;
    uint64_t h = lf::fnv1a64(std::string_view());
    for (;;) {
        ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return "";
        }
        if (n == 0)
            break;
        if (xxh)
            digest.update(buf.data(), static_cast<size_t>(n));
        else
            h = lf::fnv1a64(std::string_view(buf.data(), static_cast<size_t>(n)), h);
        size += static_cast<uint64_t>(n);
    }
    ::close(fd);
    if (!xxh)
        return std::to_string(size) + ":" + lf::hex16(h);
    return digest.text();
}

bool digestMatches(const fs::path& hostPath, std::string_view recorded) {
    const size_t colon = recorded.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return false;
    const size_t hex = recorded.size() - colon - 1;
    if (hex != 16 && hex != 32)
        return false;
    const std::string now = fileDigest(hostPath, hex == 32 ? 3 : 2);
    return !now.empty() && now == recorded;
}

// Splits at the first backslash: for ROOT\A\B the root name is ROOT and the rest A\B. Without a
// backslash the rest is empty and the root itself is meant. An unknown root gives ERROR_BADKEY;
// otherwise the result is that of the create or open call.
reg::LONG openFullKey(reg::Registry& r, std::string_view fullPath, bool create, reg::HKEY& out) {
    size_t cut = fullPath.find('\\');
    reg::HKEY root = reg::rootFromName(fullPath.substr(0, cut));
    if (root == 0)
        return reg::ERROR_BADKEY;
    std::string_view rest = cut == std::string_view::npos ? "" : fullPath.substr(cut + 1);
    return create ? r.createKey(root, rest, out) : r.openKey(root, rest, reg::KEY_ALL_ACCESS, out);
}

}  // namespace platform::setupkit
