// CD-Text: the pack parser on packs made here, the repair of CUE sheet text,
// and the reader over disc images.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "PackMaker.h"
#include "platform/cdtext/CdText.h"
#include "platform/common/Trace.h"

namespace {

namespace fs = std::filesystem;
using packmaker::Block;
using packmaker::Bytes;
using platform::cdtext::DiscText;
using platform::cdtext::parsePacks;

std::optional<DiscText> parse(const Bytes& b, std::string* why = nullptr) {
    return parsePacks(b.data(), b.size(), why);
}

// Each title ends in a NUL and the text is cut every 12 bytes, so these 66 bytes fill six title
// packs. The long title takes bytes 20 to 59, from the end of pack 1 through pack 4, and "Three"
// starts pack 5.
const Block kRoad{{"Road Songs", "Song One", "A title long enough to span three packs", "Three"}};

TEST(CdTextPacks, TitlesOfTheDiscAndItsTracks) {
    const DiscText want{
        "Road Songs",
        {{1, "Song One"}, {2, "A title long enough to span three packs"}, {3, "Three"}},
        ""};
    const Bytes packs = packmaker::makePacks({kRoad});
    Bytes trailing = packs;
    trailing.push_back(0);  // pack files often end in one NUL byte
    for (const Bytes& input : {packs, packmaker::withHeader(packs), trailing})
        EXPECT_EQ(parse(input), want);
}

// The disc's performer comes with its titles, from packs and from a sheet's
// PERFORMER line alike; its packs never pass for titles.
TEST(CdTextPacks, ThePerformerOfTheDisc) {
    const auto text = parse(packmaker::makePacks({kRoad}, "The Long Performer Name Band"));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->artist, "The Long Performer Name Band");
    EXPECT_EQ(text->album, "Road Songs");
    EXPECT_EQ(text->tracks.size(), 3u);
    EXPECT_EQ(text->tracks.at(2), "A title long enough to span three packs");
}

TEST(CdTextPacks, Latin1RepeatsAndEmptyTitles) {
    // 0xE9 is e-acute in ISO-8859-1; a TAB repeats the title before it.
    const Bytes packs = packmaker::makePacks({Block{{"Caf\xE9", "", "D\xFCr", "\t", "\x01\x02"}}});
    const DiscText want{"Caf\xC3\xA9", {{2, "D\xC3\xBCr"}, {3, "D\xC3\xBCr"}}, ""};
    EXPECT_EQ(parse(packs), want);
}

TEST(CdTextPacks, OnlyTheFirstBlockAndSingleByteText) {
    Block other{{"Zweite Sprache", "Lied"}};
    EXPECT_EQ(parse(packmaker::makePacks({kRoad, other}))->album, "Road Songs");

    Block jis = kRoad;
    // The code travels in the size-information packs, not in the title packs, so the parser has to
    // consult those before it accepts the text.
    jis.charCode = 0x80;
    std::string why;
    EXPECT_FALSE(parse(packmaker::makePacks({jis}), &why));
    EXPECT_NE(why.find("character set"), std::string::npos);
    Block wide = kRoad;
    wide.doubleByte = true;
    EXPECT_FALSE(parse(packmaker::makePacks({wide}), &why));
}

TEST(CdTextPacks, ABadPackLosesOnlyTheTitlesItTouches) {
    // A pack is 18 bytes with its text from byte 4, so offset 6 is the third text byte. Flipping a
    // bit there without sealing the pack again makes its CRC wrong.
    Bytes packs = packmaker::makePacks({kRoad});
    // Pack 1 holds the end of "Song One" and the start of the long title.
    packs[1 * 18 + 6] ^= 0x20;
    const auto text = parse(packs);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->album, "Road Songs");
    // A damaged title is absent from the map, not present in a shortened form.
    EXPECT_EQ(text->tracks.count(1), 0u);
    EXPECT_EQ(text->tracks.count(2), 0u);
    EXPECT_EQ(text->tracks.at(3), "Three");

    // A bad pack inside the long title loses that title alone.
    packs = packmaker::makePacks({kRoad});
    packs[2 * 18 + 6] ^= 0x20;
    const auto inner = parse(packs);
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->tracks, (std::map<int, std::string>{{1, "Song One"}, {3, "Three"}}));
}

