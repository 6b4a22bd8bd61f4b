// The setup-list line readers over arbitrary text: a list field from every
// position, the date and version fields, and a whole file line read from a
// setup list on a small machine, each checked against what its callers rely
// on. Input: an optional pending split name, byte 0x01, then the line.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "installer/engine/Macros.h"
#include "installer/engine/Paths.h"
#include "installer/engine/SetupList.h"
#include "installer/core/InstallerServices.h"

namespace fs = std::filesystem;
using namespace installer;

namespace {

struct Quit {};

// A machine with a floppy drive whose door is open and a share, and boxes
// that answer Cancel (OK boxes take OK), so no box waits and no Retry loops.
struct World {
    fs::path root;
    std::unique_ptr<installer::InstallerServices> services;
    std::unique_ptr<SetupRun> run;
    fs::path listHost;
    int uses = 0;

    void open() {
        run.reset();
        services.reset();
        // A fresh answers file (a new inode): the answers script keeps its
        // position beside the file across programs, so only a rewritten file
        // starts again at its first Cancel.
        {
            const fs::path tmp = root / "answers.new";
            {
                std::ofstream answers(tmp);
                for (int i = 0; i < 5000; ++i)
                    answers << "Cancel\n";
            }
            fs::rename(tmp, root / "answers");
        }
        std::string error;
        services = installer::InstallerServices::open(root / "machine", &error);
        if (!services) {
            fprintf(stderr, "fuzz: machine did not open: %s\n", error.c_str());
            std::abort();
        }
        run = std::make_unique<SetupRun>(*services);
        SetupState& s = run->state;
        s.LineBreak = "\n";
        s.ParagraphBreak = "\n\n";
        s.MessageTitle = "Setup Message";
        s.SetupTitle = "Fuzz Setup";
        s.WinDir = WindowsFolder(*run);
        s.WinSysDir = SystemFolder(*run);
        s.SetupListPath = s.WinDir + "SETUP.LST";
        s.DestDir = "C:\\Apps\\Fuzz\\";
        run->endProcess = [](int16_t) { throw Quit{}; };
        listHost = services->machine().resolveForWrite(s.SetupListPath).path;
        uses = 0;
    }
};

World& world() {
    static World* w = [] {
        auto* w = new World;
        const char* shm = "/dev/shm";
        fs::path base = fs::is_directory(shm) ? fs::path(shm) : fs::temp_directory_path();
        w->root = base / ("pw-fuzz-setup-lines-" + std::to_string(::getpid()));
        fs::remove_all(w->root);
        fs::create_directories(w->root / "machine");
        std::ofstream(w->root / "machine" / "machine.ini")
            << "[Drive A]\nType=removable\nReady=0\n[Drive C]\n[Share \\\\SERVER\\SHARE]\n";
        ::setenv("MSGBOX_ANSWERS", (w->root / "answers").c_str(), 1);
        ::unsetenv("MSGBOX_TRANSCRIPT");
        ::unsetenv("PLATFORM_TRACE");
        w->open();
        std::atexit([] { fs::remove_all(world().root); });
        return w;
    }();
    return *w;
}

// Writes the list beside and renames it over, so the profile reader sees a
// new file every time.
void writeList(World& w, const std::string& line) {
    const fs::path tmp = w.listHost.string() + ".new";
    {
        std::ofstream out(tmp, std::ios::binary);
        out << "[Files]\nFile1=" << line << "\n";
    }
    fs::rename(tmp, w.listHost);
}

void check(bool ok) {
    if (!ok)
        __builtin_trap();
}

bool blank(char c) {
    return c == ' ';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 600)
        return 0;
    std::string input(reinterpret_cast<const char*>(data), size);
    std::string pending;
    if (size_t cut = input.find('\x01'); cut != std::string::npos) {
        pending = input.substr(0, cut);
        input.erase(0, cut + 1);
    }

    // A list field from every position.
    for (size_t from = 0; from <= input.size() + 2; ++from) {
        size_t pos = from;
        bool error = false;
        std::string field = ReadListField(input, pos, error);
        check(pos >= 1 && pos <= input.size() + 2);
        if (error) {
            check(field.empty());
        } else {
            check(!field.empty() && !blank(field.front()) && !blank(field.back()));
            check(pos > input.size() || input[pos - 1] == ',');
        }
    }

    // Dates: a date the reader accepts can always be built.
    const bool listDate = IsListDate(input);
    try {
        ListDate d = ParseListDate(input);
        check(d.month >= 1 && d.month <= 12 && d.day >= 1 && d.day <= 31);
        check(d.year >= 100 && d.year <= 9999);
    } catch (const SetupError& e) {
        check(e.code() == ErrTypeMismatch || e.code() == ErrOverflow);
        if (listDate && e.code() == ErrOverflow)
            check(false);
    }

    FileVersionRecord version;
    ParseVersionText(input, version);

    // The whole line, read from the list.
    World& w = world();
    if (++w.uses > 1000)
        w.open();  // fresh boxes before their answers run out
    std::string line = input;
    for (char& c : line)
        if (c == '\n' || c == '\r' || c == '\0')
            c = ' ';
    writeList(w, line);
    w.run->state.PendingSplitName = pending;
    SetupFileEntry entry;
    try {
        if (ReadFileEntry(*w.run, "Files", 1, entry)) {
            check(entry.disk >= 1 && entry.size >= 0);
            check(!entry.sourceName.empty() && !entry.destName.empty());
            check(!IsUncPath(entry.sourceName) && !IsUncPath(entry.destName));
            const std::string& dir = entry.destDir;
            check(dir.empty() || dir == "?" || (dir.back() == '\\' && !IsUncPath(dir)));
            check(!(entry.shared && entry.system));
        }
    } catch (const SetupError&) {
    } catch (const Quit&) {
    }
    return 0;
}
