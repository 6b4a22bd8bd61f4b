// bench_install: one step of the installer's passes, or of the plain loops
// they are compared with, over a machine at ROOT; prints its wall time in
// seconds. install.sh runs the steps and prints the ratios.
//   bench_install prepare-files ROOT N    N small files in C:\SRC and their SETUP.LST
//   bench_install prepare-split ROOT MB   one file of MB megabytes in three parts
//   bench_install open ROOT               opens the machine's services only
//   bench_install tally ROOT              the disk-space pass over the list
//   bench_install copy ROOT               the copy pass (log enabled) into C:\APP
//   bench_install loop ROOT               copies each source file to ROOT/loop, fsync each
//   bench_install floor ROOT              the loop with the copy pass's durability: a line
//                                         appended and fdatasynced to a records file and to a
//                                         log before each file, the file then copied and
//                                         fsynced, as the copy pass makes a new file
//                                         (ROOT/floor; its records and log beside it)
//   bench_install overlap ROOT            the same syncs overlapped as far as they go: file
//                                         n's data sync beside file n+1's record and log
//                                         syncs, all three at once (ROOT/overlap)
//   bench_install reset ROOT              empties the log and its records, and makes C:\APP
//                                         ROOT/loop, ROOT/floor and ROOT/overlap again,
//                                         fresh and at the same time
//   bench_install keep ROOT DIR           the same, moving the round's files into DIR
//                                         instead of deleting them
//   bench_install restore ROOT DIR        puts back the installation, log, records and loop
//                                         folder that keep moved into DIR
//   bench_install unlink DIR              unlinks each file in DIR, fsync of DIR after each
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include "installer/core/InstallerServices.h"
#include "installer/core/SetupState.h"
#include "installer/engine/CopyPass.h"
#include "installer/engine/DiskSpace.h"
#include "installer/engine/Macros.h"
#include "installer/engine/Paths.h"
#include "installer/log/Log.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Leaves through std::exit with status 1, so the callers' locals are not destroyed. Being
// noreturn, it can stand as the last statement of main.
[[noreturn]] void die(const std::string& why) {
    std::fprintf(stderr, "bench_install: %s\n", why.c_str());
    std::exit(1);
}

// Wall time from a monotonic clock: waiting for the disk counts, and a change of the system time
// does not disturb it.
double timed(const std::function<void()>& f) {
    const auto t0 = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

std::unique_ptr<installer::InstallerServices> open(const fs::path& root) {
    std::string error;
    auto s = installer::InstallerServices::open(root / "machine", &error);
    if (!s)
        die("cannot open the machine: " + error);
    return s;
}

// A run ready for the passes: the folders and values the main sequence sets
// before them.
std::unique_ptr<installer::SetupRun> runOver(installer::InstallerServices& services) {
    auto run = std::make_unique<installer::SetupRun>(services);
    installer::SetupState& s = run->state;
    s.LineBreak = "\n";
    s.ParagraphBreak = "\n\n";
    s.WinDir = installer::WindowsFolder(*run);
    s.WinSysDir = installer::SystemFolder(*run);
    s.SetupListPath = s.WinDir + "SETUP.LST";
    s.SourceDir = "C:\\SRC\\";
    s.DestDir = "C:\\APP\\";
    s.AppName = "Plinkwell";
    s.SetupTitle = "Plinkwell Setup";
    s.AppExe = "Plinkwell.exe";
    s.CurrentDisk = 1;
    return run;
}

fs::path host(installer::InstallerServices& services, const std::string& winPath) {
    auto h = services.machine().resolveForWrite(winPath);
    if (!h.ok())
        die("cannot resolve " + winPath);
    return h.path;
}

void writeHost(const fs::path& p, const std::string& data) {
    std::ofstream out(p, std::ios::binary);
    out << data;
    if (!out)
        die("cannot write " + p.string());
}

// Deletes all of ROOT before building it again, so nothing from an earlier run carries over into
// the measured steps.
void prepare(const fs::path& root, const std::string& list,
             const std::vector<std::pair<std::string, size_t>>& files) {
    fs::remove_all(root);
    fs::create_directories(root);
    // main has already pointed MSGBOX_ANSWERS at this file, so it is made before the machine is
    // opened.
    writeHost(root / "answers", "");
    auto services = open(root);
    services->machine().createDirectory("C:\\SRC");
    std::string chunk(1 << 20, 'p');
    for (const auto& [name, size] : files) {
        std::ofstream out(host(*services, "C:\\SRC\\" + name), std::ios::binary);
        for (size_t done = 0; done < size;) {
            const size_t n = std::min(chunk.size(), size - done);
            // Stamps a letter at the start of each 4096-byte block, counted from the start of the
            // file, so neighbouring blocks differ. Block 0 gets 'a' and block 1 'b'; the second 1
            // MiB chunk starts at block 256, and 256 % 26 = 22 gives 'w'.
            for (size_t i = 0; i < n; i += 4096)
                chunk[i] = char('a' + (done + i) / 4096 % 26);
            out.write(chunk.data(), std::streamsize(n));
            done += n;
        }
    }
    writeHost(host(*services, services->machine().windowsDirectory() + "SETUP.LST"), list);
    // The copy step names this file as its log, so it is there before logging is enabled.
    writeHost(host(*services, services->machine().windowsDirectory() + "BENCH.LOG"), "");
}

// Ends with the [Files] header, so the File lines appended to it fall into that section.
const std::string kHead =
    "[Setup]\nTitle=Plinkwell\nAppExe=Plinkwell.exe\nDefaultDir=C:\\APP\n[Files]\n";

void syncPath(const fs::path& p) {
    int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0)
        die("cannot sync " + p.string());
    ::close(fd);
}

