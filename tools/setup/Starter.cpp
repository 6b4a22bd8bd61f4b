#include "tools/setup/Starter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include "installer/core/InstallerServices.h"
#include "platform/common/DataFile.h"
#include "platform/machine/Machine.h"
#include "platform/machine/Media.h"
#include "platform/machine/WinPath.h"
#include "platform/process/CommandLine.h"
#include "platform/profile/Profile.h"

namespace setupstarter {

namespace fs = std::filesystem;
using platform::machine::DriveType;
using platform::machine::Machine;

namespace {

template <class T>
std::optional<T> fail(std::string* error, std::string why) {
    if (error)
        *error = std::move(why);
    return std::nullopt;
}

std::string trim(std::string_view s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string_view::npos)
        return {};
    size_t e = s.find_last_not_of(" \t");
    return std::string(s.substr(b, e - b + 1));
}

// The whole file, bounded: a damaged or foreign file cannot eat memory.
bool readText(const fs::path& p, std::string& out) {
    platform::DataFile file = platform::readDataFile(p.string(), 16u << 20);
    out = std::move(file.text);
    return file.ok();
}

// A name field of a file line from pos: quoted (may hold commas) or up to
// the next comma. pos is left on the comma after it (or at the end).
std::string nameField(std::string_view line, size_t& pos) {
    while (pos < line.size() && line[pos] == ' ')
        ++pos;
    if (pos < line.size() && line[pos] == '"') {
        size_t close = line.find('"', pos + 1);
        if (close == std::string_view::npos) {
            // An unclosed quote uses up the line and gives an empty name, which sourceAndSize
            // rejects when it is the source.
            pos = line.size();
            return {};
        }
        std::string name = trim(line.substr(pos + 1, close - pos - 1));
        pos = line.find(',', close);
        if (pos == std::string_view::npos)
            pos = line.size();
        return name;
    }
    size_t c = line.find(',', pos);
    std::string name = trim(line.substr(pos, c == std::string_view::npos ? line.npos : c - pos));
    pos = c == std::string_view::npos ? line.size() : c;
    return name;
}

// The source name, the split mark and the listed size (-1 for a later part
// of a split file, whose line gives none; the whole file's size for the first
// part) of a file line; false when the line is too broken to say.
bool sourceAndSize(std::string_view line, int& disk, std::string& source, bool& split,
                   long long& size) {
    size_t c1 = line.find(',');
    if (c1 == std::string_view::npos)
        return false;
    const std::string number = trim(line.substr(0, c1));
    if (number.empty() || number.size() > 4 ||
        number.find_first_not_of("0123456789") != number.npos)
        return false;
    disk = std::stoi(number);
    size_t c2 = line.find(',', c1 + 1);
    if (c2 == std::string_view::npos)
        return false;
    split = !trim(line.substr(c1 + 1, c2 - c1 - 1)).empty();
    size_t pos = c2 + 1;
    source = nameField(line, pos);
    if (source.empty())
        return false;
    if (pos >= line.size())
        return false;
    ++pos;
    nameField(line, pos);  // destination
    if (pos >= line.size()) {
        size = -1;  // a later part: disk, split, source, destination
        return true;
    }
    // Fields 5 to 8 end at plain commas; field 9 is the size.
    for (int i = 0; i < 4; ++i) {
        pos = line.find(',', pos + 1);
        if (pos == std::string_view::npos)
            return false;
    }
    size_t end = line.find(',', pos + 1);
    std::string field =
        trim(line.substr(pos + 1, end == std::string_view::npos ? line.npos : end - pos - 1));
    char* stop = nullptr;
    errno = 0;
    size = std::strtoll(field.c_str(), &stop, 10);
    return !field.empty() && *stop == '\0' && errno == 0 && size >= 0;
}

// The host file of a Windows name on a disk (a file name, or folders and a
// file name), found as the machine finds it: the name as it stands, else
// each part without regard to case (a disk copied to a file system that
// changed the case of its names). "." and ".." are not followed: the
// search stays inside the disk's folder. Empty when there is none.
fs::path findOnDisk(const fs::path& disk, const std::string& name) {
    namespace winpath = platform::machine::winpath;
    std::error_code ec;
    if (fs::exists(disk / name, ec))
        return disk / name;
    fs::path at = disk;
    for (size_t start = 0; start <= name.size();) {
        size_t end = name.find_first_of("\\/", start);
        if (end == std::string::npos)
            end = name.size();
        const std::string part = name.substr(start, end - start);
        start = end + 1;
        if (part.empty())
            continue;
        if (part == "." || part == "..")
            return {};
        std::vector<std::string> names;
        for (fs::directory_iterator it(at, ec), last; !ec && it != last; it.increment(ec))
            names.push_back(it->path().filename().string());
        const int best = winpath::bestMatch(names, part);
        if (best < 0)
            return {};
        at /= names[size_t(best)];
    }
    return at;
}

// Quotes a Windows path for the installer's command line when it holds a
// blank, a "-" or a "/", which would end an unquoted argument there.
std::string argument(const std::string& path) {
    return path.find_first_of(" -/") == std::string::npos ? path : "\"" + path + "\"";
}

}  // namespace

