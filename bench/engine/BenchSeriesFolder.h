#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace kestavo::bench {

// A temporary series folder for the engine benchmarks: header.mpeg, the
// basic file Film.mpg and follow-on files Film#1.mpg ... Film#count.mpg,
// each `size` bytes. Removed with everything in it on destruction.
class BenchSeriesFolder {
  public:
    BenchSeriesFolder(std::size_t headerSize, unsigned count, std::size_t size);
    ~BenchSeriesFolder();
    BenchSeriesFolder(const BenchSeriesFolder&) = delete;
    BenchSeriesFolder& operator=(const BenchSeriesFolder&) = delete;

    [[nodiscard]] const std::string& Path() const { return path_; }
    [[nodiscard]] std::string BasicFile() const { return path_ + "/Film.mpg"; }

    // Keeps `name` open in a child process, as a recorder still writing it
    // would, until the folder goes away.
    void HoldOpenElsewhere(const std::string& name);

  private:
    std::string path_;
    pid_t holder_ = -1;
};

}  // namespace kestavo::bench
