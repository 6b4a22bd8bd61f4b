#pragma once
// Times of the CD audio device's replies.
#include <string>

namespace player {

// "mm:ss:ff" (minutes may have more digits) as frames of 1/75 s; -1 when
// the text is not such a time.
long long MsfFrames(const std::string& msf);

}  // namespace player
