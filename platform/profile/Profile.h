#pragma once
// The profile reader: GetPrivateProfileStringA over initialization files.
//
// File syntax as it is read here:
// - lines end in LF, CR LF, CR alone or CR CR LF; a UTF-8 byte-order mark at
//   the start is skipped; a file that starts with the UTF-16LE mark is
//   Unicode text and is read in the ANSI code page (1252; what it cannot show
//   reads as "?");
// - a line whose first non-blank character is ";" is a comment;
// - "[name]" starts a section (the name runs to the last "]" and is trimmed;
//   text after it is ignored; a "[" line without "]" is no section line);
// - "key=value" is an entry of the current section: the key is the text before
//   the first "=", the value the rest of the line, both trimmed of blanks
//   (spaces and tabs); a value enclosed in one pair of matching double or
//   single quotes is returned without them ("'a b'" reads as "a b");
// - entries before the first section, lines without "=" and entries with an
//   empty key are not entries of any section;
// - a line is read whole, whatever its length: it never turns into two entries.
// Section and key names match without regard to (ASCII) case, and the names
// asked for are trimmed of blanks ("k1 " finds k1); when a section or key
// appears more than once the first one wins.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "platform/common/SlotTable.h"

namespace platform::machine {
class Machine;
}

namespace platform::profile {

// Hash and equality that ignore ASCII case, for name lookups.
struct NoCaseHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept;
};
struct NoCaseEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const noexcept;
};

// One parsed initialization file. Names and values are views into the text
// the object owns, so it is neither copied nor moved once built.
class ProfileData {
  public:
    // Parses text (any bytes; never fails).
    static std::shared_ptr<const ProfileData> parse(std::string text);

    ProfileData(const ProfileData&) = delete;
    ProfileData& operator=(const ProfileData&) = delete;

    // The value of key in section (quotes and blanks already removed), or
    // nullopt when the section or the key is absent.
    std::optional<std::string_view> value(std::string_view section, std::string_view key) const;
    bool hasSection(std::string_view section) const;
    // Section names in file order, each once (first spelling).
    std::vector<std::string_view> sectionNames() const;
    // Key names of a section in file order, each once (first spelling); empty
    // when the section is absent.
    std::vector<std::string_view> keyNames(std::string_view section) const;

  private:
    ProfileData() = default;
    using Entries = std::vector<std::pair<std::string_view, std::string_view>>;
    // A section's keys found ignoring ASCII case: a table of entry numbers
    // with open addressing, a few bytes a key (a setup list holds a key for
    // every file it installs).
    class KeyIndex {
      public:
        // The number of the entry whose key is key, or -1.
        long find(std::string_view key, const Entries& entries) const;
        // Adds entry n, whose key is not there yet.
        void add(uint32_t n, const Entries& entries);

      private:
        SlotTable slots_;
    };
    struct Section {
        std::string_view name;
        Entries entries;  // unique keys, in file order
        KeyIndex index;
    };
    const Section* find(std::string_view section) const;

    std::string text_;
    std::vector<Section> sections_;
    std::unordered_map<std::string_view, size_t, NoCaseHash, NoCaseEqual> sectionIndex_;
};

// The buffer rules of GetPrivateProfileStringA applied to already parsed data
// (null data: the file is missing). app or key null asks for the list of
// section or key names, each NUL-terminated, with a second NUL at the end.
// Returns the number of characters copied, not counting the final NUL.
uint32_t getProfileString(const ProfileData* data, const char* lpAppName, const char* lpKeyName,
                          const char* lpDefault, char* lpReturnedString, uint32_t nSize);

// Parsed files cached by host path. Each cached file is held open, and an
// entry is reused while that open file keeps its device, inode, size, change
// time and modification time and still has a name: a file written in place
// changes its times, and one deleted or replaced by rename loses a link, which
// changes its change time too. So a reader that asks for every key of a large
// file parses it once, and pays one fstat per call instead of a path lookup.
class ProfileCache {
  public:
    ProfileCache() = default;
    ProfileCache(const ProfileCache&) = delete;
    ProfileCache& operator=(const ProfileCache&) = delete;
    ~ProfileCache();

    // The parsed file at path, or null when it cannot be read (*error then
    // holds a Windows error code: 2 missing, 3 missing folder, 5 denied).
    std::shared_ptr<const ProfileData> load(const std::filesystem::path& path,
                                            uint32_t* error = nullptr);
    // Number of parses done so far (for tests and benchmarks).
    uint64_t parseCount() const;
    void clear();

  private:
    struct Stamp {
        uint64_t dev = 0, ino = 0, size = 0;
        int64_t mtimeNs = 0, ctimeNs = 0;
        bool operator==(const Stamp&) const = default;
    };
    struct Entry {
        int fd = -1;
        Stamp stamp;
        std::shared_ptr<const ProfileData> data;
    };
    void dropLocked(const std::string& key);

    mutable std::mutex mutex_;
    std::unordered_map<std::string, Entry> entries_;
    uint64_t parses_ = 0;
};

// GetPrivateProfileStringA over a host file, through cache. *error (when
// given) is set to 0, or to the Windows code of a file that cannot be read, in
// which case the default (or an empty list) is returned.
uint32_t getPrivateProfileStringHost(ProfileCache& cache, const std::filesystem::path& hostFile,
                                     const char* lpAppName, const char* lpKeyName,
                                     const char* lpDefault, char* lpReturnedString, uint32_t nSize,
                                     uint32_t* error = nullptr);

// GetPrivateProfileStringA over Windows paths of a machine. A file name
// without a folder is looked up in the machine's Windows directory.
class ProfileReader {
  public:
    explicit ProfileReader(const machine::Machine& machine) : machine_(machine) {}

    // Copies the value (or the default, its trailing blanks removed) into
    // lpReturnedString, cut to nSize - 1 characters, and returns the number of
    // characters copied. With lpAppName or lpKeyName null, copies the list of
    // section or key names; when the list does not fit, the last name is cut,
    // two NULs end the buffer and the result is nSize - 2.
    uint32_t GetPrivateProfileStringA(const char* lpAppName, const char* lpKeyName,
                                      const char* lpDefault, char* lpReturnedString, uint32_t nSize,
                                      const char* lpFileName);
    // The same over a host path.
    uint32_t readHost(const char* lpAppName, const char* lpKeyName, const char* lpDefault,
                      char* lpReturnedString, uint32_t nSize,
                      const std::filesystem::path& hostFile);

    // Error of the last call: 0, or 2 when the file could not be found.
    uint32_t lastError() const { return lastError_; }
    ProfileCache& cache() { return cache_; }

  private:
    const machine::Machine& machine_;
    ProfileCache cache_;
    uint32_t lastError_ = 0;
};

}  // namespace platform::profile
