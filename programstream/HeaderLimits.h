#pragma once

#include <cstdint>

namespace kestavo {

// The header block's file and its size bounds: what Kestavo loads at start
// and what kestavo-header may write.
inline constexpr const char* kHeaderFileName = "header.mpeg";
inline constexpr std::uint32_t kSmallestHeader = 64;
inline constexpr std::uint32_t kLargestHeader = 2048;

}  // namespace kestavo
