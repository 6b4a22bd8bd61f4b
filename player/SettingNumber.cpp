/*
 * Reads a setting's leading number and ignores what follows, so " -12px" gives -12.
 */
#include "player/SettingNumber.h"

#include <climits>

namespace player {

long SettingNumber(const std::string& value) {
    size_t i = 0;
    while (i < value.size() && value[i] == ' ')
        ++i;
    bool negative = false;
    if (i < value.size() && (value[i] == '-' || value[i] == '+')) {
        negative = value[i] == '-';
        ++i;
    }
    long long v = 0;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
        // Digits after v has passed INT_MAX are skipped, so v cannot overflow before the clamp.
        if (v <= INT_MAX)
            v = v * 10 + (value[i] - '0');
    }
    if (negative)
        v = -v;
    if (v > INT_MAX)
        v = INT_MAX;
    if (v < INT_MIN)
        v = INT_MIN;
    return static_cast<long>(v);
}

}  // namespace player
