// machine.ini: the fresh machine's file, loading and checking every key, and
// Machine::open, which builds the machine from it.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/common/AnsiText.h"
#include "platform/common/DataFile.h"
#include "platform/machine/HostMachine.h"
#include "platform/machine/Ini.h"
#include "platform/machine/Media.h"

namespace platform::machine {

using platform::ansi::equalsNoCase;
using winpath::Qualified;
using winpath::upper;
using namespace host;

namespace {

// Carries what an error message needs through the parsing helpers: the path of machine.ini and the
// caller's error string, which may be null.
struct Loader {
    std::string file;
    std::string* error;
    // Returns false whatever happens, so that a check can report and leave in one statement,
    // return L.fail(...).
    bool fail(const std::string& what) {
        if (error)
            *error = file + ": " + what;
        return false;
    }
};

std::string where(const IniDocument::Entry& e, std::string_view section) {
    return "line " + std::to_string(e.line) + ": [" + std::string(section) + "] " + e.key;
}

// Without an entry out stays as it is, so the caller sets the default before the call. A key that
// is present but empty is an error here, unlike in parseNumber.
bool parseBool(Loader& L, const IniDocument::Entry* e, std::string_view section, bool& out) {
    if (!e)
        return true;
    std::string v = lower(e->value);
    if (v == "1" || v == "true" || v == "yes") {
        out = true;
    } else if (v == "0" || v == "false" || v == "no") {
        out = false;
    } else {
        return L.fail(where(*e, section) + ": expected 0 or 1, got '" + e->value + "'");
    }
    return true;
}

// A missing key and an empty value both leave out unset, which lets the fresh file list
// "FreeBytes=" without giving a number.
bool parseNumber(Loader& L, const IniDocument::Entry* e, std::string_view section,
                 std::optional<uint64_t>& out) {
    if (!e || e->value.empty())
        return true;
    const std::string& v = e->value;
    // Nineteen digits reach 9999999999999999999 at most, below the 64-bit limit of
    // 18446744073709551615, so stoull cannot throw for range. The digit test also refuses signs
    // and blanks, which stoull would accept.
    if (v.size() > 19 || v.find_first_not_of("0123456789") != std::string::npos)
        return L.fail(where(*e, section) + ": expected a decimal number, got '" + v + "'");
    out = std::stoull(v);
    return true;
}

// The known keys of each section kind; any other key is a mistake.
bool checkKeys(Loader& L, const IniDocument::Section& s, std::initializer_list<const char*> keys) {
    // Stops at the first unknown key. A misspelt "Redy=0" thus keeps the machine from opening
    // instead of leaving the default in force unnoticed.
    for (const auto& e : s.entries) {
        bool known = false;
        for (const char* k : keys)
            known = known || equalsNoCase(e.key, k);
        if (!known)
            return L.fail(where(e, s.name) + ": unknown key");
    }
    return true;
}

// A directory of the machine given in machine.ini ("C:\WINNT\"): qualified,
// with a trailing backslash.
// machine.ini is a host file (UTF-8) whose Windows values the machine keeps
// in Windows-1252; bytes that are not UTF-8 are taken as Windows-1252 already.
// False when the text holds a character Windows-1252 lacks.
bool toWindowsText(std::string& v) {
    if (!ansi::isUtf8(v))
        return true;
    // v is replaced only when the whole text converts exactly; on false it still holds what the
    // caller passed in.
    bool exact = false;
    std::string w = ansi::fromUtf8(v, &exact);
    if (exact)
        v = std::move(w);
    return exact;
}

bool windowsValue(Loader& L, const IniDocument::Entry& e, std::string_view section,
                  std::string& out) {
    // The conversion works in place, so it is done on a copy. The entry keeps the file's own text,
    // which the message below quotes.
    out = e.value;
    if (toWindowsText(out))
        return true;
    return L.fail(where(e, section) + ": '" + e.value + "' holds a character that Windows-1252 " +
                  "lacks");
}

// The value of key, or def when the key is missing, goes through the same checks, so out always
// gets an absolute drive path ending in a backslash when this returns true. A key that is present
// but empty fails, as "" is no full path.
bool parseDir(Loader& L, const IniDocument& ini, const char* key, const std::string& def,
              std::string& out) {
    const IniDocument::Entry* e = ini.entry("Machine", key);
    std::string v = def;
    if (e && !windowsValue(L, *e, "Machine", v))
        return false;
    Qualified q;
    winpath::CurrentDirs none;
    // Asks for a letter position, a colon and a slash, so "C:DIR" and "\DIR", which depend on a
    // current directory, are refused. So is "\\SERVER\SHARE": Machine::open relies on this when it
    // takes the first character of the current directory as its drive.
    bool absolute = v.size() >= 3 && v[1] == ':' && (v[2] == '\\' || v[2] == '/');
    if (!absolute || winpath::qualify(v, none, q) != ERROR_SUCCESS || winpath::hasWildcards(v))
        return L.fail((e ? where(*e, "Machine") : std::string(key)) +
                      ": expected a full path such as C:\\DIR\\, got '" + v + "'");
    // Set even when the text had no final backslash: "C:\WINNT" becomes "C:\WINNT\". Machine::open
    // builds further defaults by appending names directly to such a value.
    q.trailingSlash = true;
    out = q.text();
    return true;
}

// Trims blanks and tabs around each item and drops items with nothing else in them: "a, ,b" gives
// "a" and "b", and an empty value gives an empty list.
std::vector<std::string> splitList(const std::string& v, char sep) {
    std::vector<std::string> out;
    std::stringstream ss(v);
    std::string item;
    while (std::getline(ss, item, sep)) {
        size_t b = item.find_first_not_of(" \t");
        if (b == std::string::npos)
            continue;
        size_t e = item.find_last_not_of(" \t");
        // Both positions are inclusive, hence the + 1: in " ab " b is 1 and e is 2, a length of 2.
        out.push_back(item.substr(b, e - b + 1));
    }
    return out;
}

// The machine.ini of a fresh machine: every key with its default.
std::string freshIni() {
    // This text is parsed and checked like any other machine.ini, so a key added here must also be
    // in the matching checkKeys list, or a fresh machine would not open. The directories are
    // spelled out, so changing only Platform to win95 in such a file leaves them under C:\WINNT.
    return "; The installer's machine. Keys and defaults: README.md, \"The installer's machine\".\n"
           "[Machine]\n"
           "Platform=nt4\n"
           "NewShell=1\n"
           "ProgramManager=0\n"
           "WindowsDir=C:\\WINNT\\\n"
           "SystemDir=C:\\WINNT\\SYSTEM32\\\n"
           "StartMenuPrograms=C:\\WINNT\\Profiles\\All Users\\Start Menu\\Programs\\\n"
           "CurrentDirectory=C:\\\n"
           "Language=0409\n"
           "\n"
           "[Environment]\n"
           "TMP=C:\\WINNT\\TEMP\n"
           "TEMP=C:\\WINNT\\TEMP\n"
           "windir=C:\\WINNT\n"
           "SystemRoot=C:\\WINNT\n"
           "OS=Windows_NT\n"
           "\n"
           "[Rpc]\n"
           "ProtocolSequences=ncacn_ip_tcp,ncacn_np,ncalrpc\n"
           "\n"
           "[Registry]\n"
           "ReadOnlyKeys=\n"
           "\n"
           "[Drive C]\n"
           "Folder=drives/c\n"
           "Type=fixed\n"
           "Ready=1\n"
           "ReadOnly=0\n"
           "FreeBytes=\n"
           "ClusterSize=\n";
}

// The whole file, bounded: a damaged or foreign file cannot eat memory.
bool readFile(const fs::path& p, std::string& out) {
    // The limit is 16 << 20, or 16777216 bytes. out receives the returned text even on failure, so
    // callers go by the result and not by out.
    platform::DataFile file = platform::readDataFile(p.string(), 16u << 20);
    out = std::move(file.text);
    return file.ok();
}

// The kind of a machine.ini section by its name: [Drive X], [Share \\S\S] or another.
enum class DriveSection { None, Drive, Share };
// The blank belongs to the prefix: "Drive C" is a drive, while "Drive" and "DriveC" are None.
// Machine::open does not load a None section as a drive.
DriveSection driveSection(const std::string& name) {
    const std::string n = lower(name);
    if (n.rfind("drive ", 0) == 0)
        return DriveSection::Drive;
    if (n.rfind("share ", 0) == 0)
        return DriveSection::Share;
    return DriveSection::None;
}

// Checks one drive or share section and adds it to m.drives_ only once nothing more can fail, so a
// refused section leaves no half-filled record. m.root_ must be set before, as relative folders
// are taken from it.
bool loadDrive(Loader& L, HostMachine& m, const IniDocument::Section& s, bool share) {
    DriveRec r;
    // "Drive" and "Share" both have five letters, so one cut serves both: "Drive C" leaves " C",
    // and the trimming below makes it "C".
    std::string name = s.name.substr(share ? 5 : 5);
    size_t b = name.find_first_not_of(" \t");
    name = b == std::string::npos ? std::string() : name.substr(b);
    std::string defFolder;
    if (share) {
        Qualified q;
        winpath::CurrentDirs none;
        // A section maps a whole share, so a path below one, such as "\\SERVER\SHARE\DIR", is
        // refused through its non-empty parts.
        if (winpath::qualify(name, none, q) != ERROR_SUCCESS || !q.isUnc() || !q.parts.empty())
            return L.fail("line " + std::to_string(s.line) + ": [" + s.name +
                          "]: expected a share such as [Share \\\\SERVER\\SHARE]");
        r.key = q.rootKey();
        r.d.root = q.root + "\\";
        r.d.type = DriveType::Remote;
        // For "\\SERVER\SHARE" the backslash after the server is at 8, so 8 - 2 = 6 characters
        // from position 2 give "SERVER" and the rest from 9 gives "SHARE". The default folder is
        // then "shares/server/share".
        std::string server = q.root.substr(2, q.root.find('\\', 2) - 2);
        std::string shareName = q.root.substr(q.root.find('\\', 2) + 1);
        defFolder = "shares/" + lower(server) + "/" + lower(shareName);
        // Type is not accepted for a share, which is remote by nature; Label is refused as well.
        if (!checkKeys(L, s, {"Folder", "Ready", "ReadOnly", "FreeBytes", "ClusterSize"}))
            return false;
    } else {
        // "[Drive C:]" is accepted as "[Drive C]".
        if (!name.empty() && name.back() == ':')
            name.pop_back();
        if (name.size() != 1 || upper(name[0]) < 'A' || upper(name[0]) > 'Z')
            return L.fail("line " + std::to_string(s.line) + ": [" + s.name +
                          "]: expected a drive letter such as [Drive C]");
        char letter = upper(name[0]);
        // The letter is in upper case by now: "[Drive c]" gets the key "C:", the root "C:\" and
        // the default folder "drives/c".
        r.key = std::string(1, letter) + ":";
        r.d.root = r.key + "\\";
        defFolder = "drives/" + lower(r.key.substr(0, 1));
        if (!checkKeys(
                L, s, {"Folder", "Type", "Ready", "ReadOnly", "FreeBytes", "ClusterSize", "Label"}))
            return false;
        // Without a Type key the drive keeps DriveType::Fixed, the initial value in Drive.
        for (const auto& e : s.entries) {
            if (!equalsNoCase(e.key, "Type"))
                continue;
            std::string t = lower(e.value);
            if (t == "fixed")
                r.d.type = DriveType::Fixed;
            else if (t == "removable")
                r.d.type = DriveType::Removable;
            else if (t == "remote")
                r.d.type = DriveType::Remote;
            else if (t == "cdrom")
                r.d.type = DriveType::CdRom;
            else if (t == "ramdisk")
                r.d.type = DriveType::RamDisk;
            else
                return L.fail(where(e, s.name) +
                              ": expected fixed, removable, remote, cdrom or ramdisk, got '" +
                              e.value + "'");
        }
    }
    // Compares the normalized key, so "[Drive c]" and "[Drive C:]" count as the same drive.
    if (m.findDrive(r.key))
        return L.fail("line " + std::to_string(s.line) + ": [" + s.name + "] appears twice");
    // Searches the section passed in and not the document, because Machine::open also passes a
    // section of its own making that no document holds.
    auto entry = [&](const char* k) -> const IniDocument::Entry* {
        for (const auto& e : s.entries)
            if (equalsNoCase(e.key, k))
                return &e;
        return nullptr;
    };
    if (!parseBool(L, entry("Ready"), s.name, r.d.ready))
        return false;
    if (!parseBool(L, entry("ReadOnly"), s.name, r.d.readOnly))
        return false;
    std::optional<uint64_t> freeBytes, cluster;
    if (!parseNumber(L, entry("FreeBytes"), s.name, freeBytes))
        return false;
    if (!parseNumber(L, entry("ClusterSize"), s.name, cluster))
        return false;
    // The value is narrowed to 32 bits further down, where 4294967296 would turn into 0. The entry
    // can be dereferenced here, since cluster is only set when the key exists.
    if (cluster && (*cluster == 0 || *cluster > UINT32_MAX))
        return L.fail(where(*entry("ClusterSize"), s.name) + ": expected 1 to 4294967295");
    // Stays empty unless a number was given, and then the host's figure counts. "FreeBytes=0" is a
    // number: it makes a full drive.
    r.d.freeBytes = freeBytes;
    if (const IniDocument::Entry* label = entry("Label");
        label && !windowsValue(L, *label, s.name, r.d.label))
        return false;
    if (cluster)
        r.d.clusterSize = uint32_t(*cluster);
    const IniDocument::Entry* folder = entry("Folder");
    std::string f = folder && !folder->value.empty() ? folder->value : defFolder;
    // A relative folder starts at the machine root, so the machine can be moved as a whole; an
    // absolute one is taken as it stands.
    fs::path host = fs::path(f).is_absolute() ? fs::path(f) : m.root_ / f;
    r.d.host = host.lexically_normal();
    std::string label = "[" + s.name + "] Folder '" + f + "'";
    std::error_code ec;
    if (!fs::exists(r.d.host, ec)) {
        // A drive that is not ready may name a folder that is not there, like a drive with no
        // medium in it. It is added without the checks below, which need an existing folder.
        if (!r.d.ready) {
            m.drives_.push_back(std::move(r));
            return true;
        }
        // Only a folder given relative to the machine root is created. A missing absolute folder
        // is an error, so a mistyped host path does not bring forth an empty drive.
        if (!fs::path(f).is_absolute())
            fs::create_directories(r.d.host, ec);
        if (!fs::is_directory(r.d.host, ec))
            return L.fail(label + ": the folder does not exist and cannot be made");
    }
    // The checks below need the real place with symbolic links resolved; a link that leads to "/"
    // would otherwise pass the next one.
    auto canon = realPath(r.d.host);
    if (!canon || !fs::is_directory(*canon, ec))
        return L.fail(label + ": not a folder");
    if (*canon == "/")
        return L.fail(label + ": a drive may not map the host's root folder");
    auto rootCanon = realPath(m.root_);
    // A drive that held the machine root would let Windows paths reach machine.ini and
    // registry.db. The other way round is the normal case: drives/c lies inside the root.
    if (rootCanon && within(*rootCanon, *canon))
        return L.fail(label + ": a drive folder may not hold the machine root");
    m.drives_.push_back(std::move(r));
    return true;
}

// Makes a directory of the machine and its missing parents when its drive
// is present, ready and writable.
void ensureDirectory(HostMachine& m, const std::string& winDir) {
    // Works as far as it can and reports nothing: a drive that is absent, not ready or read-only,
    // or a level that cannot be made, does not keep the machine from opening.
    Qualified q;
    winpath::CurrentDirs none;
    if (winpath::qualify(winDir, none, q) != ERROR_SUCCESS)
        return;
    const DriveRec* d = m.findDrive(q.rootKey());
    if (!d || !d->d.ready || d->d.readOnly)
        return;
    // createDirectory needs an existing parent, so the path grows by one part per round: for
    // "C:\WINNT\TEMP" first "C:\WINNT\", then "C:\WINNT\TEMP\".
    Qualified level{q.root, {}, true};
    for (const std::string& part : q.parts) {
        level.parts.push_back(part);
        uint32_t rc = m.createDirectory(level.text());
        // 183 is the usual answer once the machine has been opened before, so the walk goes on to
        // the next level.
        if (rc != ERROR_SUCCESS && rc != ERROR_ALREADY_EXISTS)
            return;
    }
}

}  // namespace

// The order matters: the root comes before the file, the platform before the defaults that depend
// on it, and the drives before whatever resolves a Windows path. On failure the object is dropped,
// but folders and a machine.ini already made on the host stay.
std::unique_ptr<Machine> Machine::open(const fs::path& root, std::string* error) {
    auto m = std::make_unique<HostMachine>();
    Loader L{(root / "machine.ini").string(), error};
    std::error_code ec;
    if (root.empty()) {
        L.fail("no machine root given");
        return nullptr;
    }
    // The error code is not looked at; the test that follows decides, whether the folder was just
    // made or was there before.
    fs::create_directories(root, ec);
    if (!fs::is_directory(root, ec)) {
        // Written directly and not through fail, which would blame machine.ini for a fault of the
        // root folder.
        if (error)
            *error = root.string() + ": the machine root is not a folder and cannot be made";
        return nullptr;
    }
    // Made absolute so that a later change of the host process's working directory does not move
    // the machine.
    m->root_ = fs::absolute(root).lexically_normal();
    m->rootCanon_ = realPath(m->root_).value_or(m->root_.string());
    m->aliases_ = std::make_unique<AliasStore>(m->root_ / "shortnames");
    fs::path iniPath = m->root_ / "machine.ini";
    std::string text;
    bool present = fs::exists(iniPath, ec);
    // A file that exists but cannot be read ends the opening here. Going on with empty text would
    // replace the user's settings with the defaults below.
    if (present && !readFile(iniPath, text)) {
        L.fail("cannot be read");
        return nullptr;
    }
    // Covers a missing file as well as one with only blanks; the defaults are saved and then
    // parsed from memory, without reading the file again.
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) {
        text = freshIni();
        if (!replaceFile(iniPath, text)) {
            L.fail("cannot be written");
            return nullptr;
        }
    }
    IniDocument ini;
    std::string perr;
    if (!ini.parse(text, &perr)) {
        L.fail(perr);
        return nullptr;
    }
    // [Environment] is left out, since its keys are variable names of the user's choice; drive and
    // share sections are checked in loadDrive.
    for (const auto& s : ini.sections()) {
        if (equalsNoCase(s.name, "Machine") &&
            !checkKeys(L, s,
                       {"Platform", "NewShell", "ProgramManager", "WindowsDir", "SystemDir",
                        "StartMenuPrograms", "CurrentDirectory", "Language"}))
            return nullptr;
        if (equalsNoCase(s.name, "Rpc") && !checkKeys(L, s, {"ProtocolSequences"}))
            return nullptr;
        if (equalsNoCase(s.name, "Registry") && !checkKeys(L, s, {"ReadOnlyKeys"}))
            return nullptr;
    }
    if (const auto* e = ini.entry("Machine", "Platform")) {
        std::string p = lower(e->value);
        if (p != "nt4" && p != "win95" && p != "nt351") {
            L.fail(where(*e, "Machine") + ": expected nt4, win95 or nt351, got '" + e->value + "'");
            return nullptr;
        }
        m->platform_ = p;
    }
    if (const auto* e = ini.entry("Machine", "Language")) {
        // A language identifier in hex, as Windows writes them: 0409, 0407.
        const std::string& v = e->value;
        // Four hex digits at most keep the number within 16 bits (FFFF is 65535) and stoul from
        // throwing. "0409" gives 1033.
        bool ok = !v.empty() && v.size() <= 4 &&
                  v.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
        if (!ok) {
            L.fail(where(*e, "Machine") + ": expected a language such as 0409, got '" + v + "'");
            return nullptr;
        }
        m->language_ = uint16_t(std::stoul(v, nullptr, 16));
    }
    bool win95 = m->platform_ == "win95";
    // The platform gives the default, which parseBool then overrides only when the key is present.
    m->newShell_ = m->platform_ != "nt351";
    if (!parseBool(L, ini.entry("Machine", "NewShell"), "Machine", m->newShell_))
        return nullptr;
    // Taken after NewShell has been read: "NewShell=0" alone makes the Program Manager count as
    // running, while an explicit ProgramManager still wins.
    m->programManager_ = !m->newShell_;
    if (!parseBool(L, ini.entry("Machine", "ProgramManager"), "Machine", m->programManager_))
        return nullptr;
    if (!parseDir(L, ini, "WindowsDir", win95 ? "C:\\WINDOWS\\" : "C:\\WINNT\\", m->windowsDir_))
        return nullptr;
    // The default builds on the Windows directory just read, so "WindowsDir=D:\WIN" on NT moves
    // the system directory to "D:\WIN\SYSTEM32\" too.
    if (!parseDir(L, ini, "SystemDir", m->windowsDir_ + (win95 ? "SYSTEM\\" : "SYSTEM32\\"),
                  m->systemDir_))
        return nullptr;
    if (!parseDir(L, ini, "StartMenuPrograms",
                  m->windowsDir_ + (win95 ? "Start Menu\\Programs\\"
                                          : "Profiles\\All Users\\Start Menu\\Programs\\"),
                  m->startMenu_))
        return nullptr;
    // Kept aside until the drives are loaded; only then can it be checked and put into cwd_.
    std::string currentDir;
    if (!parseDir(L, ini, "CurrentDirectory", "C:\\", currentDir))
        return nullptr;

