// libFuzzer target: a header block and the bytes that follow it in a file,
// both arbitrary, through the clean-pack test and the fitting the repair
// cycle does inside a tick. Beside the sanitizers' findings, it stops on a
// fitted block that is not what the fitting promises.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "programstream/BlockFit.h"
#include "programstream/ProgramStream.h"

namespace {

constexpr std::size_t kSmallest = 64;
constexpr std::size_t kLargest = 2048;

// Stops the run, naming the broken promise, when `holds` is false.
void Require(bool holds, const char* promise) {
    if (!holds) {
        (void)std::fprintf(stderr, "broken: %s\n", promise);
        std::abort();
    }
}

#define REQUIRE(condition) Require(condition, #condition)

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2 + kSmallest) {
        return 0;
    }
    // The first two bytes choose the block's length, the rest is the block
    // and then the file's bytes after it.
    const std::size_t wanted =
        kSmallest + ((std::size_t{data[0]} << 8 | data[1]) % (kLargest - kSmallest + 1));
    const auto input = std::as_bytes(std::span(data + 2, size - 2));
    const auto block = input.first(std::min(wanted, input.size()));
    const auto following = input.subspan(block.size());

    kestavo::CleanPack pack;
    if (!kestavo::ReadCleanPack(block, pack)) {
        return 0;
    }
    std::array<std::byte, kLargest> out{};
    out.fill(std::byte{0xA5});
    const auto status = kestavo::FitHeaderBlock(block, pack, following, out);
    if (status != kestavo::FitStatus::Fitted) {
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
    // The padding's length reaches a whole pack of the same form, whose
    // clock is not earlier than the block's.
    const std::size_t lengthAt = pack.padding + 4;
    const std::size_t padding =
        std::size_t{kestavo::ByteAt(fitted, lengthAt)} << 8 | kestavo::ByteAt(fitted, lengthAt + 1);
    const std::size_t next = pack.padding + kestavo::kPacketPrefix + padding - block.size();
    REQUIRE(next < following.size());
    kestavo::PackHeader nextPack;
    REQUIRE(kestavo::ReadPackHeader(following.subspan(next), nextPack));
    REQUIRE(nextPack.form == pack.packHeader.form);
    REQUIRE(again.clock <= nextPack.clock);
    // Nothing else changed: the bytes outside the clock and the length.
    const std::size_t clockEnd = pack.packHeader.form == kestavo::PackForm::Mpeg2 ? 10 : 9;
    for (std::size_t i = 0; i < fitted.size(); ++i) {
        if ((i < 4 || i >= clockEnd) && i != lengthAt && i != lengthAt + 1) {
            REQUIRE(fitted[i] == block[i]);
        }
    }
    return 0;
}
