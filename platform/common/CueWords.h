#pragma once
// The words of a CUE sheet line, shared by the disc-image drive and the
// CD-Text reader: blanks, tabs and carriage returns separate words, and a
// word in double quotes keeps its blanks (an unclosed quote runs to the end).
#include <string>
#include <string_view>
#include <vector>

namespace platform {

inline std::vector<std::string> cueWords(std::string_view line) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r'))
            ++i;
        if (i >= line.size())
            break;
        std::string w;
        if (line[i] == '"') {
            size_t close = line.find('"', i + 1);
            if (close == std::string_view::npos)
                close = line.size();
            w = std::string(line.substr(i + 1, close - i - 1));
            i = close + 1;
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
                w += line[i++];
        }
        words.push_back(std::move(w));
    }
    return words;
}

}  // namespace platform
