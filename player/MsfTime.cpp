/*
 * Reads the device's times character by character, so that stray text makes the whole value -1;
 * "02:03:10" gives (2 * 60 + 3) * 75 + 10 = 9235 frames.
 */
#include "player/MsfTime.h"

namespace player {

long long MsfFrames(const std::string& msf) {
    long long part[3] = {0, 0, 0};
    int field = 0;
    bool digit = false;
    for (char c : msf) {
        if (c >= '0' && c <= '9') {
            // Keeps each field near a billion at most, so the sum below cannot overflow.
            if (part[field] > 100000000)
                return -1;
            part[field] = part[field] * 10 + (c - '0');
            digit = true;
        } else if (c == ':' && digit && field < 2) {
            ++field;
            digit = false;
        } else {
            return -1;
        }
    }
    if (field != 2 || !digit || part[1] > 59 || part[2] > 74)
        return -1;
    return (part[0] * 60 + part[1]) * 75 + part[2];
}

}  // namespace player
