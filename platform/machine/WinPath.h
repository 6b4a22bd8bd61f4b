#pragma once
// Windows path text: qualification against current directories, wildcard
// matching, 8.3 alias generation and the names at the host's boundary. Pure
// text; nothing here touches the host file system.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace platform::machine::winpath {

// ASCII upper case (drive letters, share keys and aliases).
char upper(char c);
std::string upper(std::string_view s);

// Windows names are Windows-1252 text, host names UTF-8: a name is converted
// when it crosses between the two.
// True when every byte of s is ASCII: the name is the same on both sides.
bool isAscii(std::string_view s);
// The host name of a Windows name.
std::string hostName(std::string_view windowsName);
// The Windows name of a host name, as a listing shows it: one '?' for each
// character Windows-1252 lacks and for each byte that is not UTF-8. *exact
// is false when there was such a character: that name is reached through its
// 8.3 alias only (or, for bytes that are not UTF-8, its raw bytes below).
std::string windowsName(std::string_view hostName, bool* exact = nullptr);
// How the host name host answers the Windows name name: Exact when host is
// its host name; NoCase when they are the same without regard to case;
// RawBytes when host is not UTF-8 and its bytes are name without regard to
// case (a file an earlier machine made, which passed Windows names to the
// host unconverted); else None. Ranked in this order.
enum class Match { None, RawBytes, NoCase, Exact };
Match matchName(std::string_view host, std::string_view name);
// Which of a folder's host names best answers the Windows name name (the
// first of the highest Match), or -1 when none does.
int bestMatch(const std::vector<std::string>& hostNames, std::string_view name);

// A qualified path: its root ("C:" or "\\server\share", no trailing
// backslash) and its components below the root.
struct Qualified {
    std::string root;
    std::vector<std::string> parts;
    bool trailingSlash = false;  // the input ended in a backslash

    bool isUnc() const { return root.size() > 2 && root[0] == '\\'; }
    // "C:\X\Y", "C:\" for the root itself; a trailing backslash when the input had one.
    std::string text() const;
    // The root as a drive key: "C:" or "\\SERVER\SHARE" (upper case).
    std::string rootKey() const;
};

// The current directory state: the current directory of the current drive
// and the per-drive ones, each fully qualified ("C:\X\").
struct CurrentDirs {
    std::string current = "C:\\";
    std::map<char, std::string> perDrive;  // upper-case letter -> directory
};

// The longest path text plus its NUL; paths of this length or more are refused.
constexpr size_t kMaxPath = 260;

// True when name holds a character no Windows file name can hold: a wildcard
// (* ?), " < > | or a control character. The separators \ / : are a path's,
// not judged here.
bool hasForbiddenNameChar(std::string_view name);

// Qualifies winPath the way OpenFile(OF_PARSE) does: "/" counts as "\",
// relative paths start at the current directory (of the named drive for
// "X:rest"), "\rest" at the root of the current drive, "." and ".." are
// folded and never climb above the root. Trailing dots and blanks are
// dropped from each name ("a.txt. " is "a.txt"); a name of nothing else is
// malformed. Components with wildcards are kept as written.
// Returns 0, ERROR_INVALID_NAME (123) for an empty or malformed path, or
// ERROR_FILENAME_EXCED_RANGE (206) when winPath or its qualified form has
// kMaxPath characters or more.
uint32_t qualify(std::string_view winPath, const CurrentDirs& cwd, Qualified& out);

// True when the component is a name the machine can hold: no control
// characters and none of < > : " | \ / (and no * ? unless allowWildcards).
bool validComponent(std::string_view name, bool allowWildcards = false);

// True when name is a device name of every Windows machine (CON, PRN, AUX,
// NUL, COM1-COM9, LPT1-LPT9, any case), also with an extension ("CON.txt")
// or blanks before it: such a name can never be a file.
bool isReservedName(std::string_view name);

// True when pattern (with * and ?) matches name, ignoring case as
// ansi::equalsNoCase does. "*" and "*.*"
// match every name; "NAME.*" also matches "NAME".
bool wildcardMatch(std::string_view pattern, std::string_view name);
bool hasWildcards(std::string_view s);

// True when name is already a valid 8.3 name (any case): its own alias.
bool isValid83(std::string_view name);
// The basis of a generated alias of a Windows name: base (upper case, no
// blanks or dots, invalid characters, non-ASCII ones among them, as one "_"
// each) and the extension's first three characters.
void aliasBasis(std::string_view name, std::string& base, std::string& ext);
// The alias with tail number n: first 6 characters of base (fewer for
// large n) + "~n" + "." + ext.
std::string makeAlias(const std::string& base, const std::string& ext, unsigned n);

}  // namespace platform::machine::winpath
