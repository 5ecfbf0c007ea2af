// libFuzzer target: a header block and the bytes that follow it in a file,
// both arbitrary, through the clean-pack test and the fitting the repair
// cycle does inside a tick, read through windows of a size the input
// chooses (the tick's own, or small ones that move on every few bytes).
// Beside the sanitizers' findings, it stops on a fitted block that is not
// what the fitting promises.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "programstream/BlockFit.h"
#include "programstream/HeaderLimits.h"
#include "programstream/ProgramStream.h"

namespace {

// Stops the run, naming the broken promise, when `holds` is false.
void Require(bool holds, const char* promise) {
    if (!holds) {
        (void)std::fprintf(stderr, "broken: %s\n", promise);
        std::abort();
    }
}

#define REQUIRE(condition) Require(condition, #condition)

// The input's bytes after the block as the file's; every read is checked
// to stay within what the fitting may read.
class InputBytes final : public kestavo::FollowingBytes {
  public:
    InputBytes(std::span<const std::byte> bytes, std::size_t window)
        : bytes_(bytes), window_(window) {}

    bool ReadAt(std::uint64_t offset, std::span<std::byte> into, std::size_t& count) override {
        REQUIRE(into.size() <= window_);
        REQUIRE(offset < kestavo::kFitBound + window_);
        const auto from = static_cast<std::size_t>(std::min<std::uint64_t>(offset, bytes_.size()));
        count = std::min(into.size(), bytes_.size() - from);
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(from), count, into.begin());
        return true;
    }

  private:
    std::span<const std::byte> bytes_;
    std::size_t window_;
};

// Whether a whole pack or packet starts at `at`: its length leads to
// another start code.
bool WholeAt(std::span<const std::byte> data, std::size_t at) {
    const int id = kestavo::StartCodeAt(data, at);
    std::size_t length = 0;
    if (id == kestavo::kPackStart) {
        kestavo::PackHeader header;
        if (!kestavo::ReadPackHeader(data.subspan(at), header)) {
            return false;
        }
        length = header.length;
    } else if (id >= kestavo::kStreamMap) {
        length = kestavo::PacketLengthAt(data, at);
    } else {
        return false;
    }
    return length > 0 && kestavo::StartCodeAt(data, at + length) >= kestavo::kEndCode;
}

std::array<std::byte, kestavo::kFitWindow> window;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3 + kestavo::kSmallestHeader) {
        return 0;
    }
    // The first two bytes choose the block's length, the third the window's
    // (0: the tick's own); the rest is the block and then the file's bytes
    // after it.
    const std::size_t wanted =
        kestavo::kSmallestHeader + ((std::size_t{data[0]} << 8 | data[1]) %
                                    (kestavo::kLargestHeader - kestavo::kSmallestHeader + 1));
    const std::size_t windowSize = data[2] == 0 ? window.size() : 32 + std::size_t{data[2]} * 8;
    const auto input = std::as_bytes(std::span(data + 3, size - 3));
    const auto block = input.first(std::min(wanted, input.size()));
    const auto following = input.subspan(block.size());

    kestavo::CleanPack pack;
    if (!kestavo::ReadCleanPack(block, pack)) {
        return 0;
    }
    std::array<std::byte, kestavo::kLargestHeader> out{};
    out.fill(std::byte{0xA5});
    InputBytes file(following, windowSize);
    const auto status =
        kestavo::FitHeaderBlock(block, pack, file, std::span(window).first(windowSize), out);
    if (status != kestavo::FitStatus::Fitted && status != kestavo::FitStatus::FittedByTimes) {
        REQUIRE(
            std::all_of(out.begin(), out.end(), [](std::byte b) { return b == std::byte{0xA5}; }));
        return 0;
    }
    const auto fitted = std::span<const std::byte>(out).first(block.size());
    // The same pack header but for its clock, the padding where it was.
    kestavo::PackHeader again;
    REQUIRE(kestavo::ReadPackHeader(fitted, again));
    REQUIRE(again.form == pack.packHeader.form);
    REQUIRE(again.length == pack.packHeader.length);
    REQUIRE(again.muxRate == pack.packHeader.muxRate);
    REQUIRE(kestavo::StartCodeAt(fitted, pack.padding) == kestavo::kPaddingStream);
    // The padding's length reaches a whole packet or pack.
    const std::size_t lengthAt = pack.padding + 4;
    const std::size_t padding =
        std::size_t{kestavo::ByteAt(fitted, lengthAt)} << 8 | kestavo::ByteAt(fitted, lengthAt + 1);
    const std::size_t next = pack.padding + kestavo::kPacketPrefix + padding - block.size();
    REQUIRE(next < following.size());
    REQUIRE(WholeAt(following, next));
    if (status == kestavo::FitStatus::Fitted) {
        // Some whole pack of the block's form from there on is not earlier
        // than the block.
        bool later = false;
        for (std::size_t at = next; at < following.size() && !later; ++at) {
            kestavo::PackHeader header;
            later = kestavo::StartCodeAt(following, at) == kestavo::kPackStart &&
                    WholeAt(following, at) &&
                    kestavo::ReadPackHeader(following.subspan(at), header) &&
                    header.form == again.form && header.clock >= again.clock;
        }
        REQUIRE(later);
    }
    // Nothing else changed: the bytes outside the clock and the length.
    const std::size_t clockEnd = pack.packHeader.form == kestavo::PackForm::Mpeg2 ? 10 : 9;
    for (std::size_t i = 0; i < fitted.size(); ++i) {
        if ((i < 4 || i >= clockEnd) && i != lengthAt && i != lengthAt + 1) {
            REQUIRE(fitted[i] == block[i]);
        }
    }
    return 0;
}
