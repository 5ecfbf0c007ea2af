#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// The structures of an MPEG program stream (MPEG-1 system streams and
// MPEG-2 program streams alike) that Kestavo reads and writes: pack headers
// with their clock reference and mux rate, and the packets of a pack. Plain
// byte work on spans: no allocation, no exception.
namespace kestavo {

// Start code ids (after the 00 00 01 prefix).
inline constexpr std::uint8_t kPackStart = 0xBA;
inline constexpr std::uint8_t kSystemHeader = 0xBB;
inline constexpr std::uint8_t kStreamMap = 0xBC;
inline constexpr std::uint8_t kPrivateStream1 = 0xBD;
inline constexpr std::uint8_t kPaddingStream = 0xBE;
inline constexpr std::uint8_t kFirstAudioStream = 0xC0;
inline constexpr std::uint8_t kLastVideoStream = 0xEF;
inline constexpr std::uint8_t kEndCode = 0xB9;
inline constexpr std::uint32_t kStartCode = 4;
inline constexpr std::uint32_t kMpeg1PackHeader = 12;
inline constexpr std::uint32_t kMpeg2PackHeader = 14;  // before its stuffing
inline constexpr std::uint32_t kMostPackStuffing = 7;
// A packet: start code prefix, id, 16-bit length of what follows.
inline constexpr std::uint32_t kPacketPrefix = 6;
inline constexpr std::uint32_t kLongestPacketBody = 0xFFFF;

// The two pack header layouts: the 12-byte one of MPEG-1 system streams and
// the 14-byte one of MPEG-2, which up to 7 stuffing bytes may follow.
enum class PackForm { Mpeg1, Mpeg2 };

// A system clock reference in ticks of 27 MHz. MPEG-2 carries it as a
// 33-bit base of 90 kHz and a 9-bit extension (0 to 299); MPEG-1 carries
// the base alone.
inline constexpr std::uint64_t kClockTicksPerBase = 300;
inline constexpr std::uint64_t kLargestClockBase = (std::uint64_t{1} << 33) - 1;

struct PackHeader {
    PackForm form = PackForm::Mpeg2;
    std::uint32_t length = 0;   // its stuffing included
    std::uint64_t clock = 0;    // 27 MHz ticks; a multiple of 300 for MPEG-1
    std::uint32_t muxRate = 0;  // in units of 50 bytes a second, never 0
};

// Reads the pack header at the start of `data`: start code, form, every
// marker bit, a mux rate other than 0 and, for MPEG-2, all of its stuffing.
// False when any of these is wrong or cut off.
bool ReadPackHeader(std::span<const std::byte> data, PackHeader& header);

// Sets the clock reference of the pack header of `form` at the start of
// `pack` (which holds at least its fixed part), with every marker bit of
// those fields. A clock beyond 33 bits of base is cut to them; MPEG-1 keeps
// whole 90 kHz ticks only.
void WriteClock(std::span<std::byte> pack, PackForm form, std::uint64_t clock);

// Sets the stuffing length (0 to 7) of the MPEG-2 pack header at the start
// of `pack`; the stuffing bytes themselves are the caller's.
void WriteStuffingLength(std::span<std::byte> pack, std::uint32_t stuffing);

// The id of the start code at `at`, or -1 when there is none there or the
// data ends first.
int StartCodeAt(std::span<const std::byte> data, std::size_t at);

// The whole length of the packet at `at`, prefix included; 0 when its
// prefix runs past the data.
std::size_t PacketLengthAt(std::span<const std::byte> data, std::size_t at);

// Writes a packet prefix of `id` with a body of `length` bytes (at most
// kLongestPacketBody) at the start of `out`.
void WritePacketPrefix(std::span<std::byte> out, std::uint8_t id, std::uint32_t length);

inline std::uint8_t ByteAt(std::span<const std::byte> data, std::size_t at) {
    return std::to_integer<std::uint8_t>(data[at]);
}

// The low eight bits of `value`, as fields are written.
inline std::byte AsByte(std::uint64_t value) {
    return static_cast<std::byte>(value & 0xFF);
}

// The decoding time of the audio, video or private packet at the start of
// `packet` in 27 MHz ticks: its DTS, else its PTS, read from a packet
// header of `form` (a stream of one MPEG version has only packet headers
// of that version), marker bits checked. False when it carries neither, or
// the header is of the other form, cut off or broken.
bool ReadPacketTime(std::span<const std::byte> packet, PackForm form, std::uint64_t& time);

enum class PackStatus {
    Complete,  // headers and packets all there, up to the next pack, the end code or the data's end
    NoPackHeader,   // the data does not begin with a pack header
    NoPacket,       // at `end` lies something that is neither a packet nor a pack
    EndsInHeaders,  // the data ends inside the pack header, a system header or a stream map
    EndsInPackets,  // the data ends inside one of the pack's packets
};

// What a pack is made of. Its headers are the pack header and the system
// headers and program stream map that follow it directly; together they are
// its first Headers() bytes.
struct PackLayout {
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
PackLayout ReadPack(std::span<const std::byte> data);

// A header block that is one clean pack: a pack header, then only system
// headers and program stream maps, then one padding packet that ends
// exactly at the block's end.
struct CleanPack {
    PackHeader packHeader;
    std::uint32_t padding = 0;  // where the padding packet begins
};

// Whether `block` is one clean pack, and where its parts lie.
bool ReadCleanPack(std::span<const std::byte> block, CleanPack& pack);

}  // namespace kestavo
