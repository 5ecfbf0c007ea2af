#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace kestavo::bench {

// A second process that opens a finished file right after the recorder has
// closed it, holds it for a moment (through the tests' FileHolder), and
// tells whether someone wrote to the file meanwhile (its modification time,
// size or first bytes changed), then places the file's free marker. A
// thumbnailer, an indexer or the recorder itself patching its own file do
// this; an exclusive writer must wait for it.
class LateReader {
  public:
    LateReader() = default;
    ~LateReader();
    LateReader(const LateReader&) = delete;
    LateReader& operator=(const LateReader&) = delete;

    // Forks the reader process. Throws std::runtime_error when that fails.
    void Start(const std::string& folder, const std::string& markerFolder,
               const std::string& logPath, std::size_t headerSize, std::int64_t holdMs);

    // Asks the reader to hold `fileName` now; does not wait for it.
    void Hold(std::string_view fileName) const;

    // Lets the reader finish what it was handed and waits for it to end.
    // Returns false when it failed.
    bool Finish();

  private:
    pid_t child_ = -1;
    int pipe_ = -1;
};

}  // namespace kestavo::bench
