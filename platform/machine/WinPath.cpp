/*
 * Turns Windows path texts into a root plus a list of folded components, and holds the name rules
 * that go with them: host and Windows spellings, wildcards, reserved names and 8.3 aliases.
 * qualify is the centre: it picks the root from the form of the path, takes a base from the
 * current directories where the path is relative, and lets fold apply the remaining components.
 * Names are byte strings in the ANSI code page on the Windows side, so conversion goes through the
 * ansi helpers, with a shortcut for plain ASCII. The functions keep no state; the current
 * directories come in as an argument.
 */
#include "platform/machine/WinPath.h"

#include <algorithm>

#include "platform/common/AnsiText.h"
#include "platform/machine/Machine.h"

namespace platform::machine::winpath {

// Changes ASCII letters only, whatever the locale; bytes from 0x80 up pass unchanged.
char upper(char c) {
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = upper(c);
    return out;
}

bool isAscii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

std::string hostName(std::string_view windowsName) {
    return isAscii(windowsName) ? std::string(windowsName) : ansi::toUtf8(windowsName);
}

std::string windowsName(std::string_view hostName, bool* exact) {
    if (isAscii(hostName)) {
        if (exact)
            *exact = true;
        return std::string(hostName);
    }
    return ansi::fromUtf8(hostName, exact);
}

// Compares a host name with a Windows name in falling order of trust: the same text, the same but
// for case, and last the same raw bytes. An ASCII host name needs no conversion, so it is compared
// directly.
Match matchName(std::string_view host, std::string_view name) {
    if (isAscii(host)) {
        if (host == name)
            return Match::Exact;
        return ansi::equalsNoCase(host, name) ? Match::NoCase : Match::None;
    }
    bool exact = false;
    const std::string shown = ansi::fromUtf8(host, &exact);
    if (exact)
        return shown == name                     ? Match::Exact
               : ansi::equalsNoCase(shown, name) ? Match::NoCase
                                                 : Match::None;
    // Reached only when the host name has no exact ANSI form. One that is not UTF-8 either may
    // still hold the ANSI bytes themselves, so it is compared unconverted; a valid UTF-8 name is
    // no match, because its converted form would have lost characters.
    return !ansi::isUtf8(host) && ansi::equalsNoCase(host, name) ? Match::RawBytes : Match::None;
}

// Returns the index of the closest host name, or -1 when none matches or the list is empty. An
// exact match ends the search. The strict comparison keeps the first of several equal matches and
// relies on the order of the Match enumerators, with None below the real matches.
int bestMatch(const std::vector<std::string>& hostNames, std::string_view name) {
    int best = -1;
    Match bestMatch = Match::None;
    for (size_t i = 0; i < hostNames.size(); ++i) {
        const Match m = matchName(hostNames[i], name);
        if (m == Match::Exact)
            return int(i);
        if (m > bestMatch) {
            best = int(i);
            bestMatch = m;
        }
    }
    return best;
}

// The root is followed by a backslash even without parts, so "C:" alone gives "C:\". That is why
// trailingSlash counts only when there are parts; otherwise the text would end in two.
std::string Qualified::text() const {
    std::string out = root + "\\";
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i)
            out += '\\';
        out += parts[i];
    }
    if (trailingSlash && !parts.empty())
        out += '\\';
    return out;
}

std::string Qualified::rootKey() const {
    return upper(root);
}

bool validComponent(std::string_view name, bool allowWildcards) {
    if (name.empty())
        return false;
    // The unsigned type matters: as a signed char, a byte from 0x80 up would be negative and fail
    // the control character test.
    for (unsigned char c : name) {
        if (c < 0x20)
            return false;
        switch (c) {
            case '<':
            case '>':
            case ':':
            case '"':
            case '|':
            case '\\':
            case '/':
                return false;
            case '*':
            case '?':
                if (!allowWildcards)
                    return false;
                break;
            default:
                break;
        }
    }
    return true;
}

