#include "installer/engine/MachineText.h"

#include "installer/core/InstallerServices.h"
#include "platform/machine/MachineFile.h"

namespace installer {

bool ReadMachineLines(SetupRun& run, const std::string& path, std::vector<std::string>& lines) {
    platform::machine::MachineFile f;
    if (platform::machine::openForRead(run.services.machine(), path, f) != 0)
        return false;
    std::string text;
    char buffer[4096];
    for (;;) {
        uint32_t done = 0;
        if (f.read(buffer, sizeof buffer, &done) != 0)
            return false;
        // A successful read of zero bytes is the end of the file.
        if (done == 0)
            break;
        text.append(buffer, done);
    }
    size_t start = 0;
    // A final line feed adds no empty line, but blank lines inside are kept: "a\r\n\r\nb\n" gives
    // "a", "" and "b".
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        std::string line =
            text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Appended after whatever the caller's list already holds; it is not cleared here.
        lines.push_back(std::move(line));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return true;
}

}  // namespace installer