    // Environment: the defaults, then the file's values; an empty value unsets.
    std::string winNoSlash = withoutSlash(m->windowsDir_);
    // Derived from the Windows directory: "C:\WINNT\" gives TMP and TEMP "C:\WINNT\TEMP" and
    // windir "C:\WINNT".
    std::vector<std::pair<std::string, std::string>> env = {
        {"TMP", winNoSlash + "\\TEMP"}, {"TEMP", winNoSlash + "\\TEMP"}, {"windir", winNoSlash}};
    if (!win95) {
        env.emplace_back("SystemRoot", winNoSlash);
        env.emplace_back("OS", "Windows_NT");
    }
    if (const auto* s = ini.section("Environment"))
        for (const auto& e : s->entries) {
            std::string name = e.key, value;
            if (!windowsValue(L, e, "Environment", value))
                return nullptr;
            if (!toWindowsText(name)) {
                L.fail(where(e, "Environment") + ": the name holds a character that " +
                       "Windows-1252 lacks");
                return nullptr;
            }
            // Names match without regard to case, so "Temp=D:\T" changes the value of TEMP and
            // does not add a second variable; the default's spelling of the name stays.
            auto it = std::find_if(env.begin(), env.end(),
                                   [&](const auto& kv) { return equalsNoCase(kv.first, name); });
            if (it != env.end())
                it->second = value;
            else
                env.emplace_back(name, value);
        }
    // Empty values are dropped only after merging. An earlier drop would lose the "OS=" line that
    // is meant to cancel the default.
    for (auto& kv : env)
        if (!kv.second.empty())
            m->env_.push_back(kv);

