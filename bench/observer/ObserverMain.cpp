/*
 * Records what happens to a series of files after each is closed and writes the result to a log.
 * The main function blocks the stop signals, has the observer set up its watches, reports that it
 * is ready, and then stays in the event loop until a stop signal arrives. Only after that is the
 * log opened and filled from the observer's map.
 */
#include <csignal>

#include <cstdio>
#include <exception>
#include <string>

#include "bench/observer/SeriesObserver.h"
#include "bench/support/Arguments.h"

// Prints "ready" once both folders are watched and "written NAME" at each
// file's first write after its close, then records until SIGTERM
// or SIGINT and writes one line per file of the series:
//   seen NAME CLOSING_NS FREE_NS REPAIR_NS WRITES_AFTER OPENS_AFTER
int main(int argc, char** argv) {
    using namespace kestavo::bench;
    try {
        const Arguments args(argc, argv, {"folder", "markers", "log"});
        sigset_t stops;
        sigemptyset(&stops);
        sigaddset(&stops, SIGTERM);
        sigaddset(&stops, SIGINT);
        // Blocked before "ready" is printed, so a stop sent right after it stays pending for the
        // observer's signalfd instead of killing the process before the log is written.
        sigprocmask(SIG_BLOCK, &stops, nullptr);

        SeriesObserver observer(args.Text("folder"), args.Text("markers"));
        const std::string logPath = args.Text("log");
        (void)std::puts("ready");
        (void)std::fflush(stdout);
        observer.RunUntilSignalled();

        std::FILE* log = std::fopen(logPath.c_str(), "w");
        if (log == nullptr) {
            (void)std::fprintf(stderr, "kestavo-observer: cannot write %s\n", logPath.c_str());
            return 1;
        }
        bool written = true;
        for (const auto& [name, file] : observer.Files()) {
            // The print stands left of &&, so later lines are still attempted after one has
            // failed.
            written = std::fprintf(log, "seen %s %lld %lld %lld %u %u\n", name.c_str(),
                                   static_cast<long long>(file.closingNs),
                                   static_cast<long long>(file.freeNs),
                                   static_cast<long long>(file.repairNs), file.writesAfterClosing,
                                   file.opensAfterClosing) >= 0 &&
                      written;
        }
        if (observer.Overflowed()) {
            written = std::fputs("overflow\n", log) >= 0 && written;
        }
        // Closing flushes what stdio still buffers, so a full disk may show up only here.
        written = std::fclose(log) == 0 && written;
        if (!written) {
            (void)std::fprintf(stderr, "kestavo-observer: cannot write %s\n", logPath.c_str());
            return 1;
        }
        return 0;
    } catch (const std::exception& error) {
        (void)std::fprintf(
            stderr,
            "kestavo-observer: %s\n"
            "usage: kestavo-observer --folder SERIES_DIR --markers MARKER_DIR --log FILE\n",
            error.what());
        return 2;
    }
}
