#pragma once
// Builds binary CD-Text packs as a disc carries them: title packs (and the
// disc's performer) for each block, the three size-information packs, each
// pack with its CRC.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/cdtext/CdText.h"

namespace packmaker {

using Bytes = std::vector<uint8_t>;

inline void sealPack(uint8_t* p) {
    const uint16_t crc = platform::cdtext::packCrc(p);
    p[16] = static_cast<uint8_t>(crc >> 8);
    p[17] = static_cast<uint8_t>(crc & 0xFF);
}

struct Block {
    std::vector<std::string> titles;  // album first, then track 1, 2, ... (raw bytes)
    uint8_t charCode = 0x00;          // ISO-8859-1
    bool doubleByte = false;
};

// The packs of the given blocks (block 0 first), sequence numbers running on
// within each block, with the size information of each block; performer,
// when not empty, is the disc's performer in the first block.
inline Bytes makePacks(const std::vector<Block>& blocks, const std::string& performer = "") {
    Bytes out;
    for (size_t b = 0; b < blocks.size(); ++b) {
        const Block& block = blocks[b];
        uint8_t seq = 0;
        // The packs of one type for texts of track 0, 1, 2, ...
        auto emit = [&](uint8_t type, const std::vector<std::string>& texts) {
            std::string text;
            for (const std::string& t : texts) {
                text += t;
                text += '\0';
                if (block.doubleByte)
                    text += '\0';
            }
            int packs = 0;
            for (size_t i = 0; i < text.size(); i += 12) {
                const std::string before = text.substr(0, i);
                const size_t lastNul = before.rfind('\0');
                const size_t position = lastNul == std::string::npos ? i : i - lastNul - 1;
                int track = 0;
                for (char c : before)
                    track += c == '\0';
                if (block.doubleByte)
                    track /= 2;
                uint8_t p[18] = {type, static_cast<uint8_t>(track), seq++,
                                 static_cast<uint8_t>((block.doubleByte ? 0x80 : 0) | (b << 4) |
                                                      (position > 15 ? 15 : position))};
                for (size_t k = 0; k < 12 && i + k < text.size(); ++k)
                    p[4 + k] = static_cast<uint8_t>(text[i + k]);
                sealPack(p);
                out.insert(out.end(), p, p + 18);
                ++packs;
            }
            return packs;
        };
        const int titlePacks = emit(0x80, block.titles);
        const int performerPacks = b != 0 || performer.empty() ? 0 : emit(0x81, {performer});
        uint8_t info[36] = {
            block.charCode, 1,
            static_cast<uint8_t>(block.titles.size() > 1 ? block.titles.size() - 1 : 1), 0};
        info[4] = static_cast<uint8_t>(titlePacks);
        info[5] = static_cast<uint8_t>(performerPacks);
        info[4 + 15] = 3;
        info[20 + b] = static_cast<uint8_t>(seq + 2);
        info[28 + b] = 0x09;  // English
        for (int k = 0; k < 3; ++k) {
            uint8_t p[18] = {0x8F, static_cast<uint8_t>(k), seq++, static_cast<uint8_t>(b << 4)};
            for (int j = 0; j < 12; ++j)
                p[4 + j] = info[12 * k + j];
            sealPack(p);
            out.insert(out.end(), p, p + 18);
        }
    }
    return out;
}

// The packs as a drive replies: a 4-byte header giving the length.
inline Bytes withHeader(const Bytes& packs) {
    Bytes out{static_cast<uint8_t>((packs.size() + 2) >> 8),
              static_cast<uint8_t>((packs.size() + 2) & 0xFF), 0, 0};
    out.insert(out.end(), packs.begin(), packs.end());
    return out;
}

}  // namespace packmaker
