#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "bench/observer/SeriesObserver.h"

namespace kestavo::bench {

// One file as the recorder logged it.
struct RecordedFile {
    std::string name;
    std::uint64_t position = 0;  // where in the recording stream it starts
    std::uint64_t size = 0;
    bool lateReader = false;
    bool writtenWhileRecorderHeld = false;
    bool recorderWriteOk = true;
};

struct LateRead {
    bool writtenWhileHeld = false;
    std::int64_t openWaitNs = 0;  // how long its open waited (another's lease)
};

// The three logs of one run, as written by the recorder, the late reader
// and the observer. Throw std::runtime_error on a line they cannot read.
std::vector<RecordedFile> ReadRecorderLog(const std::string& path);
std::map<std::string, LateRead> ReadLateLog(const std::string& path);  // missing file: empty
std::map<std::string, ObservedFile> ReadObserverLog(const std::string& path, bool& overflowed);

}  // namespace kestavo::bench
