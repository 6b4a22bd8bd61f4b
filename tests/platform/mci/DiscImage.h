#pragma once
// Disc images for the tests: a CUE sheet and its <stem>.bin of raw audio
// sectors, each track a tone of its own, the left and right channels apart.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace mcitest {

inline constexpr uint32_t kSector = 2352;

// The sectors of tracks of these lengths (in sectors), one after the other.
inline std::vector<uint8_t> toneSectors(const std::vector<uint32_t>& trackSectors) {
    std::vector<uint8_t> bin;
    uint64_t frame = 0;
    for (size_t t = 0; t < trackSectors.size(); ++t) {
        const double left = 220.0 * double(t + 1) + 7.0;  // no period divides a sector
        const double right = 330.0 * double(t + 1) + 13.0;
        for (uint64_t i = 0; i < uint64_t(trackSectors[t]) * (kSector / 4); ++i, ++frame) {
            const double secs = double(frame) / 44100.0;
            auto put = [&](double v) {
                const auto s = static_cast<int16_t>(std::lround(v));
                bin.push_back(static_cast<uint8_t>(s & 0xFF));
                bin.push_back(static_cast<uint8_t>((s >> 8) & 0xFF));
            };
            put(20000.0 * std::sin(2 * M_PI * left * secs));
            put(-26000.0 * std::sin(2 * M_PI * right * secs));
        }
    }
    return bin;
}

inline std::string msfIndex(uint32_t sectors) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%02u:%02u:%02u", sectors / 4500, sectors / 75 % 60,
                  sectors % 75);
    return buf;
}

// The sheet for one binary file of tracks of these lengths (in sectors).
inline std::string cueSheet(const std::string& binName, const std::vector<uint32_t>& trackSectors) {
    std::string cue = "FILE \"" + binName + "\" BINARY\n";
    uint32_t at = 0;
    for (size_t t = 0; t < trackSectors.size(); ++t) {
        char num[24];
        std::snprintf(num, sizeof num, "%02zu", t + 1);
        cue += std::string("  TRACK ") + num + " AUDIO\n    INDEX 01 " + msfIndex(at) + "\n";
        at += trackSectors[t];
    }
    return cue;
}

// Writes <dir>/<stem>.cue and <dir>/<stem>.bin; gives back the sheet's path.
inline std::string writeDiscImage(const std::string& dir, const std::string& stem,
                                  const std::vector<uint32_t>& trackSectors) {
    const auto bin = toneSectors(trackSectors);
    std::ofstream(dir + "/" + stem + ".bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(bin.data()), std::streamsize(bin.size()));
    std::ofstream(dir + "/" + stem + ".cue", std::ios::binary)
        << cueSheet(stem + ".bin", trackSectors);
    return dir + "/" + stem + ".cue";
}

// A mixed-mode disc: the tracks of these lengths (in sectors), those whose
// index is in dataTracks (0-based) raw data sectors (MODE1/2352) that each
// start with the data sync pattern and are filled with 0xDA, the others tones.
inline std::string writeMixedDiscImage(const std::string& dir, const std::string& stem,
                                       const std::vector<uint32_t>& trackSectors,
                                       const std::vector<size_t>& dataTracks) {
    auto bin = toneSectors(trackSectors);
    std::string cue = "FILE \"" + stem + ".bin\" BINARY\n";
    uint32_t at = 0;
    for (size_t t = 0; t < trackSectors.size(); ++t) {
        const bool data = std::find(dataTracks.begin(), dataTracks.end(), t) != dataTracks.end();
        if (data) {
            for (uint32_t s = at; s < at + trackSectors[t]; ++s) {
                uint8_t* sector = bin.data() + size_t(s) * kSector;
                std::fill(sector, sector + kSector, uint8_t(0xDA));
                sector[0] = sector[11] = 0;
                std::fill(sector + 1, sector + 11, uint8_t(0xFF));
            }
        }
        char num[24];
        std::snprintf(num, sizeof num, "%02zu", t + 1);
        cue += std::string("  TRACK ") + num + (data ? " MODE1/2352\n" : " AUDIO\n") +
               "    INDEX 01 " + msfIndex(at) + "\n";
        at += trackSectors[t];
    }
    std::ofstream(dir + "/" + stem + ".bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(bin.data()), std::streamsize(bin.size()));
    std::ofstream(dir + "/" + stem + ".cue", std::ios::binary) << cue;
    return dir + "/" + stem + ".cue";
}

// True when bytes hold a data sector's sync pattern or its 0xDA filling.
inline bool holdsDataBytes(const std::vector<uint8_t>& bytes) {
    static const uint8_t sync[12] = {0,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                     0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    if (std::search(bytes.begin(), bytes.end(), sync, sync + 12) != bytes.end())
        return true;
    const uint8_t fill[16] = {0xDA, 0xDA, 0xDA, 0xDA, 0xDA, 0xDA, 0xDA, 0xDA,
                              0xDA, 0xDA, 0xDA, 0xDA, 0xDA, 0xDA, 0xDA, 0xDA};
    return std::search(bytes.begin(), bytes.end(), fill, fill + 16) != bytes.end();
}

}  // namespace mcitest
