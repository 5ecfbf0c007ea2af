/*
 * Sorts its own copy of the samples and reads the median, 99th percentile and maximum from it by
 * rank.
 */
#include "bench/check/Percentiles.h"

#include <algorithm>
#include <cmath>

namespace kestavo::bench {
namespace {

double NearestRank(const std::vector<double>& sorted, double share) {
    const auto rank =
        static_cast<std::size_t>(std::ceil(share * static_cast<double>(sorted.size())));
    // Ranks count from 1: share 0.5 of 5 samples gives ceil(2.5) = 3, so index 2. The vector must
    // not be empty, which SpreadOf rules out first.
    return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

}  // namespace

Spread SpreadOf(std::vector<double> samples) {
    Spread spread;
    spread.count = samples.size();
    if (samples.empty()) {
        return spread;
    }
    std::sort(samples.begin(), samples.end());
    spread.median = NearestRank(samples, 0.5);
    spread.p99 = NearestRank(samples, 0.99);
    spread.max = samples.back();
    return spread;
}

}  // namespace kestavo::bench