// The extension and blanks before it do not count, so "nul.txt" and "CON .log" are reserved. Port
// names need a digit from 1 to 9: "COM1" is reserved, "COM0" and "COM10" are not.
bool isReservedName(std::string_view name) {
    std::string_view base = name.substr(0, name.find('.'));
    while (!base.empty() && base.back() == ' ')
        base.remove_suffix(1);
    if (base.size() == 3) {
        for (const char* device : {"CON", "PRN", "AUX", "NUL"})
            if (ansi::equalsNoCase(base, device))
                return true;
        return false;
    }
    if (base.size() == 4 && base[3] >= '1' && base[3] <= '9')
        return ansi::equalsNoCase(base.substr(0, 3), "COM") ||
               ansi::equalsNoCase(base.substr(0, 3), "LPT");
    return false;
}

namespace {

// Empty pieces are dropped, so "\A\\B\" gives A and B. The views point into s, which must outlive
// the result. The loop ends because a missing separator counts as one at s.size(), which moves
// start past the end.
std::vector<std::string_view> split(std::string_view s) {
    std::vector<std::string_view> out;
    size_t start = 0;
    while (start <= s.size()) {
        size_t sep = s.find('\\', start);
        if (sep == std::string_view::npos)
            sep = s.size();
        if (sep > start)
            out.push_back(s.substr(start, sep - start));
        start = sep + 1;
    }
    return out;
}

// Applies the components of rest to out.parts: "." is dropped and ".." goes
// up one level but never above the root.
bool fold(std::string_view rest, Qualified& out) {
    for (std::string_view part : split(rest)) {
        // "." and ".." are handled before the trimming below, which would reduce both to nothing
        // and fail the path.
        if (part == ".")
            continue;
        if (part == "..") {
            if (!out.parts.empty())
                out.parts.pop_back();
            continue;
        }
        // Windows drops trailing dots and blanks from a name; patterns are
        // matched as written ("*." is not "*").
        if (!hasWildcards(part)) {
            while (!part.empty() && (part.back() == '.' || part.back() == ' '))
                part.remove_suffix(1);
            // A name of dots and blanks only, such as "...", has nothing left and makes the whole
            // path invalid.
            if (part.empty())
                return false;
        }
        // Wildcards are allowed, so qualify also accepts a search pattern such as "C:\X\*.TXT".
        if (!validComponent(part, true))
            return false;
        out.parts.emplace_back(part);
    }
    return true;
}

bool isSep(char c) {
    return c == '\\' || c == '/';
}

// Parses an already qualified directory ("C:\X\" or "\\S\SH\X\") as the base
// of a relative path; falls back to "C:\" when it is not one.
Qualified base(const std::string& dir) {
    Qualified q;
    if (dir.size() >= 2 && dir[1] == ':') {
        q.root = std::string(1, upper(dir[0])) + ":";
        fold(std::string_view(dir).substr(2), q);
        return q;
    }
    if (dir.size() > 2 && dir[0] == '\\' && dir[1] == '\\') {
        auto parts = split(std::string_view(dir).substr(2));
        if (parts.size() >= 2) {
            q.root = "\\\\" + std::string(parts[0]) + "\\" + std::string(parts[1]);
            for (size_t i = 2; i < parts.size(); ++i)
                q.parts.emplace_back(parts[i]);
            return q;
        }
    }
    q.root = "C:";
    return q;
}

}  // namespace

