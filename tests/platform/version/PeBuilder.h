#pragma once
// Builds small PE images holding a version resource, and broken variants of
// them, for the tests, the fuzz seeds and the benchmarks.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace pwtest {

inline void put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    if (b.size() < at + 2)
        b.resize(at + 2);
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
inline void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    if (b.size() < at + 4)
        b.resize(at + 4);
    for (int i = 0; i < 4; ++i)
        b[at + i] = uint8_t(v >> (8 * i));
}
inline uint16_t get16(const std::vector<uint8_t>& b, size_t at) {
    return uint16_t(b[at] | (b[at + 1] << 8));
}
inline void align4(std::vector<uint8_t>& b) {
    while (b.size() % 4)
        b.push_back(0);
}

// One block of a VS_VERSIONINFO tree.
struct Node {
    std::u16string key;
    uint16_t type = 0;           // 1 text, 0 binary
    std::vector<uint8_t> value;  // raw bytes (UTF-16 with its NUL for text)
    std::vector<Node> children;
};

// Encodes a node as a resource compiler does: wLength without the padding
// after the last child, values and children 32-bit aligned.
inline std::vector<uint8_t> encode(const Node& n) {
    std::vector<uint8_t> b(6, 0);
    for (char16_t c : n.key) {
        b.push_back(uint8_t(c));
        b.push_back(uint8_t(c >> 8));
    }
    b.push_back(0);
    b.push_back(0);
    align4(b);
    b.insert(b.end(), n.value.begin(), n.value.end());
    for (const auto& c : n.children) {
        align4(b);
        auto cb = encode(c);
        b.insert(b.end(), cb.begin(), cb.end());
    }
    put16(b, 0, uint16_t(b.size()));
    put16(b, 2, uint16_t(n.type == 1 ? n.value.size() / 2 : n.value.size()));
    put16(b, 4, n.type);
    return b;
}

inline std::vector<uint8_t> text(const std::u16string& s) {
    std::vector<uint8_t> v;
    for (char16_t c : s) {
        v.push_back(uint8_t(c));
        v.push_back(uint8_t(c >> 8));
    }
    v.push_back(0);
    v.push_back(0);
    return v;
}

struct VersionParams {
    uint16_t version[4] = {1, 0, 0, 0};
    uint16_t language = 0x0409;
    uint16_t codePage = 1252;
    uint32_t fileType = 2;  // a DLL
    bool withStrings = true;
    bool withTranslation = true;
    bool withFixed = true;
    // (language, code page) pairs listed after the first translation.
    std::vector<std::pair<uint16_t, uint16_t>> moreTranslations;
};

inline Node versionTree(const VersionParams& s) {
    Node root{u"VS_VERSION_INFO", 0, {}, {}};
    if (s.withFixed) {
        std::vector<uint8_t> f;
        put32(f, 0, 0xFEEF04BD);
        put32(f, 4, 0x00010000);
        put32(f, 8, (uint32_t(s.version[0]) << 16) | s.version[1]);
        put32(f, 12, (uint32_t(s.version[2]) << 16) | s.version[3]);
        put32(f, 16, (uint32_t(s.version[0]) << 16) | s.version[1]);
        put32(f, 20, (uint32_t(s.version[2]) << 16) | s.version[3]);
        put32(f, 24, 0x3F);
        put32(f, 28, 0);
        put32(f, 32, 0x40004);
        put32(f, 36, s.fileType);
        put32(f, 40, 0);
        put32(f, 44, 0);
        put32(f, 48, 0);
        root.value = f;
    }
    if (s.withStrings) {
        Node table{u"040904E4", 1, {}, {}};
        table.children.push_back({u"FileVersion", 1, text(u"1.0"), {}});
        table.children.push_back({u"CompanyName", 1, text(u"Test"), {}});
        root.children.push_back({u"StringFileInfo", 1, {}, {table}});
    }
    if (s.withTranslation) {
        std::vector<uint8_t> t;
        put16(t, 0, s.language);
        put16(t, 2, s.codePage);
        for (auto [language, codePage] : s.moreTranslations) {
            put16(t, t.size(), language);
            put16(t, t.size(), codePage);
        }
        Node var{u"Translation", 0, t, {}};
        root.children.push_back({u"VarFileInfo", 1, {}, {var}});
    }
    return root;
}

