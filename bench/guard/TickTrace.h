#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestavo::bench {

// The calls a program that ticks on a timer sleeps in between ticks; strace
// is told to stop at these only.
inline constexpr const char* kSleepCalls =
    "poll,ppoll,select,pselect6,epoll_wait,epoll_pwait,clock_nanosleep,nanosleep";

// The ticks of one process in an strace log written with -ttt -T: each runs
// from the return of a sleep to the start of the next one, in milliseconds.
// Calls shorter than 10 ms (a poll that only looks) count as part of the
// tick around them. Only ticks wholly between fromNs and toNs (wall clock,
// as strace's -ttt stamps) are given.
std::vector<double> TickLengthsMs(const std::string& log, std::int64_t fromNs, std::int64_t toNs);

}  // namespace kestavo::bench