    m->rpc_ = splitList(
        ini.value("Rpc", "ProtocolSequences").value_or("ncacn_ip_tcp,ncacn_np,ncalrpc"), ',');
    std::string readOnly;
    if (const auto* e = ini.entry("Registry", "ReadOnlyKeys"))
        if (!windowsValue(L, *e, "Registry", readOnly))
            return nullptr;
    // Parted by semicolons, unlike the protocol list, so a comma in a key name does not split it.
    m->readOnlyKeys_ = splitList(readOnly, ';');

    bool anyDrive = false;
    for (const auto& s : ini.sections()) {
        const DriveSection kind = driveSection(s.name);
        if (kind == DriveSection::None)
            continue;
        anyDrive = true;
        if (!loadDrive(L, *m, s, kind == DriveSection::Share))
            return nullptr;
    }
    if (!anyDrive) {
        // A section without entries takes every default of loadDrive: folder drives/c, fixed,
        // ready and writable.
        IniDocument::Section c{"Drive C", 0, {}};
        if (!loadDrive(L, *m, c, false))
            return nullptr;
    }
    // The drives are known only now. A file with just [Drive D] and the default WindowsDir fails
    // here, because C: does not exist.
    for (const char* key : {"WindowsDir", "SystemDir", "CurrentDirectory"}) {
        std::string dir = equalsNoCase(key, "WindowsDir")  ? m->windowsDir_
                          : equalsNoCase(key, "SystemDir") ? m->systemDir_
                                                           : currentDir;
        Qualified q;
        // The result is not checked, as parseDir has already qualified the same text; the still
        // empty cwd_ plays no part with absolute paths.
        winpath::qualify(dir, m->cwd_, q);
        if (!m->findDrive(q.rootKey())) {
            L.fail(std::string("[Machine] ") + key + " " + dir +
                   " lies on no drive of the machine");
            return nullptr;
        }
    }
    // Each lettered drive starts at its root. Shares, whose root begins with a backslash, have no
    // letter to file a directory under.
    for (const DriveRec& r : m->drives_)
        if (!r.d.root.empty() && r.d.root[0] != '\\')
            m->cwd_.perDrive[r.d.root[0]] = r.d.root;
    m->cwd_.current = currentDir;
    // Must follow the loop, which would otherwise set this drive back to its root.
    m->cwd_.perDrive[currentDir[0]] = currentDir;

