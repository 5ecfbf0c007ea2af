#pragma once

#include <cstdint>
#include <string>

namespace kestavo::bench {

enum class RecordPart { All, BasicOnly, FollowOnsOnly };

// How the simulated recorder writes its series.
struct RecorderOptions {
    std::string folder;        // where the series goes
    std::string markerFolder;  // where the closing and free markers go
    std::string sourcePath;    // a real MPEG program stream
    std::string headerPath;    // its first bytes, the template Kestavo writes back
    std::string basicName = "Film.mpg";
    std::string postfix = "#";
    unsigned first = 1;               // number of the first follow-on file
    unsigned count = 10;              // follow-on files
    std::uint64_t size = 4u << 20;    // bytes per file
    std::uint64_t chunk = 64u << 10;  // bytes per write
    double pace = 2.0;                // files started per second
    std::int64_t gapMs = 0;           // closed to next created, out of each period
    std::int64_t jitterMs = 0;        // each close comes up to this much earlier, at random
    std::uint64_t seed = 1;           // for the jitter, so that a run can be repeated
    unsigned lateEvery = 0;           // every n-th follow-on file gets a late reader; 0: none
    std::int64_t lateHoldMs = 150;
    RecordPart part = RecordPart::All;
    std::string logPath;      // one line per file written
    std::string lateLogPath;  // one line per file the late reader held
};

// Throws std::runtime_error with a message for the user.
RecorderOptions ParseRecorderOptions(int argc, char** argv);

inline constexpr const char* kRecorderUsage =
    "usage: kestavo-recorder --folder DIR --markers DIR --source SOURCE.mpg --header header.mpeg\n"
    "         [--basic Film.mpg] [--postfix #] [--first 1] [--count 10] [--size BYTES]\n"
    "         [--chunk BYTES] [--pace FILES_PER_S] [--gap-ms 0] [--jitter-ms 0]\n"
    "         [--seed 1] [--late-every N] [--late-hold-ms 150]\n"
    "         [--part all|basic|follow-ons] --log FILE [--late-log FILE]\n"
    "Writes the basic file and then each follow-on file, held open while it is written in\n"
    "chunks at the chosen pace, closed, then the next. With jitter each file is closed\n"
    "up to that much earlier within its period, so that closes do not keep step with a\n"
    "repairer's timer. A late reader opens every N-th follow-on file right after the\n"
    "close and holds it for a moment.\n";

}  // namespace kestavo::bench