// Handles four forms: "\\S\SH\X" on a share, "C:\X" or "C:X" on a drive, "\X" on the current root
// and "X" below the current directory. On failure out is left empty, or at most partly reset to
// its defaults, so it is to be used only after ERROR_SUCCESS.
uint32_t qualify(std::string_view winPath, const CurrentDirs& cwd, Qualified& out) {
    out = Qualified{};
    if (winPath.empty() || winPath.find('\0') != std::string_view::npos)
        return ERROR_INVALID_NAME;
    if (winPath.size() >= kMaxPath)
        return ERROR_FILENAME_EXCED_RANGE;
    std::string path(winPath);
    for (char& c : path)
        if (c == '/')
            c = '\\';
    // A view into path, which must not change from here on.
    std::string_view rest;
    if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') {
        // \\server\share\rest
        std::string_view p = std::string_view(path).substr(2);
        size_t s1 = p.find('\\');
        std::string_view server = p.substr(0, s1);
        if (s1 == std::string_view::npos)
            return ERROR_INVALID_NAME;
        std::string_view afterServer = p.substr(s1 + 1);
        size_t s2 = afterServer.find('\\');
        std::string_view share = afterServer.substr(0, s2);
        if (!validComponent(server) || !validComponent(share) || server == "." || server == ".." ||
            share == "." || share == "..")
            return ERROR_INVALID_NAME;
        out.root = "\\\\" + std::string(server) + "\\" + std::string(share);
        // The leading backslash stays in rest; split skips it.
        rest = s2 == std::string_view::npos ? std::string_view() : afterServer.substr(s2);
    } else if (path.size() >= 2 && path[1] == ':') {
        char letter = upper(path[0]);
        if (letter < 'A' || letter > 'Z')
            return ERROR_INVALID_NAME;
        rest = std::string_view(path).substr(2);
        if (!rest.empty() && rest[0] == '\\') {
            out.root = std::string(1, letter) + ":";
        } else {
            // "D:X" starts from the directory remembered for D:, or from its root if there is
            // none. With D: at "D:\A" it gives "D:\A\X", and "D:" alone gives "D:\A".
            auto it = cwd.perDrive.find(letter);
            std::string dir =
                it != cwd.perDrive.end() ? it->second : std::string(1, letter) + ":\\";
            out = base(dir);
            // base falls back to "C:" for a text it cannot parse, and a remembered directory could
            // name another root. Either would move the path to the wrong drive, so the root of the
            // requested one is used instead.
            if (upper(out.root[0]) != letter)
                out = Qualified{std::string(1, letter) + ":", {}};
        }
    } else if (path[0] == '\\') {
        // Only the root is taken over: with "\\S\SH\A" current, "\X" becomes "\\S\SH\X".
        out.root = base(cwd.current).root;
        rest = path;
    } else {
        out = base(cwd.current);
        rest = path;
    }
    if (!fold(rest, out)) {
        out = Qualified{};
        return ERROR_INVALID_NAME;
    }
    out.trailingSlash = !rest.empty() && isSep(rest.back());
    // The length is tested again because a short relative path can grow too long once the current
    // directory is put before it.
    if (out.text().size() >= kMaxPath) {
        out = Qualified{};
        return ERROR_FILENAME_EXCED_RANGE;
    }
    return ERROR_SUCCESS;
}

bool hasWildcards(std::string_view s) {
    return s.find_first_of("*?") != std::string_view::npos;
}

namespace {

// Both sides are lowered for the comparison, and '?' takes exactly one byte. For "*AB" against
// "AAB", the star first takes nothing, A matches and B fails on the second A; the star then takes
// one byte and the rest matches.
bool globMatch(std::string_view p, std::string_view n) {
    // Iterative matcher with one back-tracking point for the last '*'.
    size_t pi = 0, ni = 0, starP = std::string_view::npos, starN = 0;
    while (ni < n.size()) {
        if (pi < p.size() && p[pi] == '*') {
            starP = pi++;
            starN = ni;
        } else if (pi < p.size() &&
                   (p[pi] == '?' || ansi::lowerCase(p[pi]) == ansi::lowerCase(n[ni]))) {
            ++pi;
            ++ni;
        } else if (starP != std::string_view::npos) {
            // Lets the last star take one more byte and tries again behind it. Earlier stars need
            // no retry, since the last one can absorb whatever they would have.
            pi = starP + 1;
            ni = ++starN;
        } else {
            return false;
        }
    }
    // The name is used up, so what is left of the pattern may only be stars, which match nothing.
    while (pi < p.size() && p[pi] == '*')
        ++pi;
    return pi == p.size();
}

}  // namespace

