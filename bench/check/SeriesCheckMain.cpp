/*
 * Judges one benchmark run from the command line: it loads the template, the source recording and
 * the logs, passes them to JudgeSeries and prints the result. Everything is read and judged before
 * the first line is printed, so an error on the way there leaves no partial verdict on standard
 * output. The exit status tells only whether a verdict was reached.
 */
#include <cstdio>
#include <exception>

#include "bench/check/RunLogs.h"
#include "bench/check/SeriesVerdict.h"
#include "bench/support/Arguments.h"
#include "bench/support/RecordingStream.h"
#include "bench/support/Spread.h"

// Prints the verdict on one run as key=value lines for the harness.
int main(int argc, char** argv) {
    using namespace kestavo::bench;
    try {
        const Arguments args(
            argc, argv, {"folder", "header", "source", "recorder-log", "late-log", "observer-log"});
        const std::vector<std::byte> header = ReadWholeFile(args.Text("header"));
        // The stream is built with the template's size, so the header has to be read first.
        const RecordingStream stream(args.Text("source"), header.size());
        bool overflowed = false;
        // Read in a statement of its own because it also sets overflowed, which is copied into the
        // verdict after the judging.
        const auto observed = ReadObserverLog(args.Text("observer-log"), overflowed);
        SeriesVerdict verdict = JudgeSeries(args.Text("folder"), header, stream,
                                            ReadRecorderLog(args.Text("recorder-log")),
                                            ReadLateLog(args.Text("late-log", "")), observed);
        // JudgeSeries is not given the overflow flag, so it has to be added here before printing.
        verdict.observerOverflowed = overflowed;

        std::printf("follow_ons=%zu\n", verdict.followOns);
        std::printf("repaired=%zu\n", verdict.repaired);
        std::printf("missed=%zu\n", verdict.missed);
        std::printf("written_while_open=%zu\n", verdict.writtenWhileOpen);
        std::printf("late_held=%zu\n", verdict.lateHeld);
        std::printf("bytes_changed_outside=%llu\n",
                    static_cast<unsigned long long>(verdict.bytesChangedOutside));
        std::printf("basic_bytes_changed=%llu\n",
                    static_cast<unsigned long long>(verdict.basicBytesChanged));
        std::printf("writes_per_repair_max=%u\n", verdict.writesPerRepairMax);
        std::printf("unobserved=%zu\n", verdict.unobserved);
        std::printf("recorder_failures=%zu\n", verdict.recorderFailures);
        std::printf("observer_overflow=%d\n", verdict.observerOverflowed ? 1 : 0);
        std::printf("queued=%zu\n", verdict.queued);
        // The first spread covers every repair that was timed; the other two split the same
        // samples, so their counts add up to its count.
        PrintSpreadMs("reaction", verdict.reactionMs, 3);
        PrintSpreadMs("alone", verdict.reactionAloneMs, 3);
        PrintSpreadMs("queued", verdict.reactionQueuedMs, 3);
        // A run with missed repairs or changed bytes also ends with 0; the harness has to look at
        // the values.
        return 0;
    } catch (const std::exception& error) {
        (void)std::fprintf(stderr,
                           "kestavo-seriescheck: %s\n"
                           "usage: kestavo-seriescheck --folder DIR --header header.mpeg --source "
                           "SOURCE.mpg\n"
                           "         --recorder-log FILE [--late-log FILE] --observer-log FILE\n",
                           error.what());
        return 2;
    }
}
