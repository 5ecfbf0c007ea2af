/*
 * Builds the recorder's settings from the command line and rejects combinations that could not be
 * carried out. Each value is read first, with the defaults of RecorderOptions as fallbacks, and
 * the checks that involve several values follow once all are known. An error leaves as an
 * exception, so the caller gets either a complete set of options or none.
 */
#include "bench/recorder/RecorderOptions.h"

#include <stdexcept>

#include "bench/support/Arguments.h"

namespace kestavo::bench {
namespace {

RecordPart ParsePart(const std::string& text) {
    if (text == "all") {
        return RecordPart::All;
    }
    if (text == "basic") {
        return RecordPart::BasicOnly;
    }
    if (text == "follow-ons") {
        return RecordPart::FollowOnsOnly;
    }
    throw std::runtime_error("--part is all, basic or follow-ons, not " + text);
}

// Tests the signed value before converting it, because -1 would otherwise turn into a huge
// unsigned size.
std::uint64_t Positive(const Arguments& args, std::string_view name, std::int64_t fallback) {
    const std::int64_t value = args.Number(name, fallback);
    if (value <= 0) {
        throw std::runtime_error("--" + std::string(name) + " must be above 0");
    }
    return static_cast<std::uint64_t>(value);
}

}  // namespace

RecorderOptions ParseRecorderOptions(int argc, char** argv) {
    const Arguments args(argc, argv,
                         {"folder", "markers", "source", "header", "basic", "postfix", "first",
                          "count", "size", "chunk", "pace", "gap-ms", "jitter-ms", "seed",
                          "late-every", "late-hold-ms", "part", "log", "late-log"});
    RecorderOptions options;
    options.folder = args.Text("folder");
    options.markerFolder = args.Text("markers");
    options.sourcePath = args.Text("source");
    options.headerPath = args.Text("header");
    options.basicName = args.Text("basic", options.basicName);
    options.postfix = args.Text("postfix", options.postfix);
    options.first = static_cast<unsigned>(Positive(args, "first", options.first));
    options.count = static_cast<unsigned>(args.Number("count", options.count));
    options.size = Positive(args, "size", static_cast<std::int64_t>(options.size));
    options.chunk = Positive(args, "chunk", static_cast<std::int64_t>(options.chunk));
    options.pace = args.Decimal("pace", options.pace);
    options.gapMs = args.Number("gap-ms", options.gapMs);
    options.jitterMs = args.Number("jitter-ms", options.jitterMs);
    options.seed = static_cast<std::uint64_t>(args.Number("seed", 1));
    options.lateEvery = static_cast<unsigned>(args.Number("late-every", options.lateEvery));
    options.lateHoldMs = args.Number("late-hold-ms", options.lateHoldMs);
    options.part = ParsePart(args.Text("part", "all"));
    options.logPath = args.Text("log");
    options.lateLogPath = args.Text("late-log", "");
    // Comes before the period check below, which divides by the pace.
    if (options.pace <= 0) {
        throw std::runtime_error("--pace must be above 0");
    }
    if (options.gapMs < 0 || options.jitterMs < 0 || options.lateHoldMs < 0) {
        throw std::runtime_error("--gap-ms, --jitter-ms and --late-hold-ms cannot be negative");
    }
    // Some writing time must remain in each period even at the largest jitter. At a pace of 2 a
    // period is 1000 / 2 = 500 ms, so a gap of 100 with a jitter of 400 is refused, while 399
    // passes and leaves at least 1 ms.
    if (static_cast<double>(options.gapMs + options.jitterMs) >= 1000.0 / options.pace) {
        throw std::runtime_error(
            "--gap-ms and --jitter-ms leave no time to write a file at this --pace");
    }
    // The late reader is off by default, so its log is demanded only when the option turns it on.
    if (options.lateEvery > 0 && options.lateLogPath.empty()) {
        throw std::runtime_error("--late-every needs --late-log");
    }
    return options;
}

}  // namespace kestavo::bench
