#pragma once

#include <cstdint>
#include <span>

namespace kestavo::headertool {

// Start code ids (after the 00 00 01 prefix) and sizes of program stream
// structures.
inline constexpr std::uint8_t kPackStart = 0xBA;
inline constexpr std::uint8_t kSystemHeader = 0xBB;
inline constexpr std::uint8_t kStreamMap = 0xBC;
inline constexpr std::uint8_t kPaddingStream = 0xBE;
inline constexpr std::uint8_t kEndCode = 0xB9;
inline constexpr std::uint32_t kMpeg1PackHeader = 12;
inline constexpr std::uint32_t kMpeg2PackHeader = 14;  // before its stuffing
// A packet: start code prefix, id, 16-bit length of what follows.
inline constexpr std::uint32_t kPacketPrefix = 6;

// The two pack header layouts of an MPEG program stream: the 12-byte one of
// MPEG-1 system streams and the 14-byte one of MPEG-2, which may be followed
// by up to 7 stuffing bytes.
enum class PackForm { Mpeg1, Mpeg2 };

enum class PackStatus {
    Complete,  // headers and packets all there, up to the next pack, the end code or the data's end
    NoPackHeader,   // the data does not begin with a pack header
    NoPacket,       // at `end` lies something that is neither a packet nor a pack
    EndsInHeaders,  // the data ends inside the pack header, a system header or a stream map
    EndsInPackets,  // the data ends inside one of the pack's packets
};

// What the first pack of a program stream is made of. The headers are the
// pack header, the system headers and the program stream map that follow it
// directly; together they are the first Headers() bytes of the stream.
struct FirstPack {
    PackStatus status = PackStatus::NoPackHeader;
    PackForm form = PackForm::Mpeg2;
    std::uint32_t packHeader = 0;     // its stuffing included
    std::uint32_t systemHeaders = 0;  // all of them
    std::uint32_t streamMap = 0;      // 0 when the pack has none
    std::uint32_t end = 0;            // where the walk stopped

    [[nodiscard]] std::uint32_t Headers() const { return packHeader + systemHeaders + streamMap; }
};

// Walks the pack at the start of `data`: its headers, then its packets by
// their length fields until the next pack header or the end code. Data that
// stops at a packet boundary counts as complete.
FirstPack ReadFirstPack(std::span<const std::uint8_t> data);

}  // namespace kestavo::headertool
