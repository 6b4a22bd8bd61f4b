// DllRegisterServer of host files: the result codes of DLLSelfRegister.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/setupkit/SetupKit.h"
#include "tests/platform/setupkit/TempDir.h"

namespace {

using namespace platform::setupkit;
using setupkit_test::slurp;
using setupkit_test::spit;
using setupkit_test::TempDir;

// Each row hands a host file to selfRegisterHostFile and compares the result code, then reads the
// marker file that the test libraries append to. The marker is not cleared between rows, so the
// expected text grows and the order of the rows matters: a row that repeats the text of the row
// before proves that no entry point wrote its name. The files that are no libraries are made in
// the temporary folder first.
TEST(SelfRegister, ResultCodesForEveryKindOfFile) {
    TempDir dir;
    const std::string marker = (dir / "calls").string();
    ::setenv("SETUPKIT_SELFREG_MARKER", marker.c_str(), 1);
    // The length 8 is given because the literal holds zero bytes; without it the string would end
    // after three.
    spit(dir / "WINDOWS.DLL", std::string("MZ\x90\0\3\0\0\0", 8) + std::string(200, '\0'));
    // The literal is split because E is a hex digit and would otherwise be read as part of the
    // \x7f escape.
    spit(dir / "FAKE.SO",
         "\x7f"
         "ELF but nothing after");
    spit(dir / "EMPTY.DLL", "");
    struct Case {
        const char* what;
        std::string path;
        int32_t result;
        const char* called;  // what the marker file holds afterwards
    } cases[] = {
        {"registers", SELFREG_LIB_OK, SELFREG_DONE, "ok\n"},
        {"reports failure", SELFREG_LIB_FAILS, SELFREG_FAILED, "ok\nfails\n"},
        {"S_FALSE is success", SELFREG_LIB_FALSE, SELFREG_DONE, "ok\nfails\nfalse\n"},
        {"no entry point", SELFREG_LIB_NOENTRY, SELFREG_NO_ENTRY_POINT, "ok\nfails\nfalse\n"},
        {"unresolved symbol", SELFREG_LIB_UNRESOLVED, SELFREG_NOT_LOADED, "ok\nfails\nfalse\n"},
        {"a Windows library", (dir / "WINDOWS.DLL").string(), SELFREG_NOT_LOADED,
         "ok\nfails\nfalse\n"},
        {"ELF magic only", (dir / "FAKE.SO").string(), SELFREG_NOT_LOADED, "ok\nfails\nfalse\n"},
        {"empty file", (dir / "EMPTY.DLL").string(), SELFREG_NOT_LOADED, "ok\nfails\nfalse\n"},
        {"missing", (dir / "MISSING.DLL").string(), SELFREG_NOT_LOADED, "ok\nfails\nfalse\n"},
        {"a directory", dir.path().string(), SELFREG_NOT_LOADED, "ok\nfails\nfalse\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(selfRegisterHostFile(c.path), c.result);
        EXPECT_EQ(slurp(marker), c.called);
    }
    // Loaded and unloaded each time: a second registration runs again.
    EXPECT_EQ(selfRegisterHostFile(SELFREG_LIB_OK), SELFREG_DONE);
    EXPECT_EQ(slurp(marker), "ok\nfails\nfalse\nok\n");
    ::unsetenv("SETUPKIT_SELFREG_MARKER");
}

}  // namespace
