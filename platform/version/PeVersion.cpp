/*
 * Locates the version block of a PE image and walks the tree of nested blocks it holds. An image
 * goes from headers to section table to a three-level resource directory, and the bytes found are
 * copied out; block parsing then works on spans into that copy, so the bytes must outlive the
 * parsed blocks. readBlock parses one block without descending, validateTree applies it
 * recursively, and queryValue and summarize validate the whole resource before they read from it.
 * Failures come back as nullopt or false, with optional text or a Windows error code through
 * pointers that may be null.
 */
#include "platform/version/PeVersion.h"

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform::version {

namespace {

constexpr uint32_t kFileNotFound = 2, kPathNotFound = 3, kAccessDenied = 5, kBadExeFormat = 193,
                   kResourceDataNotFound = 1812, kResourceTypeNotFound = 1813,
                   kResourceNameNotFound = 1814;

// Validation starts the root at depth 1, so a block at depth 9 is refused. This bounds the
// recursion whatever the file contains.
constexpr int kMaxDepth = 8;  // VS_VERSIONINFO trees are three levels deep in practice

bool fail(std::string* why, const char* text) {
    if (why)
        *why = text;
    return false;
}

uint16_t le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t le32(const uint8_t* p) {
    // Each byte is widened to uint32_t before the shift, since a byte of 0x80 or more shifted by
    // 24 would not fit a signed int.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
// Rounds up to the next multiple of 4: 30 becomes 32, and 32 stays 32.
size_t align4(size_t n) {
    return (n + 3) & ~static_cast<size_t>(3);
}

struct Section {
    uint32_t virtualSize, virtualAddress, rawSize, rawPointer;
};

// Maps an RVA to a file offset inside one section's file data. *avail receives
// how many bytes from there on belong to that section and are in the file.
bool mapRva(const std::vector<Section>& sections, uint64_t fileSize, uint32_t rva, uint64_t* offset,
            uint64_t* avail) {
    for (const auto& s : sections) {
        // Bytes past rawSize are not stored in the file and bytes past virtualSize are file
        // padding, so the smaller one counts. A virtualSize of zero falls back to rawSize.
        uint64_t extent = s.virtualSize ? std::min(s.virtualSize, s.rawSize) : s.rawSize;
        // The first comparison must come first: it keeps the unsigned subtraction from wrapping
        // for an address below the section.
        if (rva < s.virtualAddress || rva - uint64_t(s.virtualAddress) >= extent)
            continue;
        // With virtualAddress 0x1000 and rawPointer 0x400, the address 0x1010 gives delta 0x10 and
        // file offset 0x410.
        uint64_t delta = rva - uint64_t(s.virtualAddress);
        uint64_t off = uint64_t(s.rawPointer) + delta;
        // The first section that covers the address decides; later ones are not tried when its
        // data starts past the end of the file.
        if (off >= fileSize)
            return false;
        *offset = off;
        *avail = std::min(extent - delta, fileSize - off);
        return true;
    }
    return false;
}

// Folds only ASCII A to Z on both sides; any other character must match exactly, one UTF-16 unit
// against one byte.
bool keyEquals(const std::u16string& key, std::string_view name) {
    if (key.size() != name.size())
        return false;
    for (size_t i = 0; i < key.size(); ++i) {
        char16_t a = key[i];
        unsigned char b = static_cast<unsigned char>(name[i]);
        if (a >= u'A' && a <= u'Z')
            a = static_cast<char16_t>(a + 32);
        if (b >= 'A' && b <= 'Z')
            b = static_cast<unsigned char>(b + 32);
        if (a != b)
            return false;
    }
    return true;
}

// Checks the children of a block that readBlock has already accepted, depth first. Each child is
// read from the rest of its parent's span, so a length that leaves the parent fails in readBlock.
bool validateTree(const VersionBlock& block, int depth, std::string* why) {
    if (depth > kMaxDepth)
        return fail(why, "version blocks nested too deeply");
    std::span<const uint8_t> rest = block.children;
    size_t pos = 0;
    while (pos < rest.size()) {
        // Six bytes are the three header words, so a shorter rest cannot be a block and is
        // accepted only as zero padding.
        if (rest.size() - pos < 6) {
            // Padding after the last child, never a block of its own.
            for (size_t i = pos; i < rest.size(); ++i)
                if (rest[i] != 0)
                    return fail(why, "stray bytes after the last version block");
            break;
        }
        auto child = readBlock(rest.subspan(pos), why);
        if (!child)
            return false;
        if (!validateTree(*child, depth + 1, why))
            return false;
        // Siblings start on 4-byte boundaries, but wLength leaves out the padding: a child of 50
        // bytes is followed by one at 52. After the last child pos may pass the end, which ends
        // the loop. readBlock has refused length zero, so pos always advances.
        pos += align4(le16(rest.data() + pos));
    }
    return true;
}

}  // namespace

bool SpanSource::read(uint64_t offset, void* out, size_t len) const {
    // Compares len with what remains instead of adding it to offset, because the sum could wrap
    // around and pass the test.
    if (offset > bytes_.size() || len > bytes_.size() - offset)
        return false;
    // An empty read may come with a null buffer (an empty vector's data()).
    if (len != 0)
        std::memcpy(out, bytes_.data() + offset, len);
    return true;
}

bool FdSource::read(uint64_t offset, void* out, size_t len) const {
    if (offset > size_ || len > size_ - offset)
        return false;
    auto* p = static_cast<uint8_t*>(out);
    // pread may return fewer bytes than asked for, so the loop goes on until len is used up.
    while (len > 0) {
        ssize_t n = ::pread(fd_, p, len, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means the file now ends before size_, for example after it was shortened; returning
        // here also keeps the loop from spinning.
        if (n <= 0)
            return false;
        p += n;
        offset += static_cast<uint64_t>(n);
        len -= static_cast<size_t>(n);
    }
    return true;
}

// Walks the image strictly from the front, as each step supplies the offset for the next. The
// result is a copy, independent of the file. Only the outer wLength is checked here; the blocks
// inside are left to validateVersionInfo.
std::optional<std::vector<uint8_t>> findVersionResource(const ByteSource& file, uint16_t language,
                                                        std::string* why, uint32_t* error) {
    // Most failures past the signature mean a broken resource, so 1812 is the default code and the
    // other cases name theirs.
    auto none = [&](const char* text,
                    uint32_t code = kResourceDataNotFound) -> std::optional<std::vector<uint8_t>> {
        fail(why, text);
        if (error)
            *error = code;
        return std::nullopt;
    };
    const uint64_t size = file.size();
    uint8_t dos[64];
    if (!file.read(0, dos, sizeof dos) || dos[0] != 'M' || dos[1] != 'Z')
        return none("not an MZ image", kBadExeFormat);
    // Kept in 64 bits, so that adding header sizes to an offset near 4 GiB does not wrap.
    const uint64_t peOff = le32(dos + 0x3C);
    uint8_t pe[24];
    if (!file.read(peOff, pe, sizeof pe))
        return none("e_lfanew points outside the file", kBadExeFormat);
    if (std::memcmp(pe, "PE\0\0", 4) != 0)
        return none("no PE signature", kBadExeFormat);
    // The COFF header follows the 4-byte signature; the section count is at its offset 2 and the
    // size of the optional header at 16.
    const uint16_t sectionCount = le16(pe + 4 + 2);
    const uint16_t optSize = le16(pe + 4 + 16);
    const uint64_t optOff = peOff + sizeof pe;

    std::vector<uint8_t> opt(optSize);
    if (optSize < 2 || !file.read(optOff, opt.data(), opt.size()))
        return none("optional header outside the file");
    // PE32+ has wider address fields, which move the directory count from 92 to 108 and the
    // directory table from 96 to 112.
    size_t countAt, dirsAt;
    switch (le16(opt.data())) {
        case 0x10b:
            countAt = 92, dirsAt = 96;
            break;
        case 0x20b:
            countAt = 108, dirsAt = 112;
            break;
        default:
            return none("unknown optional header magic");
    }
    // The resource directory is entry 2 of the table, so the count must be at least 3 and three
    // 8-byte entries must fit. For PE32 that takes 96 + 24 = 120 bytes, with the address read at
    // 96 + 16 = 112.
    if (opt.size() < countAt + 4 || le32(opt.data() + countAt) <= 2 || opt.size() < dirsAt + 3 * 8)
        return none("no resource directory entry");
    const uint32_t resRva = le32(opt.data() + dirsAt + 16);
    if (resRva == 0)
        return none("no resources", kResourceTypeNotFound);

    // The section table begins right after the optional header, whose size comes from the file,
    // and has 40 bytes for each section.
    std::vector<Section> sections;
    sections.reserve(sectionCount);
    for (uint32_t i = 0; i < sectionCount; ++i) {
        uint8_t s[40];
        if (!file.read(optOff + optSize + uint64_t(i) * 40, s, sizeof s))
            return none("section table outside the file");
        sections.push_back({le32(s + 8), le32(s + 12), le32(s + 16), le32(s + 20)});
    }
    uint64_t rootOff = 0, regionLen = 0;
    if (!mapRva(sections, size, resRva, &rootOff, &regionLen))
        return none("resource directory not in the file");

    // Reads bytes at an offset relative to the resource directory, inside its section.
    auto readRel = [&](uint32_t rel, void* out, size_t len) {
        // Tests rel first so that regionLen - rel cannot wrap. An offset that stays in the file
        // but leaves the section's data is refused too.
        return rel <= regionLen && len <= regionLen - rel && file.read(rootOff + rel, out, len);
    };
    // The entries of the directory at rel: (name or id, offset to data).
    auto entries = [&](uint32_t rel, std::vector<std::pair<uint32_t, uint32_t>>& out) {
        uint8_t head[16];
        if (!readRel(rel, head, sizeof head))
            return false;
        // The header counts named and numbered entries separately; they lie in one array, so the
        // sum covers both.
        const uint32_t n = uint32_t(le16(head + 12)) + le16(head + 14);
        // Checked before the buffer is allocated, so a made-up count cannot ask for more memory
        // than the section has data.
        if (uint64_t(rel) + 16 + uint64_t(n) * 8 > regionLen)
            return false;
        std::vector<uint8_t> raw(size_t(n) * 8);
        if (!readRel(rel + 16, raw.data(), raw.size()))
            return false;
        out.clear();
        for (uint32_t i = 0; i < n; ++i)
            out.emplace_back(le32(&raw[i * 8]), le32(&raw[i * 8 + 4]));
        return true;
    };
    // In a directory entry the top bit of the offset says that it leads to another directory and
    // not to a data entry; it is masked off before the offset is used.
    constexpr uint32_t kSubdir = 0x80000000u;

    std::vector<std::pair<uint32_t, uint32_t>> list;
    if (!entries(0, list))
        return none("resource directory overruns its section");
    uint32_t next = 0;
    bool found = false;
    for (auto [name, data] : list) {
        if (name == RT_VERSION) {
            if (!(data & kSubdir))
                return none("RT_VERSION entry is not a directory");
            next = data & ~kSubdir;
            found = true;
            break;
        }
    }
    if (!found)
        return none("no version resource", kResourceTypeNotFound);
    // Second level: the resource named 1, the only one that gives a file its
    // version (a string name has the top bit set and is never 1).
    if (!entries(next, list))
        return none("broken resource name directory");
    auto named = std::find_if(list.begin(), list.end(), [](auto& e) { return e.first == 1; });
    if (named == list.end())
        return none("no version resource named 1", kResourceNameNotFound);
    if (!(named->second & kSubdir))
        return none("resource name entry is not a directory");
    // Third level: the language asked for, else a neutral one, else the first.
    if (!entries(named->second & ~kSubdir, list) || list.empty())
        return none("broken resource language directory");
    auto chosen =
        std::find_if(list.begin(), list.end(), [&](auto& e) { return e.first == language; });
    // The low ten bits of a language are its primary language and zero is neutral: 0x0409 gives 9,
    // while 0x0400 gives 0. Values from 0x10000 up are not language numbers and are passed over.
    if (chosen == list.end())
        chosen = std::find_if(list.begin(), list.end(),
                              [](auto& e) { return e.first < 0x10000 && (e.first & 0x3FF) == 0; });
    if (chosen == list.end())
        chosen = list.begin();
    if (chosen->second & kSubdir)
        return none("resource language entry is not data");
    uint8_t dataEntry[16];
    if (!readRel(chosen->second, dataEntry, sizeof dataEntry))
        return none("resource data entry outside its section");
    // Unlike the directory offsets, this address is relative to the image, so it goes through
    // mapRva again and may lie in another section.
    const uint32_t dataRva = le32(dataEntry), dataSize = le32(dataEntry + 4);

    uint64_t dataOff = 0, dataAvail = 0;
    if (!mapRva(sections, size, dataRva, &dataOff, &dataAvail) || dataSize > dataAvail)
        return none("version resource data outside the file");
    uint8_t lenBytes[2];
    if (dataSize < 6 || !file.read(dataOff, lenBytes, 2))
        return none("version resource too short");
    // The block states its own length, which may be shorter than the resource. Only that much is
    // returned, so the result never exceeds 65535 bytes.
    const uint16_t wLength = le16(lenBytes);
    if (wLength == 0 || wLength > dataSize)
        return none("version block longer than its resource");
    std::vector<uint8_t> out(wLength);
    if (!file.read(dataOff, out.data(), out.size()))
        return none("version resource unreadable");
    if (error)
        *error = 0;
    return out;
}

// The returned value and children are spans into bytes, not copies; only the key is copied.
// Children are delimited but not parsed here.
std::optional<VersionBlock> readBlock(std::span<const uint8_t> bytes, std::string* why) {
    auto none = [&](const char* text) -> std::optional<VersionBlock> {
        fail(why, text);
        return std::nullopt;
    };
    if (bytes.size() < 6)
        return none("version block header cut off");
    const uint16_t wLength = le16(bytes.data());
    const uint16_t wValueLength = le16(bytes.data() + 2);
    const uint16_t wType = le16(bytes.data() + 4);
    if (wLength == 0)
        return none("version block of length zero");
    if (wLength & 1)
        return none("version block of odd length");
    if (wLength > bytes.size())
        return none("version block longer than its parent");
    if (wType > 1)
        return none("version block of unknown type");
    VersionBlock b;
    b.type = wType;
    size_t pos = 6;
    // Reads UTF-16 units up to the zero, staying inside wLength. A wLength of 2 or 4 also ends
    // here, since even the first unit would lie past it.
    for (;;) {
        if (pos + 2 > wLength)
            return none("version block key not terminated");
        char16_t c = static_cast<char16_t>(le16(bytes.data() + pos));
        pos += 2;
        if (c == 0)
            break;
        b.key.push_back(c);
    }
    // Padding follows the key: "Translation" takes 22 bytes plus 2 for its zero, so pos is 30 and
    // the value starts at 32.
    const size_t valueAt = align4(pos);
    // Text lengths count 16-bit words. With the value at 40, a count of 10 and wLength 50, 20
    // bytes would end at 60 and overrun, but 10 bytes end exactly at 50, so the count is then
    // taken as bytes.
    size_t valueBytes = wType == 1 ? size_t(wValueLength) * 2 : wValueLength;
    // Some resource compilers count text values in bytes rather than words.
    if (wType == 1 && valueAt + valueBytes > wLength && valueAt + wValueLength <= wLength)
        valueBytes = wValueLength;
    if (valueBytes > 0) {
        if (valueAt + valueBytes > wLength)
            return none("version block value overruns the block");
        b.value = bytes.subspan(valueAt, valueBytes);
    }
    // For a block without children this can lie past the end, as with 52 for a wLength of 50;
    // children then stays empty.
    const size_t childAt = align4(valueAt + valueBytes);
    if (childAt < wLength)
        b.children = bytes.subspan(childAt, wLength - childAt);
    return b;
}

// Checks the root's own fields first and then the tree below it. The value must be a whole fixed
// part or missing, so readers can rely on its size.
bool validateVersionInfo(std::span<const uint8_t> resource, std::string* why) {
    auto root = readBlock(resource, why);
    if (!root)
        return false;
    if (root->key != u"VS_VERSION_INFO")
        return fail(why, "root block is not VS_VERSION_INFO");
    if (root->type != 0)
        return fail(why, "root block is not binary");
    if (!root->value.empty()) {
        if (root->value.size() != sizeof(VS_FIXEDFILEINFO))
            return fail(why, "fixed file info of the wrong size");
        if (le32(root->value.data()) != VS_FFI_SIGNATURE)
            return fail(why, "fixed file info without its signature");
    }
    return validateTree(*root, 1, why);
}

bool queryValue(std::span<const uint8_t> resource, std::string_view subBlock,
                std::span<const uint8_t>* out) {
    // Validating first is what lets the code below dereference the root and step by wLength
    // without further checks: no block has length zero or leaves its parent.
    if (!validateVersionInfo(resource))
        return false;
    auto block = readBlock(resource);
    std::vector<std::string_view> parts;
    size_t start = 0;
    // Splits at backslashes and drops empty parts, so "\" gives no parts and means the root, while
    // "\VarFileInfo\Translation" gives two.
    while (start <= subBlock.size()) {
        size_t end = subBlock.find('\\', start);
        if (end == std::string_view::npos)
            end = subBlock.size();
        if (end > start)
            parts.push_back(subBlock.substr(start, end - start));
        start = end + 1;
    }
    if (parts.empty()) {
        if (block->value.size() != sizeof(VS_FIXEDFILEINFO))
            return false;
        *out = block->value;
        return true;
    }
    // Goes down one level for each part and takes the first child whose name matches. The spans
    // refer to the resource and not to the block object, so replacing block does not invalidate
    // them.
    for (auto part : parts) {
        std::span<const uint8_t> rest = block->children;
        std::optional<VersionBlock> hit;
        for (size_t pos = 0; pos + 6 <= rest.size(); pos += align4(le16(rest.data() + pos))) {
            auto child = readBlock(rest.subspan(pos));
            if (child && keyEquals(child->key, part)) {
                hit = std::move(child);
                break;
            }
        }
        if (!hit)
            return false;
        block = std::move(hit);
    }
    // Text values are UTF-16 in the resource; the ANSI routine does not hand them
    // out. An empty value is no value.
    if (block->type == 1 || block->value.empty())
        return false;
    *out = block->value;
    return true;
}

// nullopt means that the resource is invalid. A valid one without a fixed part or translation
// gives a summary with those fields unset.
std::optional<VersionSummary> summarize(std::span<const uint8_t> resource, uint16_t language) {
    if (!validateVersionInfo(resource))
        return std::nullopt;
    VersionSummary s;
    std::span<const uint8_t> v;
    if (queryValue(resource, "\\", &v)) {
        VS_FIXEDFILEINFO f;
        // Copied out because the span is only a byte pointer, with no promise of alignment for
        // 32-bit fields.
        std::memcpy(&f, v.data(), sizeof f);
        s.fixed = f;
    }
    if (queryValue(resource, "\\VarFileInfo\\Translation", &v) && v.size() >= 4) {
        // The translation in the language asked for, else a neutral one, else the first.
        size_t pick = 0, neutral = SIZE_MAX;
        bool exact = false;
        // Each translation is a language word and a code page word. For languages 0x0407, 0,
        // 0x0409 and a request for 0x0409, pick becomes 8; for 0x040C nothing matches exactly and
        // the neutral one at 4 is taken.
        for (size_t at = 0; at + 4 <= v.size() && !exact; at += 4) {
            const uint16_t l = le16(v.data() + at);
            if (l == language)
                pick = at, exact = true;
            else if ((l & 0x3FF) == 0 && neutral == SIZE_MAX)
                neutral = at;
        }
        if (!exact && neutral != SIZE_MAX)
            pick = neutral;
        s.language = le16(v.data() + pick);
        s.codePage = le16(v.data() + pick + 2);
    }
    return s;
}

std::optional<std::vector<uint8_t>> readFileVersionResource(const std::filesystem::path& path,
                                                            uint32_t* error, uint16_t language) {
    auto none = [&](uint32_t code) -> std::optional<std::vector<uint8_t>> {
        if (error)
            *error = code;
        return std::nullopt;
    };
    // Non-blocking, so that a FIFO in place of a file cannot hang the caller.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        int e = errno;
        // Errors other than a bad path component or a refusal are reported as a missing file.
        return none(e == ENOENT                   ? kFileNotFound
                    : e == ENOTDIR                ? kPathNotFound
                    : (e == EACCES || e == EPERM) ? kAccessDenied
                                                  : kFileNotFound);
    }
    auto res = readFileVersionResource(fd, error, language);
    ::close(fd);
    return res;
}

std::optional<std::vector<uint8_t>> readFileVersionResource(int fd, uint32_t* error,
                                                            uint16_t language) {
    auto none = [&](uint32_t code) -> std::optional<std::vector<uint8_t>> {
        if (error)
            *error = code;
        return std::nullopt;
    };
    struct stat st {};
    // A folder can be opened for reading, so the type is checked on the open descriptor; anything
    // but a regular file gives 5.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return none(kAccessDenied);
    FdSource src(fd, static_cast<uint64_t>(st.st_size));
    uint32_t code = 0;
    auto res = findVersionResource(src, language, nullptr, &code);
    if (!res)
        return none(code);
    // Whatever is returned has passed full validation; a resource that was found but is malformed
    // inside counts as broken (1812).
    if (!validateVersionInfo(*res))
        return none(kResourceDataNotFound);
    if (error)
        *error = 0;
    return res;
}

}  // namespace platform::version
