#pragma once

#include <cstdint>
#include <span>

#include "programstream/ProgramStream.h"

// The system header of a program stream: the bounds a decoder must meet
// (rate, number of audio and video streams) and one entry per stream.
namespace kestavo {

// The start code, the length and the six bytes of bounds and flags.
inline constexpr std::uint32_t kSystemHeaderFixed = kPacketPrefix + 6;
// A stream's entry: its id and its buffer bound.
inline constexpr std::uint32_t kStreamEntry = 3;

// Adds to the system header of `length` bytes at the start of `room` every
// stream that the system header `other` names and it does not, and raises
// its rate, audio and video bounds to those of `other` where they are
// higher. The new length; 0 when either is not a whole system header or the
// result does not fit in `room`: the header's own `length` bytes are then
// left alone (those after them may have been written).
std::uint32_t AddStreamsOf(std::span<std::byte> room, std::uint32_t length,
                           std::span<const std::byte> other);

}  // namespace kestavo
