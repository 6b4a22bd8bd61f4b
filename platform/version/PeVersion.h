#pragma once
// Version resources of PE files: the image parser that finds the RT_VERSION
// resource, and the VS_VERSIONINFO block walk that VerQueryValueA uses.
// Every offset and size read from a file is checked against the file (and
// every block against its parent) before it is used.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::version {

constexpr uint32_t VS_FFI_SIGNATURE = 0xFEEF04BD;
constexpr uint16_t RT_VERSION = 16;

// File types of VS_FIXEDFILEINFO.dwFileType.
constexpr uint32_t VFT_UNKNOWN = 0, VFT_APP = 1, VFT_DLL = 2, VFT_DRV = 3, VFT_FONT = 4,
                   VFT_VXD = 5, VFT_STATIC_LIB = 7;

struct VS_FIXEDFILEINFO {
    uint32_t dwSignature;
    uint32_t dwStrucVersion;
    uint32_t dwFileVersionMS;
    uint32_t dwFileVersionLS;
    uint32_t dwProductVersionMS;
    uint32_t dwProductVersionLS;
    uint32_t dwFileFlagsMask;
    uint32_t dwFileFlags;
    uint32_t dwFileOS;
    uint32_t dwFileType;
    uint32_t dwFileSubtype;
    uint32_t dwFileDateMS;
    uint32_t dwFileDateLS;
};
static_assert(sizeof(VS_FIXEDFILEINFO) == 52);

// Random access to the bytes of a file or a buffer.
class ByteSource {
  public:
    virtual ~ByteSource() = default;
    virtual uint64_t size() const = 0;
    // Reads exactly len bytes at offset; false when they are not all there.
    virtual bool read(uint64_t offset, void* out, size_t len) const = 0;
};

class SpanSource : public ByteSource {
  public:
    explicit SpanSource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    uint64_t size() const override { return bytes_.size(); }
    bool read(uint64_t offset, void* out, size_t len) const override;

  private:
    std::span<const uint8_t> bytes_;
};

// Reads an open file descriptor with pread (it does not own the descriptor).
class FdSource : public ByteSource {
  public:
    FdSource(int fd, uint64_t size) : fd_(fd), size_(size) {}
    uint64_t size() const override { return size_; }
    bool read(uint64_t offset, void* out, size_t len) const override;

  private:
    int fd_;
    uint64_t size_;
};

// The language a version resource is read in unless the machine names
// another: US English.
constexpr uint16_t kUsEnglish = 0x0409;

// Finds the version resource of a PE image (MZ header, PE signature, COFF and
// PE32 or PE32+ optional header, section table, resource directory: type
// RT_VERSION, the name 1 (a resource of another name gives the file no
// version), and of that name's languages the one asked for, else a
// language-neutral one, else the first) and returns its bytes, cut to the
// wLength of the VS_VERSIONINFO block they hold. nullopt, with a reason in
// *why and a Windows code in *error, for anything that is not such an image
// (193), has no version resource (1813) or none named 1 (1814), or whose
// offsets or sizes leave the file (1812).
std::optional<std::vector<uint8_t>> findVersionResource(const ByteSource& file,
                                                        uint16_t language = kUsEnglish,
                                                        std::string* why = nullptr,
                                                        uint32_t* error = nullptr);

// One block of a VS_VERSIONINFO tree.
struct VersionBlock {
    std::u16string key;
    uint16_t type = 0;                  // 1 text, 0 binary
    std::span<const uint8_t> value;     // wValueLength bytes (words for text)
    std::span<const uint8_t> children;  // the aligned rest of the block
};

// Reads the block at the start of bytes (which must be 32-bit aligned with
// respect to the resource). Rejects a zero, odd or oversized wLength, a length
// shorter than its header, an unterminated key and a value that overruns the
// block.
std::optional<VersionBlock> readBlock(std::span<const uint8_t> bytes, std::string* why = nullptr);

// Validates a whole VS_VERSIONINFO resource: the root key "VS_VERSION_INFO",
// a fixed part that is either absent or 52 bytes with the signature, and every
// child block (depth-limited) inside its parent.
bool validateVersionInfo(std::span<const uint8_t> resource, std::string* why = nullptr);

// VerQueryValueA over a resource of known length: "\" gives the fixed part
// (52 bytes), "\VarFileInfo\Translation" the array of (language, code page)
// words. Other sub-blocks are not provided. Names match without regard to case.
bool queryValue(std::span<const uint8_t> resource, std::string_view subBlock,
                std::span<const uint8_t>* out);

// What the installer compares: the fixed part and one translation, the one
// in the language asked for, else a language-neutral one, else the first.
struct VersionSummary {
    std::optional<VS_FIXEDFILEINFO> fixed;
    std::optional<uint16_t> language;
    std::optional<uint16_t> codePage;
};
std::optional<VersionSummary> summarize(std::span<const uint8_t> resource,
                                        uint16_t language = kUsEnglish);

// The version resource of a host file; nullopt when it has none or the file
// cannot be read (*error: a Windows code: 2 missing file, 5 denied or not a
// file, 193 not a PE image, 1813 no version resource, 1814 none named 1, 1812
// a broken one).
// The language chooses among the resource's languages as findVersionResource does.
std::optional<std::vector<uint8_t>> readFileVersionResource(const std::filesystem::path& path,
                                                            uint32_t* error = nullptr,
                                                            uint16_t language = kUsEnglish);
// The same over an open file (the descriptor stays open).
std::optional<std::vector<uint8_t>> readFileVersionResource(int fd, uint32_t* error = nullptr,
                                                            uint16_t language = kUsEnglish);

}  // namespace platform::version
