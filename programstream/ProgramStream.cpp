#include "programstream/ProgramStream.h"

namespace kestavo {
namespace {

// The fixed part of a pack header, told by the bits after its start code:
// MPEG-2 "01", MPEG-1 "0010". False for any other bits.
bool FormOf(std::span<const std::byte> data, PackForm& form) {
    const std::uint8_t first = ByteAt(data, kStartCode);
    if ((first & 0xC0) == 0x40) {
        form = PackForm::Mpeg2;
        return true;
    }
    if ((first & 0xF0) == 0x20) {
        form = PackForm::Mpeg1;
        return true;
    }
    return false;
}

bool Bit(std::uint8_t byte, std::uint8_t mask) {
    return (byte & mask) == mask;
}

std::uint64_t Bits(std::uint8_t byte, unsigned shift, std::uint8_t mask) {
    return std::uint64_t{static_cast<std::uint8_t>(byte >> shift & mask)};
}

// A 33-bit time stamp of five bytes at `at` whose first four bits are
// `prefix`, with its three marker bits; in 27 MHz ticks.
bool ReadTimeStamp(std::span<const std::byte> data, std::size_t at, std::uint8_t prefix,
                   std::uint64_t& time) {
    if (data.size() < at + 5) {
        return false;
    }
    const auto b = [&](std::size_t i) { return ByteAt(data, at + i); };
    if ((b(0) >> 4) != prefix || !Bit(b(0), 0x01) || !Bit(b(2), 0x01) || !Bit(b(4), 0x01)) {
        return false;
    }
    const std::uint64_t base = Bits(b(0), 1, 0x07) << 30 | std::uint64_t{b(1)} << 22 |
                               Bits(b(2), 1, 0x7F) << 15 | std::uint64_t{b(3)} << 7 |
                               Bits(b(4), 1, 0x7F);
    time = base * kClockTicksPerBase;
    return true;
}

}  // namespace

bool ReadPacketTime(std::span<const std::byte> packet, PackForm form, std::uint64_t& time) {
    const int id = StartCodeAt(packet, 0);
    if ((id != kPrivateStream1 && (id < kFirstAudioStream || id > kLastVideoStream)) ||
        packet.size() <= kPacketPrefix) {
        return false;
    }
    std::size_t at = kPacketPrefix;
    if (form == PackForm::Mpeg2) {
        // MPEG-2: "10", flags, header length, then PTS ("0010", or "0011"
        // when a DTS ("0001") follows).
        if (packet.size() < at + 3 || (ByteAt(packet, at) & 0xC0) != 0x80) {
            return false;
        }
        const unsigned times = ByteAt(packet, at + 1) >> 6;
        at += 3;
        if (times == 3) {
            return ReadTimeStamp(packet, at, 0x3, time) && ReadTimeStamp(packet, at + 5, 0x1, time);
        }
        return times == 2 && ReadTimeStamp(packet, at, 0x2, time);
    }
    // MPEG-1: up to 16 stuffing bytes, the buffer size ("01"), then PTS
    // ("0010") or PTS and DTS ("0011", "0001").
    for (int stuffing = 0; at < packet.size() && ByteAt(packet, at) == 0xFF && stuffing < 16;
         ++stuffing) {
        ++at;
    }
    if (at < packet.size() && (ByteAt(packet, at) & 0xC0) == 0x40) {
        at += 2;
    }
    if (at >= packet.size()) {
        return false;
    }
    const unsigned prefix = ByteAt(packet, at) >> 4;
    if (prefix == 0x3) {
        return ReadTimeStamp(packet, at, 0x3, time) && ReadTimeStamp(packet, at + 5, 0x1, time);
    }
    return prefix == 0x2 && ReadTimeStamp(packet, at, 0x2, time);
}

bool ReadPackHeader(std::span<const std::byte> data, PackHeader& header) {
    PackForm form = PackForm::Mpeg2;
    if (StartCodeAt(data, 0) != kPackStart || data.size() <= kStartCode || !FormOf(data, form)) {
        return false;
    }
    const auto b = [&](std::size_t at) { return ByteAt(data, at); };
    if (form == PackForm::Mpeg2) {
        if (data.size() < kMpeg2PackHeader) {
            return false;
        }
        const std::uint32_t length = kMpeg2PackHeader + (b(13) & 0x07U);
        // Markers: "01" and three of the clock, one after the extension, two
        // after the mux rate.
        if (data.size() < length || !Bit(b(4), 0x04) || !Bit(b(6), 0x04) || !Bit(b(8), 0x04) ||
            !Bit(b(9), 0x01) || !Bit(b(12), 0x03)) {
            return false;
        }
        const std::uint64_t base = Bits(b(4), 3, 0x07) << 30 | Bits(b(4), 0, 0x03) << 28 |
                                   std::uint64_t{b(5)} << 20 | Bits(b(6), 3, 0x1F) << 15 |
                                   Bits(b(6), 0, 0x03) << 13 | std::uint64_t{b(7)} << 5 |
                                   Bits(b(8), 3, 0x1F);
        const std::uint64_t extension = Bits(b(8), 0, 0x03) << 7 | Bits(b(9), 1, 0x7F);
        header.form = form;
        header.length = length;
        header.clock = base * kClockTicksPerBase + extension;
        header.muxRate = static_cast<std::uint32_t>(
            std::uint64_t{b(10)} << 14 | std::uint64_t{b(11)} << 6 | Bits(b(12), 2, 0x3F));
    } else {
        if (data.size() < kMpeg1PackHeader || !Bit(b(4), 0x01) || !Bit(b(6), 0x01) ||
            !Bit(b(8), 0x01) || !Bit(b(9), 0x80) || !Bit(b(11), 0x01)) {
            return false;
        }
        const std::uint64_t base = Bits(b(4), 1, 0x07) << 30 | std::uint64_t{b(5)} << 22 |
                                   Bits(b(6), 1, 0x7F) << 15 | std::uint64_t{b(7)} << 7 |
                                   Bits(b(8), 1, 0x7F);
        header.form = form;
        header.length = kMpeg1PackHeader;
        header.clock = base * kClockTicksPerBase;
        header.muxRate = static_cast<std::uint32_t>(
            Bits(b(9), 0, 0x7F) << 15 | std::uint64_t{b(10)} << 7 | Bits(b(11), 1, 0x7F));
    }
    return header.muxRate != 0;
}

void WriteClock(std::span<std::byte> pack, PackForm form, std::uint64_t clock) {
    const std::uint64_t base = clock / kClockTicksPerBase & kLargestClockBase;
    if (form == PackForm::Mpeg2) {
        const std::uint64_t extension = clock % kClockTicksPerBase;
        pack[4] = AsByte(0x44 | (base >> 30 & 0x07) << 3 | (base >> 28 & 0x03));
        pack[5] = AsByte(base >> 20);
        pack[6] = AsByte((base >> 15 & 0x1F) << 3 | 0x04 | (base >> 13 & 0x03));
        pack[7] = AsByte(base >> 5);
        pack[8] = AsByte((base & 0x1F) << 3 | 0x04 | (extension >> 7 & 0x03));
        pack[9] = AsByte((extension & 0x7F) << 1 | 0x01);
    } else {
        pack[4] = AsByte(0x21 | (base >> 30 & 0x07) << 1);
        pack[5] = AsByte(base >> 22);
        pack[6] = AsByte((base >> 15 & 0x7F) << 1 | 0x01);
        pack[7] = AsByte(base >> 7);
        pack[8] = AsByte((base & 0x7F) << 1 | 0x01);
    }
}

void WriteStuffingLength(std::span<std::byte> pack, std::uint32_t stuffing) {
    const auto kept = std::uint64_t{ByteAt(pack, kMpeg2PackHeader - 1)} & 0xF8;
    pack[kMpeg2PackHeader - 1] = AsByte(kept | (stuffing & 0x07));
}

int StartCodeAt(std::span<const std::byte> data, std::size_t at) {
    if (data.size() < kStartCode || at > data.size() - kStartCode || ByteAt(data, at) != 0 ||
        ByteAt(data, at + 1) != 0 || ByteAt(data, at + 2) != 1) {
        return -1;
    }
    return ByteAt(data, at + 3);
}

std::size_t PacketLengthAt(std::span<const std::byte> data, std::size_t at) {
    if (data.size() < kPacketPrefix || at > data.size() - kPacketPrefix) {
        return 0;
    }
    return kPacketPrefix + (std::size_t{ByteAt(data, at + 4)} << 8 | ByteAt(data, at + 5));
}

void WritePacketPrefix(std::span<std::byte> out, std::uint8_t id, std::uint32_t length) {
    out[0] = std::byte{0x00};
    out[1] = std::byte{0x00};
    out[2] = std::byte{0x01};
    out[3] = std::byte{id};
    out[4] = AsByte(length >> 8);
    out[5] = AsByte(length);
}

PackLayout ReadPack(std::span<const std::byte> data) {
    PackLayout pack;
    if (StartCodeAt(data, 0) != kPackStart) {
        return pack;
    }
    if (data.size() <= kStartCode) {
        pack.status = PackStatus::EndsInHeaders;
        return pack;
    }
    if (!FormOf(data, pack.form)) {
        return pack;
    }
    const std::uint32_t fixed = pack.form == PackForm::Mpeg2 ? kMpeg2PackHeader : kMpeg1PackHeader;
    if (data.size() < fixed) {
        pack.status = PackStatus::EndsInHeaders;
        return pack;
    }
    std::size_t at = fixed;
    if (pack.form == PackForm::Mpeg2) {
        at += ByteAt(data, fixed - 1) & 0x07U;
    }
    pack.packHeader = static_cast<std::uint32_t>(at);
    if (data.size() < at) {
        pack.status = PackStatus::EndsInHeaders;
        return pack;
    }
    PackHeader header;
    if (!ReadPackHeader(data, header)) {
        pack.status = PackStatus::NoPackHeader;
        return pack;
    }

    // The headers: system headers and a stream map right after the pack header.
    for (int id = StartCodeAt(data, at); id == kSystemHeader || id == kStreamMap;
         id = StartCodeAt(data, at)) {
        const std::size_t length = PacketLengthAt(data, at);
        if (length == 0 || data.size() - at < length) {
            pack.end = static_cast<std::uint32_t>(at);
            pack.status = PackStatus::EndsInHeaders;
            return pack;
        }
        (id == kSystemHeader ? pack.systemHeaders : pack.streamMap) +=
            static_cast<std::uint32_t>(length);
        at += length;
    }

    // The packets, up to the next pack or the end code.
    for (;;) {
        pack.end = static_cast<std::uint32_t>(at);
        if (at == data.size()) {
            pack.status = PackStatus::Complete;
            return pack;
        }
        const int id = StartCodeAt(data, at);
        if (id < 0 && data.size() - at < kStartCode) {
            pack.status = PackStatus::EndsInPackets;
            return pack;
        }
        if (id == kPackStart || id == kEndCode) {
            pack.status = PackStatus::Complete;
            return pack;
        }
        if (id < kStreamMap) {
            pack.status = PackStatus::NoPacket;
            return pack;
        }
        const std::size_t length = PacketLengthAt(data, at);
        if (length == 0 || data.size() - at < length) {
            pack.status = PackStatus::EndsInPackets;
            return pack;
        }
        at += length;
    }
}

bool ReadCleanPack(std::span<const std::byte> block, CleanPack& pack) {
    if (!ReadPackHeader(block, pack.packHeader)) {
        return false;
    }
    std::size_t at = pack.packHeader.length;
    for (int id = StartCodeAt(block, at); id == kSystemHeader || id == kStreamMap;
         id = StartCodeAt(block, at)) {
        const std::size_t length = PacketLengthAt(block, at);
        if (length == 0 || block.size() - at < length) {
            return false;
        }
        at += length;
    }
    if (StartCodeAt(block, at) != kPaddingStream ||
        PacketLengthAt(block, at) != block.size() - at) {
        return false;
    }
    pack.padding = static_cast<std::uint32_t>(at);
    return true;
}

}  // namespace kestavo
