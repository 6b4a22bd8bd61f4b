/*
 * Checks how a version resource is found in a PE image, validated, queried and summarized, using
 * images built in memory so that no real file is needed. The path is the same throughout:
 * parameters become a node tree, the tree is encoded to bytes and placed in an image,
 * findVersionResource takes the block out again, and the validating, querying and summarizing
 * routines read it. The tests for broken input pair each bad image or block with the refusal
 * expected of it, and also ask for a reason in words. The tests share no state, so they can run in
 * any order.
 */
#include "platform/version/PeVersion.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "platform/version/Version.h"
#include "tests/platform/version/PeBuilder.h"

using namespace platform::version;
using pwtest::buildPe;
using pwtest::encode;
using pwtest::Node;
using pwtest::PeLayout;
using pwtest::VersionParams;
using pwtest::versionTree;

namespace {

// Looks up the resource for a US English machine. The result owns its bytes, so it stays valid
// after src is gone, even when the caller passed a temporary image.
std::optional<std::vector<uint8_t>> find(const std::vector<uint8_t>& image, std::string* why,
                                         uint32_t* code = nullptr) {
    SpanSource src(image);
    return findVersionResource(src, platform::version::kUsEnglish, why, code);
}

}  // namespace

TEST(PeVersion, ReadsFixedInfoAndTranslationFromPe32AndPe32Plus) {
    VersionParams v;
    // The four words pair up in the fixed part: 4 and 71 give 0x00040047 in the MS half, 2 and 9
    // give 0x00020009 in the LS half.
    v.version[0] = 4, v.version[1] = 71, v.version[2] = 2, v.version[3] = 9;
    v.language = 0x0407;
    v.codePage = 1200;
    v.fileType = VFT_APP;
    // Both formats are needed because the data directories start at a different offset in the
    // optional header: 96 bytes in for PE32, 112 for PE32+.
    for (bool plus : {false, true}) {
        auto image = pwtest::versionPe(v, plus);
        std::string why;
        auto res = find(image, &why);
        ASSERT_TRUE(res) << why;
        ASSERT_TRUE(validateVersionInfo(*res, &why)) << why;

        // VerQueryValueA over the bytes as GetFileVersionInfoA hands them out.
        void* p = nullptr;
        uint32_t len = 0;
        // The path "\\" asks for the root block's value, the 52 bytes of VS_FIXEDFILEINFO.
        ASSERT_TRUE(VerQueryValueA(res->data(), "\\", &p, &len));
        ASSERT_EQ(len, 52u);
        VS_FIXEDFILEINFO f;
        // Copied out rather than cast, since a pointer into a byte buffer carries no promise of
        // alignment.
        std::memcpy(&f, p, sizeof f);
        EXPECT_EQ(f.dwSignature, VS_FFI_SIGNATURE);
        EXPECT_EQ(f.dwFileVersionMS, 0x00040047u);
        EXPECT_EQ(f.dwFileVersionLS, 0x00020009u);
        EXPECT_EQ(f.dwFileType, VFT_APP);
        // The answer must point into the buffer that was queried, not at a copy, and must end
        // inside it.
        EXPECT_GE(static_cast<uint8_t*>(p), res->data());
        EXPECT_LE(static_cast<uint8_t*>(p) + len, res->data() + res->size());

        ASSERT_TRUE(VerQueryValueA(res->data(), "\\VarFileInfo\\Translation", &p, &len));
        ASSERT_EQ(len, 4u);
        auto* t = static_cast<uint8_t*>(p);
        // A translation is two little-endian words, language first. Code page 1200 is 0x04B0, so
        // t[2] is 0xB0 and t[3] is 0x04.
        EXPECT_EQ(t[0] | (t[1] << 8), 0x0407);
        EXPECT_EQ(t[2] | (t[3] << 8), 1200);
        // Keys match without regard to case, at each level of the path.
        EXPECT_TRUE(VerQueryValueA(res->data(), "\\varfileinfo\\TRANSLATION", &p, &len));

        // Text values are not handed out by the ANSI routine; unknown names fail.
        EXPECT_FALSE(
            VerQueryValueA(res->data(), "\\StringFileInfo\\040904E4\\FileVersion", &p, &len));
        EXPECT_FALSE(VerQueryValueA(res->data(), "\\VarFileInfo\\Nope", &p, &len));

        auto sum = summarize(*res);
        ASSERT_TRUE(sum && sum->fixed && sum->language && sum->codePage);
        EXPECT_EQ(*sum->language, 0x0407);
        EXPECT_EQ(*sum->codePage, 1200);
    }
}

