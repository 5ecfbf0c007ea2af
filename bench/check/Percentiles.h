#pragma once

#include <cstddef>
#include <vector>

namespace kestavo::bench {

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

}  // namespace kestavo::bench