TEST(CdTextPacks, InputWithoutTitles) {
    std::string why;
    const Bytes garbage(18 * 5, 0x41);
    const Bytes none;
    Bytes sizeOnly = packmaker::makePacks({kRoad});
    // Only the last three packs remain. They are intact but carry size information, so this input
    // fails for want of titles and not for a bad CRC.
    sizeOnly.erase(sizeOnly.begin(), sizeOnly.end() - 3 * 18);
    for (const Bytes& b : {garbage, none, sizeOnly, Bytes{1, 2, 3}}) {
        why.clear();
        EXPECT_FALSE(parse(b, &why));
        EXPECT_FALSE(why.empty());
    }
    EXPECT_FALSE(parsePacks(nullptr, 100));
}

// In the first case the code points U+00C3 and U+00A9 become the bytes C3 A9, which are valid
// UTF-8 for e-acute, so the text is replaced. In the second, U+00E9 becomes the single byte E9,
// which is not valid UTF-8, so the text stays.
TEST(CdTextPacks, CueTextRepair) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"Caf\xC3\x83\xC2\xA9", "Caf\xC3\xA9"},  // a UTF-8 sheet read as ISO-8859-1
        {"Caf\xC3\xA9", "Caf\xC3\xA9"},          // an ISO-8859-1 sheet, right as it is
        {"Plain", "Plain"},
        {"\xC3\x83", "\xC3\x83"},          // a lone byte 0xC3 is no UTF-8
        {"\xE2\x82\xAC", "\xE2\x82\xAC"},  // a code point above 255 is kept
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::cdtext::repairCueText(c.in), c.out) << c.in;
}

// A disc image in a folder of its own: <dir>/disc.cue and disc.bin of two tracks.
struct Image : ::testing::Test {
    fs::path dir = fs::temp_directory_path() / ("pw-cdtext-" + std::to_string(getpid()));
    Image() {
        fs::remove_all(dir);
        fs::create_directories(dir);
        // Four seconds of silence at 75 sectors of 2352 bytes each. Track 2 starts at 00:02:00,
        // which leaves two seconds for each track.
        std::ofstream(dir / "disc.bin", std::ios::binary) << std::string(2352 * 75 * 4, '\0');
    }
    ~Image() override { fs::remove_all(dir); }
    // Every call overwrites the same disc.cue, so a returned device name must be read before the
    // next call. The arguments are inserted as they are and need their own newlines.
    std::string sheet(const std::string& head, const std::string& t1 = "",
                      const std::string& t2 = "") {
        std::ofstream(dir / "disc.cue", std::ios::binary)
            << head << "FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n"
            << t1 << "    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n"
            << t2 << "    INDEX 01 00:02:00\n";
        return "image:" + (dir / "disc.cue").string();
    }
    std::optional<DiscText> read(const std::string& device,
                                 const platform::Trace* trace = nullptr) {
        auto reader = platform::cdtext::openDiscTextReader(device, trace);
        EXPECT_TRUE(reader);
        return reader ? reader->read() : std::nullopt;
    }
};

TEST_F(Image, PacksBesideTheSheet) {
    const Bytes packs = packmaker::makePacks({Block{{"Caf\xE9 Tapes", "Side A", "Side B"}}});
    std::ofstream(dir / "disc.cdt", std::ios::binary)
        .write(reinterpret_cast<const char*>(packs.data()), packs.size());
    const std::string device = sheet("CDTEXTFILE \"disc.cdt\"\nTITLE \"Not this\"\n");
    const fs::path tracePath = dir / "trace";
    const platform::Trace trace(tracePath.string());
    const DiscText want{"Caf\xC3\xA9 Tapes", {{1, "Side A"}, {2, "Side B"}}, ""};
    EXPECT_EQ(read(device, &trace), want);
    std::ifstream in(tracePath);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "cdtext\t" + (dir / "disc.cue").string() + "\tpacks\t3\tCaf\xC3\xA9 Tapes");
}

