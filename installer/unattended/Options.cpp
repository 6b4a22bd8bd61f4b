/*
 * Turns the answers for a run without windows into text and back, sharing the checks of
 * destination, overwrite and remote values between both ways in. parseSwitches fills an Options
 * from command-line words, and writeOptionsFile stores what format makes of it in a new file. In
 * the reading process, optionsFileFromEnvironment finds the file's name and readOptionsFile loads
 * it through parse. The destination and the remote values are held in Windows-1252 and become
 * UTF-8 only in the file; the log, drive and disk texts pass through unconverted.
 */
#include "installer/unattended/Options.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/common/AnsiText.h"
#include "platform/common/DataFile.h"
#include "platform/common/FileWrite.h"
#include "platform/common/LineFile.h"
#include "platform/machine/WinPath.h"

namespace installer::unattended {

namespace ansi = platform::ansi;
namespace winpath = platform::machine::winpath;

namespace {

bool fail(std::string* error, std::string why) {
    // A null error only drops the text; the result is false either way, so a check can report and
    // leave in one statement.
    if (error)
        *error = std::move(why);
    return false;
}

bool hasControl(std::string_view s) {
    // The bytes are read unsigned: as a signed char, a byte above 0x7F would be negative and count
    // as below 0x20.
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7F)
            return true;
    return false;
}

// A network address or protocol sequence as the remote registration's
// command line takes it: Windows-1252 text without a double quote (it would
// end the quoted address) and without control characters; a protocol also
// without blanks, which no protocol sequence holds.
bool checkRemote(std::string_view what, std::string_view utf8, bool protocol, std::string* out,
                 std::string* error) {
    // The tests below run on the converted text, and *out is written only when all have passed. An
    // empty value passes; a caller that needs one tests for it itself.
    bool exact = false;
    std::string text = ansi::fromUtf8(utf8, &exact);
    if (!exact)
        return fail(error, std::string(what) + " holds a character Windows-1252 lacks");
    if (hasControl(text))
        return fail(error, std::string(what) + " holds a control character");
    if (text.find('"') != std::string::npos)
        return fail(error, std::string(what) + " may not contain a double quote");
    if (protocol && text.find_first_of(" \t") != std::string::npos)
        return fail(error, std::string(what) + " may not contain a blank");
    *out = std::move(text);
    return true;
}

bool parseOverwrite(std::string_view v, Overwrite& out) {
    // The words must match exactly, so "Yes" is refused; out keeps its value then.
    if (v == "ask")
        out = Overwrite::Ask;
    else if (v == "yes")
        out = Overwrite::Yes;
    else if (v == "no")
        out = Overwrite::No;
    else
        return false;
    return true;
}

const char* overwriteName(Overwrite o) {
    switch (o) {
        case Overwrite::Yes:
            return "yes";
        case Overwrite::No:
            return "no";
        // Ask is written as a word too, so parseOverwrite reads back whatever this gives.
        default:
            return "ask";
    }
}

}  // namespace

bool checkDestination(std::string_view utf8, std::string* windows, std::string* error) {
    // Converting first makes the length test below count one byte for each character.
    bool exact = false;
    std::string path = ansi::fromUtf8(utf8, &exact);
    if (!exact)
        return fail(error, "it holds a character Windows-1252 lacks");
    // Turned before the checks, so "C:/Apps" passes as "C:\Apps".
    for (char& c : path)
        if (c == '/')
            c = '\\';
    // The size is tested first, so the three characters looked at here and in the next test exist.
    const bool letter = path.size() >= 3 &&
                        ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    if (!letter || path[1] != ':' || path[2] != '\\')
        return fail(error,
                    "it is not a full Windows path (a drive letter, \":\\\" and folders, "
                    "e.g. C:\\Program Files\\Plinkwell)");
    // The longest path let through has kMaxPath - 2 characters, which leaves room for the closing
    // backslash that UnattendedUi::begin adds. Closing backslashes in the value still count here,
    // as they are cut off later.
    if (path.size() >= winpath::kMaxPath - 1)
        return fail(error, "it is too long for a Windows path");
    // The walk starts behind "C:\". The bare root has no names and skips the loop. In "C:\Apps\"
    // the start lands on the end of the text after "Apps", so one closing backslash is accepted,
    // while "C:\Apps\\" yields an empty name and is refused.
    size_t start = 3;
    while (start < path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string_view name(path.data() + start, end - start);
        if (name.empty())
            return fail(error, "it holds an empty folder name (two backslashes)");
        if (name == "." || name == "..")
            return fail(error, "it may not hold \".\" or \"..\"");
        if (winpath::hasForbiddenNameChar(name) || name.find(':') != std::string_view::npos)
            return fail(error, "the name \"" + ansi::toUtf8(name) +
                                   "\" holds a character no Windows file name can hold");
        // The name is not empty here, so size() - 1 cannot wrap. For "Setup. " the last other
        // character is at 4, not 6, so it is refused; a name of dots and blanks alone gives npos
        // and is refused too.
        if (name.find_last_not_of(". ") != name.size() - 1)
            return fail(error, "the name \"" + ansi::toUtf8(name) + "\" ends in a dot or a blank");
        start = end + 1;
    }
    // The stored form has no closing backslash, except for the root, where "C:\" must keep its
    // three characters.
    while (path.size() > 3 && path.back() == '\\')
        path.pop_back();
    *windows = std::move(path);
    return true;
}

