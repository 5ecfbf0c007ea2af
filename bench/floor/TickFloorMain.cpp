#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <string>

#include "bench/support/Arguments.h"

// The least any program that tries a file on a 200 ms timer can cost while
// it waits: it wakes on the period, makes one open of the missing file,
// which fails, and goes back to sleep. The harness measures it from outside
// as it measures Kestavo, at the same time, so the two compare.
int main(int argc, char** argv) {
    try {
        const kestavo::bench::Arguments args(argc, argv, {"period-ms", "missing"});
        const auto period = static_cast<int>(args.Number("period-ms", 200));
        const std::string missing = args.Text("missing");
        for (;;) {
            poll(nullptr, 0, period);
            const int fd = open(missing.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd >= 0) {
                close(fd);
            }
        }
    } catch (const std::exception& error) {
        (void)std::fprintf(stderr,
                           "kestavo-tickfloor: %s\nusage: kestavo-tickfloor --missing PATH "
                           "[--period-ms 200]\n",
                           error.what());
        return 2;
    }
}
