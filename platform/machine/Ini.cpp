/*
 * Turns INI text into a list of sections with their entries, looks values up in it and writes it
 * back as text. parse fills the list from scratch, and the lookups build on each other: value asks
 * entry, and entry asks section. sectionFor is shared by parse and set, so both find or add
 * sections by the same caseless rule. The pointers that section and entry return point into the
 * document's vectors, so a later parse or set can invalidate them.
 */
#include "platform/machine/Ini.h"

#include "platform/common/AnsiText.h"
#include "platform/machine/WinPath.h"

namespace platform::machine {

namespace {

std::string_view trim(std::string_view s) {
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string_view::npos)
        return {};
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

}  // namespace

bool IniDocument::parse(std::string_view text, std::string* error) {
    sections_.clear();
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    int lineNo = 0;
    size_t start = 0;
    Section* current = nullptr;
    // Clearing here keeps a failed parse from leaving the sections read so far behind.
    auto fail = [&](const std::string& what) {
        if (error)
            *error = "line " + std::to_string(lineNo) + ": " + what;
        sections_.clear();
        return false;
    };
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        if (nl == std::string_view::npos)
            nl = text.size();
        std::string_view line = trim(text.substr(start, nl - start));
        start = nl + 1;
        ++lineNo;
        // Comments are recognised only at the start of a line, so "a=b ; c" gives the value "b ;
        // c".
        if (line.empty() || line[0] == ';' || line[0] == '#')
            continue;
        if (line[0] == '[') {
            if (line.back() != ']')
                return fail("section header without ']'");
            std::string_view name = trim(line.substr(1, line.size() - 2));
            if (name.empty())
                return fail("empty section name");
            // A repeated header continues the earlier section, which keeps the line number of its
            // first header. Adding a section may move the others in memory, so current is taken
            // anew here at each header.
            current = &sectionFor(name);
            if (current->line == 0)
                current->line = lineNo;
            continue;
        }
        size_t eq = line.find('=');
        if (eq == std::string_view::npos)
            return fail("expected key=value or [section]");
        if (!current)
            return fail("key before the first [section]");
        std::string_view key = trim(line.substr(0, eq));
        if (key.empty())
            return fail("empty key name");
        bool seen = false;
        for (const Entry& e : current->entries)
            seen = seen || ansi::equalsNoCase(e.key, key);
        // The split is at the first '=', so "a=b=c" gives key "a" and value "b=c".
        if (!seen)
            current->entries.push_back(
                {std::string(key), std::string(trim(line.substr(eq + 1))), lineNo});
    }
    return true;
}

std::string IniDocument::serialize() const {
    std::string out;
    for (const Section& s : sections_) {
        // Comments and blank lines of the parsed text are not stored, so they do not come back.
        if (!out.empty())
            out += '\n';
        out += "[" + s.name + "]\n";
        for (const Entry& e : s.entries)
            out += e.key + "=" + e.value + "\n";
    }
    return out;
}

const IniDocument::Section* IniDocument::section(std::string_view name) const {
    for (const Section& s : sections_)
        if (ansi::equalsNoCase(s.name, name))
            return &s;
    return nullptr;
}

const IniDocument::Entry* IniDocument::entry(std::string_view sectionName,
                                             std::string_view key) const {
    const Section* s = section(sectionName);
    if (!s)
        return nullptr;
    for (const Entry& e : s->entries)
        if (ansi::equalsNoCase(e.key, key))
            return &e;
    return nullptr;
}

std::optional<std::string> IniDocument::value(std::string_view sectionName,
                                              std::string_view key) const {
    const Entry* e = entry(sectionName, key);
    if (!e)
        return std::nullopt;
    return e->value;
}

IniDocument::Section& IniDocument::sectionFor(std::string_view name) {
    for (Section& s : sections_)
        if (ansi::equalsNoCase(s.name, name))
            return s;
    sections_.push_back({std::string(name), 0, {}});
    return sections_.back();
}

void IniDocument::set(std::string_view sectionName, std::string_view key, std::string_view value) {
    Section& s = sectionFor(sectionName);
    for (Entry& e : s.entries)
        if (ansi::equalsNoCase(e.key, key)) {
            // The entry keeps its old spelling of the key and its line number.
            e.value = value;
            return;
        }
    s.entries.push_back({std::string(key), std::string(value), 0});
}

}  // namespace platform::machine