bool wildcardMatch(std::string_view pattern, std::string_view name) {
    if (pattern == "*" || pattern == "*.*")
        return true;
    if (globMatch(pattern, name))
        return true;
    // "NAME.*" matches a name without an extension too.
    if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
        name.find('.') == std::string_view::npos)
        return globMatch(pattern.substr(0, pattern.size() - 2), name);
    return false;
}

namespace {

bool valid83Char(char c) {
    if (c >= 'A' && c <= 'Z')
        return true;
    if (c >= 'a' && c <= 'z')
        return true;
    if (c >= '0' && c <= '9')
        return true;
    return std::string_view("!#$%&'()-@^_`{}~").find(c) != std::string_view::npos;
}

}  // namespace

bool isValid83(std::string_view name) {
    if (name.empty() || name == "." || name == "..")
        return false;
    // Split at the first dot, so in "a.b.c" the second dot lands in ext, where valid83Char refuses
    // it. Lower-case letters pass.
    size_t dot = name.find('.');
    std::string_view base = name.substr(0, dot);
    std::string_view ext =
        dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
    if (base.empty() || base.size() > 8)
        return false;
    if (dot != std::string_view::npos && (ext.empty() || ext.size() > 3))
        return false;
    for (char c : base)
        if (!valid83Char(c))
            return false;
    for (char c : ext)
        if (!valid83Char(c))
            return false;
    return true;
}

// Prepares the two halves that makeAlias joins: "My Long.Name.html" gives MYLONGNAME and HTM.
// Blanks and dots vanish, and other characters outside the 8.3 set become '_'. The base is not
// shortened here, because the room for it depends on the number.
void aliasBasis(std::string_view name, std::string& base, std::string& ext) {
    auto clean = [](std::string_view s, size_t limit) {
        std::string out;
        for (char c : s) {
            if (out.size() == limit)
                break;
            if (c == ' ' || c == '.')
                continue;
            c = upper(c);
            out += valid83Char(c) ? c : '_';
        }
        return out;
    };
    // Leading dots go first, so ".profile" becomes the base PROFILE rather than an extension
    // without a base.
    size_t first = name.find_first_not_of(". ");
    std::string_view trimmed =
        first == std::string_view::npos ? std::string_view() : name.substr(first);
    size_t dot = trimmed.rfind('.');
    base = clean(trimmed.substr(0, dot), std::string::npos);
    ext = dot == std::string_view::npos ? std::string() : clean(trimmed.substr(dot + 1), 3);
    if (base.empty())
        base.assign(1, '_');
}

std::string makeAlias(const std::string& base, const std::string& ext, unsigned n) {
    // Appended piece by piece: GCC 12 at -O3 misreads the temporaries of
    // operator+ on strings as overlapping copies (-Wrestrict).
    std::string tail(1, '~');
    tail.append(std::to_string(n));
    // The number takes its room from the base: MYLONGNAME with 1 gives "MYLONG~1", with 12
    // "MYLON~12". The test keeps the unsigned subtraction from wrapping when the tail alone has
    // more than 8 characters.
    size_t keep = tail.size() < 8 ? 8 - tail.size() : 0;
    std::string out(base, 0, std::min(keep, base.size()));
    out.append(tail);
    if (!ext.empty()) {
        out.push_back('.');
        out.append(ext);
    }
    return out;
}

// Looser than validComponent: the colon, both separators and an empty text pass, so a whole path
// such as "C:\X" can be tested.
bool hasForbiddenNameChar(std::string_view name) {
    for (unsigned char c : name) {
        if (c < 0x20 ||
            std::string_view("*?\"<>|").find(static_cast<char>(c)) != std::string_view::npos)
            return true;
    }
    return false;
}

}  // namespace platform::machine::winpath
