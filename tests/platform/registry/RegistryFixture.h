/*
 * Gives the registry tests a temporary folder that goes away with its object, and helpers that
 * open a registry and read values back as text. A TempDir has to outlive the registry opened
 * inside it, so declare it first.
 */
#pragma once
// A registry on a fresh file in a temporary folder, removed afterwards.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/registry/Registry.h"

namespace regtest {

using namespace platform::registry;

class TempDir {
  public:
    TempDir() {
        std::string t = (std::filesystem::temp_directory_path() / "pw-reg-XXXXXX").string();
        // mkdtemp replaces the X's in t itself, so path_ is taken from t after the call.
        if (!mkdtemp(t.data()))
            throw std::runtime_error("mkdtemp");
        path_ = t;
    }
    ~TempDir() {
        // The error code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

inline std::unique_ptr<Registry> openOrFail(const std::filesystem::path& file,
                                            const RegistryOptions& options = {}) {
    // Starts nonzero, so an open that leaves the code unset fails the check below.
    LONG e = -1;
    auto reg = Registry::open(file, options, &e);
    EXPECT_TRUE(reg) << "open failed with " << e;
    EXPECT_EQ(e, ERROR_SUCCESS);
    return reg;
}

// Reads a REG_SZ as text without its NUL; "<error N>" when it cannot.
inline std::string readString(Registry& reg, HKEY root, const std::string& path,
                              const std::string& name) {
    HKEY k = 0;
    LONG e = reg.RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &k);
    if (e)
        return "<error " + std::to_string(e) + ">";
    Value v;
    e = reg.queryValue(k, name, v);
    reg.RegCloseKey(k);
    if (e)
        return "<error " + std::to_string(e) + ">";
    if (v.type != REG_SZ)
        return "<type " + std::to_string(v.type) + ">";
    std::string s(v.data.begin(), v.data.end());
    // One NUL at most is dropped; text stored without one comes back whole.
    if (!s.empty() && s.back() == '\0')
        s.pop_back();
    return s;
}

inline std::vector<uint8_t> bytes(std::string_view s) {
    return {s.begin(), s.end()};
}

}  // namespace regtest