// Layout knobs of the image, each able to break one thing.
struct PeLayout {
    bool pe32plus = false;
    std::optional<std::vector<uint8_t>> versionBlock;  // the resource data (none: 8 zero bytes)
    std::optional<uint32_t> lfanew;                    // override of e_lfanew
    std::optional<uint32_t> rawPointer;                // override of the section's file offset
    bool resourceLoop = false;         // the name level points back at the root directory
    std::optional<uint32_t> dataRva;   // override of the data entry's RVA
    std::optional<uint32_t> dataSize;  // override of the data entry's size
    bool noResourceDirectory = false;
    uint16_t resourceType = 16;         // RT_VERSION; another type leaves the image without one
    std::vector<uint32_t> names = {1};  // the version resource's names, each with all languages
    // The languages of the resource and each one's data; empty: 0409 with versionBlock.
    std::vector<std::pair<uint16_t, std::vector<uint8_t>>> languages;
};

// A PE image with one section, ".rsrc", at RVA 0x1000 and file offset 0x200.
inline std::vector<uint8_t> buildPe(const PeLayout& s) {
    const uint32_t lfanew = 0x40;
    const uint16_t optSize = s.pe32plus ? 240 : 224;
    const uint32_t dirsAt = s.pe32plus ? 112 : 96;
    std::vector<uint8_t> b(0x200, 0);
    b[0] = 'M';
    b[1] = 'Z';
    put32(b, 0x3C, s.lfanew.value_or(lfanew));
    std::memcpy(&b[lfanew], "PE\0\0", 4);
    const size_t coff = lfanew + 4;
    put16(b, coff + 0, s.pe32plus ? 0x8664 : 0x14c);
    put16(b, coff + 2, 1);  // one section
    put16(b, coff + 16, optSize);
    put16(b, coff + 18, 0x2102);
    const size_t opt = coff + 20;
    put16(b, opt, s.pe32plus ? 0x20b : 0x10b);
    put32(b, opt + dirsAt - 4, 16);  // NumberOfRvaAndSizes

    // Resource section: root, name and language directories, data entries, data.
    std::vector<uint8_t> r;
    auto dir = [&](size_t at, const std::vector<std::pair<uint32_t, uint32_t>>& entries) {
        put16(r, at + 14, uint16_t(entries.size()));  // id entries
        for (size_t i = 0; i < entries.size(); ++i) {
            put32(r, at + 16 + 8 * i, entries[i].first);
            put32(r, at + 20 + 8 * i, entries[i].second);
        }
        if (entries.empty())
            r.resize(std::max(r.size(), at + 16));
    };
    auto langs = s.languages;
    if (langs.empty())
        langs.emplace_back(0x0409, s.versionBlock.value_or(std::vector<uint8_t>(8, 0)));
    const uint32_t langAt = uint32_t(24 + 16 + 8 * s.names.size());
    const uint32_t entriesAt = uint32_t(langAt + 16 + 8 * langs.size());
    uint32_t dataOff = uint32_t(entriesAt + 16 * langs.size());
    dir(0, {{s.resourceType, 0x80000000u | 24}});
    std::vector<std::pair<uint32_t, uint32_t>> names;
    for (uint32_t n : s.names)
        names.emplace_back(n, 0x80000000u | (s.resourceLoop ? 0 : langAt));
    dir(24, names);
    std::vector<std::pair<uint32_t, uint32_t>> languageEntries;
    for (size_t i = 0; i < langs.size(); ++i)
        languageEntries.emplace_back(langs[i].first, uint32_t(entriesAt + 16 * i));
    dir(langAt, languageEntries);
    r.resize(dataOff);
    for (size_t i = 0; i < langs.size(); ++i) {
        const auto& block = langs[i].second;
        const uint32_t at = uint32_t(entriesAt + 16 * i);
        put32(r, at, i == 0 && s.dataRva ? *s.dataRva : 0x1000 + dataOff);
        put32(r, at + 4, i == 0 && s.dataSize ? *s.dataSize : uint32_t(block.size()));
        r.insert(r.end(), block.begin(), block.end());
        align4(r);
        dataOff = uint32_t(r.size());
    }

    const size_t sec = opt + optSize;
    std::memcpy(&b[sec], ".rsrc\0\0\0", 8);
    put32(b, sec + 8, uint32_t(r.size()));
    put32(b, sec + 12, 0x1000);
    const uint32_t raw = uint32_t((r.size() + 0x1FF) & ~0x1FFu);
    put32(b, sec + 16, raw);
    put32(b, sec + 20, s.rawPointer.value_or(0x200));
    if (!s.noResourceDirectory) {
        put32(b, opt + dirsAt + 16, 0x1000);
        put32(b, opt + dirsAt + 20, uint32_t(r.size()));
    }
    b.insert(b.end(), r.begin(), r.end());
    b.resize(0x200 + raw, 0);
    return b;
}

inline std::vector<uint8_t> versionPe(const VersionParams& v, bool pe32plus = false) {
    PeLayout s;
    s.pe32plus = pe32plus;
    s.versionBlock = encode(versionTree(v));
    return buildPe(s);
}

}  // namespace pwtest
