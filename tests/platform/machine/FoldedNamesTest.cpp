// The kept names of a folder against a plain model: names added and removed
// at random (many alike but for case), and the least name of every key.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>

#include "platform/common/AnsiText.h"
#include "platform/machine/FoldedNames.h"

namespace {

using platform::machine::FoldedNames;

std::string keyOf(std::string_view name) {
    return platform::ansi::foldCase(name);
}

TEST(FoldedNames, AgreesWithAModelThroughAddsAndRemoves) {
    FoldedNames names(&keyOf);
    std::map<std::string, std::set<std::string>> model;  // key -> names
    std::mt19937 rng(7);
    // Few stems, so that many names share a key; long ones too, past the
    // short-string buffer.
    auto randomName = [&] {
        std::string name = "file" + std::to_string(rng() % 300);
        if (rng() % 4 == 0)
            name += ".with a rather long extension";
        for (char& c : name)
            if (rng() % 3 == 0)
                c = char(std::toupper(static_cast<unsigned char>(c)));
        return name;
    };
    int wrong = 0;
    for (int step = 0; step < 40000; ++step) {
        const std::string name = randomName();
        const std::string key = keyOf(name);
        if (rng() % 3 != 0) {
            names.add(key, name);
            model[key].insert(name);
        } else {
            names.remove(key, name);
            auto it = model.find(key);
            if (it != model.end() && it->second.erase(name) && it->second.empty())
                model.erase(it);
        }
        if (step % 97 == 0) {
            size_t count = 0;
            for (int stem = 0; stem < 300; ++stem)
                for (const char* tail : {"", ".with a rather long extension"}) {
                    const std::string k = keyOf("file" + std::to_string(stem) + tail);
                    const std::string* least = names.least(k);
                    auto it = model.find(k);
                    if (it == model.end())
                        wrong += least != nullptr;
                    else
                        wrong += !least || *least != *it->second.begin();
                }
            for (const auto& [k, set] : model)
                count += set.size();
            wrong += count != names.size();
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(names.least("nothing"), nullptr);
}

}  // namespace
