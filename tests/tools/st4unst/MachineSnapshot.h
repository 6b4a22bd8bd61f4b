#pragma once
// What a machine is, for comparing it before and after: every file's bytes
// and read-only state and every folder in the drive folders, the registry's
// keys and values, and the Program Manager's groups. The machine's own
// bookkeeping (short names, the registry's files) is not part of it.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "platform/dde/ProgramManager.h"
#include "platform/machine/Machine.h"
#include "platform/registry/Registry.h"
#include "platform/setupkit/Records.h"

namespace st4unst_test {

inline std::string machineSnapshot(platform::machine::Machine& machine,
                                   platform::registry::Registry& registry) {
    namespace fs = std::filesystem;
    std::ostringstream out;
    const fs::path drives = machine.root() / "drives";
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(drives, ec); it != fs::end(it); ++it) {
        const fs::path& p = it->path();
        const std::string rel = fs::relative(p, drives).string();
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            files[rel] = "folder";
        } else {
            std::ifstream in(p, std::ios::binary);
            std::ostringstream bytes;
            bytes << in.rdbuf();
            files[rel] = std::string((st.st_mode & S_IWUSR) ? "file " : "read-only file ") +
                         std::to_string(st.st_size) + " " + bytes.str();
        }
    }
    for (const auto& [name, what] : files)
        out << name << ": " << what << "\n";
    for (const auto& [folded, key] : platform::setupkit::snapshotRegistry(registry)) {
        out << "[" << key.path << "]\n";
        for (const auto& [vname, v] : key.values)
            out << "  \"" << v.name << "\" " << v.type << " "
                << platform::setupkit::hexBytes(v.data) << "\n";
    }
    platform::dde::ProgramManagerStore store(machine.root() / "progman.groups");
    store.load();
    out << "active " << store.activeGroup << "\n";
    for (const auto& g : store.groups()) {
        out << "group " << g.name << " " << g.groupFile << " " << g.showCommand << "\n";
        for (const auto& i : g.items)
            out << "  item " << i.title << "|" << i.commandLine << "|" << i.iconPath << "|"
                << i.iconIndex << "|" << i.x << "|" << i.y << "|" << i.workingDirectory << "|"
                << i.hotKey << "|" << i.minimize << "\n";
    }
    return out.str();
}

// The lines only one of two snapshots has ("-" before, "+" after), at most
// 40 of them; empty when they are the same.
inline std::string snapshotDifference(const std::string& before, const std::string& after) {
    auto lines = [](const std::string& s) {
        std::multiset<std::string> out;
        std::istringstream in(s);
        for (std::string l; std::getline(in, l);)
            out.insert(l.size() > 300 ? l.substr(0, 300) + "..." : l);
        return out;
    };
    const auto a = lines(before), b = lines(after);
    std::string out;
    int shown = 0;
    for (const auto& l : a) {
        if (b.count(l) < a.count(l) && shown++ < 40)
            out += "- " + l + "\n";
    }
    for (const auto& l : b) {
        if (a.count(l) < b.count(l) && shown++ < 40)
            out += "+ " + l + "\n";
    }
    if (out.empty() && before != after)
        out = "the same lines in another order\n";
    return out;
}

}  // namespace st4unst_test
