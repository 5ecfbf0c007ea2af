/*
 * Reads and sleeps on the monotonic clock, with times held as plain nanosecond counts.
 */
#include "bench/support/MonotonicClock.h"

#include <ctime>

#include <cerrno>

namespace kestavo::bench {

std::int64_t NowNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * kNsPerSecond + now.tv_nsec;
}

void SleepUntilNs(std::int64_t deadlineNs) {
    timespec deadline{};
    deadline.tv_sec = static_cast<time_t>(deadlineNs / kNsPerSecond);
    deadline.tv_nsec = static_cast<long>(deadlineNs % kNsPerSecond);
    // A signal can end the sleep early; the absolute deadline lets the same call resume unchanged.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

}  // namespace kestavo::bench
