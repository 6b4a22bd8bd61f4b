/*
 * Checks how the session bus address is worked out from a map of environment variables, using a
 * real socket in a temporary folder, and how track numbers become object paths. An explicit
 * address wins; otherwise a socket named bus in the runtime directory is used, with its path
 * escaped; otherwise there is no address.
 */
#include <cstring>
#include <fstream>
// Finding the session bus without starting one, and the metadata's track ids.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>

#include "platform/mpris/Mpris.h"

namespace {

using platform::mpris::sessionBusAddress;

TEST(SessionBus, AddressFromTheEnvironment) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("pw-mpris-" + std::to_string(getpid()));
    // Blank, comma, equals and percent signs have to be escaped in a bus address; the expected
    // text below has them as %20, %2c, %3d and %25, with slashes kept.
    const fs::path odd = dir / "run dir,=%";
    fs::create_directories(odd);
    // A real socket at <runtime>/bus; a plain file there is not a bus.
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    const std::string path = (odd / "bus").string();
    // Strictly less, to leave room for the closing NUL that strcpy writes.
    ASSERT_LT(path.size(), sizeof sa.sun_path);
    std::strcpy(sa.sun_path, path.c_str());
    // Binding alone creates the socket file; nobody needs to listen on it.
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    std::ofstream(dir / "bus") << "not a socket";

    const std::string escapedOdd = "unix:path=" + platform::mpris::escapeAddressValue(path);
    EXPECT_NE(escapedOdd.find("run%20dir%2c%3d%25/bus"), std::string::npos) << escapedOdd;

    struct Case {
        std::map<std::string, std::string> env;
        std::optional<std::string> address;
    } cases[] = {
        {{{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/x"}, {"XDG_RUNTIME_DIR", odd}}, "unix:path=/x"},
        {{{"DBUS_SESSION_BUS_ADDRESS", ""}, {"XDG_RUNTIME_DIR", odd}}, escapedOdd},
        {{{"XDG_RUNTIME_DIR", odd}}, escapedOdd},
        {{{"XDG_RUNTIME_DIR", dir}}, std::nullopt},
        {{{"XDG_RUNTIME_DIR", dir / "missing"}}, std::nullopt},
        {{{"XDG_RUNTIME_DIR", ""}}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sessionBusAddress(c.env), c.address);
    close(fd);
    fs::remove_all(dir);
}

TEST(SessionBus, TrackIds) {
    // Number 0 stands for no track and maps to the shared constant instead of a numbered path.
    EXPECT_EQ(platform::mpris::trackObjectPath(0), platform::mpris::kNoTrack);
    EXPECT_EQ(platform::mpris::trackObjectPath(12), "/plinkwell/track/12");
}

}  // namespace