std::optional<DiskCheck> checkDisk(const fs::path& disk, std::string* error) {
    return checkDisks({disk}, error);
}

std::optional<DiskCheck> checkDisks(const std::vector<fs::path>& disks, std::string* error) {
    std::error_code ec;
    if (disks.empty())
        return fail<DiskCheck>(error, "no setup disk named");
    for (const fs::path& d : disks)
        if (!fs::is_directory(d, ec))
            return fail<DiskCheck>(error, d.string() + ": no setup disk here (not a folder)");
    const fs::path& disk = disks.front();
    fs::path list = findOnDisk(disk, "SETUP.LST");
    if (list.empty())
        list = disk / "SETUP.LST";
    std::string text;
    if (!fs::is_regular_file(list, ec) || !readText(list, text))
        return fail<DiskCheck>(
            error, list.string() + ": missing or unreadable; the setup disk is incomplete");
    auto data = platform::profile::ProfileData::parse(std::move(text));
    DiskCheck check;
    if (auto title = data->value("Setup", "Title"))
        check.title = std::string(*title);
    if (check.title.empty())
        return fail<DiskCheck>(error,
                               list.string() + ": damaged, its [Setup] section has no Title");
    // A split file: the size its first line gives, and what its parts hold.
    long long splitSize = -1, splitParts = 0;
    std::string splitKey;
    for (int n = 1;; ++n) {
        const std::string key = "File" + std::to_string(n);
        auto v = data->value("Files", key);
        if (!v || v->empty())
            break;
        std::string source;
        bool split = false;
        long long size = 0;
        int number = 0;
        if (!sourceAndSize(*v, number, source, split, size))
            return fail<DiskCheck>(
                error, list.string() + ": damaged, " + key + " cannot be read: " + std::string(*v));
        if (number < 1 || static_cast<size_t>(number) > disks.size())
            return fail<DiskCheck>(
                error, key + " lists " + source + " on disk " + std::to_string(number) + ", but " +
                           (disks.size() == 1 ? std::string("one disk was")
                                              : std::to_string(disks.size()) + " disks were") +
                           " given: name every disk of the set (setup DISK1 DISK2 ...)");
        const fs::path& on = disks[static_cast<size_t>(number - 1)];
        struct stat st;
        const fs::path file = findOnDisk(on, source);
        if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            return fail<DiskCheck>(
                error,
                "the setup disk is damaged: " + key + " lists " + source +
                    (disks.size() > 1 ? " on disk " + std::to_string(number) : std::string()) +
                    ", which " + on.string() + " does not hold");
        const bool part = splitSize >= 0 || split;
        if (part) {
            if (splitSize < 0) {
                splitSize = size;
                splitKey = key;
            }
            splitParts += st.st_size;
        }
        long long expected = part ? splitSize : size;
        long long holds = part ? splitParts : st.st_size;
        if (part && split)
            expected = -1;  // more parts follow
        if (expected >= 0 && holds != expected)
            return fail<DiskCheck>(
                error, "the setup disk is damaged: " +
                           (part ? splitKey + " lists a split file of " + std::to_string(expected) +
                                       " bytes, its parts hold "
                                 : key + " lists " + source + " of " + std::to_string(expected) +
                                       " bytes, the disk holds ") +
                           std::to_string(holds) + " bytes");
        if (part && !split)
            splitSize = -1, splitParts = 0;
        ++check.files;
    }
    if (check.files == 0)
        return fail<DiskCheck>(error,
                               list.string() + ": damaged, its [Files] section lists no File1");
    fs::path installer = findOnDisk(disk, kInstallerName);
    if (installer.empty())
        installer = disk / kInstallerName;
    if (::access(installer.c_str(), X_OK) != 0 || !fs::is_regular_file(installer, ec))
        return fail<DiskCheck>(
            error, installer.string() + ": missing or not runnable; the setup disk is incomplete");
    return check;
}