bool parseSwitches(const std::vector<std::string>& args, Options& out, size_t* used,
                   std::string* error) {
    // Counts the arguments taken, including a value that stands as its own word. After a failure
    // out may already hold the switches read before the bad one.
    size_t i = 0;
    bool dirGiven = false, logGiven = false, overwriteGiven = false;
    for (; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a.rfind("--", 0) != 0)
            break;
        const size_t eq = a.find('=');
        // Only the first "=" divides, so a value may hold more of them. Without one, eq is npos
        // and the whole word is the name.
        const std::string name = a.substr(0, eq);
        std::string value;
        if (eq != std::string::npos) {
            value = a.substr(eq + 1);
        } else if (name == "--dir" || name == "--log") {
            // The next word is the value whatever it looks like: "--log --dir" names a log file
            // "--dir". Moving i here keeps the loop from reading that word as a switch.
            if (i + 1 >= args.size())
                return fail(error, name + " needs a value");
            value = args[++i];
        } else if (name == "--overwrite" || name == "--remote-address" ||
                   name == "--remote-protocol") {
            // These take their value only behind "=", so the next word is never swallowed. An
            // unknown name without "=" passes on to the last branch below.
            return fail(error, name + " needs a value: " + name + "=VALUE");
        }
        // For the remote switches the flag lives in out itself, so out must come in with both
        // flags false; otherwise the first use already counts as the second.
        auto once = [&](bool& given) {
            if (given)
                return fail(error, name + " is given twice");
            given = true;
            return true;
        };
        if (name == "--dir") {
            if (!once(dirGiven))
                return false;
            std::string why;
            if (!checkDestination(value, &out.dir, &why))
                return fail(error, "--dir " + value + ": " + why);
        } else if (name == "--log") {
            if (!once(logGiven))
                return false;
            if (value.empty() || hasControl(value))
                return fail(error, "--log needs a file name");
            out.log = value;
        } else if (name == "--overwrite") {
            if (!once(overwriteGiven))
                return false;
            if (!parseOverwrite(value, out.overwrite))
                return fail(error, "--overwrite=" + value + ": the answer is ask, yes or no");
        } else if (name == "--remote-address") {
            if (!once(out.remoteAddressGiven))
                return false;
            if (!checkRemote("--remote-address", value, false, &out.remoteAddress, error))
                return false;
        } else if (name == "--remote-protocol") {
            if (!once(out.remoteProtocolGiven))
                return false;
            if (value.empty())
                return fail(error, "--remote-protocol needs a protocol sequence");
            if (!checkRemote("--remote-protocol", value, true, &out.remoteProtocol, error))
                return false;
        } else {
            return fail(error, "unknown switch " + a);
        }
    }
    // Written on success only. For "--log", "a.txt", "/disks/1" it is 2, the index of the first
    // disk.
    if (used)
        *used = i;
    return true;
}

std::string format(const Options& o) {
    std::string text;
    // parse cuts the text at each raw line break and wants exactly two fields, so keys and values
    // go through escapeField to stay one field on one line.
    auto line = [&](const char* key, const std::string& value) {
        text += platform::escapeField(key) + "\t" + platform::escapeField(value) + "\n";
    };
    // An empty destination is left out, not written empty, because parse would refuse it; the same
    // holds for the drive below.
    if (!o.dir.empty())
        line("dir", ansi::toUtf8(o.dir));
    if (!o.log.empty())
        line("log", o.log);
    line("overwrite", overwriteName(o.overwrite));
    // The flag decides, not the text, so an address given as empty is still written.
    if (o.remoteAddressGiven)
        line("remote-address", ansi::toUtf8(o.remoteAddress));
    if (o.remoteProtocolGiven)
        line("remote-protocol", ansi::toUtf8(o.remoteProtocol));
    if (!o.drive.empty())
        line("drive", o.drive);
    // The order of these lines is the only record of the disk numbers: the first is disk 1.
    for (const std::string& d : o.disks)
        line("disk", d);
    return text;
}

