#pragma once
// A small INI document: sections of key=value lines, names matched without
// regard to case, the first of duplicate keys wins. Values are kept verbatim
// (backslashes are literal), with blanks around them removed.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::machine {

class IniDocument {
  public:
    struct Entry {
        std::string key, value;
        int line = 0;  // 1-based line in the parsed text, 0 when set in code
    };
    struct Section {
        std::string name;
        int line = 0;
        std::vector<Entry> entries;
    };

    // Parses text; on a malformed line returns false with *error naming the
    // line ("line 3: ...") and leaves the document empty.
    bool parse(std::string_view text, std::string* error = nullptr);
    std::string serialize() const;

    const std::vector<Section>& sections() const { return sections_; }
    const Section* section(std::string_view name) const;
    const Entry* entry(std::string_view section, std::string_view key) const;
    std::optional<std::string> value(std::string_view section, std::string_view key) const;
    // Sets a value, adding the section and key when they are missing.
    void set(std::string_view section, std::string_view key, std::string_view value);

  private:
    Section& sectionFor(std::string_view name);
    std::vector<Section> sections_;
};

}  // namespace platform::machine
