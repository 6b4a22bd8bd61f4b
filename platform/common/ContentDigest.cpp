/*
 * Hashes content block by block into a text, and keeps a short in-memory list that pairs a file's
 * stat with such a text. A caller runs update() as often as it has data, then takes text().
 * rememberWrittenDigest() and writtenDigest() share the list under one mutex; a ContentDigest
 * object has no lock of its own.
 */
#include "platform/common/ContentDigest.h"

#include <xxhash.h>
#if defined(__x86_64__) || defined(__i386__)
// The library's variant that picks the widest vector unit of the machine it
// runs on (the same hash, several times faster than its plain build).
#include <xxh_x86dispatch.h>
#endif

#include <cstdio>
#include <deque>
#include <mutex>

namespace platform {

struct ContentDigest::State {
    XXH3_state_t* s = nullptr;
    ~State() { XXH3_freeState(s); }
};

ContentDigest::ContentDigest() {
    auto st = std::make_unique<State>();
    st->s = XXH3_createState();
    // Handed over only after a successful reset, so a non-null state_ is ready for update();
    // otherwise the local owner frees it.
    if (st->s && XXH3_128bits_reset(st->s) == XXH_OK)
        state_ = std::move(st);
}

ContentDigest::~ContentDigest() = default;

void ContentDigest::update(const void* data, size_t size) {
    if (state_)
        XXH3_128bits_update(state_->s, data, size);
    size_ += size;
}

std::string ContentDigest::text() const {
    if (!state_)
        return "";
    const XXH128_hash_t x = XXH3_128bits_digest(state_->s);
    // Two halves of 16 zero-padded digits and the closing NUL, so the hash part has a fixed width.
    char hex[33];
    std::snprintf(hex, sizeof hex, "%016llx%016llx", static_cast<unsigned long long>(x.high64),
                  static_cast<unsigned long long>(x.low64));
    return std::to_string(size_) + ":" + hex;
}

namespace {

struct Written {
    dev_t dev;
    ino_t ino;
    off_t size;
    struct timespec mtime, ctime;
    std::string digest;
};

bool same(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Setting mtime back after a rewrite of equal length still moves ctime, so both times are
// compared.
bool matches(const Written& w, const struct stat& st) {
    return w.dev == st.st_dev && w.ino == st.st_ino && w.size == st.st_size &&
           same(w.mtime, st.st_mtim) && same(w.ctime, st.st_ctim);
}

// The last few files written: a digest is asked for right after its file is
// installed.
constexpr size_t kKept = 16;
std::mutex mu;
std::deque<Written> written;

}  // namespace

void rememberWrittenDigest(const struct stat& st, const std::string& digest) {
    if (digest.empty() || !S_ISREG(st.st_mode))
        return;
    std::lock_guard<std::mutex> lock(mu);
    // An older entry for the same file goes first, so a file has at most one digest and moves to
    // the end of the eviction order.
    for (auto it = written.begin(); it != written.end(); ++it)
        if (it->dev == st.st_dev && it->ino == st.st_ino) {
            written.erase(it);
            break;
        }
    if (written.size() >= kKept)
        written.pop_front();
    written.push_back({st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim, digest});
}

std::optional<std::string> writtenDigest(const struct stat& st) {
    std::lock_guard<std::mutex> lock(mu);
    for (const Written& w : written)
        if (matches(w, st))
            return w.digest;
    return std::nullopt;
}

}  // namespace platform
