#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace kestavo::bench {

// What the observer saw of one file of the series, in nanoseconds on the
// monotonic clock; 0 where it saw nothing.
struct ObservedFile {
    std::int64_t closingNs = 0;  // the recorder's closing marker appeared
    std::int64_t freeNs = 0;     // the late reader's free marker appeared
    std::int64_t repairNs = 0;   // first write to the file after its closing marker
    unsigned writesAfterClosing = 0;
    unsigned opensAfterClosing = 0;
};

// Watches the series folder and the marker folder on one inotify queue and
// keeps, per file, the moments above. It never opens a series file itself:
// an observer holding a file open would make an exclusive writer wait.
class SeriesObserver {
  public:
    // Throws std::runtime_error when a folder cannot be watched.
    SeriesObserver(const std::string& seriesFolder, const std::string& markerFolder);
    ~SeriesObserver();
    SeriesObserver(const SeriesObserver&) = delete;
    SeriesObserver& operator=(const SeriesObserver&) = delete;

    // Reads events until SIGTERM or SIGINT arrives (both must be blocked).
    void RunUntilSignalled();

    [[nodiscard]] const std::map<std::string, ObservedFile, std::less<>>& Files() const {
        return files_;
    }
    [[nodiscard]] bool Overflowed() const { return overflowed_; }

  private:
    void Handle(int watch, std::uint32_t mask, std::string_view name, std::int64_t now);

    int inotify_ = -1;
    int seriesWatch_ = -1;
    int markerWatch_ = -1;
    bool overflowed_ = false;
    std::map<std::string, ObservedFile, std::less<>> files_;
};

}  // namespace kestavo::bench
