/*
 * Loads the source recording into memory once, then serves ranges of the endless stream by mapping
 * positions back into that buffer.
 */
#include "bench/support/RecordingStream.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace kestavo::bench {

std::vector<std::byte> ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    std::vector<char> chars((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::byte> bytes(chars.size());
    std::transform(chars.begin(), chars.end(), bytes.begin(),
                   [](char c) { return static_cast<std::byte>(c); });
    return bytes;
}

RecordingStream::RecordingStream(const std::string& sourcePath, std::size_t headerSize)
    : source_(ReadWholeFile(sourcePath)), headerSize_(headerSize) {
    // CopyOut takes a remainder by the body's length, which must therefore not be zero.
    if (source_.size() <= headerSize_) {
        throw std::runtime_error(sourcePath + " is not longer than the header");
    }
}

void RecordingStream::CopyOut(std::uint64_t position, std::span<std::byte> into) const {
    const std::uint64_t whole = source_.size();
    const std::uint64_t body = whole - headerSize_;
    std::size_t done = 0;
    while (done < into.size()) {
        const std::uint64_t at = position + done;
        // With 1000 source bytes and a 100-byte header, position 999 maps to 999, 1000 wraps to
        // 100, and 1950 gives 100 + 950 % 900 = 150.
        const std::uint64_t index = at < whole ? at : headerSize_ + (at - whole) % body;
        // A run ends at the source's end or when the buffer is full. The index is below whole, so
        // each pass copies at least one byte.
        const std::size_t run =
            static_cast<std::size_t>(std::min<std::uint64_t>(whole - index, into.size() - done));
        std::copy_n(source_.begin() + static_cast<std::ptrdiff_t>(index), run,
                    into.begin() + static_cast<std::ptrdiff_t>(done));
        done += run;
    }
}

}  // namespace kestavo::bench
