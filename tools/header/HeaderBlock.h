#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "programstream/HeaderLimits.h"
#include "programstream/ProgramStream.h"

namespace kestavo::headertool {

// A padding packet holds at least its start code, id and length field.
inline constexpr std::uint32_t kSmallestPadding = kPacketPrefix;
// The size asked for when none is given: the smallest block that holds the
// headers and a padding packet (at least kSmallestHeader, at most
// kLargestHeader), since Kestavo fits the padding to each file and a small
// block overwrites least.
inline constexpr std::uint32_t kSmallestThatFits = 0;

// A header template: the first pack's headers, then one padding packet, so
// that a demultiplexer reading a repaired file skips exactly the template
// and resumes at the file's own next start code. Kestavo fits the clock and
// the padding's length to each file it writes the block into.
struct HeaderBlock {
    std::array<std::uint8_t, kLargestHeader> bytes{};
    std::uint32_t size = 0;
    std::uint32_t packHeader = 0;  // stuffing included, grown where that fills the block
    std::uint32_t systemHeaders = 0;
    std::uint32_t streamMap = 0;
    std::uint32_t padding = 0;  // the whole padding packet, 0 when there is none

    [[nodiscard]] std::uint32_t Headers() const { return packHeader + systemHeaders + streamMap; }
    [[nodiscard]] std::span<const std::uint8_t> Bytes() const { return {bytes.data(), size}; }
};

enum class BlockStatus {
    Built,
    SizeOutOfRange,    // not kSmallestHeader..kLargestHeader (nor kSmallestThatFits)
    HeadersTooLarge,   // the headers alone are longer than the block
    NoRoomForPadding,  // 1 to 5 bytes would be left: too few for a padding packet
};

// Builds a block of exactly `size` bytes (kSmallestHeader..kLargestHeader,
// or kSmallestThatFits) from the headers of `pack`, the first pack of
// `recording`. The first system header is made to name every stream that the
// system headers of the recording's first packs (as far as `recording`
// reaches) name: a VCD, for one, names its audio stream only in its second
// pack's. The pack header's clock reference is set to zero; its mux rate and
// the other headers are kept byte for byte. A gap too small for a padding
// packet is taken up by MPEG-2 pack stuffing where its 7 bytes allow. On a
// refusal the block's size and header sizes still say what was asked for and
// what the headers take.
BlockStatus BuildHeaderBlock(std::span<const std::uint8_t> recording, const PackLayout& pack,
                             std::uint32_t size, HeaderBlock& block);

}  // namespace kestavo::headertool
