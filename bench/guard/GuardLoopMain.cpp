// The floor that kestavo-watch's repair is measured against: the fewest
// calls that repair a numbered series one file a tick, written in plain C
// calls. Every 200 ms it opens the current follow-on file for writing,
// takes a write lease (refused while any other program has the file open),
// reads what follows the header as far as Kestavo's fitting reads, writes
// the header over the first bytes, and moves to the next number. No watch,
// no /proc, no status line. Runs until it is killed.
//   kestavo-guardloop --folder DIR --series NAME --header FILE --read BYTES
// names the files NAME#1.mpg, NAME#2.mpg, ... in DIR.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <ctime>
#include <exception>
#include <string>
#include <vector>

#include "bench/support/Arguments.h"
#include "bench/support/RecordingStream.h"

namespace {

constexpr long kTickNs = 200'000'000;
constexpr long kNsPerSecond = 1'000'000'000;

void Advance(timespec& at) {
    at.tv_nsec += kTickNs;
    if (at.tv_nsec >= kNsPerSecond) {
        at.tv_nsec -= kNsPerSecond;
        ++at.tv_sec;
    }
}

int Run(int argc, char** argv) {
    const kestavo::bench::Arguments arguments(argc, argv, {"folder", "series", "header", "read"});
    const std::string series = arguments.Text("series");
    const std::vector<std::byte> header = kestavo::bench::ReadWholeFile(arguments.Text("header"));
    std::vector<std::byte> following(static_cast<std::size_t>(arguments.Number("read", 0)));
    const int folder = open(arguments.Text("folder").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0 || header.empty()) {
        (void)std::fprintf(stderr, "kestavo-guardloop: no folder or no header\n");
        return 1;
    }
    // A lease broken by another opener raises SIGIO, whose default ends the
    // process.
    (void)std::signal(SIGIO, SIG_IGN);

    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    unsigned number = 1;
    char name[256];
    for (;;) {
        Advance(next);
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) != 0) {
        }
        (void)std::snprintf(name, sizeof name, "%s#%u.mpg", series.c_str(), number);
        const int fd = openat(folder, name, O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        if (fcntl(fd, F_SETLEASE, F_WRLCK) != 0) {
            close(fd);
            continue;
        }
        if (!following.empty()) {
            (void)pread(fd, following.data(), following.size(), static_cast<off_t>(header.size()));
        }
        (void)pwrite(fd, header.data(), header.size(), 0);
        (void)fcntl(fd, F_SETLEASE, F_UNLCK);
        close(fd);
        ++number;
    }
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const std::exception& failure) {
        (void)std::fprintf(stderr, "kestavo-guardloop: %s\n", failure.what());
        return 1;
    }
}
