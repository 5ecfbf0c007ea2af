#pragma once

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

#include "bench/recorder/LateReader.h"
#include "bench/recorder/RecorderOptions.h"
#include "bench/support/RecordingStream.h"

namespace kestavo::bench {

// Writes a recording series as a recorder does: each file created, written
// in chunks at the chosen pace while held open, closed, then the next.
// Just before each close it reads back its own first bytes, which nobody
// may have written while it held the file.
class SeriesRecorder {
  public:
    explicit SeriesRecorder(RecorderOptions options);
    ~SeriesRecorder();
    SeriesRecorder(const SeriesRecorder&) = delete;
    SeriesRecorder& operator=(const SeriesRecorder&) = delete;

    // Returns the process exit status: 0 when every file was written and
    // logged. Throws std::runtime_error on a setup failure.
    int Run();

  private:
    // Writes one file from `position` of the stream over one period that
    // starts at `startNs`. Returns false when a write failed.
    bool WriteFile(const std::string& name, std::uint64_t position, std::int64_t startNs,
                   bool lateReader);

    RecorderOptions options_;
    RecordingStream stream_;
    LateReader lateReader_;
    std::FILE* log_ = nullptr;
    std::int64_t periodNs_ = 0;
    std::mt19937_64 jitter_;
};

}  // namespace kestavo::bench
