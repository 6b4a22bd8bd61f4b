/*
 * Reads a whole file into memory under a byte limit and reports a refusal as a status that can be
 * put into words. readDataFile() opens the path and leaves the checks to readDataFd(), which tests
 * type and length before the first read and counts again while reading. The returned DataFile
 * carries the status, errno and limit from which problem() builds its message.
 */
#include "platform/common/DataFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace platform {

std::string byteCount(size_t bytes) {
    // Only exact multiples take a larger unit, so nothing is rounded: 1048576 gives "1 MiB", but
    // 1536 gives "1536 bytes".
    if (bytes >= (1u << 20) && bytes % (1u << 20) == 0)
        return std::to_string(bytes >> 20) + " MiB";
    if (bytes >= (1u << 10) && bytes % (1u << 10) == 0)
        return std::to_string(bytes >> 10) + " KiB";
    return std::to_string(bytes) + " bytes";
}

std::string DataFile::problem() const {
    switch (status) {
        case DataRead::kOk:
            return "";
        case DataRead::kMissing:
            return "it does not exist";
        case DataRead::kNotRegular:
            return "it is not a regular file";
        case DataRead::kTooLarge:
            return "it is larger than " + byteCount(limit);
        case DataRead::kFailed:
            break;
    }
    return error ? std::strerror(error) : "it cannot be read";
}

DataFile readDataFile(const std::string& path, size_t maxBytes) {
    DataFile f;
    f.limit = maxBytes;
    // O_NONBLOCK: opening a FIFO without a writer (or a device that waits
    // for a carrier) returns at once instead of waiting.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        f.error = errno;
        f.status = (errno == ENOENT || errno == ENOTDIR) ? DataRead::kMissing : DataRead::kFailed;
        return f;
    }
    DataFile f2 = readDataFd(fd, maxBytes);
    ::close(fd);
    return f2;
}

DataFile readDataFd(int fd, size_t maxBytes) {
    DataFile f;
    f.limit = maxBytes;
    struct stat st {};
    // The status starts as kFailed, so a failed system call here needs to store only its errno.
    if (::fstat(fd, &st) != 0) {
        f.error = errno;
        return f;
    }
    if (!S_ISREG(st.st_mode)) {
        f.status = DataRead::kNotRegular;
        return f;
    }
    // A length equal to the bound passes. The sign test keeps a negative size from turning into a
    // huge unsigned one.
    if (st.st_size > 0 && static_cast<uint64_t>(st.st_size) > maxBytes) {
        f.status = DataRead::kTooLarge;
        return f;
    }
    if (::lseek(fd, 0, SEEK_SET) < 0) {
        f.error = errno;
        return f;
    }
    // The file may grow while it is read: never read past the bound.
    std::string text;
    char buf[1 << 16];
    while (true) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            f.error = errno;
            return f;
        }
        if (n == 0)
            break;
        // With a bound of 100, 90 bytes held and 20 more read refuse the file; the partial text is
        // dropped and f.text stays empty.
        if (text.size() + static_cast<size_t>(n) > maxBytes) {
            f.status = DataRead::kTooLarge;
            return f;
        }
        text.append(buf, static_cast<size_t>(n));
    }
    f.status = DataRead::kOk;
    f.text = std::move(text);
    return f;
}

std::string shownText(std::string_view text, size_t shown) {
    std::string out;
    for (char c : text.substr(0, shown)) {
        unsigned char u = static_cast<unsigned char>(c);
        // Bytes from 0x80 up pass unchanged; compared as signed chars they would be negative and
        // become '?'.
        out += (u < 0x20 || u == 0x7f) ? '?' : c;
    }
    if (text.size() > shown)
        out += "...";
    return out;
}

}  // namespace platform
