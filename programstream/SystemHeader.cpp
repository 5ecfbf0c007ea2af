#include "programstream/SystemHeader.h"

#include <algorithm>

namespace kestavo {
namespace {

struct Bounds {
    std::uint32_t rate = 0;
    std::uint32_t audio = 0;
    std::uint32_t video = 0;
};

// Whether `header` begins with a whole system header whose entries are all
// of the 3-byte form; its length and bounds.
bool ReadSystemHeader(std::span<const std::byte> header, std::size_t& length, Bounds& bounds) {
    length = PacketLengthAt(header, 0);
    if (StartCodeAt(header, 0) != kSystemHeader || length < kSystemHeaderFixed ||
        length > header.size() || (length - kSystemHeaderFixed) % kStreamEntry != 0) {
        return false;
    }
    for (std::size_t at = kSystemHeaderFixed; at < length; at += kStreamEntry) {
        // Ids below 0xB8 are no stream, and 0xB7 would begin a longer entry.
        if (ByteAt(header, at) < 0xB8) {
            return false;
        }
    }
    bounds.rate = static_cast<std::uint32_t>((ByteAt(header, 6) & 0x7FU) << 15 |
                                             ByteAt(header, 7) << 7 | ByteAt(header, 8) >> 1);
    bounds.audio = ByteAt(header, 9) >> 2;
    bounds.video = ByteAt(header, 10) & 0x1FU;
    return true;
}

bool Names(std::span<const std::byte> header, std::size_t length, std::byte stream) {
    for (std::size_t at = kSystemHeaderFixed; at < length; at += kStreamEntry) {
        if (header[at] == stream) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::uint32_t AddStreamsOf(std::span<std::byte> room, std::uint32_t length,
                           std::span<const std::byte> other) {
    std::size_t ownLength = 0;
    std::size_t otherLength = 0;
    Bounds own;
    Bounds others;
    if (length > room.size() || !ReadSystemHeader(room.first(length), ownLength, own) ||
        ownLength != length || !ReadSystemHeader(other, otherLength, others)) {
        return 0;
    }
    std::size_t end = ownLength;
    for (std::size_t at = kSystemHeaderFixed; at < otherLength; at += kStreamEntry) {
        if (Names(room, end, other[at])) {
            continue;
        }
        if (room.size() - end < kStreamEntry ||
            end + kStreamEntry - kPacketPrefix > kLongestPacketBody) {
            return 0;
        }
        std::copy_n(other.begin() + static_cast<std::ptrdiff_t>(at), kStreamEntry,
                    room.begin() + static_cast<std::ptrdiff_t>(end));
        end += kStreamEntry;
    }
    WritePacketPrefix(room, kSystemHeader, static_cast<std::uint32_t>(end - kPacketPrefix));
    const std::uint32_t rate = std::max(own.rate, others.rate);
    room[6] = AsByte(0x80 | rate >> 15);
    room[7] = AsByte(rate >> 7);
    room[8] = AsByte(rate << 1 | 0x01);
    room[9] = AsByte(std::max(own.audio, others.audio) << 2 | (ByteAt(room, 9) & 0x03U));
    room[10] = AsByte((ByteAt(room, 10) & 0xE0U) | std::max(own.video, others.video));
    return static_cast<std::uint32_t>(end);
}

}  // namespace kestavo
