#pragma once
// What a process costs over a stretch of time: the CPU its threads took and
// how often they slept (each sleep ends in a wake-up) or were put off the
// processor, from the kernel's own accounting of the whole process.
#include <sys/resource.h>
#include <time.h>

#include <cstdio>

namespace benchdigital {

struct Usage {
    double cpu = 0;        // seconds, user and system
    double wall = 0;       // seconds
    long voluntary = 0;    // context switches a thread asked for: sleeps, so wake-ups
    long involuntary = 0;  // context switches the scheduler made

    static Usage now() {
        rusage ru{};
        getrusage(RUSAGE_SELF, &ru);
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        Usage u;
        u.cpu = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
        u.wall = double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
        u.voluntary = ru.ru_nvcsw;
        u.involuntary = ru.ru_nivcsw;
        return u;
    }
    // One line: the share of a core, wake-ups a second, context switches a second.
    static void print(const char* what, const Usage& a, const Usage& b) {
        const double wall = b.wall - a.wall;
        std::printf("%s cpu_percent %.3f wakeups_per_s %.1f switches_per_s %.1f\n", what,
                    100.0 * (b.cpu - a.cpu) / wall, double(b.voluntary - a.voluntary) / wall,
                    double(b.voluntary - a.voluntary + b.involuntary - a.involuntary) / wall);
    }
};

// Sleeps until the wall clock reads the given Unix time (so that two
// programs measure the same stretch of time); at once when it has passed.
inline void sleepUntilUnixTime(long long at) {
    timespec ts{static_cast<time_t>(at), 0};
    while (clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &ts, nullptr) != 0) {
    }
}

}  // namespace benchdigital
