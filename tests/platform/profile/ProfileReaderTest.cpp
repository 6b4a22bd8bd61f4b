/*
 * Checks that a profile read through a Windows path gives what that path names at the moment of
 * the read. Each test builds a throwaway machine under a temporary host folder, changes its files
 * through Machine or directly on the host, and reads values back through one ProfileReader that
 * lives for the whole test. An answer kept too long from an earlier read therefore shows up as a
 * wrong value. Failed lookups return the text "<default>", and lastError then gives the Windows
 * error code.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/machine/Machine.h"
#include "platform/machine/Media.h"
#include "platform/profile/Profile.h"

namespace fs = std::filesystem;
using platform::machine::Machine;
using platform::profile::ProfileReader;

namespace {

class ProfileReaderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "pw-profile-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so it needs the string's own writable
        // buffer. base_ is set only after it succeeds.
        ASSERT_TRUE(::mkdtemp(tmpl.data()));
        base_ = tmpl;
        std::string err;
        machine_ = Machine::open(base_ / "root", &err);
        ASSERT_TRUE(machine_) << err;
        reader_ = std::make_unique<ProfileReader>(*machine_);
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code form keeps a failed removal from throwing out of the teardown.
        fs::remove_all(base_, ec);
    }
    std::string get(const char* app, const char* key, const char* file) {
        char buf[255];
        uint32_t n =
            reader_->GetPrivateProfileStringA(app, key, "<default>", buf, sizeof buf, file);
        // The returned count leaves out the terminating NUL: "Plinkwell" gives 9.
        EXPECT_EQ(n, std::strlen(buf));
        return buf;
    }
    fs::path base_;
    std::unique_ptr<Machine> machine_;
    // Holds on to the machine passed by reference, so it is declared after machine_ and destroyed
    // before it.
    std::unique_ptr<ProfileReader> reader_;
};

}  // namespace

TEST_F(ProfileReaderTest, ReadsTheSetupListThroughWindowsPaths) {
    const std::string list = machine_->windowsDirectory() + "SETUP.LST";
    ASSERT_EQ(machine_->writeFile(list, "[Setup]\r\nTitle=Plinkwell\r\n"), 0u);
    struct Case {
        const char* file;
        const char* expected;
        uint32_t error;
    } cases[] = {
        {list.c_str(), "Plinkwell", 0},
        {"c:\\winnt\\setup.lst", "Plinkwell", 0},  // any case
        {"SETUP.LST", "Plinkwell", 0},             // a bare name is in the Windows directory
        {"C:\\..\\..\\WINNT\\SETUP.LST", "Plinkwell", 0},  // ".." stops at the drive root
        {"C:\\WINNT\\OTHER.LST", "<default>", 2},
        {"Q:\\SETUP.LST", "<default>", 15},
        {"", "<default>", 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(get("setup", "title", c.file), c.expected) << c.file;
        // 2 is file not found and 15 is invalid drive. The missing drive Q: is told apart from a
        // missing file on a drive that exists.
        EXPECT_EQ(reader_->lastError(), c.error) << c.file;
    }
    EXPECT_EQ(reader_->cache().parseCount(), 1u);  // one file, one parse
}

TEST_F(ProfileReaderTest, SeesTheFileChangeAndDisappear) {
    const char* file = "C:\\WINNT\\SETUP.LST";
    ASSERT_EQ(machine_->writeFile(file, "[Setup]\nTitle=First\n"), 0u);
    EXPECT_EQ(get("Setup", "Title", file), "First");
    ASSERT_EQ(machine_->writeFile(file, "[Setup]\nTitle=Second\n"), 0u);
    EXPECT_EQ(get("Setup", "Title", file), "Second");
    // Written while the old file still exists, so the two are distinct host files before one takes
    // the other's name.
    ASSERT_EQ(machine_->writeFile("C:\\WINNT\\NEW.LST", "[Setup]\nTitle=Third\n"), 0u);
    ASSERT_EQ(machine_->deleteFile(file), 0u);
    EXPECT_EQ(get("Setup", "Title", file), "<default>");
    EXPECT_EQ(reader_->lastError(), 2u);
    // The last read of this name failed, so the next one also shows that a miss is not remembered.
    ASSERT_EQ(machine_->moveFile("C:\\WINNT\\NEW.LST", file), 0u);
    EXPECT_EQ(get("Setup", "Title", file), "Third");
}

TEST_F(ProfileReaderTest, RelativeNamesFollowTheCurrentDirectory) {
    ASSERT_EQ(machine_->createDirectory("C:\\ONE"), 0u);
    ASSERT_EQ(machine_->createDirectory("C:\\TWO"), 0u);
    ASSERT_EQ(machine_->createDirectory("C:\\ONE\\SUB"), 0u);
    ASSERT_EQ(machine_->createDirectory("C:\\TWO\\SUB"), 0u);
    ASSERT_EQ(machine_->writeFile("C:\\ONE\\SUB\\A.INI", "[S]\nK=one\n"), 0u);
    ASSERT_EQ(machine_->writeFile("C:\\TWO\\SUB\\A.INI", "[S]\nK=two\n"), 0u);
    // The same relative text names another file once the current directory moves.
    for (const char* file : {"SUB\\A.INI", ".\\SUB\\A.INI", "C:SUB\\A.INI"}) {
        // None of the three spellings is a bare name, which would be looked up in the Windows
        // directory. "C:SUB\\A.INI" has no backslash after the colon, so it too starts from the
        // current directory of C:.
        ASSERT_EQ(machine_->setCurrentDirectory("C:\\ONE"), 0u);
        EXPECT_EQ(get("S", "K", file), "one") << file;
        ASSERT_EQ(machine_->setCurrentDirectory("C:\\TWO"), 0u);
        EXPECT_EQ(get("S", "K", file), "two") << file;
    }
}

// The file a Windows path names is the one it names now: after another disc
// goes into the drive, and after a folder on the way is replaced by a link
// that leads out of the drive, even when the file read before is still there.
TEST_F(ProfileReaderTest, ReadsTheFileThePathNamesNow) {
    const fs::path root = base_ / "cd";
    fs::create_directories(root);
    // The drive list must be on disk before Machine::open. The temporary stream closes, and so
    // flushes, at the end of this statement.
    std::ofstream(root / "machine.ini") << "[Drive C]\n[Drive E]\nType=cdrom\nFolder=disc-e\n";
    std::string err;
    auto machine = Machine::open(root, &err);
    ASSERT_TRUE(machine) << err;
    ProfileReader reader(*machine);
    auto read = [&](const char* file) {
        char buf[255];
        reader.GetPrivateProfileStringA("Setup", "Title", "<default>", buf, sizeof buf, file);
        return std::string(buf);
    };
    for (const char* disc : {"disc1", "disc2"}) {
        fs::create_directories(base_ / disc);
        std::ofstream(base_ / disc / "SETUP.LST") << "[Setup]\nTitle=" << disc << "\n";
    }
    // The disc is changed through the root folder, not through the open machine object, which has
    // to notice it on the next read.
    ASSERT_TRUE(platform::machine::insertMedium(root, "E:", base_ / "disc1", &err)) << err;
    EXPECT_EQ(read("E:\\SETUP.LST"), "disc1");
    ASSERT_TRUE(platform::machine::insertMedium(root, "E:", base_ / "disc2", &err)) << err;
    EXPECT_EQ(read("E:\\SETUP.LST"), "disc2");
    ASSERT_TRUE(platform::machine::ejectMedium(root, "E:", &err)) << err;
    EXPECT_EQ(read("E:\\SETUP.LST"), "<default>");
    EXPECT_EQ(reader.lastError(), 21u);  // not ready

    ASSERT_EQ(machine->createDirectory("C:\\DATA"), 0u);
    ASSERT_EQ(machine->writeFile("C:\\DATA\\SETUP.LST", "[Setup]\nTitle=inside\n"), 0u);
    EXPECT_EQ(read("C:\\DATA\\SETUP.LST"), "inside");
    const fs::path drive = fs::canonical(root / "drives/c");
    // The file already read lives on unchanged as OLD\\SETUP.LST; only the path to it is gone.
    fs::rename(drive / "DATA", drive / "OLD");
    fs::create_directories(base_ / "outside");
    std::ofstream(base_ / "outside/SETUP.LST") << "[Setup]\nTitle=outside\n";
    fs::create_directory_symlink(base_ / "outside", drive / "DATA");
    EXPECT_EQ(read("C:\\DATA\\SETUP.LST"), "<default>");
    // 5 is access denied: the link target exists on the host but lies outside the drive.
    EXPECT_EQ(reader.lastError(), 5u);
    // Changes the file read earlier, under its new name. Neither "inside" nor "changed" may now
    // come back for the old path.
    std::ofstream(drive / "OLD/SETUP.LST") << "[Setup]\nTitle=changed\n";
    EXPECT_EQ(read("C:\\DATA\\SETUP.LST"), "<default>");
    EXPECT_EQ(reader.lastError(), 5u);
}

// A link the Windows path ends at, pointed at another file of the drive: the
// other file is read.
TEST_F(ProfileReaderTest, ReadsWhatALinkPointsAtNow) {
    ASSERT_EQ(machine_->createDirectory("C:\\DATA"), 0u);
    ASSERT_EQ(machine_->writeFile("C:\\DATA\\ONE.LST", "[Setup]\nTitle=one\n"), 0u);
    ASSERT_EQ(machine_->writeFile("C:\\DATA\\TWO.LST", "[Setup]\nTitle=two\n"), 0u);
    const fs::path data = fs::canonical(base_ / "root/drives/c/DATA");
    fs::create_symlink("ONE.LST", data / "SETUP.LST");
    EXPECT_EQ(get("Setup", "Title", "C:\\DATA\\SETUP.LST"), "one");
    fs::create_symlink("TWO.LST", data / "next");
    // create_symlink fails on a name already taken, so the new link is made as "next" and renamed
    // over the old one. The rename replaces the link itself and leaves ONE.LST untouched.
    fs::rename(data / "next", data / "SETUP.LST");
    EXPECT_EQ(get("Setup", "Title", "C:\\DATA\\SETUP.LST"), "two");
}
