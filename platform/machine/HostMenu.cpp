/*
 * Turns the programs a Windows machine offers into desktop entries in the host's application menu.
 * Links under the Start menu's programs folder and items of the program manager store become
 * MenuItems, each of which is rendered as a ".desktop" text whose command runs the machine tool on
 * that program. The sync derives a file name prefix from the machine's folder, deletes entries
 * under that prefix that are no longer wanted, then writes those whose text has changed. The
 * prefix is the sole record of ownership, so entries of other machines or other applications are
 * left alone. The settings come from environment variables and a search for the tool near the
 * running program.
 */
#include "platform/machine/HostMenu.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

#include "platform/common/AnsiText.h"
#include "platform/common/FileWrite.h"
#include "platform/dde/ProgramManager.h"
#include "platform/machine/Machine.h"
#include "platform/process/CommandLine.h"
#include "platform/registry/Registry.h"
#include "platform/setupkit/ShellLink.h"

namespace platform::hostmenu {

namespace fs = std::filesystem;
namespace m = platform::machine;

namespace ansi = platform::ansi;

namespace {

constexpr const char* kGenericIcon = "application-x-executable";

// The result ends up in entry file names, both in the machine's prefix and in hashed item names.
// With other constants the entries already on disk would no longer match the prefix, so they would
// be neither updated nor removed.
uint64_t fnv1a(std::string_view s) {
    uint64_t h = 1469598103934665603ULL;
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    return h;
}

// Fills from the right, four bits at a time, so small values get leading zeros and large ones keep
// just their low digits: 0x1234 with two digits gives "34".
std::string hex(uint64_t v, int digits) {
    std::string out(static_cast<size_t>(digits), '0');
    for (int i = digits - 1; i >= 0; --i, v >>= 4)
        out[static_cast<size_t>(i)] = "0123456789abcdef"[v & 0xf];
    return out;
}

// The size test must come first, since the subtraction would wrap round for a name shorter than
// the suffix.
bool endsWithFolded(std::string_view name, std::string_view suffix) {
    return name.size() >= suffix.size() &&
           registry::foldName(name.substr(name.size() - suffix.size())) ==
               registry::foldName(suffix);
}

// A file name part of letters, digits, "_" and "."; anything else becomes
// "_", and then a hash of the whole keeps two names that differ only there apart.
std::string slug(std::string_view text, std::string_view identity) {
    std::string out;
    bool changed = false;
    for (unsigned char c : text) {
        // Bytes above 0x7f fail these ranges, so the text before its encoding is converted still
        // gives a plain ASCII file name.
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '_' || c == '.' || c == '-') {
            out += static_cast<char>(c);
        } else {
            out += '_';
            changed = true;
        }
    }
    // "Chess" stays as it is, while "My App" becomes "My_App-" and eight hex digits of the
    // identity's hash. Empty text gives the digits alone, so the result is never empty.
    if (out.empty() || changed) {
        if (!out.empty())
            out += '-';
        out += hex(fnv1a(identity), 8);
    }
    return out;
}

// Reads at most limit bytes; a shorter file is no failure, and out shrinks to what was read.
// Callers that must notice a longer file pass one byte more than they accept.
bool readHead(const fs::path& p, std::string& out, size_t limit) {
    std::ifstream in(p, std::ios::binary);
    if (!in)
        return false;
    out.resize(limit);
    in.read(out.data(), static_cast<std::streamsize>(limit));
    out.resize(static_cast<size_t>(in.gcount()));
    return true;
}

// The program's own icon: an SVG or PNG image of the program's name beside
// it (Plinkwell.svg beside Plinkwell.exe), else a generic one.
std::string iconOf(const m::Machine& machine, const std::string& program) {
    std::string qualified;
    if (machine.qualify(program, qualified) != m::ERROR_SUCCESS)
        return kGenericIcon;
    std::string longPath;  // an item's program is often its short path
    if (machine.longPathName(qualified, longPath) == m::ERROR_SUCCESS)
        qualified = longPath;
    // A dot counts as the start of an extension only after the last backslash. In "C:\A.B\PROG"
    // the dot lies in the folder name, so the whole path is the base and "C:\A.B\PROG.svg" is
    // tried.
    const size_t slash = qualified.rfind('\\');
    const size_t dot = qualified.rfind('.');
    const std::string base = dot != std::string::npos && (slash == std::string::npos || dot > slash)
                                 ? qualified.substr(0, dot)
                                 : qualified;
    for (const char* ext : {".svg", ".png"}) {
        const m::HostPath h = machine.resolve(base + ext);
        struct stat st;
        if (!h.ok() || ::stat(h.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        std::string head;
        if (!readHead(h.path, head, 4096))
            continue;
        // The content has to agree with the extension: a PNG needs its eight-byte signature at the
        // start, an SVG the text "<svg" somewhere in the first 4096 bytes. A mismatch moves on to
        // the next extension.
        const bool png = head.rfind("\x89PNG\r\n\x1a\n", 0) == 0;
        const bool svg = head.find("<svg") != std::string::npos;
        if ((ext[1] == 'p' && png) || (ext[1] == 's' && svg))
            return fs::absolute(h.path).lexically_normal().string();
    }
    return kGenericIcon;
}

// Every "*.LNK" below dir (a Windows path with a trailing backslash).
void collectLinks(const m::Machine& machine, const std::string& dir, const std::string& relative,
                  int depth, std::vector<std::pair<std::string, std::string>>& out) {
    std::vector<m::DirEntry> entries;
    // The start folder has depth 0, so nine levels are listed at most. A folder that cannot be
    // listed adds nothing and does not stop the rest.
    if (depth > 8 || machine.listDirectory(dir + "*.*", entries) != m::ERROR_SUCCESS)
        return;
    // Sorted by name because menuItems numbers clashing names in the order they arrive; a changing
    // order could swap the file names of two programs between syncs.
    std::sort(entries.begin(), entries.end(),
              [](const m::DirEntry& a, const m::DirEntry& b) { return a.name < b.name; });
    for (const m::DirEntry& e : entries) {
        if (e.attributes & m::FILE_ATTRIBUTE_DIRECTORY) {
            collectLinks(machine, dir + e.name + "\\", relative + e.name + "\\", depth + 1, out);
        } else if (endsWithFolded(e.name, ".LNK")) {
            // The first part is the full Windows path for opening the link, the second its place
            // in the menu without the four characters of ".LNK", such as "Games\Chess".
            out.emplace_back(dir + e.name, relative + e.name.substr(0, e.name.size() - 4));
        }
    }
}

// Works on UTF-8 too: the bytes of a multibyte character are all 0x80 or above and so never count
// as controls.
bool hasControl(std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

// A value of a desktop entry: the string escapes (a backslash doubled).
std::string entryValue(std::string_view v) {
    std::string out;
    for (char c : v) {
        if (c == '\\')
            out += "\\\\";
        else
            out += c;
    }
    return out;
}

// A variable set to empty text counts as not set.
const char* environment(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? v : nullptr;
}

}  // namespace

Settings settingsFromEnvironment() {
    Settings s;
    // Any value other than these four, in any case, turns the menu on; without the variable the
    // default of Settings stands.
    if (const char* v = environment("MACHINE_HOST_MENU")) {
        const std::string off = registry::foldName(v);
        s.enabled = !(off == "0" || off == "no" || off == "false" || off == "off");
    }
    // With neither variable set the folder stays empty, and syncHostMenu then does nothing.
    if (const char* data = environment("XDG_DATA_HOME"))
        s.applications = fs::path(data) / "applications";
    else if (const char* home = environment("HOME"))
        s.applications = fs::path(home) / ".local/share/applications";
    auto runnable = [](const fs::path& p) {
        struct stat st;
        return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
    };
    // A value that names no executable regular file is passed over and the search below goes on.
    if (const char* tool = environment("MACHINE_TOOL"); tool && runnable(tool)) {
        s.machineTool = fs::absolute(tool).lexically_normal();
        return s;
    }
    // The build tree: "machine" beside this program, or tools/machine/machine
    // in one of the folders above it (the setup disk and the machine's own
    // programs lie a few levels below the build folder).
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        return s;
    if (runnable(self.parent_path() / "machine")) {
        s.machineTool = self.parent_path() / "machine";
        return s;
    }
    fs::path dir = self.parent_path();
    // Starts at the program's own folder and goes up, six folders in all, stopping at the file
    // system root. For /b/disk/setup it tries /b/disk/tools/machine/machine, then
    // /b/tools/machine/machine.
    for (int up = 0; up < 6 && dir.has_relative_path(); ++up, dir = dir.parent_path()) {
        const fs::path candidate = dir / "tools" / "machine" / "machine";
        if (runnable(candidate)) {
            s.machineTool = candidate;
            break;
        }
    }
    return s;
}

// Programs started from this one inherit the variable, so they find the tool even where the search
// from their own place would not. A value already there is kept.
void exportMachineTool() {
    if (environment("MACHINE_TOOL"))
        return;
    const Settings s = settingsFromEnvironment();
    if (!s.machineTool.empty())
        ::setenv("MACHINE_TOOL", s.machineTool.c_str(), 1);
}

// Symbolic links, relative forms and trailing slashes are resolved first, so that every spelling
// of one folder gives one id: "/srv/m" and "/srv/m/" hash the same text. Moving the machine to
// another folder changes the id.
std::string machineId(const fs::path& root) {
    std::error_code ec;
    fs::path p = fs::weakly_canonical(fs::absolute(root), ec);
    if (ec)
        p = fs::absolute(root).lexically_normal();
    std::string s = p.string();
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return hex(fnv1a(s), 16);
}

// The id always has 16 digits and a "-" follows it, so no machine's prefix can be the start of
// another's.
std::string entryPrefix(const fs::path& root) {
    return "plinkwell-machine-" + machineId(root) + "-";
}

std::vector<MenuItem> menuItems(const m::Machine& machine) {
    std::vector<MenuItem> items;
    std::string programs = machine.startMenuProgramsFolder();
    if (!programs.empty()) {
        if (programs.back() != '\\')
            programs += '\\';
        std::vector<std::pair<std::string, std::string>> links;
        collectLinks(machine, programs, "", 0, links);
        for (const auto& [path, relative] : links) {
            const m::HostPath h = machine.resolve(path);
            // A link larger than any link is not read: cut at the limit, its
            // arguments would be cut short in the entry's command.
            constexpr size_t kLinkLimit = 64 * 1024;
            std::string text;
            if (!h.ok() || !readHead(h.path, text, kLinkLimit + 1) || text.size() > kLinkLimit)
                continue;
            auto link = setupkit::parseShellLink(text);
            if (!link || link->target.empty())
                continue;
            MenuItem item;
            std::string name = relative;
            std::replace(name.begin(), name.end(), '\\', '-');
            item.name = slug(name, path);
            // For a link directly in the programs folder rfind gives npos, and npos + 1 wraps to
            // 0, which takes the whole name.
            item.title =
                link->title.empty() ? relative.substr(relative.rfind('\\') + 1) : link->title;
            item.program = link->target;
            item.arguments = process::splitArguments(link->arguments);
            item.source = path;
            items.push_back(std::move(item));
        }
    }
    dde::ProgramManagerStore store(machine.root() / "progman.groups");
    if (store.load()) {
        for (const dde::ProgmanGroup& g : store.groups()) {
            for (const dde::ProgmanItem& it : g.items) {
                std::string_view rest;
                MenuItem item;
                item.program = process::programName(it.commandLine, &rest);
                if (item.program.empty())
                    continue;
                item.arguments = process::splitArguments(rest);
                item.title = it.title.empty() ? item.program : it.title;
                item.source = g.name + "\\" + item.title;
                // The leading "progman" line keeps the hashed text apart from that of a link,
                // which is a plain path.
                item.name = slug(g.name + "-" + item.title, "progman\n" + item.source);
                items.push_back(std::move(item));
            }
        }
    }
    // Distinct names, whatever two links or items have in common.
    std::set<std::string> taken;
    // The slug alone does not rule out clashes: a link "Games\Chess" and a link "Games-Chess" both
    // give "Games-Chess", and the second becomes "Games-Chess-2". Names are compared without
    // regard to case, and the number rises until one is free.
    for (MenuItem& item : items) {
        std::string name = item.name;
        for (int n = 2; !taken.insert(registry::foldName(name)).second; ++n)
            name = item.name + "-" + std::to_string(n);
        item.name = name;
        // Has to come before the conversions below, as the machine looks up the program's path in
        // its own encoding.
        item.icon = iconOf(machine, item.program);
        // The machine's text is Windows-1252; a desktop entry and the
        // command line that `machine run` takes back are UTF-8.
        item.title = ansi::toUtf8(item.title);
        item.program = ansi::toUtf8(item.program);
        item.source = ansi::toUtf8(item.source);
        for (std::string& a : item.arguments)
            a = ansi::toUtf8(a);
    }
    return items;
}

// Quotes one argument for the Exec key. A "%" is doubled because it would otherwise start a field
// code: 100% becomes 100%%. Empty text becomes a pair of quotes, so that the argument is not lost.
std::string execArgument(std::string_view argument) {
    static constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
    std::string plain;
    for (char c : argument)
        plain += c == '%' ? std::string("%%") : std::string(1, c);
    if (!argument.empty() && argument.find_first_of(reserved) == std::string_view::npos)
        return plain;
    std::string out = "\"";
    for (char c : plain) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// The root is made absolute because the menu starts the command from a folder of its own choosing.
std::string desktopEntry(const MenuItem& item, const fs::path& root, const fs::path& machineTool) {
    std::string exec = execArgument(machineTool.string()) + " --root " +
                       execArgument(fs::absolute(root).lexically_normal().string()) + " run " +
                       execArgument(item.program);
    for (const std::string& a : item.arguments) {
        exec += ' ';
        exec += execArgument(a);
    }
    std::string text = "[Desktop Entry]\n";
    text += "Type=Application\n";
    text += "Version=1.0\n";
    text += "Name=" + entryValue(item.title) + "\n";
    text += "Comment=" +
            entryValue(item.title + ", a program of the Windows machine at " +
                       fs::absolute(root).lexically_normal().string()) +
            "\n";
    // The command is escaped a second time here, on top of the quoting by execArgument, since a
    // reader undoes the string escapes before it splits the command. The program C:\A is "C:\\A"
    // after quoting and "C:\\\\A" in the file.
    text += "Exec=" + entryValue(exec) + "\n";
    text += "Icon=" + entryValue(item.icon) + "\n";
    text += "Terminal=false\n";
    text +=
        "X-Plinkwell-Machine=" + entryValue(fs::absolute(root).lexically_normal().string()) + "\n";
    text += "X-Plinkwell-Source=" + entryValue(item.source) + "\n";
    return text;
}

SyncResult syncHostMenu(const m::Machine& machine, const Settings& settings) {
    SyncResult result;
    if (!settings.enabled || settings.applications.empty())
        return result;
    const std::string prefix = entryPrefix(machine.root());
    // Holds pointers into items, which must therefore stay unchanged until the end of the
    // function.
    std::map<std::string, const MenuItem*> wanted;
    const std::vector<MenuItem> items = menuItems(machine);
    for (const MenuItem& item : items) {
        // The source holds a group's name: a line break there would start
        // a key of its own in the entry.
        if (hasControl(item.title) || hasControl(item.program) || hasControl(item.source) ||
            std::any_of(item.arguments.begin(), item.arguments.end(), hasControl)) {
            result.problems.push_back("no menu entry for \"" + item.source +
                                      "\": its title, group or command holds a control character");
            continue;
        }
        wanted[prefix + item.name + ".desktop"] = &item;
    }

    std::error_code ec;
    // Entries whose link or item is gone.
    for (fs::directory_iterator it(settings.applications, ec), end; !ec && it != end;
         it.increment(ec)) {
        // An item refused above is not in wanted, so an entry it had from an earlier sync is
        // deleted here too.
        const std::string name = it->path().filename().string();
        if (name.rfind(prefix, 0) != 0 || !endsWithFolded(name, ".desktop") || wanted.count(name))
            continue;
        std::error_code rm;
        if (fs::remove(it->path(), rm))
            result.removed.push_back(it->path());
        else if (rm)
            result.problems.push_back("cannot delete " + it->path().string() + ": " + rm.message());
    }
    // Returns after the deletions but before the folder is created, so a machine without programs
    // leaves no empty folder behind.
    if (wanted.empty())
        return result;
    fs::create_directories(settings.applications, ec);
    for (const auto& [name, item] : wanted) {
        const fs::path file = settings.applications / name;
        if (settings.machineTool.empty()) {
            // A program run from inside the machine: what is there stays.
            if (!fs::exists(file, ec))
                result.problems.push_back("no menu entry for \"" + item->source +
                                          "\": the machine tool was not found beside " +
                                          "this program");
            continue;
        }
        const std::string text = desktopEntry(*item, machine.root(), settings.machineTool);
        std::string now;
        // The extra byte shows up a longer file that merely begins with the same text. Unchanged
        // entries are not rewritten and do not appear in the result's written list.
        if (readHead(file, now, text.size() + 1) && now == text)
            continue;
        if (replaceFile(file, text, 0644))
            result.written.push_back(file);
        else
            result.problems.push_back("cannot write " + file.string() + ": " +
                                      std::strerror(errno));
    }
    return result;
}

// Problems go to standard error and no result is returned, so a caller cannot tell from this
// overload whether the menu was updated.
void syncHostMenu(const m::Machine& machine) {
    for (const std::string& p : syncHostMenu(machine, settingsFromEnvironment()).problems)
        std::cerr << "host menu: " << p << "\n";
}

}  // namespace platform::hostmenu
