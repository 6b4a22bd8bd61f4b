/*
 * Turns a manifest's text and the files in a disk folder into the text of a setup list.
 * parseManifest checks only the manifest's own shape and does not touch the disk. setupList then
 * calls fileLine for the manifest's files in order and numbers the lines it gets back. Work stops
 * at the first fault, whose reason goes out through fail. Text stays UTF-8 until setupList
 * converts the finished list.
 */
#include "distribution/SetupListWriter.h"

#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <system_error>

#include "platform/common/AnsiText.h"
#include "platform/machine/WinPath.h"
#include "platform/profile/Profile.h"
#include "platform/version/PeVersion.h"

namespace distribution {

namespace fs = std::filesystem;
using platform::ansi::equalsNoCase;

namespace {

// Strips spaces and tabs only. A blank text gives an empty string; otherwise b was found, so e is
// found too and the length is at least 1.
std::string trim(std::string_view s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string_view::npos)
        return {};
    size_t e = s.find_last_not_of(" \t");
    return std::string(s.substr(b, e - b + 1));
}

// Empty fields are kept, so the result has one more entry than there are commas: "a,, b" gives
// "a", "" and "b", and an empty text gives one empty field. Quotes mean nothing here; a comma
// splits even between them.
std::vector<std::string> splitCommas(std::string_view s) {
    std::vector<std::string> out;
    size_t start = 0;
    while (true) {
        size_t c = s.find(',', start);
        out.push_back(trim(s.substr(start, c == std::string_view::npos ? s.npos : c - start)));
        if (c == std::string_view::npos)
            return out;
        start = c + 1;
    }
}

// Returns false so that a bool function can return the call itself; functions that return an
// optional call it and then return nullopt. A null error drops the reason.
bool fail(std::string* error, std::string why) {
    if (error)
        *error = std::move(why);
    return false;
}

// A name field: quoted when it holds a comma; a double quote cannot be written.
bool nameField(const std::string& name, std::string& out, std::string* error) {
    if (name.empty())
        return fail(error, "an empty file name");
    if (name.find('"') != std::string::npos)
        return fail(error, "'" + name + "': a name in a setup list cannot hold a double quote");
    // Either slash counts in either place, so "//server" is refused like "\\server". A single
    // leading slash passes this test.
    if (name.size() >= 2 && (name[0] == '\\' || name[0] == '/') &&
        (name[1] == '\\' || name[1] == '/'))
        return fail(error, "'" + name + "': a network path is no file name");
    // The installer takes such a name for an invalid line.
    if (platform::machine::winpath::hasForbiddenNameChar(name))
        return fail(error,
                    "'" + name + "': a file name cannot hold * ? < > | or a control character");
    // The quotes need no escaping, because a name that holds one was refused above.
    out = name.find(',') != std::string::npos ? "\"" + name + "\"" : name;
    return true;
}

}  // namespace

std::optional<Manifest> parseManifest(const std::string& text, std::string* error) {
    auto data = platform::profile::ProfileData::parse(text);
    Manifest m;
    // Key and value are copied into strings the manifest owns, since data is gone once this
    // function returns.
    for (std::string_view key : data->keyNames("Setup"))
        m.setup.emplace_back(std::string(key), std::string(*data->value("Setup", key)));
    for (const char* required : {"Title", "AppExe", "DefaultDir"}) {
        bool found = false;
        // Case does not matter, so "title=X" serves as Title, but a key with an empty value counts
        // as missing.
        for (const auto& [k, v] : m.setup)
            found = found || (equalsNoCase(k, required) && !v.empty());
        if (!found) {
            fail(error, std::string("[Setup] has no ") + required);
            return std::nullopt;
        }
    }
    // An empty value ends the list just as a missing key does: with File1, File2 and File4
    // present, File4 is not read.
    for (int n = 1;; ++n) {
        const std::string key = "File" + std::to_string(n);
        auto v = data->value("Files", key);
        if (!v || v->empty())
            break;
        std::vector<std::string> f = splitCommas(*v);
        // Optional fields may be empty but their commas must be there: "APP.EX_,APP.EXE,C:\APPS,,"
        // splits into five fields, the last two empty.
        if (f.size() != 5) {
            fail(error, key + ": expected source,destination,directory,registration,shared");
            return std::nullopt;
        }
        ManifestFile file{f[0], f[1], f[2], f[3], false};
        if (equalsNoCase(f[4], "$(Shared)"))
            file.shared = true;
        else if (!f[4].empty()) {
            fail(error, key + ": the shared field is empty or $(Shared), not '" + f[4] + "'");
            return std::nullopt;
        }
        if (file.source.empty() || file.destination.empty() || file.directory.empty()) {
            fail(error, key + ": a file needs a source, a destination and a directory");
            return std::nullopt;
        }
        m.files.push_back(std::move(file));
    }
    if (m.files.empty()) {
        fail(error, "[Files] lists no File1");
        return std::nullopt;
    }
    return m;
}