    // Needs the drives and cwd_ in place, since the directories are made through the machine's own
    // createDirectory.
    ensureDirectory(*m, m->windowsDir_);
    ensureDirectory(*m, m->systemDir_);
    // Read back from the merged environment, so a TEMP redirected in machine.ini is created where
    // it points and one that was unset is skipped.
    for (const char* var : {"TMP", "TEMP"})
        if (auto v = m->environmentVariable(var))
            ensureDirectory(*m, *v);
    if (m->newShell_)
        ensureDirectory(*m, m->startMenu_);
    return m;
}

// Appends to the text of an existing machine.ini instead of writing it out anew from the parsed
// form, so the user's comments and layout survive. A machine that is already open does not notice;
// the drive appears at the next Machine::open. note follows a single ";" and so has to be one
// line.
bool addCdRomDrive(const fs::path& root, char letter, const fs::path& folder,
                   const std::string& note, std::string* error) {
    const fs::path iniPath = root / "machine.ini";
    auto fail = [&](const std::string& why) {
        if (error)
            *error = why;
        return false;
    };
    std::string why;
    if (!mayBeMedium(root, folder, &why))
        return fail(why);
    letter = upper(letter);
    if (letter < 'A' || letter > 'Z')
        return fail(std::string("'") + letter + "' is not a drive letter");
    std::string text;
    IniDocument ini;
    if (!readFile(iniPath, text))
        return fail(iniPath.string() + ": cannot be read");
    if (!ini.parse(text, &why))
        return fail(iniPath.string() + ": " + why);
    bool anyDrive = false;
    for (const auto& s : ini.sections()) {
        const DriveSection kind = driveSection(s.name);
        anyDrive = anyDrive || kind != DriveSection::None;
        // "[Drive X]" or "[Drive X:]", as the drive's loader reads it.
        const size_t at = s.name.find_first_not_of(" \t", 5);
        if (kind == DriveSection::Drive && at != std::string::npos && upper(s.name[at]) == letter)
            return fail(iniPath.string() + ": the machine has a drive " + letter + ": already");
    }
    // Without a final line break the added text would run on from the last line of the file.
    if (!text.empty() && text.back() != '\n')
        text += "\n";
    // Without drive sections the machine has C: only; it keeps it.
    if (!anyDrive)
        text += "\n[Drive C]\nFolder=drives/c\nType=fixed\n";
    // ReadOnly is written out because loadDrive does not derive it from the type cdrom.
    text += "\n; " + note + "\n[Drive " + std::string(1, letter) + "]\nFolder=" + folder.string() +
            "\nType=cdrom\nReadOnly=1\n";
    if (!replaceFile(iniPath, text))
        return fail(iniPath.string() + ": " + std::strerror(errno));
    return true;
}

// A variable that is set but empty counts as unset. MACHINE_ROOT is the root itself, while the
// other two are base folders that get a subfolder appended.
fs::path Machine::defaultRoot() {
    if (const char* r = std::getenv("MACHINE_ROOT"); r && *r)
        return r;
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x)
        return fs::path(x) / "plinkwell-machine";
    const char* home = std::getenv("HOME");
    // Without HOME the path starts at ".", so the root then depends on the working directory of
    // the process.
    return fs::path(home && *home ? home : ".") / ".local/share/plinkwell-machine";
}

}  // namespace platform::machine
