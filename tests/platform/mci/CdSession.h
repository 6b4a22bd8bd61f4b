#pragma once
// A test's handle on a cdaudio service: sends commands the way the player
// does (a 256-byte reply buffer) and gives back the code and the reply.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/mci/Mci.h"

namespace mcitest {

struct Reply {
    uint32_t code;
    std::string text;
    bool operator==(const Reply&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Reply& r) {
    return os << "{" << r.code << ", \"" << r.text << "\"}";
}

inline Reply send(platform::mci::MciService& mci, const std::string& command) {
    char buf[256];
    std::memset(buf, 'x', sizeof buf);  // a reply must overwrite, never leave garbage
    uint32_t code = mci.mciSendStringA(command.c_str(), buf, sizeof buf, 0);
    if (std::memchr(buf, '\0', sizeof buf) == nullptr) {
        ADD_FAILURE() << "reply to \"" << command << "\" is not NUL-terminated";
        buf[255] = '\0';
    }
    return {code, buf};
}

// A file in a fresh folder of its own, removed with the object.
class TempFile {
  public:
    explicit TempFile(const std::string& name = "disc.txt") {
        static std::atomic<int> counter{0};
        dir_ = std::filesystem::temp_directory_path() /
               ("pw-mci-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
        std::filesystem::create_directories(dir_);
        path_ = (dir_ / name).string();
    }
    ~TempFile() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    void write(const std::string& text) const {
        std::ofstream out(path_, std::ios::binary | std::ios::trunc);
        out << text;
    }
    const std::string& path() const { return path_; }

  private:
    std::filesystem::path dir_;
    std::string path_;
};

}  // namespace mcitest
