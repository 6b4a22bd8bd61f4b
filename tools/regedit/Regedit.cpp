/*
 * Runs one REGEDIT command line: options and file names are sorted out first, then the registry is
 * opened and the run either exports or merges. An export builds its whole text in memory and hands
 * it to the machine to write. A merge takes every script through reading and parsing into a list
 * of operations, and a single transaction then applies the lists in command-line order. Messages
 * go to the error stream with a file prefix, and the outcome is told by the exit status.
 */
#include "tools/regedit/Regedit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <ostream>

#include "platform/common/DataFile.h"
#include "platform/common/Trace.h"
#include "platform/machine/HostProgram.h"
#include "platform/machine/Machine.h"
#include "platform/registry/Registry.h"
#include "tools/regedit/RegScript.h"

namespace regedit {

namespace {

namespace mc = platform::machine;

// Codes without a case keep their number, so 87 becomes "error 87".
std::string fileError(uint32_t code) {
    switch (code) {
        case mc::ERROR_FILE_NOT_FOUND:
            return "file not found (2)";
        case mc::ERROR_PATH_NOT_FOUND:
            return "path not found (3)";
        case mc::ERROR_ACCESS_DENIED:
            return "access denied (5)";
        case mc::ERROR_INVALID_DRIVE:
            return "no such drive (15)";
        case mc::ERROR_NOT_READY:
            return "drive not ready (21)";
        case mc::ERROR_SHARING_VIOLATION:
            return "file in use (32)";
        case mc::ERROR_DISK_FULL:
            return "disk full (112)";
        case mc::ERROR_INVALID_NAME:
            return "invalid file name (123)";
        default:
            return "error " + std::to_string(code);
    }
}

std::string where(const std::string& file, int line) {
    return line > 0 ? file + ":" + std::to_string(line) + ": " : file + ": ";
}

bool readScript(mc::Machine& machine, const std::string& file, std::string& text,
                std::ostream& err) {
    mc::HostPath p = machine.resolve(file);
    uint32_t attrs = 0;
    // A folder resolves like a file does, so it is turned into an access error here, before the
    // read.
    if (p.ok() && machine.attributes(file, attrs) == 0 && (attrs & mc::FILE_ATTRIBUTE_DIRECTORY))
        p.error = mc::ERROR_ACCESS_DENIED;
    if (!p.ok()) {
        err << where(file, 0) << "cannot open: " << fileError(p.error) << "\n";
        return false;
    }
    // A script is text of a reasonable size; a FIFO or device named as one
    // is refused at once instead of waited on or read without end.
    constexpr size_t kMaxScriptBytes = size_t(64) << 20;
    platform::DataFile data = platform::readDataFile(p.path.string(), kMaxScriptBytes);
    if (data.status == platform::DataRead::kMissing) {
        err << where(file, 0) << "cannot open: " << fileError(mc::ERROR_FILE_NOT_FOUND) << "\n";
        return false;
    }
    if (!data.ok()) {
        err << where(file, 0) << "cannot read: " << data.problem() << "\n";
        return false;
    }
    // The caller's text is set on success only; each failure above has already printed its
    // message.
    text = std::move(data.text);
    return true;
}

int usage(std::ostream& err) {
    err << "usage: REGEDIT [/S] file...\n"
           "       REGEDIT /E file [key]\n";
    return 2;
}

}  // namespace

int runRegedit(const std::vector<std::string>& args, mc::Machine& machine, std::ostream& out,
               std::ostream& err) {
    bool silent = false, exporting = false;
    std::vector<std::string> files;
    for (const std::string& a : args) {
        // Only two-character arguments count as options, wherever they stand; a longer one such as
        // "/export" is taken as a file name.
        if (a.size() == 2 && (a[0] == '/' || a[0] == '-')) {
            // Setting bit 0x20 folds ASCII capitals to small letters: 'S' (0x53) becomes 's'
            // (0x73).
            char o = char(a[1] | 0x20);
            if (o == 's') {
                silent = true;
                continue;
            }
            if (o == 'e') {
                exporting = true;
                continue;
            }
            err << "REGEDIT: unknown option " << a << "\n";
            return usage(err);
        }
        files.push_back(a);
    }
    if (files.empty())
        return usage(err);

    LONG code = 0;
    auto reg = platform::registry::openMachineRegistry(machine, &code);
    if (!reg) {
        err << "REGEDIT: " << describe(code) << "\n";
        return 1;
    }

    if (exporting) {
        if (files.size() > 2)
            return usage(err);
        std::string text;
        ScriptError error;
        // With /E the first name is the output file and the second the key; an empty key stands
        // for the whole registry.
        std::string key = files.size() == 2 ? files[1] : std::string();
        if (exportScript(*reg, key, text, error) != 0) {
            err << where(files[0], 0) << error.message << "\n";
            return 1;
        }
        // The text is complete by now, so a failed export never reaches the output file.
        if (uint32_t e = machine.writeFile(files[0], text)) {
            err << where(files[0], 0) << "cannot write: " << fileError(e) << "\n";
            return 1;
        }
        return 0;
    }

    // Every script is read and parsed before anything is applied; what they
    // say is merged in one transaction. A line that does not parse is
    // skipped, named on standard error and in the trace; the rest is merged.
    std::vector<std::vector<ScriptOp>> scripts;
    size_t skippedLines = 0;
    const platform::Trace trace = platform::Trace::fromEnvironment();
    for (const std::string& f : files) {
        std::string text;
        if (!readScript(machine, f, text, err))
            return 1;
        ScriptError error;
        std::vector<ScriptError> skipped;
        // One entry is added per file, in order, so scripts[i] belongs to files[i]; the fault
        // message after the transaction relies on this.
        scripts.emplace_back();
        // A false result rejects the script and ends the run, while lines in skipped only cost
        // themselves.
        if (!parseScript(text, scripts.back(), skipped, error)) {
            err << where(f, error.line) << error.message << " (nothing was changed)\n";
            return 1;
        }
        for (const ScriptError& s : skipped) {
            err << where(f, s.line) << s.message << " (line skipped)\n";
            trace.write("reg", {"skipline", f, std::to_string(s.line), s.message});
        }
        skippedLines += skipped.size();
    }
    ScriptError error;
    // Declared outside the callback because it must still tell, after the transaction, which
    // script stopped the merge.
    size_t failed = 0;
    // The first nonzero code ends the loop and becomes the callback's result, so later scripts are
    // not tried.
    LONG e = reg->transaction([&]() -> LONG {
        for (failed = 0; failed < scripts.size(); ++failed)
            if (LONG r = mergeScript(*reg, scripts[failed], error))
                return r;
        return 0;
    });
    if (e != 0) {
        // When every merge succeeded but the transaction itself failed, failed equals
        // files.size(); with two files, 2 is brought back to 1, the last file. The list is not
        // empty here, so size() - 1 cannot wrap.
        const std::string& f = files[failed < files.size() ? failed : files.size() - 1];
        err << where(f, error.line)
            << (error.message.empty() ? "cannot write the registry: " + describe(e) : error.message)
            << " (nothing was changed)\n";
        return 1;
    }
    // /S silences standard output only; skipped lines were already reported and still make the
    // status 3.
    if (!silent) {
        for (const auto& f : files)
            out << "The information in " << f << " has been entered into the registry.\n";
        if (skippedLines)
            out << skippedLines << (skippedLines == 1 ? " line was" : " lines were")
                << " skipped (see the messages above).\n";
    }
    return skippedLines ? 3 : 0;
}

uint32_t installRegedit(const mc::Machine& machine, const std::filesystem::path& binary) {
    std::string target = machine.windowsDirectory();
    // The separator is added only when missing, so "C:\WINNT" and "C:\WINNT\" give the same
    // target.
    if (!target.empty() && target.back() != '\\')
        target += '\\';
    return mc::installHostProgram(machine, binary, target + "REGEDIT.EXE");
}

uint32_t installRegedit(const mc::Machine& machine) {
    return installRegedit(machine, PW_REGEDIT_BINARY);
}

}  // namespace regedit
