/*
 * Parses the options, records the series and returns the recorder's result, or prints the error
 * with the usage text and returns 2.
 */
#include <cstdio>
#include <exception>

#include "bench/recorder/RecorderOptions.h"
#include "bench/recorder/SeriesRecorder.h"

int main(int argc, char** argv) {
    try {
        kestavo::bench::SeriesRecorder recorder(kestavo::bench::ParseRecorderOptions(argc, argv));
        return recorder.Run();
    } catch (const std::exception& error) {
        (void)std::fprintf(stderr, "kestavo-recorder: %s\n%s", error.what(),
                           kestavo::bench::kRecorderUsage);
        return 2;
    }
}