TEST_F(Image, TitleLinesInEitherEncoding) {
    const std::string uberUtf8 = std::string("\xC3\x9C") + "ber";  // U-umlaut, then "ber"
    const std::string uberLatin1 = std::string("\xDC") + "ber";
    const DiscText want{"Caf\xC3\xA9", {{1, uberUtf8}, {2, "Two"}}, ""};
    EXPECT_EQ(read(sheet("TITLE \"Caf\xC3\xA9\"\n", "    TITLE \"" + uberUtf8 + "\"\n",
                         "    TITLE \"Two\"\n")),
              want)
        << "UTF-8 sheet";
    EXPECT_EQ(read(sheet("TITLE \"Caf\xE9\"\n", "    TITLE \"" + uberLatin1 + "\"\n",
                         "    TITLE \"Two\"\n")),
              want)
        << "ISO-8859-1 sheet";
    EXPECT_FALSE(read(sheet(""))) << "no titles";
}

TEST_F(Image, PerformerLine) {
    const auto text = read(sheet("PERFORMER \"Caf\xC3\xA9 Band\"\nTITLE \"Road\"\n",
                                 "    TITLE \"One\"\n    PERFORMER \"Guest\"\n"));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->artist, "Caf\xC3\xA9 Band");
    EXPECT_EQ(text->album, "Road");
    EXPECT_EQ(text->tracks, (std::map<int, std::string>{{1, "One"}}));
}

TEST_F(Image, PackFilesElsewhereAreNotFollowed) {
    const Bytes packs = packmaker::makePacks({kRoad});
    fs::create_directories(dir / "sub");
    // These packs are valid, so the refusal below comes from the folder in the name and not from
    // the content.
    std::ofstream(dir / "sub" / "x.cdt", std::ios::binary)
        .write(reinterpret_cast<const char*>(packs.data()), packs.size());
    EXPECT_FALSE(read(sheet("CDTEXTFILE \"sub/x.cdt\"\n")));
    EXPECT_FALSE(read(sheet("CDTEXTFILE \"missing.cdt\"\n")));
    EXPECT_FALSE(read("image:" + (dir / "none.cue").string()));
    // Called directly because a null reader is the expected answer here, while read() counts one
    // as a failure.
    EXPECT_EQ(platform::cdtext::openDiscTextReader("virtual", nullptr), nullptr);
    EXPECT_EQ(platform::cdtext::openDiscTextReader("virtual:/x", nullptr), nullptr);
}

TEST_F(Image, AnOversizedPackFileIsRefusedWithoutReadingItToTheEnd) {
    // A pipe beside the sheet that gives more than a pack file can hold and
    // then stays open: the reader must stop at the limit, not wait for its end.
    const fs::path fifo = dir / "endless.cdt";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::atomic<bool> readDone{false}, closed{false};
    std::thread writer([&] {
        // Opening a pipe for writing blocks until the reader opens the other end.
        const int fd = ::open(fifo.c_str(), O_WRONLY);
        if (fd < 0)
            return;
        // Room for a header and 2048 packs, plus one byte to pass the limit.
        const std::string chunk(4 + 18 * 2048 + 1, '\x80');
        const ssize_t written = ::write(fd, chunk.data(), chunk.size());
        (void)written;
        for (int i = 0; i < 500 && !readDone; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Set before the close, so a reader that waited for the end of the pipe is bound to find
        // it true. The loop above gives up after 500 waits of 10 ms, about five seconds.
        closed = true;
        ::close(fd);
    });
    const std::string device = sheet("CDTEXTFILE \"endless.cdt\"\n");
    EXPECT_FALSE(read(device));
    // Sampled before readDone is set, because that releases the writer, which then sets closed
    // itself.
    const bool waitedForTheEnd = closed;
    readDone = true;
    writer.join();
    EXPECT_FALSE(waitedForTheEnd) << "the pack file was read to its end";
}

}  // namespace
