#include "tools/header/HeaderBlock.h"

#include <algorithm>
#include <cstddef>

namespace kestavo::headertool {
namespace {

constexpr std::uint8_t kFill = 0xFF;
constexpr std::uint32_t kMostPackStuffing = 7;

// A system clock reference of zero with every marker bit set: MPEG-2 "01",
// MPEG-1 "0010" before the 33 bits (and MPEG-2's 9-bit extension).
constexpr std::array<std::uint8_t, 6> kMpeg2ZeroClock{0x44, 0x00, 0x04, 0x00, 0x04, 0x01};
constexpr std::array<std::uint8_t, 5> kMpeg1ZeroClock{0x21, 0x00, 0x01, 0x00, 0x01};

}  // namespace

BlockStatus BuildHeaderBlock(std::span<const std::uint8_t> recording, const FirstPack& pack,
                             std::uint32_t size, HeaderBlock& block) {
    if (size < kSmallestBlock || size > kLargestBlock) {
        return BlockStatus::SizeOutOfRange;
    }
    const std::uint32_t headers = pack.Headers();
    if (headers > size) {
        return BlockStatus::HeadersTooLarge;
    }
    std::uint32_t gap = size - headers;
    std::uint32_t extraStuffing = 0;
    if (gap > 0 && gap < kSmallestPadding) {
        const std::uint32_t stuffing = pack.packHeader - kMpeg2PackHeader;
        if (pack.form != PackForm::Mpeg2 || stuffing + gap > kMostPackStuffing) {
            return BlockStatus::NoRoomForPadding;
        }
        extraStuffing = gap;
        gap = 0;
    }

    block = HeaderBlock{};
    auto* out = block.bytes.data();
    out = std::copy_n(recording.data(), pack.packHeader, out);
    if (pack.form == PackForm::Mpeg2) {
        std::copy(kMpeg2ZeroClock.begin(), kMpeg2ZeroClock.end(), block.bytes.begin() + 4);
        block.bytes[kMpeg2PackHeader - 1] =
            static_cast<std::uint8_t>((block.bytes[kMpeg2PackHeader - 1] & 0xF8) |
                                      (pack.packHeader - kMpeg2PackHeader + extraStuffing));
    } else {
        std::copy(kMpeg1ZeroClock.begin(), kMpeg1ZeroClock.end(), block.bytes.begin() + 4);
    }
    out = std::fill_n(out, extraStuffing, kFill);
    out = std::copy_n(recording.data() + pack.packHeader, pack.systemHeaders + pack.streamMap, out);
    if (gap > 0) {
        const std::uint32_t fill = gap - kSmallestPadding;
        *out++ = 0x00;
        *out++ = 0x00;
        *out++ = 0x01;
        *out++ = kPaddingStream;
        *out++ = static_cast<std::uint8_t>(fill >> 8);
        *out++ = static_cast<std::uint8_t>(fill & 0xFF);
        std::fill_n(out, fill, kFill);
    }

    block.size = size;
    block.packHeader = pack.packHeader + extraStuffing;
    block.systemHeaders = pack.systemHeaders;
    block.streamMap = pack.streamMap;
    block.padding = gap;
    return BlockStatus::Built;
}

}  // namespace kestavo::headertool
