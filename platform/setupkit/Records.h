#pragma once
// The setup kit's own records beside an installation log: what the log alone
// does not tell the removal utility (whether a file, folder or key existed
// before, the value a registry value had, a copy of a file that was replaced,
// what a program run by SyncShell changed in the registry). LOG_FORMAT.md
// describes the file; RecordsFile writes it, readRecords reads it back.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/Registry.h"

namespace platform::setupkit {

// "<log>.rec" and the folder of saved copies "<log>.rec.d" beside a log.
std::filesystem::path recordsPath(const std::filesystem::path& logHostPath);
std::filesystem::path copiesFolder(const std::filesystem::path& logHostPath);
// The same beside a log named by its Windows path.
std::string recordsFolderWinPath(const std::string& logWinPath);

// The machine's key for the check values of records in format 2: 128 bits
// kept in "records.key" in the machine root, beside the registry store.
struct RecordsKey {
    uint64_t k0 = 0, k1 = 0;
    bool valid = false;
};
// The key of the machine whose root folder is given; made (random, readable
// by its owner only) when create is set and there is none yet.
RecordsKey machineRecordsKey(const std::filesystem::path& machineRoot, bool create);

// Whether records in the first format may be believed on this machine: they
// were last changed before the machine got its key (or it has none). Records
// of that format written since can only have been made by hand.
bool firstFormatTrusted(const std::filesystem::path& recordsHostPath,
                        const std::filesystem::path& machineRoot);

// SipHash-2-4 of bytes under a key (the keyed check of records lines).
uint64_t sipHash24(const RecordsKey& key, std::string_view bytes);

// The records format written by this kit: a file starts with a "version"
// record; format 1 (no such record) is read as before. Format 3 differs from
// 2 only in the digest of an installed file (XXH3-128 instead of FNV-1a).
inline constexpr int kRecordsFormat = 3;

// One record: its type, the log's acknowledged length in bytes when it was
// written (it belongs to the action whose line ends at or before that
// length), and its fields.
struct KitRecord {
    std::string type;
    int64_t at = 0;
    std::vector<std::string> fields;
    int line = 0;
};

struct RecordsReadBack {
    bool present = false;  // the file exists
    bool damaged = false;  // a line failed its check (left out, the rest read)
    int damagedLine = 0;   // the first such line
    bool torn = false;     // the last line had no line feed (left out)
    int version = 1;       // the format the file is written in
    std::vector<KitRecord> records;
};

// Reads records; lines of format 2 are checked with the machine's key (an
// invalid key makes every such line fail).
RecordsReadBack readRecords(const std::filesystem::path& recordsHostPath, const RecordsKey& key);
// The same, each good record handed to each in turn instead of kept in the
// result (a large file is gone through without holding its records).
RecordsReadBack readRecords(const std::filesystem::path& recordsHostPath, const RecordsKey& key,
                            const std::function<void(KitRecord&&)>& each);

// Appends records, each one line written with one write and fdatasync (the
// check chain of the log's lines), so a record acknowledged before the
// installer's change survives a crash. The records of what was installed
// ("installed", "valueafter") are synced with the next record or at close.
class RecordsFile {
  public:
    RecordsFile() = default;
    ~RecordsFile();
    RecordsFile(const RecordsFile&) = delete;
    RecordsFile& operator=(const RecordsFile&) = delete;

    // Opens (or creates) the file; a torn last line is cut off first. A new
    // or empty file is written in the current format with the given key
    // (which must be valid), an existing one in its own format.
    bool open(const std::filesystem::path& recordsHostPath, const RecordsKey& key);
    void close();
    bool isOpen() const { return fd_ >= 0; }
    const std::filesystem::path& path() const { return path_; }
    int version() const { return version_; }

    // Appends one record, synced before it returns unless it rides on the
    // next record's sync (or the one at close): what only confirms a closed
    // action ("installed", "valueafter"), and, with rides, a record whose
    // loss reads the same as what it says.
    bool append(std::string_view type, int64_t at, const std::vector<std::string>& fields,
                bool rides = false);
    // Appends several records with one write and one sync.
    // Without sync the lines ride on the next sync of this file.
    bool appendAll(const std::vector<KitRecord>& records, bool sync = true);
    // Copies a host file into the copies folder durably, keeping its mode
    // and change time; the copy's file name, or nothing when it failed.
    std::optional<std::string> saveCopy(const std::filesystem::path& source);

  private:
    int fd_ = -1;
    std::filesystem::path path_;
    uint64_t chain_ = 0;
    RecordsKey key_;
    int version_ = kRecordsFormat;
    int copies_ = 0;
    std::string encode(const std::vector<std::string>& fields, uint64_t prev) const;
    bool unsynced_ = false;  // lines written since the last sync
};

// Registry contents for before/after comparison: every key of the machine's
// own roots (HKEY_CLASSES_ROOT is part of HKEY_LOCAL_MACHINE), by folded full
// path, with its values by folded name.
struct SnapshotKey {
    std::string path;  // full path as stored ("HKEY_LOCAL_MACHINE\Software\X")
    std::map<std::string, registry::Value> values;
};
using RegistrySnapshot = std::map<std::string, SnapshotKey>;

RegistrySnapshot snapshotRegistry(registry::Registry& reg);

// One difference between two snapshots.
struct RegistryChange {
    enum Kind { KeyAdded, KeyRemoved, ValueChanged } kind = ValueChanged;
    std::string key;                               // full path
    std::string name;                              // value name (ValueChanged)
    std::optional<registry::Value> before, after;  // ValueChanged: absent = no value
};
std::vector<RegistryChange> diffRegistry(const RegistrySnapshot& before,
                                         const RegistrySnapshot& after);

// Hex text of bytes and back (records hold value data so).
std::string hexBytes(const std::vector<uint8_t>& data);
bool parseHexBytes(std::string_view hex, std::vector<uint8_t>& out);

// The digest of a host file's bytes as the records of the given format hold
// it, "<size>:<hash>": from format 3 on XXH3-128 (32 hex digits), before it
// FNV-1a (16 hex digits); empty when it cannot be read.
std::string fileDigest(const std::filesystem::path& hostPath, int format = kRecordsFormat);
// Whether a host file has a recorded digest, of whichever format it is (told
// by its length); false for an empty or malformed one.
bool digestMatches(const std::filesystem::path& hostPath, std::string_view recorded);

// Opens a full key path ("HKEY_LOCAL_MACHINE\Software\X") for reading or
// creating; 0 when the root is unknown.
registry::LONG openFullKey(registry::Registry& reg, std::string_view fullPath, bool create,
                           registry::HKEY& out);

}  // namespace platform::setupkit
