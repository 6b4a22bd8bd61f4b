#pragma once
// Helpers shared by the test programs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace testsupport {

// Runs f with standard error going to a temporary file and gives back what
// it printed.
inline std::string stderrOf(const std::function<void()>& f) {
    char tmpl[] = "/tmp/pw-test-stderr-XXXXXX";
    int fd = mkstemp(tmpl);
    if (fd < 0) {
        ADD_FAILURE() << "cannot make a temporary file";
        f();
        return {};
    }
    std::fflush(stderr);
    int saved = dup(2);
    dup2(fd, 2);
    f();
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    close(fd);
    std::ifstream in(tmpl);
    std::stringstream s;
    s << in.rdbuf();
    unlink(tmpl);
    return s.str();
}

}  // namespace testsupport
