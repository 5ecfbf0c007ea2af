#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>

namespace kestavo::bench {

// What a process has used so far, over all its threads: time on a CPU
// (schedstat, in nanoseconds: finer than utime+stime's 10 ms ticks) and its
// context switches. A voluntary switch is a sleep: a process that ticks on
// a timer and never blocks inside a tick sleeps once a tick.
struct ProcessCost {
    std::int64_t cpuNs = 0;
    std::int64_t voluntary = 0;
    std::int64_t involuntary = 0;
};

// Nothing when the process is gone.
std::optional<ProcessCost> CostOf(pid_t pid);

}  // namespace kestavo::bench
