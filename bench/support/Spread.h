#pragma once

#include <cstddef>
#include <vector>

namespace kestavo::bench {

// A sample's count, median, p99 and max, the figures every table of the
// bench gives for times.
struct Spread {
    std::size_t count = 0;
    double median = 0;
    double p99 = 0;
    double max = 0;
};

// Nearest-rank percentiles (the value below which the share of samples
// lies), so p99 of fewer than 100 samples is the largest: no interpolation
// flatters a small run.
Spread SpreadOf(std::vector<double> samples);

// Prints KEY_count=N and, for a sample that is not empty, KEY_median_ms,
// KEY_p99_ms and KEY_max_ms with `decimals` places: the key=value lines the
// bench scripts read. An empty sample has no median, so a table that asks
// for one finds none and its run fails.
void PrintSpreadMs(const char* key, const Spread& spread, int decimals);

}  // namespace kestavo::bench
