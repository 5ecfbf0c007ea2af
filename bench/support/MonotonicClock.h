#pragma once

#include <cstdint>

namespace kestavo::bench {

// Nanoseconds on CLOCK_MONOTONIC: one clock for every process of a run, so
// times taken by the recorder, the late reader and the observer compare.
std::int64_t NowNs();

// Sleeps until `deadlineNs` on the same clock; returns at once when it has
// passed. Absolute deadlines keep a paced loop from drifting.
void SleepUntilNs(std::int64_t deadlineNs);

inline constexpr std::int64_t kNsPerMs = 1'000'000;
inline constexpr std::int64_t kNsPerSecond = 1'000'000'000;

}  // namespace kestavo::bench
