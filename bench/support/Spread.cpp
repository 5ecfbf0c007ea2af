/*
 * Sorts its own copy of the samples and picks existing values from it by rank; an empty sample
 * keeps zero figures and prints only its count.
 */
#include "bench/support/Spread.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kestavo::bench {
namespace {

double NearestRank(const std::vector<double>& sorted, double share) {
    // Ranks count from 1: for 50 samples, 0.99 gives ceil(49.5) = 50, the largest, and 0.5 gives
    // 25. The vector must not be empty, which SpreadOf ensures by returning early.
    const auto rank =
        static_cast<std::size_t>(std::ceil(share * static_cast<double>(sorted.size())));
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

void PrintSpreadMs(const char* key, const Spread& spread, int decimals) {
    (void)std::printf("%s_count=%zu\n", key, spread.count);
    if (spread.count > 0) {
        (void)std::printf("%s_median_ms=%.*f\n%s_p99_ms=%.*f\n%s_max_ms=%.*f\n", key, decimals,
                          spread.median, key, decimals, spread.p99, key, decimals, spread.max);
    }
}

}  // namespace kestavo::bench
