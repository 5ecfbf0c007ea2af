#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "programstream/ProgramStream.h"

// Fitting a header block that is one clean pack to the file it is written
// into. A follow-on file begins inside a pack of the recording; the block
// written over its first bytes becomes the file's first pack. Fitted, its
// clock continues into the file's next whole pack (so time never runs
// backwards after it) and its padding packet ends exactly where that pack
// begins (so no orphaned bytes of the cut pack lie between them): the file
// is a valid program stream from its first byte.
namespace kestavo {

// How far past the block a file is read for its next pack.
inline constexpr std::size_t kFitReach = std::size_t{64} * 1024;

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
    Fitted,
    NoPackInReach,  // no whole pack header of the block's form in the bytes that follow it
    GapTooLong,     // the padding packet's 16-bit length cannot reach that pack
};

// Fits `block`, one clean pack as `pack` describes, to a file whose bytes
// after the block's length are `following` (up to kFitReach of them): into
// `out`, which holds at least the block's size, go the block's bytes with
// its clock and its padding packet's length set for that file. `out` is
// left alone unless Fitted.
FitStatus FitHeaderBlock(std::span<const std::byte> block, const CleanPack& pack,
                         std::span<const std::byte> following, std::span<std::byte> out);

}  // namespace kestavo
