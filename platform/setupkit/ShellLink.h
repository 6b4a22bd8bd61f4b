#pragma once
// Shell links of the Start Menu as small text files ("<title>.LNK"); LINKS.md
// describes the format.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::setupkit {

struct ShellLink {
    std::string title;
    std::string target;     // the program, a Windows path as given
    std::string arguments;  // may be empty
};

inline constexpr std::string_view kShellLinkMagic = "SHELL LINK 1";

std::string encodeShellLink(const ShellLink& link);
// Nothing when the text is not a shell link (wrong first line, no target).
std::optional<ShellLink> parseShellLink(std::string_view text);

// Splits a Start Menu folder name ("Accessories\Games") into its components,
// with trailing blanks and dots removed as Windows does. Separators are "\"
// and "/"; empty components are skipped. Nothing when a component is not a
// valid Windows file name ("." or "..", a reserved character < > : " / \ | ? *,
// or a control character), so a name never leads out of the Start Menu.
std::optional<std::vector<std::string>> splitShellFolder(std::string_view folder);
// One valid component (trailing blanks and dots removed), or nothing.
std::optional<std::string> shellComponent(std::string_view name);

}  // namespace platform::setupkit
