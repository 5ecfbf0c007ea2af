#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

namespace kestavo::test {

// Program stream pieces, built byte by byte as a multiplexer writes them.
using Bytes = std::vector<std::uint8_t>;

// A packet's start code prefix, id and length field.
inline constexpr std::size_t kPacketPrefixLength = 6;

// An MPEG-2 pack header with a non-zero clock reference and `stuffing`
// 0xFF bytes; mux rate 0x0DEA7B.
inline Bytes Mpeg2PackHeader(unsigned stuffing = 0) {
    Bytes b{0x00, 0x00, 0x01, 0xBA, 0x44, 0x08, 0x8C,
            0xB3, 0x44, 0x01, 0x37, 0xA9, 0xEF, static_cast<std::uint8_t>(0xF8 | stuffing)};
    for (unsigned i = 0; i < stuffing; ++i) {
        b.push_back(0xFF);
    }
    return b;
}

// Appends `count` bits of `value`, high bit first, to `bits`.
inline void PutBits(std::vector<bool>& bits, std::uint64_t value, int count) {
    for (int i = count - 1; i >= 0; --i) {
        bits.push_back(((value >> i) & 1U) != 0);
    }
}

inline Bytes FromBits(const std::vector<bool>& bits) {
    Bytes b(bits.size() / 8, 0);
    for (std::size_t i = 0; i < bits.size(); ++i) {
        b[i / 8] = static_cast<std::uint8_t>(b[i / 8] | (bits[i] ? 0x80U >> (i % 8) : 0U));
    }
    return b;
}

// A pack header with the clock `clock` in 27 MHz ticks (MPEG-1: whole
// 90 kHz ticks), the mux rate `muxRate` and, for MPEG-2, `stuffing` 0xFF
// bytes, laid out bit by bit as the standard draws it.
inline Bytes PackHeaderAt(bool mpeg2, std::uint64_t clock, std::uint32_t muxRate,
                          unsigned stuffing = 0) {
    const std::uint64_t base = clock / 300;
    std::vector<bool> bits;
    PutBits(bits, 0x000001BA, 32);
    PutBits(bits, mpeg2 ? 0x1 : 0x2, mpeg2 ? 2 : 4);
    PutBits(bits, base >> 30, 3);
    PutBits(bits, 1, 1);
    PutBits(bits, base >> 15, 15);
    PutBits(bits, 1, 1);
    PutBits(bits, base, 15);
    PutBits(bits, 1, 1);
    if (mpeg2) {
        PutBits(bits, clock % 300, 9);
        PutBits(bits, 1, 1);
        PutBits(bits, muxRate, 22);
        PutBits(bits, 3, 2);
        PutBits(bits, 0x1F, 5);
        PutBits(bits, stuffing, 3);
        for (unsigned i = 0; i < stuffing; ++i) {
            PutBits(bits, 0xFF, 8);
        }
    } else {
        PutBits(bits, 1, 1);
        PutBits(bits, muxRate, 22);
        PutBits(bits, 1, 1);
    }
    return FromBits(bits);
}

// An MPEG-1 pack header with a non-zero clock reference.
inline Bytes Mpeg1PackHeader() {
    return {0x00, 0x00, 0x01, 0xBA, 0x21, 0x00, 0x8D, 0x2A, 0x41, 0x80, 0x1B, 0x59};
}

// A packet of `id` with `length` body bytes that count up from `seed`.
inline Bytes Packet(std::uint8_t id, unsigned length, std::uint8_t seed = 0) {
    Bytes b{0x00,
            0x00,
            0x01,
            id,
            static_cast<std::uint8_t>(length >> 8),
            static_cast<std::uint8_t>(length & 0xFF)};
    for (unsigned i = 0; i < length; ++i) {
        b.push_back(static_cast<std::uint8_t>(seed + i));
    }
    return b;
}

// An audio or video packet of `id` with `length` bytes after its length
// field, whose header carries the time stamp `pts` and, where given (not
// 0), `dts`, in 90 kHz ticks, laid out bit by bit: the MPEG-2 form ("10",
// flags, header length), or the MPEG-1 one with `stuffing` 0xFF bytes and
// a buffer size field first. The rest of the packet is 0x11 bytes.
inline Bytes TimedPacket(bool mpeg2, std::uint8_t id, unsigned length, std::uint64_t pts,
                         std::uint64_t dts = 0, unsigned stuffing = 0) {
    std::vector<bool> bits;
    PutBits(bits, 0x000001, 24);
    PutBits(bits, id, 8);
    PutBits(bits, length, 16);
    const auto stamp = [&](unsigned prefix, std::uint64_t time) {
        PutBits(bits, prefix, 4);
        PutBits(bits, time >> 30, 3);
        PutBits(bits, 1, 1);
        PutBits(bits, time >> 15, 15);
        PutBits(bits, 1, 1);
        PutBits(bits, time, 15);
        PutBits(bits, 1, 1);
    };
    if (mpeg2) {
        PutBits(bits, 0x81, 8);
        PutBits(bits, dts != 0 ? 3 : 2, 2);
        PutBits(bits, 0, 6);
        PutBits(bits, dts != 0 ? 10 : 5, 8);
    } else {
        for (unsigned i = 0; i < stuffing; ++i) {
            PutBits(bits, 0xFF, 8);
        }
        PutBits(bits, 0x1, 2);  // the buffer size: scale 1, 46 units of 1024
        PutBits(bits, 1, 1);
        PutBits(bits, 46, 13);
    }
    stamp(dts != 0 ? 0x3 : 0x2, pts);
    if (dts != 0) {
        stamp(0x1, dts);
    }
    Bytes b = FromBits(bits);
    b.resize(kPacketPrefixLength + length, 0x11);
    return b;
}

inline Bytes SystemHeader(unsigned length = 12) {
    return Packet(0xBB, length, 0x80);
}
inline Bytes StreamMap(unsigned length) {
    return Packet(0xBC, length, 0x40);
}
inline Bytes Padding(unsigned length) {
    return Packet(0xBE, length, 0xFF);
}
inline Bytes EndCode() {
    return {0x00, 0x00, 0x01, 0xB9};
}

inline Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

inline std::string AsText(std::span<const std::uint8_t> bytes) {
    return {bytes.begin(), bytes.end()};
}

}  // namespace kestavo::test
