#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kestavo::bench {

// The endless byte stream that the simulated recorder cuts its files from:
// the whole source recording once, then its body (everything after the
// first `headerSize` bytes) over and over. The basic file starts at
// position 0 and so carries the real header; every follow-on file starts
// somewhere in the body, as a recorder's split files do.
class RecordingStream {
  public:
    // Reads the whole source file; throws std::runtime_error when it cannot,
    // or when the source is not longer than the header.
    RecordingStream(const std::string& sourcePath, std::size_t headerSize);

    // The stream's bytes from `position` on, as many as `into` holds.
    void CopyOut(std::uint64_t position, std::span<std::byte> into) const;

    [[nodiscard]] std::size_t HeaderSize() const { return headerSize_; }

  private:
    std::vector<std::byte> source_;
    std::size_t headerSize_;
};

// Reads a whole (small) file; throws std::runtime_error when it cannot.
std::vector<std::byte> ReadWholeFile(const std::string& path);

}  // namespace kestavo::bench
