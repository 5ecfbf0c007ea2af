#include "tools/header/HeaderBlock.h"

#include <algorithm>
#include <cstddef>

#include "programstream/BlockFit.h"
#include "programstream/SystemHeader.h"

namespace kestavo::headertool {
namespace {

constexpr std::byte kFill{0xFF};

// Unites into the system header at the start of `room` (`length` bytes)
// the system headers of `pack`, which begins `recording`, from the header
// at `from` on; a stream map or a system header that is not well-formed
// adds nothing. The new length.
std::uint32_t AddStreamsOfPack(std::span<std::byte> room, std::uint32_t length,
                               std::span<const std::byte> recording, const PackLayout& pack,
                               std::size_t from) {
    const std::size_t end = pack.Headers();
    for (std::size_t at = from; at < end; at += PacketLengthAt(recording, at)) {
        const std::uint32_t grown = AddStreamsOf(room, length, recording.subspan(at));
        length = grown == 0 ? length : grown;
    }
    return length;
}

// The first pack's headers into `out`, its first system header naming every
// stream of the first packs' system headers; their sizes into `block`.
// False when they do not fit in `out`.
bool CollectHeaders(std::span<const std::byte> recording, const PackLayout& first,
                    std::span<std::byte> out, HeaderBlock& block) {
    block.packHeader = first.packHeader;
    block.systemHeaders = first.systemHeaders;
    block.streamMap = first.streamMap;
    if (first.Headers() > out.size()) {
        return false;
    }
    std::copy_n(recording.begin(), first.Headers(), out.begin());
    if (first.systemHeaders == 0) {
        return true;
    }
    // The first system header is grown in a room of its own, then the rest
    // of the headers are put after it again.
    std::array<std::byte, kLargestHeader> room{};
    const auto own = static_cast<std::uint32_t>(PacketLengthAt(recording, first.packHeader));
    if (own > room.size()) {
        return false;
    }
    std::copy_n(recording.begin() + first.packHeader, own, room.begin());
    std::uint32_t length = AddStreamsOfPack(room, own, recording, first, first.packHeader + own);
    // Every later pack within reach, found as the repair finds a file's
    // next pack: a pack that ends in bytes that are no packet (a VCD's
    // audio sectors end in zeros) does not hide the packs after it.
    NextPack next;
    for (std::size_t at = first.end; FindNextPack(recording.subspan(at), first.form, next);
         at += next.offset + next.header.length) {
        const auto packBytes = recording.subspan(at + next.offset);
        const PackLayout pack = ReadPack(packBytes);
        if (pack.status != PackStatus::NoPackHeader && pack.status != PackStatus::EndsInHeaders) {
            length = AddStreamsOfPack(room, length, packBytes, pack, pack.packHeader);
        }
    }
    block.systemHeaders += length - own;
    if (block.Headers() > out.size()) {
        return false;
    }
    const std::size_t rest = first.Headers() - first.packHeader - own;
    std::copy_n(recording.begin() + first.packHeader + own, rest,
                out.begin() + first.packHeader + length);
    std::copy_n(room.begin(), length, out.begin() + first.packHeader);
    return true;
}

}  // namespace

BlockStatus BuildHeaderBlock(std::span<const std::uint8_t> recording, const PackLayout& pack,
                             std::uint32_t size, HeaderBlock& block) {
    block = HeaderBlock{};
    std::array<std::byte, kLargestHeader> headers{};
    const bool fits = CollectHeaders(std::as_bytes(recording), pack, headers, block);
    if (size == kSmallestThatFits) {
        size = std::clamp(block.Headers() + kSmallestPadding, kSmallestHeader, kLargestHeader);
    }
    block.size = size;
    if (size < kSmallestHeader || size > kLargestHeader) {
        return BlockStatus::SizeOutOfRange;
    }
    const std::uint32_t headerBytes = block.Headers();
    if (!fits || headerBytes > size) {
        return BlockStatus::HeadersTooLarge;
    }
    std::uint32_t gap = size - headerBytes;
    std::uint32_t extraStuffing = 0;
    if (gap > 0 && gap < kSmallestPadding) {
        const std::uint32_t stuffing = pack.packHeader - kMpeg2PackHeader;
        if (pack.form != PackForm::Mpeg2 || stuffing + gap > kMostPackStuffing) {
            return BlockStatus::NoRoomForPadding;
        }
        extraStuffing = gap;
        gap = 0;
    }

    const auto out = std::as_writable_bytes(std::span(block.bytes));
    auto at = std::copy_n(headers.begin(), pack.packHeader, out.begin());
    WriteClock(out, pack.form, 0);
    if (pack.form == PackForm::Mpeg2) {
        WriteStuffingLength(out, pack.packHeader - kMpeg2PackHeader + extraStuffing);
    }
    at = std::fill_n(at, extraStuffing, kFill);
    at = std::copy_n(headers.begin() + pack.packHeader, headerBytes - pack.packHeader, at);
    if (gap > 0) {
        const std::uint32_t fill = gap - kSmallestPadding;
        WritePacketPrefix(std::span(at, out.end()), kPaddingStream, fill);
        std::fill_n(at + kPacketPrefix, fill, kFill);
    }

    block.packHeader = pack.packHeader + extraStuffing;
    block.padding = gap;
    return BlockStatus::Built;
}

}  // namespace kestavo::headertool
