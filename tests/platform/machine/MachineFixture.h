/*
 * Gives each machine test a private directory under the system's temporary folder and clears it
 * away afterwards. SetUp makes the directory, open() starts a machine on the root subfolder of it,
 * and tests use c() to prepare or check drive C directly on the host, behind the machine.
 */
#pragma once
// A temporary machine root for the machine tests, removed afterwards.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/machine/Machine.h"

namespace machinetest {

namespace fs = std::filesystem;

inline fs::path makeTempDir(const char* tag) {
    // mkdtemp replaces the six X characters in place, so it needs the string's own buffer.
    std::string tmpl =
        (fs::temp_directory_path() / (std::string("pw-") + tag + "-XXXXXX")).string();
    if (!::mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed");
    return tmpl;
}

inline void writeText(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

inline std::string readText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class MachineTest : public ::testing::Test {
  protected:
    void SetUp() override { base_ = makeTempDir("machine"); }
    void TearDown() override {
        // The error codes keep the cleanup from throwing.
        std::error_code ec;
        fs::permissions(base_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(base_, ec);
    }
    fs::path root() const { return base_ / "root"; }
    // Opens the machine at root(), after writing ini when it is not empty.
    std::unique_ptr<platform::machine::Machine> open(const std::string& ini = {}) {
        // Without ini an existing machine.ini stays, so a second open() reopens the same machine.
        if (!ini.empty())
            writeText(root() / "machine.ini", ini);
        std::string err;
        auto m = platform::machine::Machine::open(root(), &err);
        EXPECT_TRUE(m) << err;
        return m;
    }
    fs::path c() const { return root() / "drives/c"; }

    fs::path base_;
};

}  // namespace machinetest
