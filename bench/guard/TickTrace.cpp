#include "bench/guard/TickTrace.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>

namespace kestavo::bench {
namespace {

constexpr double kShortestSleepS = 0.010;

struct Sleep {
    double startS = 0;
    double endS = 0;
};

// "PID 1700000000.123456 poll(...) = 0 (Timeout) <0.200123>", or without
// the PID; lines of unfinished or resumed calls are left out.
std::optional<Sleep> SleepOf(const std::string& line) {
    if (line.find("unfinished") != std::string::npos || line.find("resumed") != std::string::npos) {
        return std::nullopt;
    }
    const auto open = line.rfind('<');
    if (open == std::string::npos || line.back() != '>') {
        return std::nullopt;
    }
    const char* at = line.c_str();
    char* end = nullptr;
    double start = std::strtod(at, &end);
    if (end != at && *end == ' ' && std::strchr(at, '.') > end) {
        at = end;  // that was the PID
        start = std::strtod(at, &end);
    }
    if (end == at || *end != ' ') {
        return std::nullopt;
    }
    const char* durationText = line.c_str() + open + 1;
    const double duration = std::strtod(durationText, &end);
    if (end == durationText || *end != '>') {
        return std::nullopt;
    }
    return Sleep{start, start + duration};
}

}  // namespace

std::vector<double> TickLengthsMs(const std::string& log, std::int64_t fromNs, std::int64_t toNs) {
    std::ifstream in(log);
    std::string line;
    std::optional<Sleep> previous;
    std::vector<double> ticks;
    const double from = static_cast<double>(fromNs) / 1e9;
    const double to = static_cast<double>(toNs) / 1e9;
    while (std::getline(in, line)) {
        const std::optional<Sleep> sleep = SleepOf(line);
        if (!sleep || sleep->endS - sleep->startS < kShortestSleepS) {
            continue;
        }
        if (previous && previous->endS >= from && sleep->startS <= to) {
            ticks.push_back((sleep->startS - previous->endS) * 1e3);
        }
        previous = sleep;
    }
    return ticks;
}

}  // namespace kestavo::bench
