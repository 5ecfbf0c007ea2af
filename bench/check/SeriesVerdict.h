#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "bench/check/RunLogs.h"
#include "bench/support/RecordingStream.h"
#include "bench/support/Spread.h"

namespace kestavo::bench {

// What a repairer did to a recorded series, judged from the files on disk,
// the holders' own reports and the observer's timings.
struct SeriesVerdict {
    std::size_t followOns = 0;
    std::size_t repaired = 0;               // first bytes are the template
    std::size_t missed = 0;                 // first bytes are not the template
    std::size_t writtenWhileOpen = 0;       // the recorder or the late reader saw a write
    std::size_t lateHeld = 0;               // files the late reader held
    std::uint64_t bytesChangedOutside = 0;  // beyond the template, in follow-on files
    std::uint64_t basicBytesChanged = 0;    // the basic file must stay as recorded
    unsigned writesPerRepairMax = 0;        // write calls that made up one repair, at most
    std::size_t unobserved = 0;             // repaired, but the observer saw no write
    std::size_t recorderFailures = 0;
    bool observerOverflowed = false;
    Spread reactionMs;  // from the file being free to the template written
    // The same over the files that became free after the previous file was
    // repaired, so that no queue stood before them.
    Spread reactionAloneMs;
    Spread reactionQueuedMs;
    std::size_t queued = 0;  // became free while the previous file still waited
};

SeriesVerdict JudgeSeries(const std::string& folder, const std::vector<std::byte>& header,
                          const RecordingStream& stream, const std::vector<RecordedFile>& recorded,
                          const std::map<std::string, LateRead>& lateReads,
                          const std::map<std::string, ObservedFile>& observed);

}  // namespace kestavo::bench