// The version of a file is the resource named 1 only; of its languages the
// machine's is taken, else a neutral one, else the first; and of the
// translations in one resource, the same.
TEST(PeVersion, TheResourceNamedOneInTheMachinesLanguage) {
    // The major version marks the block: whichever number comes out of the fixed part tells which
    // language's block was picked.
    auto block = [](uint16_t major, uint16_t language) {
        VersionParams v;
        v.version[0] = major;
        v.language = language;
        return pwtest::encode(versionTree(v));
    };
    struct Case {
        const char* what;
        std::vector<uint32_t> names;
        std::vector<std::pair<uint16_t, std::vector<uint8_t>>> languages;
        uint16_t machineLanguage;
        int major;  // the version found; 0: none (1814)
    };
    // Where two languages are present, the expected one is not always first, so a lookup that just
    // took the first entry would fail: with 0407 then 0409 on a 0409 machine, 9 must come back and
    // not 7.
    const std::vector<Case> cases = {
        {"named 1", {1}, {{0x0409, block(1, 0x0409)}}, 0x0409, 1},
        {"named 2", {2}, {{0x0409, block(1, 0x0409)}}, 0x0409, 0},
        {"named 2 and 3", {2, 3}, {{0x0409, block(1, 0x0409)}}, 0x0409, 0},
        {"named 2, then 1", {2, 1}, {{0x0409, block(1, 0x0409)}}, 0x0409, 1},
        {"the machine's language",
         {1},
         {{0x0407, block(7, 0x0407)}, {0x0409, block(9, 0x0409)}},
         0x0409,
         9},
        {"another machine language",
         {1},
         {{0x0407, block(7, 0x0407)}, {0x0409, block(9, 0x0409)}},
         0x0407,
         7},
        {"neutral before the first",
         {1},
         {{0x0407, block(7, 0x0407)}, {0x0000, block(3, 0)}},
         0x0409,
         3},
        {"the first when neither",
         {1},
         {{0x040C, block(12, 0x040C)}, {0x0407, block(7, 0x0407)}},
         0x0409,
         12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PeLayout s;
        s.names = c.names;
        s.languages = c.languages;
        auto image = buildPe(s);
        SpanSource src(image);
        std::string why;
        uint32_t code = 0;
        auto res = findVersionResource(src, c.machineLanguage, &why, &code);
        // Finding nothing must also say why: 1814 means that version resources exist but none is
        // named 1.
        if (c.major == 0) {
            EXPECT_FALSE(res);
            EXPECT_EQ(code, 1814u) << why;
            continue;
        }
        ASSERT_TRUE(res) << why;
        auto sum = summarize(*res, c.machineLanguage);
        ASSERT_TRUE(sum && sum->fixed);
        // The high word of dwFileVersionMS is version[0], the major number that block() was given.
        EXPECT_EQ(sum->fixed->dwFileVersionMS >> 16, uint32_t(c.major));
    }

    // Several translations in one resource.
    struct Pick {
        std::vector<std::pair<uint16_t, uint16_t>> more;  // after 0407/1252
        uint16_t machineLanguage;
        uint16_t language, codePage;
    };
    // In the third row both a neutral and an exact entry follow 0407/1252. The exact one wins
    // although it comes later, so the code page is 850 and not 1200. In the first row nothing
    // matches 0409, so the first translation stands.
    const std::vector<Pick> picks = {
        {{}, 0x0409, 0x0407, 1252},
        {{{0x0409, 1200}}, 0x0409, 0x0409, 1200},
        {{{0x0000, 1200}, {0x0409, 850}}, 0x0409, 0x0409, 850},
        {{{0x0000, 1200}}, 0x0409, 0x0000, 1200},
        {{{0x0409, 1200}}, 0x0407, 0x0407, 1252},
    };
    for (const auto& p : picks) {
        VersionParams v;
        v.language = 0x0407;
        v.moreTranslations = p.more;
        auto res = pwtest::encode(versionTree(v));
        auto sum = summarize(res, p.machineLanguage);
        ASSERT_TRUE(sum && sum->language && sum->codePage);
        EXPECT_EQ(*sum->language, p.language) << p.more.size() << " " << p.machineLanguage;
        EXPECT_EQ(*sum->codePage, p.codePage) << p.more.size() << " " << p.machineLanguage;
    }
}

TEST(PeVersion, ResourceWithoutFixedPartHasNoRootBlock) {
    VersionParams v;
    v.withFixed = false;
    // The reason is optional: callers may pass null for it, and here for the code as well.
    auto res = find(pwtest::versionPe(v), nullptr);
    ASSERT_TRUE(res);
    ASSERT_TRUE(validateVersionInfo(*res));
    void* p = nullptr;
    uint32_t len = 0;
    // A block without a fixed part is still valid, so the root query has to fail by itself while
    // the translation beside it stays readable.
    EXPECT_FALSE(VerQueryValueA(res->data(), "\\", &p, &len));
    EXPECT_TRUE(VerQueryValueA(res->data(), "\\VarFileInfo\\Translation", &p, &len));

    // An empty Translation is no value: never a pointer to nothing.
    Node root = versionTree({});
    // The last child of the root is VarFileInfo and its first child is Translation. Clearing the
    // value leaves the key in place with a length of zero.
    root.children.back().children[0].value.clear();
    auto empty = encode(root);
    ASSERT_TRUE(validateVersionInfo(empty));
    // Reset because p still points into the earlier resource; otherwise the null check below would
    // prove nothing.
    p = nullptr;
    EXPECT_FALSE(VerQueryValueA(empty.data(), "\\VarFileInfo\\Translation", &p, &len));
    EXPECT_EQ(p, nullptr);
}

TEST(PeVersion, BrokenImagesHaveNoVersionResource) {
    const auto good = encode(versionTree({}));
    // The code tells how far the search got. 193: not recognized as a PE image. 1812: the headers,
    // directories or data contradict themselves or lead outside the file. 1813: no entry for the
    // version type. 1814: the type is there, but no resource named 1.
    struct Case {
        const char* name;
        std::function<std::vector<uint8_t>()> make;
        uint32_t code;
    } cases[] = {
        {"empty file", [] { return std::vector<uint8_t>{}; }, 193},
        {"text file", [] { return std::vector<uint8_t>(100, 'x'); }, 193},
        {"MZ only",
         [] {
             return std::vector<uint8_t>{'M', 'Z'};
         },
         193},
        {"e_lfanew past the end",
         [&] {
             PeLayout s;
             s.versionBlock = good;
             // So close to the signed 32-bit limit that adding 16 already overflows it; the bounds
             // check must hold without wrapping round.
             s.lfanew = 0x7FFFFFF0;
             return buildPe(s);
         },
         193},
        {"e_lfanew at the last bytes",
         [&] {
             PeLayout s;
             s.versionBlock = good;
             auto b = buildPe(s);
             // 0x3C holds e_lfanew. With the header two bytes before the end, only half of the
             // four-byte signature is in the file.
             pwtest::put32(b, 0x3C, uint32_t(b.size() - 2));
             return b;
         },
         193},
        {"no PE signature",
         [&] {
             PeLayout s;
             s.versionBlock = good;
             auto b = buildPe(s);
             // The builder puts the PE header at 0x40 by default, so this is the E of "PE". The
             // offsets in the cases below count from the same place.
             b[0x41] = 'X';
             return b;
         },
         193},
        {"unknown optional header",
         [&] {
             PeLayout s;
             s.versionBlock = good;
             auto b = buildPe(s);
             // The optional header starts at 0x40 + 24 = 0x58 with its magic, which is 0x10B for
             // PE32 and 0x20B for PE32+. From here on the signature is good, so the code is no
             // longer 193.
             pwtest::put16(b, 0x58, 0x107);
             return b;
         },
         1812},
        {"section past the end of the file",
         [&] {
             PeLayout s;
             s.versionBlock = good;
             s.rawPointer = 0x100000;
             return buildPe(s);
         },
         1812},
        {"section table cut off",
         [&] {
             PeLayout s;
             s.versionBlock = good;
             auto b = buildPe(s);
             // Section headers are 40 bytes each, so 5000 of them claim 200000 bytes.
             pwtest::put16(b, 0x46, 5000);  // NumberOfSections
             return b;
         },
         1812},
        {"no resource directory",
         [&] {
             PeLayout s;
             s.versionBlock = good;
             s.noResourceDirectory = true;
             return buildPe(s);
         },
         1813},
        {"only other resources",
         [&] {
             PeLayout s;
             s.versionBlock = good;
             // The directory is sound but lists another type; version resources are type 16.
             s.resourceType = 3;
             return buildPe(s);
         },
         1813},
        {"resource directory loop",
         [&] {
             PeLayout s;
             s.versionBlock = good;
             // The walk through the directories must end even when an entry leads back to a
             // directory already visited.
             s.resourceLoop = true;
             return buildPe(s);
         },
         1812},
        {"entry count beyond the section",
         [&] {
             PeLayout s;
             s.versionBlock = good;
             auto b = buildPe(s);
             // The resource section's data starts at 0x200 in the file, and the count of entries
             // with numeric ids is at offset 14 of a directory. At 8 bytes an entry, 0xFFFF of
             // them would take 524280 bytes.
             pwtest::put16(b, 0x200 + 14, 0xFFFF);
             return b;
         },
         1812},
        {"root directory without entries",
         [&] {
             PeLayout s;
             s.versionBlock = good;
             auto b = buildPe(s);
             pwtest::put16(b, 0x200 + 14, 0);
             return b;
         },
         1813},
        {"name directory without entries",
         [&] {
             PeLayout s;
             s.versionBlock = good;
             auto b = buildPe(s);
             // The root directory is 16 bytes plus one 8-byte entry, so the directory of names
             // starts at 24. Emptying it leaves the type present, hence 1814 and not 1813 as in
             // the case above.
             pwtest::put16(b, 0x200 + 24 + 14, 0);
             return b;
         },
         1814},
        {"data RVA outside every section",
         [&] {
             PeLayout s;
             s.versionBlock = good;
             s.dataRva = 0x90000;
             return buildPe(s);
         },
         1812},
        {"data size beyond the section",
         [&] {
             PeLayout s;
             s.versionBlock = good;
             s.dataSize = 0x10000;
             return buildPe(s);
         },
         1812},
        {"wLength beyond the data size",
         [&] {
             PeLayout s;
             auto v = good;
             // The block claims 40 bytes more than the resource's data holds. The data size is set
             // by hand below so that the two lengths disagree.
             pwtest::put16(v, 0, uint16_t(v.size() + 40));
             s.versionBlock = v;
             s.dataSize = uint32_t(good.size());
             return buildPe(s);
         },
         1812},
    };
    for (const auto& c : cases) {
        std::string why;
        uint32_t code = 0;
        auto image = c.make();
        auto res = find(image, &why, &code);
        EXPECT_FALSE(res) << c.name;
        EXPECT_EQ(code, c.code) << c.name << ": " << why;
        // A refusal without a reason would leave whoever reads the log with a bare code.
        EXPECT_FALSE(why.empty()) << c.name;
    }
}

TEST(PeVersion, BrokenBlocksAreRejected) {
    const Node tree = versionTree({});
    const auto good = encode(tree);
    ASSERT_TRUE(validateVersionInfo(good));
    // Offsets inside the encoded default tree: root header, then the fixed part
    // at 40..92, then StringFileInfo at 92.
    const size_t sfi = 92;
    // Stops the test if the builder's layout changes, since the patches below would then hit the
    // wrong bytes.
    ASSERT_EQ(pwtest::get16(good, sfi + 6), u'S');
    struct Case {
        const char* name;
        // Each mutation patches a copy of the good block. From a block's start, the word at 0 is
        // its length, at 2 the length of its value and at 4 its type; the key follows at 6.
        std::function<void(std::vector<uint8_t>&)> mutate;
    } cases[] = {
        {"zero wLength", [](auto& b) { pwtest::put16(b, 0, 0); }},
        {"odd wLength", [](auto& b) { pwtest::put16(b, 0, uint16_t(b.size() - 1)); }},
        {"child with zero wLength", [&](auto& b) { pwtest::put16(b, sfi, 0); }},
        {"child longer than its parent",
         [&](auto& b) { pwtest::put16(b, sfi, uint16_t(b.size() - sfi + 4)); }},
        {"child of odd length", [&](auto& b) { pwtest::put16(b, sfi, 13); }},
        {"child shorter than its header", [&](auto& b) { pwtest::put16(b, sfi, 4); }},
        {"child of unknown type", [&](auto& b) { pwtest::put16(b, sfi + 4, 7); }},
        {"root key misspelt", [](auto& b) { b[6] = 'W'; }},
        {"fixed part of the wrong size", [](auto& b) { pwtest::put16(b, 2, 48); }},
        {"fixed part too long for the block", [](auto& b) { pwtest::put16(b, 2, 0xFFF0); }},
        {"bad signature", [](auto& b) { b[40] ^= 1; }},
        {"stray bytes after the last child",
         [](auto& b) {
             b.insert(b.end(), {1, 2, 0, 0});
             // The root's length is raised to match, so the new tail counts as its content. Four
             // bytes are too few for even the six-byte head of a child.
             pwtest::put16(b, 0, uint16_t(b.size()));
         }},
        {"key without its NUL",
         [](auto& b) {
             // A block that is all key: the NUL would lie past wLength.
             b.assign(40, 'A');
             // The length covers the whole buffer, so after the 6-byte head come 17 units of key
             // and not one NUL.
             pwtest::put16(b, 0, 40);
             pwtest::put16(b, 2, 0);
             pwtest::put16(b, 4, 0);
         }},
    };
    for (const auto& c : cases) {
        auto b = good;
        c.mutate(b);
        std::string why;
        EXPECT_FALSE(validateVersionInfo(b, &why)) << c.name;
        EXPECT_FALSE(why.empty()) << c.name;
        void* p = nullptr;
        uint32_t len = 0;
        if (b.size() >= 2) {
            // The query routine never trusts a broken tree either.
            std::vector<uint8_t> padded = b;
            // VerQueryValueA gets no buffer size and has to go by the 16-bit length in the block,
            // which may be wrong here. 0x10000 bytes cover the largest such length, so a read that
            // follows it stays within the vector.
            padded.resize(std::max<size_t>(padded.size(), 0x10000), 0);
            EXPECT_FALSE(VerQueryValueA(padded.data(), "\\VarFileInfo\\Translation", &p, &len))
                << c.name;
        }
    }
}

TEST(PeVersion, DeepNestingIsRejectedWithoutRecursingWithoutBound) {
    Node n{u"x", 0, {}, {}};
    // Wraps the innermost node 40 times, which makes 41 levels below the root.
    for (int i = 0; i < 40; ++i)
        n = Node{u"x", 0, {}, {n}};
    Node root{u"VS_VERSION_INFO", 0, {}, {n}};
    std::string why;
    EXPECT_FALSE(validateVersionInfo(encode(root), &why));
    // The reason must name the depth, or the test would also pass when the tree is turned down for
    // something else, such as its odd keys.
    EXPECT_NE(why.find("deep"), std::string::npos) << why;
}