// Copies the open file in to out, then fsyncs out.
void copyAndSync(int in, int out, std::vector<char>& buf, const char* who) {
    ssize_t n;
    while ((n = ::read(in, buf.data(), buf.size())) > 0)
        if (::write(out, buf.data(), size_t(n)) != n)
            die(std::string(who) + ": write");
    if (n < 0 || ::fsync(out) != 0)
        die(std::string(who) + ": read or fsync");
}

// The loop copies into a folder that reset made beside the copy pass's.
void copyLoop(const fs::path& from, const fs::path& to) {
    std::vector<char> buf(1 << 16);
    for (const auto& e : fs::directory_iterator(from)) {
        int in = ::open(e.path().c_str(), O_RDONLY | O_CLOEXEC);
        int out = ::open((to / e.path().filename()).c_str(),
                         O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (in < 0 || out < 0)
            die("copy loop: " + e.path().string());
        copyAndSync(in, out, buf, "copy loop");
        ::close(in);
        ::close(out);
    }
}

// One line appended and made durable, as the records and the log do before
// a file changes.
void appendDurably(int fd, const std::string& line) {
    if (::write(fd, line.data(), line.size()) != ssize_t(line.size()) || ::fdatasync(fd) != 0)
        die("floor: append");
}

// A thread that runs one fsync or fdatasync at a time on request.
class Syncer {
  public:
    Syncer()
        : thread_([this] {
              for (;;) {
                  go_.acquire();
                  if (stop_)
                      return;
                  rc_ = dataOnly_ ? ::fdatasync(fd_) : ::fsync(fd_);
                  done_.release();
              }
          }) {}
    ~Syncer() {
        stop_ = true;
        go_.release();
        thread_.join();
    }
    void start(int fd, bool dataOnly) {
        fd_ = fd;
        dataOnly_ = dataOnly;
        go_.release();
    }
    void wait(const char* who) {
        done_.acquire();
        if (rc_ != 0)
            die(std::string(who) + ": sync");
    }

  private:
    std::binary_semaphore go_{0}, done_{0};
    int fd_ = -1;
    bool dataOnly_ = false;
    bool stop_ = false;
    int rc_ = 0;
    std::thread thread_;
};

// The loop with the three syncs a file the copy pass makes: the record of the
// file's state before, the log's action line, and the file's data (a new
// file, made under its own name and synced, as the install makes a file that
// was not there). Overlapped, a file's data sync runs beside the next file's
// record and log syncs, which also run beside each other, and the next file
// is made once all three are done: the least time those syncs can take while
// every line is durable before its file is touched.
void floorLoop(const fs::path& from, const fs::path& to, bool overlapped = false) {
    // Beside the folder, as the installer's log and records are not in the
    // folder its files go into.
    const fs::path beside = to.parent_path();
    const int records = ::open((beside / (to.filename().string() + ".rec")).c_str(),
                               O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    const int log = ::open((beside / (to.filename().string() + ".log")).c_str(),
                           O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (records < 0 || log < 0)
        die("floor: cannot open its records and log");
    std::vector<char> buf(1 << 16);
    Syncer dataSync, recordSync;
    int pending = -1;  // overlapped: the file whose data sync is still to come
    for (const auto& e : fs::directory_iterator(from)) {
        const std::string name = e.path().filename().string();
        std::string record = "file|C:\\APP\\";
        record.append(name).append("|0||0|1700000000000000000|0123456789\n");
        std::string action = "Action|PrivateFile|\"C:\\APP\\";
        action.append(name).append("\"|0123456789abcdef\n");
        if (overlapped) {
            if (pending >= 0)
                dataSync.start(pending, false);
            if (::write(records, record.data(), record.size()) != ssize_t(record.size()) ||
                ::write(log, action.data(), action.size()) != ssize_t(action.size()))
                die("floor: append");
            recordSync.start(records, true);
            if (::fdatasync(log) != 0)
                die("floor: append");
            recordSync.wait("floor");
            if (pending >= 0) {
                dataSync.wait("floor");
                ::close(pending);
                pending = -1;
            }
        } else {
            appendDurably(records, record);
            appendDurably(log, action);
        }
        int in = ::open(e.path().c_str(), O_RDONLY | O_CLOEXEC);
        int out = ::open((to / name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (in < 0 || out < 0)
            die("floor: " + e.path().string());
        if (overlapped) {
            ssize_t n;
            while ((n = ::read(in, buf.data(), buf.size())) > 0)
                if (::write(out, buf.data(), size_t(n)) != n)
                    die("floor: write");
            if (n < 0)
                die("floor: read");
            pending = out;
        } else {
            copyAndSync(in, out, buf, "floor");
            ::close(out);
        }
        ::close(in);
    }
    if (pending >= 0 && ::fsync(pending) != 0)
        die("floor: sync");
    if (pending >= 0)
        ::close(pending);
    ::close(records);
    ::close(log);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3)
        die("usage: bench_install prepare-files|prepare-split|open|tally|copy|loop|floor|overlap "
            "ROOT [N]");
    const std::string mode = argv[1];
    const fs::path root = argv[2];
    ::setenv("MSGBOX_ANSWERS", (root / "answers").c_str(), 1);
    ::unsetenv("MSGBOX_TRANSCRIPT");
    ::unsetenv("PLATFORM_TRACE");

    if (mode == "prepare-files" && argc == 4) {
        const int n = std::atoi(argv[3]);
        std::string list = kHead;
        std::vector<std::pair<std::string, size_t>> files;
        for (int i = 1; i <= n; ++i) {
            const std::string name = "FILE" + std::to_string(i) + ".DAT";
            const size_t size = 512 + size_t(i % 7) * 300;
            files.emplace_back(name, size);
            list += "File" + std::to_string(i) + "=1,," + name + "," + name +
                    ",$(AppPath),,,1/1/2000," + std::to_string(size) + "\n";
        }
        prepare(root, list, files);
        return 0;
    }
    if (mode == "prepare-split" && argc == 4) {
        const size_t total = size_t(std::atol(argv[3])) << 20;
        const size_t part = total / 3;
        std::vector<std::pair<std::string, size_t>> files = {
            {"BIG.1", part}, {"BIG.2", part}, {"BIG.3", total - 2 * part}};
        std::string list = kHead + "File1=1,x,BIG.1,BIG.DAT,$(AppPath),,,1/1/2000," +
                           std::to_string(total) +
                           "\nFile2=1,x,BIG.2,BIG.DAT\nFile3=1,,BIG.3,BIG.DAT\n";
        prepare(root, list, files);
        return 0;
    }
    if (mode == "unlink") {
        const double t = timed([&] {
            std::vector<fs::path> files;
            for (const auto& e : fs::directory_iterator(root))
                files.push_back(e.path());
            int dir = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (dir < 0)
                die("cannot open " + root.string());
            for (const fs::path& f : files) {
                if (::unlink(f.c_str()) != 0 || ::fsync(dir) != 0)
                    die("unlink loop: " + f.string());
            }
            ::close(dir);
        });
        std::printf("%.6f\n", t);
        return 0;
    }
    if (mode == "reset" || mode == "keep") {
        // keep ROOT DIR moves what the round made into DIR instead of
        // deleting it, so that no file is deleted while the next round
        // creates its own: ext4 looks past recently deleted inodes when it
        // allocates one, which made creating a file cost more in a folder
        // whose files had just been removed.
        if (mode == "keep" && argc != 4)
            die("usage: bench_install keep ROOT DIR");
        const fs::path keep = mode == "keep" ? fs::path(argv[3]) : fs::path();
        if (!keep.empty())
            fs::create_directories(keep);
        auto services = open(root);
        const fs::path win = host(*services, services->machine().windowsDirectory());
        const fs::path app = host(*services, "C:\\APP");
        auto away = [&](const fs::path& p, const char* name) {
            std::error_code ec;
            if (keep.empty())
                fs::remove_all(p);
            else if (fs::exists(p, ec))
                fs::rename(p, keep / name);
        };
        away(win / "BENCH.LOG", "BENCH.LOG");
        away(win / "BENCH.LOG.rec", "BENCH.LOG.rec");
        away(win / "BENCH.LOG.rec.d", "BENCH.LOG.rec.d");
        away(app, "APP");
        away(root / "loop", "loop");
        away(root / "floor", "floor");
        away(root / "floor.rec", "floor.rec");
        away(root / "floor.log", "floor.log");
        away(root / "overlap", "overlap");
        away(root / "overlap.rec", "overlap.rec");
        away(root / "overlap.log", "overlap.log");
        writeHost(win / "BENCH.LOG", "");
        ::sync();
        fs::create_directories(app);
        fs::create_directories(root / "loop");
        fs::create_directories(root / "floor");
        fs::create_directories(root / "overlap");
        syncPath(app.parent_path());
        syncPath(root);
        return 0;
    }
    if (mode == "restore" && argc == 4) {
        // Puts back what keep moved aside: the installation, its log and
        // records, and the loop's folder, for the removal and unlink rounds.
        const fs::path keep = argv[3];
        auto services = open(root);
        const fs::path win = host(*services, services->machine().windowsDirectory());
        const fs::path app = host(*services, "C:\\APP");
        for (const fs::path& p :
             {win / "BENCH.LOG.rec", win / "BENCH.LOG.rec.d", app, root / "loop"})
            fs::remove_all(p);
        fs::rename(keep / "BENCH.LOG", win / "BENCH.LOG");
        fs::rename(keep / "BENCH.LOG.rec", win / "BENCH.LOG.rec");
        std::error_code ec;
        if (fs::exists(keep / "BENCH.LOG.rec.d", ec))
            fs::rename(keep / "BENCH.LOG.rec.d", win / "BENCH.LOG.rec.d");
        fs::rename(keep / "APP", app);
        fs::rename(keep / "loop", root / "loop");
        ::sync();
        return 0;
    }
    if (mode == "loop") {
        auto services = open(root);
        const fs::path from = host(*services, "C:\\SRC\\");
        const double t = timed([&] { copyLoop(from, root / "loop"); });
        std::printf("%.6f\n", t);
        return 0;
    }
    if (mode == "floor" || mode == "overlap") {
        auto services = open(root);
        const fs::path from = host(*services, "C:\\SRC\\");
        const double t = timed([&] { floorLoop(from, root / mode, mode == "overlap"); });
        std::printf("%.6f\n", t);
        return 0;
    }

    auto services = open(root);
    auto run = runOver(*services);
    installer::SetupState& s = run->state;
    if (mode == "open") {
        std::printf("0\n");
        return 0;
    }
    if (mode == "tally") {
        const double t = timed([&] {
            installer::InitDiskSpace(*run);
            installer::TallyRequiredSpace(*run, "Files");
        });
        std::printf("%.6f\n", t);
        return 0;
    }
    if (mode == "copy") {
        installer::InitDiskSpace(*run);
        installer::TallyRequiredSpace(*run, "Files");
        if (s.TempDir.empty())
            s.TempDir = s.WinDir + "TEMP\\";
        s.LogFile = s.WinDir + "BENCH.LOG";
        const double t = timed([&] {
            installer::EnableSetupLog(*run, s.LogFile);
            installer::CreateDirectoryChain(*run, s.DestDir, false);
            installer::InstallSectionFiles(*run, "Files");
            installer::DisableSetupLog(*run);
        });
        std::printf("%.6f\n", t);
        return 0;
    }
    die("unknown mode " + mode);
}