std::optional<Prepared> prepareMachine(const fs::path& root, const fs::path& disk,
                                       const fs::path& programsFolder, std::string* error) {
    std::string why;
    auto machine = Machine::open(root, &why);
    if (!machine)
        return fail<Prepared>(error, "cannot open the machine at " + root.string() + ": " + why);

    // The CD-ROM drive: the first one the machine has, else a new one.
    std::string letter;
    for (const auto& d : machine->drives())
        if (d.type == DriveType::CdRom && d.root.size() == 3 && d.root[1] == ':') {
            letter = d.root.substr(0, 1);
            break;
        }
    const fs::path diskFolder = fs::absolute(disk).lexically_normal();
    if (letter.empty()) {
        for (char c = 'D'; c <= 'Z' && letter.empty(); ++c)
            if (!machine->driveOf(std::string(1, c) + ":\\"))
                letter = std::string(1, c);
        if (letter.empty())
            return fail<Prepared>(error, "the machine at " + root.string() +
                                             " has no free drive letter for the setup disk");
        // A folder that may not be a medium is refused before machine.ini changes.
        if (!platform::machine::addCdRomDrive(root, letter[0], diskFolder,
                                              "The setup disk, mapped by the setup starter.", &why))
            return fail<Prepared>(error, "cannot add the CD-ROM drive: " + why);
    }
    if (!platform::machine::insertMedium(root, letter + ":", diskFolder, &why))
        return fail<Prepared>(error, "cannot put the setup disk into drive " + letter + ": " + why);
    machine.reset();

    installer::InstallerServicesOptions options;
    options.programsFolder = programsFolder;
    auto services = installer::InstallerServices::open(root, options, &why);
    if (!services)
        return fail<Prepared>(error, "cannot open the machine at " + root.string() + ": " + why);
    Machine& m = services->machine();
    Prepared p;
    p.drive = letter + ":";
    p.utility = m.windowsDirectory() + "ST4UNST.EXE";
    for (const std::string& missing : services->missingPrograms())
        if (missing == p.utility)
            return fail<Prepared>(error, "the removal utility is missing: neither the machine (" +
                                             p.utility + ") nor " + programsFolder.string() +
                                             " holds it (build the st4unst target)");

    p.setupList = m.windowsDirectory() + "SETUP.LST";
    if (uint32_t rc = m.copyFile(p.drive + "\\SETUP.LST", p.setupList, false))
        return fail<Prepared>(error, "cannot copy SETUP.LST into " + p.setupList + " (error " +
                                         std::to_string(rc) + ")");

    // The temporary log: a new empty file, made exclusively so that a run
    // never takes over the log of another one.
    std::string temp = m.environmentVariable("TEMP").value_or(
        m.environmentVariable("TMP").value_or(m.windowsDirectory()));
    if (temp.empty() || temp.back() != '\\')
        temp += "\\";
    for (int n = 0; n < 1000 && p.log.empty(); ++n) {
        std::string name = "PWSETUP.LOG";
        if (n > 0) {
            const std::string digits = std::to_string(n);
            name = "PWSET" + std::string(3 - digits.size(), '0') + digits + ".LOG";
        }
        const std::string candidate = temp + name;
        auto host = m.resolveForWrite(candidate);
        if (!host.ok())
            return fail<Prepared>(error, "cannot make the temporary log in " + temp + " (error " +
                                             std::to_string(host.error) + ")");
        int fd =
            ::open(host.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd >= 0) {
            ::close(fd);
            p.log = candidate;
        } else if (errno != EEXIST) {
            return fail<Prepared>(
                error, "cannot make the temporary log " + candidate + ": " + std::strerror(errno));
        }
    }
    if (p.log.empty())
        return fail<Prepared>(error,
                              "the machine's " + temp + " holds 1000 temporary logs already");

    p.commandLine = p.drive + "\\" + kInstallerName + " " + p.drive + "\\ " + argument(p.log) +
                    " " + argument(p.utility);
    return p;
}

}  // namespace setupstarter
