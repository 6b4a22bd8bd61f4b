// Qualifies and resolves arbitrary Windows paths on a small machine: a
// qualified path must qualify to itself, hold no "." or ".." and keep its
// root, and nothing may resolve outside the drive folders.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/machine/Machine.h"
#include "platform/machine/WinPath.h"

namespace fs = std::filesystem;
using namespace platform::machine;

namespace {

// Built once, at the first input, and shared by all later ones, so the folders and links stay the
// same for the whole run.
struct World {
    std::unique_ptr<Machine> machine;
    fs::path root;
    std::string driveC, share;

    ~World() {
        std::error_code ec;
        // The error_code form does not throw on a failed removal; an exception leaving a
        // destructor would end the process.
        fs::remove_all(root, ec);
    }

    World() {
        char tmpl[] = "/tmp/pw-fuzz-machine-XXXXXX";
        if (!mkdtemp(tmpl))
            abort();
        root = tmpl;
        fs::create_directories(root / "srv/Dir");
        // machine.ini must be in place before Machine::open reads the folder.
        std::ofstream(root / "machine.ini")
            << "[Drive C]\n[Share \\\\SERVER\\SHARE]\nFolder=srv\n[Drive A]\nReady=0\n";
        machine = Machine::open(root);
        if (!machine)
            abort();
        fs::path c = root / "drives/c";
        fs::create_directories(c / "Program Files/Sub Dir");
        std::ofstream(c / "Program Files/Read Me.txt") << "x";
        // The three links cover the cases: etc leads out of the drive folders, up leads from
        // drives/c to the share's srv folder, and inside stays on the drive.
        fs::create_directory_symlink("/etc", c / "etc");
        fs::create_directory_symlink("../../srv", c / "up");
        fs::create_directory_symlink("Program Files", c / "inside");
        // Canonical, because within compares text and the link targets checked later are canonical
        // as well.
        driveC = fs::canonical(c).string();
        share = fs::canonical(root / "srv").string();
    }
};

// The added slash keeps a sibling out: /x/c2 begins with /x/c but is not inside it.
bool within(const std::string& p, const std::string& dir) {
    return p == dir || p.compare(0, dir.size() + 1, dir + "/") == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World world;
    std::string path(reinterpret_cast<const char*>(data), size);

    winpath::CurrentDirs cwd;
    // Paths without a drive or root are qualified from this folder.
    cwd.current = "C:\\Program Files\\";
    cwd.perDrive['C'] = cwd.current;
    winpath::Qualified q;
    if (winpath::qualify(path, cwd, q) == 0) {
        std::string text = q.text();
        winpath::Qualified again;
        if (winpath::qualify(text, cwd, again) != 0 || again.text() != text)
            abort();
        for (const auto& part : q.parts)
            if (part == "." || part == ".." || part.empty())
                abort();
    }

    for (const HostPath& h : {world.machine->resolve(path), world.machine->resolveForWrite(path)}) {
        if (!h.ok())
            continue;
        // Normalized first, since a path such as drives/c/../x begins with the drive folder yet
        // ends outside it.
        std::string p = h.path.lexically_normal().string();
        if (!within(p, world.driveC) && !within(p, world.share))
            abort();
        // A final symbolic link is returned as itself; its target must be inside too.
        std::error_code ec;
        if (fs::is_symlink(h.path, ec)) {
            fs::path t = fs::canonical(h.path, ec);
            if (!ec && !within(t.string(), world.driveC) && !within(t.string(), world.share))
                abort();
        }
    }
    std::string out;
    // The results are not compared with anything; these calls only have to survive the input.
    world.machine->shortPathName(path, out);
    world.machine->longPathName(path, out);
    return 0;
}