std::optional<std::string> fileLine(const fs::path& disk, const ManifestFile& file,
                                    std::string* error) {
    const fs::path path = disk / file.source;
    struct stat st;
    // stat follows symbolic links, so a link to a regular file is accepted and the target's size
    // and date are used.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        fail(error, path.string() + ": no such file on the disk");
        return std::nullopt;
    }
    if (st.st_size > INT32_MAX) {
        fail(error, path.string() + ": larger than a setup list's size field can hold");
        return std::nullopt;
    }
    std::string source, destination;
    if (!nameField(file.source, source, error) || !nameField(file.destination, destination, error))
        return std::nullopt;
    // These two fields are written without quotes, so a comma inside one would shift every field
    // after it.
    for (const std::string* field : {&file.directory, &file.registration})
        if (field->find(',') != std::string::npos) {
            fail(error, "'" + *field + "': a directory or registration cannot hold a comma");
            return std::nullopt;
        }
    // The day of the last change, as the installer reads a date: midnight of
    // that day in the local time zone, which is never later than the file.
    struct tm local;
    const time_t mtime = st.st_mtim.tv_sec;
    if (!::localtime_r(&mtime, &local)) {
        fail(error, path.string() + ": its change time cannot be read as a date");
        return std::nullopt;
    }
    std::string line = "1,," + source + "," + destination + "," + file.directory + "," +
                       file.registration + "," + (file.shared ? "$(Shared)" : "") + "," +
                       std::to_string(local.tm_mon + 1) + "/" + std::to_string(local.tm_mday) +
                       "/" + std::to_string(local.tm_year + 1900) + "," +
                       std::to_string(st.st_size);
    // Only code 1812 refuses the file. With any other code, or a resource without a fixed part,
    // the line simply ends at the size.
    uint32_t why = 0;
    if (auto resource = platform::version::readFileVersionResource(path, &why)) {
        auto summary = platform::version::summarize(*resource);
        if (summary && summary->fixed) {
            const uint32_t ms = summary->fixed->dwFileVersionMS,
                           ls = summary->fixed->dwFileVersionLS;
            // Each 32-bit half holds two numbers, the high one first: 0x00010002 and 0x00000005
            // give 1.2.0.5.
            const uint32_t parts[4] = {ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF};
            std::string version;
            for (uint32_t p : parts) {
                // The installer reads each number as a 16-bit signed integer.
                if (p > 32767) {
                    fail(error, path.string() +
                                    ": its version has a number above 32767, which "
                                    "a setup list cannot hold");
                    return std::nullopt;
                }
                version.append(version.empty() ? "" : ".").append(std::to_string(p));
            }
            line += "," + version;
        }
    } else if (why == 1812) {
        // A damaged version resource would make the installer's check read garbage.
        fail(error, path.string() + ": its version resource is damaged");
        return std::nullopt;
    }
    // The installer reads no more of a value than 254 characters (of its code
    // page), so a longer line would lose its last fields.
    bool exact = false;
    const std::string ansi = platform::ansi::fromUtf8(line, &exact);
    // The length is counted after conversion, where an accented letter is one byte instead of two.
    // A line that does not convert exactly skips this test; setupList refuses it when it converts
    // the whole list.
    if (exact && ansi.size() > 254) {
        fail(error, path.string() +
                        ": its line is longer than the 254 characters a setup list's value holds");
        return std::nullopt;
    }
    return line;
}

std::optional<std::string> setupList(const fs::path& disk, const Manifest& manifest,
                                     std::string* error) {
    std::string appExe;
    for (const auto& [k, v] : manifest.setup)
        if (equalsNoCase(k, "AppExe"))
            appExe = v;
    // AppExe is compared with the installed names, not the names on the disk, and before any file
    // is read.
    bool listed = false;
    for (const ManifestFile& f : manifest.files)
        listed = listed || equalsNoCase(f.destination, appExe);
    if (!listed) {
        fail(error, "AppExe " + appExe + " is none of the files' destination names");
        return std::nullopt;
    }
    std::string out = "; Made from the files of this disk when it was built.\n[Setup]\n";
    for (const auto& [k, v] : manifest.setup)
        out += k + "=" + v + "\n";
    out += "\n[Files]\n";
    int n = 0;
    for (const ManifestFile& f : manifest.files) {
        auto line = fileLine(disk, f, error);
        if (!line)
            return std::nullopt;
        // Numbers run from 1 without a gap, so a reader that stops at the first missing key
        // reaches every file.
        out += "File" + std::to_string(++n) + "=" + *line + "\n";
    }
    // The manifest and the disk's names are the host's UTF-8; the installer
    // reads its setup list in Windows-1252.
    bool exact = false;
    // Converting everything at once also covers the [Setup] keys and values, which fileLine never
    // sees.
    std::string ansi = platform::ansi::fromUtf8(out, &exact);
    if (!exact) {
        fail(error, "the manifest or a file name holds a character that Windows-1252 lacks");
        return std::nullopt;
    }
    return ansi;
}

}  // namespace distribution
