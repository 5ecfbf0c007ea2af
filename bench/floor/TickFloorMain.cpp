#include <poll.h>

#include <cstdio>
#include <exception>

#include "bench/support/Arguments.h"

// The least any program on a 200 ms timer can cost while it waits: it wakes
// on the period and goes back to sleep, nothing else. The harness measures
// it from outside as it measures Kestavo, so the two compare.
int main(int argc, char** argv) {
    try {
        const kestavo::bench::Arguments args(argc, argv, {"period-ms"});
        const auto period = static_cast<int>(args.Number("period-ms", 200));
        for (;;) {
            poll(nullptr, 0, period);
        }
    } catch (const std::exception& error) {
        (void)std::fprintf(stderr,
                           "kestavo-tickfloor: %s\nusage: kestavo-tickfloor [--period-ms 200]\n",
                           error.what());
        return 2;
    }
}
