/*
 * Links log lines by hash: encodeLine escapes and joins the fields, then appends the lineCheck of
 * that body and the previous line's value. Going back, splitCheck only parses the check field;
 * comparing it with lineCheck is left to the caller, and chainValue gives the value to carry on
 * with.
 */
#include "platform/setupkit/LogFormat.h"

#include "platform/common/LineFile.h"

namespace platform::setupkit::logformat {

uint64_t fnv1a64(std::string_view bytes, uint64_t h) {
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 0x100000001b3ULL;
    }
    return h;
}

std::string hex16(uint64_t v) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out(16, '0');
    // Fills from the right, lowest digit first: 0x2f sets out[15] to 'f', then out[14] to '2'.
    for (int i = 15; i >= 0; --i) {
        out[i] = digits[v & 0xf];
        v >>= 4;
    }
    return out;
}

uint64_t lineCheck(uint64_t prev, std::string_view body) {
    uint64_t h = fnv1a64(hex16(prev));
    h = fnv1a64("\t", h);
    return fnv1a64(body, h);
}

bool splitCheck(std::string_view line, std::string_view& body, uint64_t& check) {
    // Tabs also separate the fields, so only the last one can start the check.
    size_t tab = line.rfind('\t');
    if (tab == std::string_view::npos)
        return false;
    std::string_view field = line.substr(tab + 1);
    // One '#' plus 16 digits of 4 bits fill v exactly, so no digit is shifted out.
    if (field.size() != 17 || field[0] != '#')
        return false;
    uint64_t v = 0;
    for (char c : field.substr(1)) {
        v <<= 4;
        if (c >= '0' && c <= '9') {
            v |= static_cast<uint64_t>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            v |= static_cast<uint64_t>(c - 'a' + 10);
        } else {
            return false;
        }
    }
    body = line.substr(0, tab);
    check = v;
    return true;
}

uint64_t chainValue(std::string_view line) {
    std::string_view body;
    uint64_t check = 0;
    if (splitCheck(line, body, check))
        return check;
    return fnv1a64(line);
}

std::string encodeLine(const std::vector<std::string>& fields, uint64_t prev) {
    std::string body;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i)
            body += '\t';
        body += escapeField(fields[i]);
    }
    std::string line = body;
    line += "\t#";
    line += hex16(lineCheck(prev, body));
    line += '\n';
    return line;
}

}  // namespace platform::setupkit::logformat
