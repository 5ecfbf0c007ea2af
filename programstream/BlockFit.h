#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "programstream/ProgramStream.h"

// Fitting a header block that is one clean pack to the file it is written
// into. A follow-on file begins inside a pack of the recording; the block
// written over its first bytes becomes the file's first pack. Fitted, its
// padding packet ends exactly where the file's first whole packet begins,
// so the packets up to the file's next pack belong to the block's pack, and
// its clock runs on into that next pack, so time never runs backwards after
// it: the file is a valid program stream from its first byte.
namespace kestavo {

// How far past the block a file is searched for its next pack: mpegpsmux
// writes packs of some 600 KiB at high rates, and a repair reads no more
// than this once per file.
inline constexpr std::uint64_t kFitBound = std::uint64_t{1} << 20;

// What the caller's window must hold: the farthest packet start the
// padding's 16-bit length can reach, and the longest packet there up to the
// start code after it.
inline constexpr std::size_t kFitWindow =
    kLongestPacketBody + kPacketPrefix + kLongestPacketBody + kStartCode;

// The longest an access unit may wait in the decoder's buffer; a byte is
// therefore never due more than this before the earliest decoding time of
// the packets that follow it.
inline constexpr std::uint64_t kLongestBufferWait = 27'000'000;

// The bytes of a file past the block, read as the fitting needs them.
class FollowingBytes {
  public:
    // Reads into `into` from `offset` bytes past the block; `count` is what
    // was read, less than asked only at the file's end. False on a failure.
    virtual bool ReadAt(std::uint64_t offset, std::span<std::byte> into, std::size_t& count) = 0;

  protected:
    FollowingBytes() = default;
    ~FollowingBytes() = default;
    FollowingBytes(const FollowingBytes&) = default;
    FollowingBytes& operator=(const FollowingBytes&) = default;
};

struct NextPack {
    std::size_t offset = 0;  // from the start of the bytes searched
    PackHeader header;
};

// The first whole pack header of `form` in `data`: start code, marker bits,
// mux rate and stuffing checked, and a start code right after it, so that a
// start code inside a packet's payload is not taken for a pack. False when
// there is none.
bool FindNextPack(std::span<const std::byte> data, PackForm form, NextPack& next);

// The clock of a pack that lies `distance` bytes before a pack with
// `clock`, at `muxRate`: the time those bytes take is taken off, never
// going below 0. Rounded down, so the earlier clock is never late.
std::uint64_t ClockBefore(std::uint64_t clock, std::uint64_t distance, std::uint32_t muxRate);

enum class FitStatus {
    Fitted,         // the clock runs on into the file's next pack
    FittedByTimes,  // no pack within kFitBound: the clock comes from the packets' times
    NoPacket,       // no whole packet where the padding can reach, nor beyond it
    GapTooLong,     // the first whole packet lies beyond the padding's 16-bit reach
    OtherVersion,   // the file's packs are of the other MPEG version than the block
    NoClock,        // neither a pack nor a packet time within kFitBound
    ReadFailed,
};

// Fits `block`, one clean pack as `pack` describes, to the file whose bytes
// after the block's length `file` reads, through `window` (at least
// kFitWindow bytes, the caller's own storage): into `out`, which holds at
// least the block's size, go the block's bytes with its clock and its
// padding packet's length set for that file.
//
// The clock is the next pack's less the time the bytes up to it take at
// that pack's mux rate, but not earlier than kLongestBufferWait before the
// earliest decoding time of the packets up to it (a mux rate field that
// understates the stream's rate would put the clock seconds early), and
// never later than that pack's. With no pack within kFitBound it is
// kLongestBufferWait before the earliest decoding time of the packets
// found. Never below 0. `out` is left alone unless fitted.
FitStatus FitHeaderBlock(std::span<const std::byte> block, const CleanPack& pack,
                         FollowingBytes& file, std::span<std::byte> window,
                         std::span<std::byte> out);

}  // namespace kestavo