bool parse(std::string_view text, Options& out, std::string* error) {
    // Filled on the side and moved to out at the end, so a bad line leaves out as it was.
    Options o;
    int number = 0;
    while (!text.empty()) {
        const size_t nl = text.find('\n');
        // Without a line break nl is npos and the rest is taken, so the last line need not end in
        // one.
        const std::string_view raw = text.substr(0, nl);
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        // Empty lines are counted before they are skipped, so the number in a message matches the
        // file.
        ++number;
        if (raw.empty())
            continue;
        const std::vector<std::string> f = platform::splitFields(raw);
        const std::string where = "line " + std::to_string(number);
        if (f.size() != 2)
            return fail(error, where + ": not a key and a value");
        // A repeated key replaces the earlier value, except disk, which adds one more folder.
        const std::string& key = f[0];
        const std::string& value = f[1];
        std::string why;
        if (key == "dir") {
            if (!checkDestination(value, &o.dir, &why))
                return fail(error, where + ": the destination " + value + ": " + why);
        } else if (key == "log") {
            o.log = value;
        } else if (key == "overwrite") {
            if (!parseOverwrite(value, o.overwrite))
                return fail(error, where + ": overwrite is ask, yes or no");
        } else if (key == "remote-address") {
            o.remoteAddressGiven = true;
            if (!checkRemote("the remote address", value, false, &o.remoteAddress, error))
                return false;
        } else if (key == "remote-protocol") {
            o.remoteProtocolGiven = true;
            if (!checkRemote("the remote protocol", value, true, &o.remoteProtocol, error))
                return false;
        } else if (key == "drive") {
            // The size is tested before the characters are read. Only a capital letter passes:
            // "D:" is taken, "d:" and "D:\" are not.
            if (value.size() != 2 || value[1] != ':' || value[0] < 'A' || value[0] > 'Z')
                return fail(error, where + ": the drive is a letter and a colon");
            o.drive = value;
        } else if (key == "disk") {
            // A relative folder would depend on the working folder of the process that reads the
            // file.
            if (value.empty() || value[0] != '/')
                return fail(error, where + ": a disk is an absolute host folder");
            o.disks.push_back(value);
        } else {
            return fail(error, where + ": unknown key " + platform::shownText(key));
        }
    }
    out = std::move(o);
    return true;
}

std::string writeOptionsFile(const Options& options, const std::string& folder,
                             std::string* error) {
    // Absolute: the installer that reads it starts in another working folder.
    std::error_code ec;
    const std::filesystem::path where =
        std::filesystem::absolute(folder.empty() ? std::string("/tmp") : folder, ec);
    if (ec) {
        fail(error, "cannot make the options file in " + folder + ": " + ec.message());
        return {};
    }
    std::string path = where.string() + "/setup-unattended-XXXXXX";
    // mkostemp writes the unique letters over the six X in place, so it needs a writable copy that
    // ends in a null.
    std::vector<char> name(path.begin(), path.end());
    name.push_back('\0');
    // mkstemp makes the file exclusively with mode 0600: no other user reads
    // it, and no file or link of that name is taken over.
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        fail(error, "cannot make the options file in " + folder + ": " + std::strerror(errno));
        return {};
    }
    // Takes the name back with the X replaced; from here on path is the real file.
    path.assign(name.data());
    if (!platform::writeAll(fd, format(options))) {
        // Kept before close and unlink, which may change errno.
        const int e = errno;
        ::close(fd);
        ::unlink(path.c_str());
        fail(error, "cannot write the options file " + path + ": " + std::strerror(e));
        return {};
    }
    // Closing is tested too, since a file system may report a failed write only now. A file that
    // may be incomplete is removed, not handed on.
    if (::close(fd) != 0) {
        ::unlink(path.c_str());
        fail(error, "cannot write the options file " + path + ": " + std::strerror(errno));
        return {};
    }
    // The file stays on disk after success; nothing in this function removes it later.
    return path;
}

bool readOptionsFile(const std::string& path, Options& out, std::string* error) {
    // The limit is 65536 bytes.
    const platform::DataFile file = platform::readDataFile(path, 64u << 10);
    if (!file.ok())
        return fail(error, "the options file " + path + ": " + file.problem());
    // Collected apart from error so that the file's path can be put in front of it.
    std::string why;
    if (!parse(file.text, out, &why))
        return fail(error, "the options file " + path + ": " + why);
    return true;
}

std::optional<std::string> optionsFileFromEnvironment(std::string* error) {
    // There are three results: nullopt for no unattended run, an empty string for a bad value, and
    // otherwise the file's name. A caller must test for the empty string as well as for nullopt.
    const char* v = std::getenv(kUiVariable);
    if (!v || !*v)
        return std::nullopt;
    const std::string_view value(v);
    // On a shorter value substr gives what there is, which then differs from the prefix. The size
    // test refuses the prefix with no file name behind it, so a good result is never empty.
    if (value.substr(0, kUiPrefix.size()) != kUiPrefix || value.size() == kUiPrefix.size()) {
        fail(error, std::string(kUiVariable) + "=" + platform::shownText(value) +
                        ": it is unattended:<options file>");
        return std::string();
    }
    return std::string(value.substr(kUiPrefix.size()));
}

}  // namespace installer::unattended
